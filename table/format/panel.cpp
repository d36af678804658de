/*
 * Draws the cell format panel, keeps it in step with the sheet view it follows, and turns its
 * controls into commands run through the host. A change in the view leads to `follow_states`,
 * which copies the toggle and fill states, and to `refresh_number_format`, which has at most one
 * engine read under way and gets its answer in `on_number_format`. A typed format code takes a
 * longer path: the engine checks it, and it runs as a command only if valid. `Panel::render`
 * passes the copied values to a `PanelBody`, which is drawn afresh when they differ from the last
 * ones.
 */
#include "table/format/panel.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/log.h"
#include "components/buttons/button.h"
#include "components/buttons/group.h"
#include "components/data_display/records.h"
#include "components/forms/color/swatch.h"
#include "components/forms/input.h"
#include "components/forms/select.h"
#include "components/overlays/popover.h"
#include "components/theme/palette.h"
#include "framework/app/app.h"
#include "framework/app/menu.h"
#include "framework/element/view.h"
#include "framework/elements/div.h"
#include "framework/elements/text.h"
#include "framework/window/entity_bindings.h"
#include "framework/window/window.h"
#include "lok/commands/command_table.h"
#include "lok/sheet/readable_queries.h"
#include "lok/view/lok_view.h"
#include "lok/view/off.h"
#include "office/chart/white_space.h"
#include "table/actions/actions.h"
#include "table/actions/parts.h"
#include "table/format/fill.h"
#include "table/marks.h"
#include "ui/i18n/catalog.h"

namespace ulvo_table::format {

namespace {

using ivra::App;
using ivra::Length;
using ivra::StyleRefinement;
using ivra::Window;
using ivra::elements::div::div;
using ivra_shared_string::SharedString;
using ulvo_ivra_component::feedback::Tone;
using ulvo_lok::view::LokView;
using ulvo_ui::i18n::t;

constexpr char const* TARGET = "ulvo_table::format";

// `value` is compared with the type the engine reports and is also the select's option value,
// `command` is the id sent when the option is picked, and `label` is a catalog key.
struct Kind {
    std::string_view value;
    std::string_view command;
    char const* label;
};
constexpr std::array<Kind, 5> KINDS { {
    { "general", "number.general", "table.format.general" },
    { "number", "number.decimal", "table.format.decimal" },
    { "currency", "number.currency", "table.format.currency" },
    { "percent", "number.percent", "table.format.percent" },
    { "date", "number.date", "table.format.date" },
} };

// The command id has three uses: it is sent on a click, it names the drawn element, and for the
// toggles it leads to the ".uno:" name whose state is read.
struct Control {
    char const* command;
    char const* label;
};
// The order of these tables is also the layout of `ShownStates::pressed`: ACROSS takes slots 0 to
// 3, DOWN 4 to 6 and WRAP 7. A control added here shifts the slots after it, and `shown_states`
// and `PanelBody::render` must go on walking the tables in the same order.
constexpr std::array<Control, 4> ACROSS { { { "align.left", "table.format.left" }, { "align.center", "table.format.center" }, { "align.right", "table.format.right" }, { "align.justify", "table.format.justify" } } };
constexpr std::array<Control, 3> DOWN { { { "align.top", "table.format.top" }, { "align.middle", "table.format.middle" }, { "align.bottom", "table.format.bottom" } } };
constexpr Control WRAP { "cells.wrap", "table.format.wrap" };
// Borders are plain buttons with no pressed state, so they have no slot in `pressed`.
constexpr std::array<Control, 3> BORDERS { { { "cells.borders_all", "table.format.borders_all" }, { "cells.borders_outer", "table.format.borders_outer" }, { "cells.borders_none", "table.format.borders_none" } } };

ivra::ElementId named(char const* name) { return ivra::ElementId::name(SharedString::from_static(name)); }

// Answers the panel's two questions through the shared worker. Each question pairs a command query
// with a parser; a failed query returns early through TRY, so `done` gets either the parsed value
// or the error.
class WorkerEngine final : public PanelEngine {
public:
    explicit WorkerEngine(ulvo_lok::client::SharedClient worker)
        : m_worker(std::move(worker))
    {
    }
    void read_number_format(ulvo_lok::client::LokDoc const& doc, FormatDone done, ivra::Context<Panel>& cx) override
    {
        // The missing worker must still lead to a call of `done`: the panel clears `in_flight` in
        // its answer handler, and without an answer it would never read again.
        if (!m_worker)
            return unanswered(std::move(done), cx);
        ulvo_lok::view::off::read(
            cx, m_worker, doc,
            [](ulvo_lok::client::LokClient& client, ulvo_lok::client::LokDoc const& at) -> base::Result<NumberFormat> {
                auto values = TRY(at.command_values(client, ".uno:NumberFormatCode"));
                return ulvo_lok::sheet::data::parse_number_format(values);
            },
            std::move(done));
    }
    void check_code(ulvo_lok::client::LokDoc const& doc, std::string const& code, CheckDone done, ivra::Context<Panel>& cx) override
    {
        if (!m_worker)
            return unanswered(std::move(done), cx);
        ulvo_lok::view::off::read(
            cx, m_worker, doc,
            [query = ulvo_lok::sheet::code_query(code)](ulvo_lok::client::LokClient& client, ulvo_lok::client::LokDoc const& at) -> base::Result<bool> {
                auto values = TRY(at.command_values(client, query));
                return ulvo_lok::sheet::data::parse_format_check(values);
            },
            std::move(done));
    }

private:
    // A window without an engine (as its tests make it) answers every question with a failure,
    // after the update that asked, as a read would.
    template<typename Done>
    static void unanswered(Done done, ivra::Context<Panel>& cx)
    {
        // The closure holds the panel weakly, so a waiting answer does not keep a closed panel
        // alive; if the panel is gone, the answer is dropped.
        cx->defer([weak = cx.weak_entity(), done = std::move(done)](ivra::AppRef deferred) {
            if (auto panel = weak.upgrade())
                deferred.app->update_entity(*panel, [&](Panel& state, ivra::Context<Panel>& context) { done(state, base::Error::other("no engine"), context); });
        });
    }

