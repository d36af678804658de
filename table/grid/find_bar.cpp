/*
 * Ties the find bar's text fields and buttons to the search bookkeeping of `find.h`. A field event
 * or a widget callback reaches the book through `in_bar`, and the request then runs through
 * `with_bar`, which hands the bookkeeping the bar's `State`, the current field texts and a
 * `WindowEffects` to act with. What the engine found comes back by another way: `follow_view`
 * copies the view's search data into an `Outcome` for the same `State`, and `find_layer` draws
 * from it. All of this shares `book.finder`, which is empty while no bar is open, so every request
 * checks it first.
 */
#include "table/grid/find_bar.h"

#include <utility>

#include "base/log.h"
#include "components/actions/actions.h"
#include "components/editor/find.h"
#include "framework/elements/div.h"
#include "framework/window/window.h"
#include "lok/view/lok_view.h"
#include "lok/view/off.h"
#include "office/lib/notices.h"
#include "table/book.h"
#include "ui/i18n/catalog.h"

namespace ulvo_table::grid::find {

namespace {

using ivra::Length;
using ivra::StyleRefinement;
using ulvo_lok::view::LokView;
namespace widget = ulvo_ivra_component::editor::find;

// The texts are read from the input entities at the time of the call. `active` names the shown
// tab, which can differ from the tab the bar was opened for, and keeps its default when no tab is
// shown; `replacement` does so while the replace row is folded.
Fields fields_of(Bar const& bar, book::Book const& book, ivra::App& app)
{
    Fields fields;
    if (auto const* tab = book.office.active_tab())
        fields.active = tab->id;
    fields.query = app.read(bar.query).text();
    if (bar.replacement)
        fields.replacement = app.read(*bar.replacement).text();
    return fields;
}

// Declared ahead because `WindowEffects::follow` calls it and the body stands below the class.
void check_edits(book::Book& book, std::uint64_t tab, std::uint64_t edits, bool fresh, ivra::Context<book::Book>& cx);

// What the bookkeeping asks of the window, for the bar's tab.
class WindowEffects final : public Effects {
public:
    // Holds plain references, so an instance must not outlive the call that made it; `with_bar`
    // keeps it on the stack for the length of `work`.
    WindowEffects(book::Book& book, ivra::Context<book::Book>& cx)
        : m_book(book)
        , m_cx(cx)
    {
    }
    void send(Command command) override { m_book.send_command(command.id, std::move(command.arguments), m_cx.app()); }
    void reveal(Rect rect) override
    {
        // The target is the tab the bar belongs to, not the active one. A bar already closed or a
        // tab already gone makes this a no-op.
        if (!m_book.finder)
            return;
        if (auto const* tab = m_book.office.find(m_book.finder->state.tab))
            m_cx->update_entity(tab->view, [&](LokView& view, ivra::Context<LokView>& view_cx) {
                view.scroll_to_reveal(rect);
                view_cx.notify();
            });
    }
    void follow(std::uint64_t tab, std::uint64_t edits, bool fresh) override { check_edits(m_book, tab, edits, fresh, m_cx); }
    void changed() override { m_cx.notify(); }

private:
    book::Book& m_book;
    ivra::Context<book::Book>& m_cx;
};

// The engine's undo state read for the tab: an edit under the bar changes it.
void check_edits(book::Book& book, std::uint64_t tab, std::uint64_t edits, bool fresh, ivra::Context<book::Book>& cx)
{
    auto const* shown = book.office.find(tab);
    if (!shown)
        return;
    // The second callback receives its own `Book` and context, so it captures the three plain
    // values and neither `book` nor `cx`. It also tests `finder` anew, since the bar it was asked
    // for need not be there when the answer arrives.
    ulvo_lok::view::off::read(
        cx, book.office.engine, shown->doc,
        [](ulvo_lok::client::LokClient& client, ulvo_lok::client::LokDoc const& doc) { return doc.command_values(client, ".uno:Undo"); },
        [tab, edits, fresh](book::Book& state, base::Result<std::string> undo, ivra::Context<book::Book>& context) {
            if (!undo) {
                state.show_engine_error(undo.error().text(), context.app());
                return;
            }
            // `tab`, `edits` and `fresh` go back in as they were when the read was asked for,
            // beside the undo text it brought. The window is redrawn only if the bookkeeping
            // reports true.
            if (state.finder && take_edit_check(state.finder->state, tab, edits, fresh, std::move(*undo)))
                context.notify();
        });
}

template<typename F>
void in_bar(ivra::WeakEntity<book::Book> const& weak, ivra::App& app, F work)
{
    // Once the book is gone the upgrade yields nothing and the event is dropped.
    if (auto book = weak.upgrade())
        app.update_entity(*book, [&](book::Book& state, ivra::Context<book::Book>& cx) { work(state, cx); });
}

// `work(state, fields, effects)` while the bar is open.
template<typename F>
void with_bar(book::Book& book, ivra::Context<book::Book>& cx, F work)
{
    if (!book.finder)
        return;
    WindowEffects effects(book, cx);
    // Read before `work` starts, so a search restarted by a `Changed` event is given the text as
    // it is after that change.
    auto fields = fields_of(*book.finder, book, cx.app());
    work(book.finder->state, fields, effects);
}

ivra::Entity<TextInput> field(char const* key, ivra::Window& window, ivra::App& app)
{
    auto label = ulvo_ui::i18n::t(app, key);
    return app.new_entity<TextInput>([&](ivra::Context<TextInput>& cx) {
        TextInput input(window, cx);
        input.placeholder(label);
        input.label(label);
        return input;
    });
}

// The view's latest revision serves as the edit count. `State::opened`, `check_edits` and
// `Outcome` take it from here, so the numbers compared later come from one source.
std::uint64_t edit_count(LokView const& view) { return view.latest_revision; }

}

void open_find_bar(book::Book& book, ivra::Window& window, ivra::Context<book::Book>& cx)
{
    auto& app = cx.app();
    auto const* tab = book.office.active_tab();
    if (!tab) {
        ulvo_office::show_notice(book.office, ulvo_office::t(app, "command.blocked.no_document"), ulvo_office::Tone::Warning, app);
        return;
    }
    // An open bar on the same tab keeps its state and text. A bar that belongs to another tab
    // falls through and is replaced as a whole by the assignment to `book.finder` below.
    if (book.finder && book.finder->state.tab == tab->id) {
        window.focus(app.read(book.finder->query).focus_handle(), app);
        return;
    }
    auto const& view = app.read(tab->view);
    // Starts from the view's present search count and revision, so that later outcomes can be told
    // from what the view already held.
    auto state = State::opened(tab->id, view.search_count, edit_count(view));
    auto query = field("office.find.query", window, app);
    auto weak = cx.weak_entity();
    using ulvo_ivra_component::forms::text::TextInputEvent;
    auto heard = [weak](void const* payload, ivra::App& events) {
        // The cast holds because the subscription below registers this listener under the type id
        // of `TextInputEvent`; the two types must change together.
        auto event = *static_cast<TextInputEvent const*>(payload);
        in_bar(weak, events, [&](book::Book& state, ivra::Context<book::Book>& context) {
            if (event == TextInputEvent::Changed)
                search_again(state, context);
            else if (event == TextInputEvent::Submitted)
                step(state, true, context);
        });
        return true;
    };
    // Subscribing and focusing both need `query`, so they come before it is moved into the `Bar`.
    auto subscription = app.subscribe_event(query.entity_id(), ivra::EventListener { ivra::type_id<TextInputEvent>(), std::move(heard) });
    window.focus(app.read(query).focus_handle(), app);
    book.finder = Bar { std::move(state), std::move(query), std::nullopt, std::move(subscription) };
    // Comes after `book.finder` is set, because the answer is dropped when it finds no bar.
    check_edits(book, tab->id, edit_count(view), false, cx);
    cx.notify();
}

void close_find_bar(book::Book& book, ivra::Context<book::Book>& cx)
{
    // Texts, options and counts live in the `Bar` and go with it; the next opening begins with
    // `State::opened` and an empty query.
    book.finder.reset();
    book.focus_grid(cx);
    cx.notify();
}

void search_again(book::Book& book, ivra::Context<book::Book>& cx)
{
    with_bar(book, cx, [](State& state, Fields const& fields, Effects& effects) { restart_search(state, fields, effects); });
}

void set_options(book::Book& book, Options options, ivra::Context<book::Book>& cx)
{
    with_bar(book, cx, [&](State& state, Fields const& fields, Effects& effects) {
        // Stored before the restart, which gets its options through `state`.
        state.options = options;
        restart_search(state, fields, effects);
    });
}

void step(book::Book& book, bool forward, ivra::Context<book::Book>& cx)
{
    with_bar(book, cx, [&](State& state, Fields const& fields, Effects& effects) { find_next(state, fields, effects, forward); });
}

void replace_matches(book::Book& book, bool all, ivra::Context<book::Book>& cx)
{
    with_bar(book, cx, [&](State& state, Fields const& fields, Effects& effects) { replace(state, fields, effects, all); });
}

void show_replace(book::Book& book, bool shown, ivra::Window& window, ivra::Context<book::Book>& cx)
{
    // Whether `replacement` holds a field is itself the fold state: `find_layer` draws the replace
    // row by it and `fields_of` reads the text by it.
    if (book.finder) {
        if (shown)
            book.finder->replacement = field("office.find.replacement", window, cx.app());
        else
            book.finder->replacement.reset();
    }
    cx.notify();
}

void follow_view(book::Book& book, std::uint64_t tab, ivra::Context<book::Book>& cx)
{
    if (!book.finder || book.finder->state.tab != tab)
        return;
    auto const* shown = book.office.find(tab);
    if (!shown)
        return;
    auto const& view = cx->read(shown->view);
    // Filled by position, so the order must match the members of `Outcome`. The selection starts
    // out empty and then takes the first rectangle alone: with three selected rectangles the other
    // two are not passed on.
    Outcome outcome { edit_count(view), view.search_count, view.search_results, std::nullopt, view.search_cells, view.search_place };
    if (!view.text_selection.empty())
        outcome.selection = view.text_selection.front();
    with_bar(book, cx, [&](State& state, Fields const& fields, Effects& effects) { take_outcome(state, outcome, fields, effects); });
}

std::optional<ivra::ElementBox> find_layer(book::Book& book, ivra::Window& window, ivra::Context<book::Book>& cx)
{
    // A bar opened on tab A is not drawn while tab B is shown, but stays in `book.finder`; going
    // back to A brings it up again with its text, unless a bar was opened on B meanwhile.
    auto const* tab = book.office.active_tab();
    if (!book.finder || !tab || book.finder->state.tab != tab->id)
        return std::nullopt;
    auto& app = cx.app();
    auto const& state = book.finder->state;
    // The counts are the default status; a stale search shows a text in their place.
    widget::FindStatus status = widget::FindCounts { state.count, state.current };
    if (state.stale)
        status = ulvo_ui::i18n::t(app, "office.find.stale");
    auto weak = cx.weak_entity();
    auto bar = widget::FindWidget(ivra::ElementId::name(ivra::SharedString::from_static("office-find")), book.finder->query, std::move(status),
        widget::FindOptions { state.options.match_case, state.options.whole_words, state.options.regex })
                   .on_options(std::make_shared<std::function<void(widget::FindOptions, ivra::Window&, ivra::App&)> const>([weak](widget::FindOptions options, ivra::Window&, ivra::App& events) {
                       in_bar(weak, events, [&](book::Book& state, ivra::Context<book::Book>& context) { set_options(state, Options { options.match_case, options.whole_word, options.regex }, context); });
                   }))
                   .on_navigate(std::make_shared<std::function<void(bool, ivra::Window&, ivra::App&)> const>([weak](bool forward, ivra::Window&, ivra::App& events) {
                       in_bar(weak, events, [&](book::Book& state, ivra::Context<book::Book>& context) { step(state, forward, context); });
                   }))
                   .on_replace(std::make_shared<std::function<void(bool, ivra::Window&, ivra::App&)> const>([weak](bool all, ivra::Window&, ivra::App& events) {
                       in_bar(weak, events, [&](book::Book& state, ivra::Context<book::Book>& context) { replace_matches(state, all, context); });
                   }))
                   .on_fold(std::make_shared<std::function<void(bool, ivra::Window&, ivra::App&)> const>([weak](bool unfolded, ivra::Window& in, ivra::App& events) {
                       in_bar(weak, events, [&](book::Book& state, ivra::Context<book::Book>& context) { show_replace(state, unfolded, in, context); });
                   }))
                   .on_close(std::make_shared<std::function<void(ivra::Window&, ivra::App&)> const>([weak](ivra::Window&, ivra::App& events) {
                       in_bar(weak, events, [&](book::Book& state, ivra::Context<book::Book>& context) { close_find_bar(state, context); });
                   }));
    // Either branch moves `bar` away, so it can't be used after this line.
    auto shown = book.finder->replacement ? std::move(bar).replace(*book.finder->replacement).render(window, app) : std::move(bar).render(window, app);
    auto layer = ivra::elements::div::div()
                     .id(ivra::ElementId::name(ivra::SharedString::from_static("office-find-layer")))
                     .role(ivra::a11y::Role::Group)
                     .a11y_author_id(ivra::SharedString::from_static("office-find-layer"))
                     .style([](StyleRefinement& s) {
                         // The insets count from the grid's `area`, which is positioned relative:
                         // half a rem below its top and one rem in from its right edge.
                         s.position = ivra::Position::Absolute;
                         s.extras().inset.top = Length::rems(0.5f);
                         s.extras().inset.right = Length::rems(1);
                     })
                     .child(std::move(shown));
    // Shift+Return in the query steps back; in a one-line field the keys would add no line.
    layer.interactivity().reactions().action_listeners.emplace_back(ivra::type_id<ulvo_input::Newline>(),
        std::make_shared<std::function<void(ivra::Action const&, ivra::DispatchPhase, ivra::Window&, ivra::App&)> const>(
            [weak](ivra::Action const&, ivra::DispatchPhase phase, ivra::Window&, ivra::App& events) {
                // Acting in the capture phase takes the key on its way down, before the query
                // field can handle it as a new line.
                if (phase != ivra::DispatchPhase::Capture)
                    return;
                in_bar(weak, events, [](book::Book& state, ivra::Context<book::Book>& context) { step(state, false, context); });
                // After the step: the engine command it sends lets events go on again.
                events.stop_propagation();
            }));
    return ivra::ElementBox::make(std::move(layer));
}

}