    ulvo_lok::client::SharedClient m_worker;
};

// The ".uno:" name of a command id; every id the panel uses is in the table.
std::string_view uno_name(std::string_view id)
{
    auto row = ulvo_lok::commands::command_table(id);
    // An id without a row is a mistake in the tables above, so it stops the program here, before
    // the empty row would be dereferenced below.
    if (!row)
        base::fatal(fmt::format("the panel's command {} is in the command table", id));
    return (*row)->uno;
}

ivra::ElementBox row_of(std::vector<ivra::ElementBox> children)
{
    // Wrapping lets a row of buttons continue on a further line when the panel is too narrow for
    // all of them.
    auto row = div().style([](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Row;
        s.flex_wrap = ivra::FlexWrap::Wrap;
        s.align_items = ivra::AlignItems::Center;
        s.gap = { ivra::DefiniteLength::rems(0.25f), ivra::DefiniteLength::rems(0.25f) };
    });
    for (auto& child : children)
        row = std::move(row).child(std::move(child));
    return ivra::ElementBox::make(std::move(row));
}

// What the panel draws, apart from the panel: equal bodies draw the same.
struct PanelBody {
    // These three values are copies taken from the panel, so the comparison below needs no access
    // to the view or the engine.
    ShownStates states;
    std::optional<NumberFormat> number_format;
    ivra::Entity<TextInput> code_input;
    std::function<void(std::optional<std::uint64_t> tab, std::string_view id, std::vector<std::string> arguments, ivra::App&)> run;

    // The command path is the panel's for its whole life, so it takes no part in the comparison.
    bool operator==(PanelBody const& other) const { return states == other.states && number_format == other.number_format && code_input == other.code_input; }
    ivra::ElementBox render(Window& window, ivra::Context<PanelBody>& cx) const;
};

}

std::shared_ptr<PanelEngine> worker_engine(ulvo_lok::client::SharedClient worker) { return std::make_shared<WorkerEngine>(std::move(worker)); }

// Collects what the toggles and the fill show from the view's command states. A toggle counts as
// pressed only when its state is exactly "true"; a missing state or any other text leaves it
// unpressed.
ShownStates shown_states(LokView const& view)
{
    ShownStates shown;
    std::size_t index = 0;
    // `index` moves on with each call, so the three calls below must keep the order ACROSS, DOWN,
    // WRAP. For example "align.middle", the second of DOWN, lands in slot 5.
    auto take = [&](Control const& control) { shown.pressed.at(index++) = view.command_state(uno_name(control.command)) == std::optional<std::string>("true"); };
    std::ranges::for_each(ACROSS, take);
    std::ranges::for_each(DOWN, take);
    take(WRAP);
    // The raw text is kept and parsed when drawing, so the comparison of states works on what the
    // engine reported.
    shown.fill = view.command_state(".uno:BackgroundColor");
    return shown;
}

ivra::Entity<Panel> Panel::make(PanelHost host, std::shared_ptr<PanelEngine> engine, Window& window, App& app)
{
    auto placeholder = t(app, "table.format.code");
    // The input is made before the panel because the panel stores it and subscribes to its events
    // while being built itself.
    auto input = app.new_entity<TextInput>([&](ivra::Context<TextInput>& cx) {
        TextInput made(window, cx);
        made.placeholder(placeholder);
        made.label(placeholder);
        return made;
    });
    return app.new_entity<Panel>([&](ivra::Context<Panel>& cx) {
        Panel panel { .host = std::move(host), .engine = std::move(engine), .code_input = input, .input_events = {} };
        // The subscription is stored in the panel, so `on_input` goes on being called for as long
        // as the panel holds it.
        panel.input_events = cx.template subscribe<TextInputEvent>(input, [](Panel& state, ivra::Entity<TextInput> const&, TextInputEvent const& event, ivra::Context<Panel>& context) {
            state.on_input(event, context);
        });
        return panel;
    });
}

// Switches the panel to another view, or to none. The steps at the end run for both cases, so a
// panel that loses its view also clears its toggles and fill.
void Panel::follow_view(std::optional<ivra::Entity<LokView>> view, ulvo_lok::client::LokDoc doc, ivra::Context<Panel>& cx)
{
    if (view) {
        // The same view again keeps its subscriptions and its key, so repeated calls start no new
        // read; the `doc` passed with such a call is not used.
        if (followed && followed->view.entity_id() == view->entity_id())
            return;
        auto observed = cx.observe(*view, [](Panel& state, ivra::Entity<LokView> const&, ivra::Context<Panel>& context) {
            state.refresh_number_format(context);
            state.follow_states(context);
        });
        // A cursor moved by a key may come before the key is served, when a read still waits:
        // the read starts once the view says it served it.
        auto served = cx.template subscribe<ulvo_lok::view::StateChanged>(*view, [](Panel& state, ivra::Entity<LokView> const&, ulvo_lok::view::StateChanged const&, ivra::Context<Panel>& context) {
            state.refresh_number_format(context);
            state.follow_states(context);
        });
        // The weak view, its document and both subscriptions are replaced as one value, so no
        // subscription to the former view stays behind in the panel.
        followed = Followed { view->downgrade(), doc, std::move(observed), std::move(served) };
    } else {
        if (!followed)
            return;
        followed.reset();
    }
    // Two views can stand at the same address with equal counters. Without the reset the new
    // view's cell could match the old key and would not be read.
    key.reset();
    refresh_number_format(cx);
    follow_states(cx);
    cx.notify();
}

// Compares before notifying, since the view reports far more often than these states change. With
// no view, or one already released, the default states are taken.
void Panel::follow_states(ivra::Context<Panel>& cx)
{
    auto view = followed ? followed->view.upgrade() : std::nullopt;
    auto now = view ? shown_states(cx->read(*view)) : ShownStates {};
    if (now == states)
        return;
    states = std::move(now);
    cx.notify();
}

// Starts a read of the cell's number format if one is needed. It may be called at any time and as
// often as wanted: it returns at once when there is no live view, a read is under way, input is
// still unserved, or the cell was already asked about.
void Panel::refresh_number_format(ivra::Context<Panel>& cx)
{
    if (!followed)
        return;
    auto view = followed->view.upgrade();
    if (!view)
        return;
    auto const& shown = cx->read(*view);
    // With `input_count` 5 and `served_input` 4 one input is still to be served, so the address
    // may be about to change. A later call from the view's events tries again.
    if (in_flight || shown.served_input < shown.input_count)
        return;
    // The address and part alone would miss a format changed in place. With the served edits and
    // the revision in the key, a cell that stays selected is read again once `edits_served` goes
    // from 7 to 8.
    CellKey cell { shown.sheet.cell_address, shown.part, shown.edits_served, shown.reported_revision };
    if (key == cell)
        return;
    // The key is stored when asking, not when answered, so a failed read is not repeated in a
    // loop; the next try comes when the key changes or is reset.
    key = std::move(cell);
    // Set before the engine is called, because the answer clears it; set afterwards, it could stay
    // true for good if the answer came within the call.
    in_flight = true;
    // The view's id travels with the question, so the answer can be told apart from one meant for
    // a view followed later.
    engine->read_number_format(
        followed->doc, [asked = view->entity_id()](Panel& state, base::Result<NumberFormat> read, ivra::Context<Panel>& context) { state.on_number_format(asked, std::move(read), context); }, cx);
}

void Panel::on_number_format(ivra::EntityId view, base::Result<NumberFormat> read, ivra::Context<Panel>& cx)
{
    // This must come before both calls of `refresh_number_format` below, which would otherwise
    // return without doing anything.
    in_flight = false;
    // The view changed while the read ran, so this answer describes a cell no longer followed.
    // `follow_view` could not start its own read during that time, so it is started here.
    if (!followed || followed->view.entity_id() != view) {
        refresh_number_format(cx);
        return;
    }
    if (!read) {
        // A background read the user did not ask for: a notice at every cursor move would only
        // be noise, so it goes to the log, each failure text once until a read succeeds.
        if (!failure_logged || *failure_logged != read.error().text()) {
            LOG_WARN(TARGET, "table: the cell's number format is unread: {}", read.error().text());
            failure_logged = read.error().text();
        }
    } else {
        // Forgetting the last text lets the same failure be logged again if it returns after a
        // success.
        failure_logged.reset();
        // The field is left alone while it has the focus, so an answer that arrives late does not
        // wipe out what the user is typing.
        if (!editing && cx->read(code_input).text() != read->code)
            cx->update_entity(code_input, [&](TextInput& input, ivra::Context<TextInput>& input_cx) { input.set_value(read->code, input_cx); });
        if (number_format != *read) {
            number_format = std::move(*read);
            cx.notify();
        }
    }
    // The cursor may have moved during the read. If it did, the key differs and the next read
    // starts; if not, this call returns and the chain ends.
    refresh_number_format(cx);
}

void Panel::on_input(TextInputEvent event, ivra::Context<Panel>& cx)
{
    switch (event) {
    case TextInputEvent::Changed:
        // Typing alone has no effect on the cell; the code is applied when the field is submitted.
        return;
    case TextInputEvent::Submitted:
        // White space around the code is cut off, but an emptied field is still passed on, and the
        // engine's check decides about it.
        apply_format_code(std::string(ulvo_office::trim_white_space(cx->read(code_input).text())), cx);
        return;
    case TextInputEvent::Focused:
        editing = true;
        return;
    case TextInputEvent::Blurred:
        editing = false;
        // Leaving the field abandons an unsubmitted draft. The reset key forces a read although
        // the cell is the same, and its answer puts the cell's own code back into the field.
        key.reset();
        refresh_number_format(cx);
        return;
    }
}

void Panel::apply_format_code(std::string code, ivra::Context<Panel>& cx)
{
    if (!followed)
        return;
    // The tab is fixed at the moment of submission and carried through the check, so the command
    // still goes to that tab if the user switches to another before the answer comes.
    auto tab = host.shown_tab(cx.app());
    if (!tab)
        return;
    engine->check_code(
        followed->doc, code, [tab = *tab, code](Panel& state, base::Result<bool> valid, ivra::Context<Panel>& context) { state.on_format_check(tab, code, std::move(valid), context); }, cx);
}

// Ends the check in one of three ways: a failed check shows the engine's error, a valid code runs
// on the remembered tab, and an invalid code gives a warning that quotes it. In the last two cases
// `valid` holds a value, so it may be dereferenced.
void Panel::on_format_check(std::uint64_t tab, std::string code, base::Result<bool> valid, ivra::Context<Panel>& cx)
{
    auto& app = cx.app();
    if (!valid) {
        host.notice(t(app, "office.error.engine", { { "error", valid.error().text() } }), Tone::Danger, app);
        return;
    }
    if (*valid)
        host.run(tab, "number.code", { std::move(code) }, app);
    else
        host.notice(t(app, "table.format.invalid", { { "code", code } }), Tone::Warning, app);
}

// Returns none both when no view can be asked and when the view itself has no state for the
// command, so a caller cannot tell these apart.
std::optional<std::string> Panel::command_state(std::string_view command, App& app) const
{
    if (!followed)
        return std::nullopt;
    auto view = followed->view.upgrade();
    if (!view)
        return std::nullopt;
    return app.read(*view).command_state(command);
}

// Before any format is read this gives "general", not custom. A type "percent" is found in the
// table and gives { "percent", false }; a type "time" is not, and gives { "time", true }, which
// keeps the engine's word as the option's value.
KindShown kind_shown(std::optional<NumberFormat> const& format)
{
    if (!format)
        return { "general", false };
    bool listed = std::ranges::any_of(KINDS, [&](Kind const& kind) { return kind.value == format->type; });
    return { format->type, !listed };
}

// The extra Custom option has no row in the table, so picking it gives none and the select sends
// nothing.
std::optional<std::string_view> kind_command(std::string_view kind)
{
    for (auto const& listed : KINDS)
        if (listed.value == kind)
            return listed.command;
    return std::nullopt;
}

// Wrap is told the value wanted after the click: pressing it while off sends "true", and pressing
// it again sends "false". The other commands, such as "align.left", go without arguments.
std::vector<std::string> toggle_arguments(std::string_view command, bool pressed_now)
{
    if (command == "cells.wrap")
        return { pressed_now ? "true" : "false" };
    return {};
}

ivra::ElementBox PanelBody::render(Window& window, ivra::Context<PanelBody>& cx) const
{
    using namespace ulvo_ivra_component;
    auto& app = cx.app();
    // The click handlers run after this render has returned, so they hold a copy of the function
    // instead of reaching through `this`.
    auto run = this->run;
    // No tab is named for these commands, unlike a checked format code, because nothing is waited
    // for between the click and the command.
    auto send = [run](std::string_view id, std::vector<std::string> arguments, App& in) { run(std::nullopt, id, std::move(arguments), in); };

    // Shared by all calls of `toggle`, so a control's slot follows from the order in which the
    // toggles are built.
    std::size_t index = 0;
    auto toggle = [&](Control const& control) {
        auto label = t(app, control.label);
        bool pressed = states.pressed.at(index++);
        auto id = SharedString::from_static(control.command);
        return ivra::ElementBox::make(buttons::group::ToggleButton(ivra::ElementId::name(id), buttons::group::ToggleItem { id, label, std::nullopt, std::nullopt })
                                          .size(buttons::ControlSize::Small)
                                          .pressed(pressed)
                                          .on_click(buttons::group::toggle_callback([send, command = control.command](bool now, Window&, App& in) {
                                              LOG_INFO(TARGET, "table: the panel's {} asks for {}", command, now);
                                              send(command, toggle_arguments(command, now), in);
                                          }))
                                          .render(window, app)
                                          .a11y_author_id(id));
    };
    auto toggles = [&](auto const& controls) {
        std::vector<ivra::ElementBox> children;
        for (auto const& control : controls)
            children.push_back(toggle(control));
        return row_of(std::move(children));
    };

    // The number format's kind: a type the five kinds do not name shows as Custom.
    auto shown = kind_shown(number_format);
    std::vector<std::pair<SharedString, SharedString>> pairs;
    for (auto const& kind : KINDS)
        pairs.emplace_back(SharedString(std::string(kind.value)), t(app, kind.label));
    // The option is added only for a type outside the table, so that the selected value is always
    // among the options. While one of the five kinds is shown, Custom is not offered.
    if (shown.custom)
        pairs.emplace_back(SharedString(shown.value), t(app, "table.format.custom"));
    auto kinds = forms::select::Select(named("table-format-kind"), forms::options::choices(pairs))
                     .selected(SharedString(shown.value))
                     .label(t(app, "table.format.kind"))
                     .size(buttons::ControlSize::Small)
                     .on_change(std::make_shared<std::function<void(SharedString const&, Window&, App&)> const>([send](SharedString const& picked, Window&, App& in) {
                         if (auto command = kind_command(picked.view()))
                             send(*command, {}, in);
                     }))
                     .render(window, app);
    auto code = marks::marked("table-format-code", ivra::a11y::Role::Group, std::nullopt, ivra::ElementBox::make(forms::input::Input(code_input).size(0).render(window, app)));

    std::vector<ivra::ElementBox> border_buttons;
    for (auto const& border : BORDERS) {
        auto id = SharedString::from_static(border.command);
        border_buttons.push_back(ivra::ElementBox::make(buttons::button::Button(ivra::ElementId::name(id), t(app, border.label), buttons::ButtonVariant::Secondary)
                                                            .size(buttons::ControlSize::Small)
                                                            .on_click(buttons::click_callback([send, command = border.command](ivra::elements::div::ClickEvent const&, Window&, App& in) { send(command, {}, in); }))
                                                            .render(window, app)
                                                            .a11y_author_id(id)));
    }

    // The fill: a state that is no colour from 0 to 0xFFFFFF shows No Fill.
    auto fill = fill_of_state(states.fill);
    auto no_fill = t(app, "table.format.no_fill");
    auto fill_label = fill ? SharedString(fill_name(*fill)) : no_fill;
    auto popover = overlays::popover::Popover(named("table-fill-popover"),
        [fill, no_fill, send](overlays::dialog::Callback const& close, Window& shown_in, App& in) {
            // A fill outside the ten colours, for example one that came with the document, selects
            // no palette entry, while the swatch on the panel still shows it.
            auto palette = forms::color::swatch::ColorPalette(named("table-fill"), fill_entries()).columns(5).selected(fill_selection(fill)).on_pick(pick_fill(close, send)).render(shown_in, in);
            // No Fill is not a palette colour, so it cannot go through `pick_fill`; this button
            // sends "-1" itself, after closing the popover in the same order as a pick does.
            auto none = buttons::button::Button(named("table-fill-none"), no_fill, buttons::ButtonVariant::Secondary)
                            .size(buttons::ControlSize::Small)
                            .on_click(buttons::click_callback([close, send](ivra::elements::div::ClickEvent const&, Window& clicked_in, App& at) {
                                if (close)
                                    (*close)(clicked_in, at);
                                send("cells.fill", { "-1" }, at);
                            }))
                            .render(shown_in, in)
                            .a11y_author_id(SharedString::from_static("table-fill-none"));
            return ivra::ElementBox::make(div()
                                              .style([](StyleRefinement& s) {
                                                  s.display = ivra::Display::Flex;
                                                  s.flex_direction = ivra::FlexDirection::Column;
                                                  s.gap = { ivra::DefiniteLength::rems(0.5f), ivra::DefiniteLength::rems(0.5f) };
                                              })
                                              .child(ivra::ElementBox::make(std::move(palette)))
                                              .child(ivra::ElementBox::make(std::move(none))));
        })
                       // Built within this render, so the window and App are still the ones of this frame.
                       .trigger([fill, fill_label, &window, &app](overlays::dialog::Callback const& open) {
                           // Without a fill the swatch is drawn transparent, and the label beside
                           // it says so in words. Clicking the swatch opens the popover.
                           auto swatch = forms::color::swatch::ColorSwatch(named("table-fill-swatch"), fill ? ulvo_ivra_component::theme::from_rgb(*fill) : ivra::Hsla::transparent_black(), 1)
                                             .name(fill_label)
                                             .on_click(open);
                           return ivra::ElementBox::make(div()
                                                             .style([](StyleRefinement& s) {
                                                                 s.display = ivra::Display::Flex;
                                                                 s.flex_direction = ivra::FlexDirection::Row;
                                                                 s.align_items = ivra::AlignItems::Center;
                                                                 s.gap = { ivra::DefiniteLength::rems(0.5f), ivra::DefiniteLength::rems(0.5f) };
                                                             })
                                                             .child(ivra::ElementBox::make(std::move(swatch).render(window, app).a11y_author_id(SharedString::from_static("table-fill-swatch"))))
                                                             .child(ivra::ElementBox::make(ivra::elements::text::Text { fill_label })));
                       })
                       .render(window, app);

    // The chain is evaluated from left to right, so the three `toggles` calls take slots 0 to 3, 4
    // to 6 and 7. Moving the alignment rows around here would show the wrong buttons as pressed,
    // unless `shown_states` is changed to match.
    auto grid = data_display::records::PropertyGrid(named("table-format"))
                    .section(t(app, "table.format.number"))
                    .row(t(app, "table.format.kind"), std::move(kinds))
                    .row(t(app, "table.format.code"), std::move(code))
                    .section(t(app, "table.format.alignment"))
                    .row(t(app, "table.format.across"), toggles(ACROSS))
                    .row(t(app, "table.format.down"), toggles(DOWN))
                    .row(t(app, "table.format.text"), toggles(std::array { WRAP }))
                    .section(t(app, "table.format.cell"))
                    .row(t(app, "table.format.borders"), row_of(std::move(border_buttons)))
                    .row(t(app, "table.format.fill"), std::move(popover))
                    .render(window, app);
    auto scroll = div().id(named("table-format-scroll")).size(Length::fraction(1), Length::fraction(1)).overflow_scroll().child(ivra::ElementBox::make(std::move(grid)));
    return ivra::ElementBox::make(div().size(Length::fraction(1), Length::fraction(1)).flex().child(ivra::ElementBox::make(std::move(scroll))));
}

ivra::ElementBox Panel::render(Window& window, ivra::Context<Panel>& cx)
{
    // The body is a view of its own that the window draws from its cache while it shows the same:
    // the view the panel follows notifies for every tile and cursor blink, and the panel's
    // controls cost more to lay out than the rest of such a frame. The cache knows only of
    // notifications, moves and refreshes, so a frame that hands the body other values draws it
    // afresh; the code field and the popover notify the body themselves.
    auto& app = cx.app();
    PanelBody shown { states, number_format, code_input, host.run };
    // The body is found again by its name from frame to frame. When it is first made it already
    // holds `shown`, so the comparison below finds no difference.
    auto body = ivra::keyed_state_entity<PanelBody>(window, named("table-format-body"), app, [&](Window&, App&) { return shown; });
    if (!(app.read(body) == shown)) {
        // The whole value is replaced before the body is drawn, so the element returned next is
        // drawn from the new states and not from the earlier ones.
        app.update_entity(body, [&](PanelBody& state, ivra::Context<PanelBody>&) { state = std::move(shown); });
        return ivra::into_element(body);
    }
    // The cached body is laid out by this style, so it asks for the full width and height, as the
    // body's own outermost element does.
    StyleRefinement layout;
    layout.size = { Length::fraction(1), Length::fraction(1) };
    return ivra::cached_view(body, std::move(layout));
}

// Builds the Format menu in three groups: the panel, the conditional rules and the cell locks.
// Each entry names an action type, so the menu carries no handlers of its own.
ivra::Menu format_menu(App& app)
{
    using namespace table;
    std::vector<ivra::MenuItem> items;
    items.push_back(actions::menu_item<FormatPanel>("table.format.panel", app));
    items.push_back(ivra::MenuItem::separator());
    items.push_back(actions::menu_item<Conditional>("table.rules.conditional", app));
    items.push_back(actions::menu_item<Conditionals>("table.rules.conditionals", app));
    items.push_back(ivra::MenuItem::separator());
    items.push_back(actions::menu_item<LockCells>("table.protect.lock", app));
    items.push_back(actions::menu_item<UnlockCells>("table.protect.unlock", app));
    return ivra::Menu { t(app, "menu.format"), std::move(items) };
}

}
