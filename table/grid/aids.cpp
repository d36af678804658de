/*
 * Shows the aids a validation rule asks for beside the cursor cell, and turns the engine's cell
 * requests into lists and toasts. refresh_cell_rule reads the rule in the background and keeps it
 * in the tab's facts; add_cursor_aids compares it with the view's cursor cell before it draws
 * anything. A click on the choice button and a ChoiceList request both end in load_cell_choices,
 * whose answer goes through answers::apply, while choices_menu draws whatever list book.choices
 * holds. Since answers come later, the callbacks carry a tab id and cell indexes or an address,
 * not pointers into the book.
 */
#include "table/grid/aids.h"

#include <algorithm>
#include <utility>

#include "base/cast.h"
#include "base/log.h"
#include "components/buttons/icon_button.h"
#include "components/menus/hosts.h"
#include "components/theme/theme.h"
#include "framework/elements/text.h"
#include "framework/window/window.h"
#include "lok/sheet/naming.h"
#include "lok/view/off.h"
#include "office/lib/notices.h"
#include "office/lib/query.h"
#include "office/lib/worker_calls.h"
#include "table/answers/window.h"
#include "table/book.h"
#include "table/grid/lines.h"
#include "table/grid/rules.h"
#include "ui/i18n/catalog.h"

namespace ulvo_table::grid {

namespace {

using ivra::Length;
using ivra::StyleRefinement;
using ivra::elements::div::div;
using ivra_shared_string::SharedString;
using ulvo_lok::view::LokView;
namespace menus = ulvo_ivra_component::menus;

constexpr float MIN_BUTTON_PX = 16;

// Event handlers may outlive the book, so they hold a weak handle and come through here: once the
// book is gone, the event does nothing.
template<typename F>
void on_book(ivra::WeakEntity<book::Book> const& weak, ivra::App& app, F work)
{
    if (auto book = weak.upgrade())
        app.update_entity(*book, [&](book::Book& state, ivra::Context<book::Book>& cx) { work(state, cx); });
}

// Null both for a tab without facts and for one whose rule has not been read yet. The pointer
// leads into the tab's facts, where the next answer replaces the rule, so use it at once and do
// not keep it.
CellRule const* rule_of(book::Book& book, std::uint64_t tab)
{
    auto const* kept = book.facts_of(tab);
    return kept && kept->rule ? &*kept->rule : nullptr;
}

ulvo_ivra_component::feedback::Tone tone_of(ToastKind kind)
{
    using ulvo_ivra_component::feedback::Tone;
    // Error leaves the switch for the Danger return, which also catches a value outside the enum.
    // With no default label, a compiler that checks switches can point out a kind added later.
    switch (kind) {
    case ToastKind::Information:
        return Tone::Info;
    case ToastKind::Warning:
        return Tone::Warning;
    case ToastKind::Error:
        break;
    }
    return Tone::Danger;
}

void ask_filter_values(book::Book& book, std::uint64_t tab, std::uint32_t column, std::uint32_t row, ivra::Context<book::Book>& cx)
{
    ulvo_office::start_query(
        book, tab, cx,
        [column, row](ulvo_lok::client::SharedClient const& engine, ulvo_lok::client::LokDoc const& doc) { return ulvo_office::query_filter_values(engine, doc, column, row); },
        [column, row](book::Book& state, std::uint64_t id, base::Result<ulvo_lok::sheet::data::FilterValues> values, ivra::Window& window, ivra::Context<book::Book>& c) {
            // The count is logged before the result is moved into the answer. A failed result is
            // passed on as well, unlike in load_cell_choices, which stops at the failure.
            if (values)
                LOG_INFO(TARGET, "table: the filter list of column {} holds {} values", ulvo_lok::sheet::column_name(column), values->values.size());
            answers::apply(state, answers::filter_values(id, column, row, std::move(values), answers::window_state(state)), window, c);
        });
}

}

CursorAids cursor_aids(CellRule const* rule, ulvo_lok::protocol::SheetBlock const& cursor)
{
    // The kept rule lags behind the cursor: after a move from B2 to B3 it still names B2 until the
    // next answer, and without the address check B2's button would appear beside B3.
    if (!rule || !cursor.cell_cursor || rule->cell != cursor.cell_address)
        return {};
    // The two aids do not depend on each other: a list rule with its dropdown off can still show
    // help, and a rule of another type can show help without a button. A title alone, with an
    // empty message, shows nothing.
    return CursorAids {
        .choices = rule->rule.type == "list" && rule->rule.dropdown,
        .help = rule->rule.show_input && !rule->rule.input_message.empty(),
    };
}

// The button is square, so this height becomes its width too. A cell 12 px high gets a 16 px
// button that reaches 4 px below it; a cell 30 px high gets one of 30 px.
float choice_button_height(float cursor_height) { return std::max(cursor_height, MIN_BUTTON_PX); }

void add_cursor_aids(ivra::elements::div::Div& area, book::Book& book, LokView const& view, ivra::Window& window, ivra::Context<book::Book>& cx)
{
    auto const* tab = book.office.active_tab();
    if (!tab)
        return;
    auto const* rule = rule_of(book, tab->id);
    auto aids = cursor_aids(rule, view.sheet);
    // Past this point rule is not null and the cell cursor is present, because cursor_aids grants
    // an aid only with both. The uses of rule and the dereference of cell_cursor below rely on it.
    if (!aids.choices && !aids.help)
        return;
    auto& app = cx.app();
    auto const& cursor = *view.sheet.cell_cursor;
    auto near = view.engine_to_window({ cursor.x, cursor.y });
    // The far corner is added in 64 bits and then clamped, since position plus width can pass the
    // 32-bit range: 2147483000 + 1000 becomes 2147483647 instead of overflowing.
    auto far = view.engine_to_window({ base::saturating_cast<std::int32_t>(std::int64_t(cursor.x) + cursor.width),
        base::saturating_cast<std::int32_t>(std::int64_t(cursor.y) + cursor.height) });
    if (aids.help) {
        auto const& theme = app.global<ulvo_ivra_component::theme::Theme>();
        auto help = div()
                        .id(ivra::ElementId::name(SharedString::from_static("table-input-help")))
                        .role(ivra::a11y::Role::Tooltip)
                        .a11y_author_id(SharedString::from_static("table-input-help"))
                        .a11y_label(SharedString(rule->rule.input_message))
                        .bg(theme.palette.tooltip_bg)
                        .text_color(theme.palette.tooltip_fg)
                        .style([&](StyleRefinement& s) {
                            // The help starts at the cell's left edge and hangs from its bottom
                            // edge, so the cell's own text stays visible. The absolute position
                            // keeps it from moving the area's other children.
                            s.position = ivra::Position::Absolute;
                            s.display = ivra::Display::Flex;
                            s.flex_direction = ivra::FlexDirection::Column;
                            s.extras().inset.left = Length::pixels(near.x.value);
                            s.extras().inset.top = Length::pixels(far.y.value);
                            s.extras().max_size.width = Length::rems(16);
                            s.padding.top = s.padding.bottom = ivra::DefiniteLength::rems(0.25f);
                            s.padding.left = s.padding.right = ivra::DefiniteLength::rems(0.5f);
                            s.extras().corner_radii = ivra::Corners<std::optional<ivra::AbsoluteLength>>::all(ivra::AbsoluteLength::rems(0.375f * theme.radius_scale));
                            s.text().font_size = ivra::AbsoluteLength::rems(0.75f * theme.text_scale);
                        });
        // The title is optional and gets its own bold line; the message below needs no check,
        // since aids.help already means it is not empty.
        if (!rule->rule.input_title.empty())
            help = std::move(help).child(ivra::ElementBox::make(div()
                                                                    .style([](StyleRefinement& s) { s.text().font_weight = 600.0f; })
                                                                    .child(ivra::ElementBox::make(ivra::elements::text::Text { SharedString(rule->rule.input_title) }))));
        help = std::move(help).child(ivra::ElementBox::make(ivra::elements::text::Text { SharedString(rule->rule.input_message) }));
        // Adding a child consumes the element and returns it, so the area is moved out and
        // assigned back. Without the assignment the caller's area would be left moved from.
        area = std::move(area).child(ivra::ElementBox::make(std::move(help)));
    }
    if (aids.choices) {
        auto const* kept = book.facts_of(tab->id);
        // The rule can arrive before the sheet's axes are known. Without them the cursor position
        // cannot be turned into a column and row for the click, so the button is left out; the
        // help above is already added.
        if (!kept || !kept->axes)
            return;
        std::uint64_t id = tab->id;
        // The cell is worked out while drawing, from the cursor's engine position rather than its
        // window position. The click handler copies the indexes, so it asks about the cell the
        // button was drawn beside, even if the cursor has moved since.
        auto column = kept->axes->columns.index_at(cursor.x);
        auto row = kept->axes->rows.index_at(cursor.y);
        // The height comes from the two converted corners, so it is in window pixels like the
        // holder's position, not in engine units.
        float side = choice_button_height(far.y.value - near.y.value);
        using namespace ulvo_ivra_component::buttons;
        auto button = icon_button::IconButton(ivra::ElementId::name(SharedString::from_static("table-choices-open")), ulvo_ivra_component::primitives::icon::IconKind::ChevronDown,
            ControlSize::Small, ButtonVariant::Secondary)
                          .tooltip(ulvo_ui::i18n::t(app, "table.rules.choose"))
                          .on_click(click_callback([weak = cx.weak_entity(), id, column, row](ivra::elements::div::ClickEvent const&, ivra::Window&, ivra::App& events) {
                              on_book(weak, events, [&](book::Book& state, ivra::Context<book::Book>& c) { load_cell_choices(state, id, column, row, c); });
                          }))
                          .render(window, app)
                          .a11y_author_id(SharedString::from_static("table-choices-open"))
                          .style([](StyleRefinement& s) { s.size = { Length::fraction(1), Length::fraction(1) }; });
        // The press stops here once the button has taken it: the cells under the button hold the
        // engine's own list button, and a press that reached them opened the engine's list, a
        // window the worker closes and reports as a refusal.
        auto holder = div()
                          .style([&](StyleRefinement& s) {
                              // The holder sits just outside the cell, from its right edge and
                              // level with its top. The button inside fills it, so the holder's
                              // side alone sets the button's size.
                              s.position = ivra::Position::Absolute;
                              s.extras().inset.left = Length::pixels(far.x.value);
                              s.extras().inset.top = Length::pixels(near.y.value);
                              s.size = { Length::pixels(side), Length::pixels(side) };
                          })
                          .on_mouse_down([](ivra::MouseDownEvent const&, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox, ivra::Window& shown, ivra::App& events) {
                              // The hitbox check limits this to presses over the holder; without
                              // it, presses meant for other cells could be stopped as well.
                              if (phase == ivra::DispatchPhase::Bubble && hitbox.is_hovered(shown))
                                  events.stop_propagation();
                          })
                          .child(ivra::ElementBox::make(std::move(button)));
        area = std::move(area).child(ivra::ElementBox::make(std::move(holder)));
    }
}

std::optional<ivra::ElementBox> choices_menu(book::Book& book, ivra::Window& window, ivra::Context<book::Book>& cx)
{
    auto const* tab = book.office.active_tab();
    // A list loaded for another tab stays in the book but is not drawn while this tab is shown.
    if (!book.choices || !tab || book.choices->tab != tab->id)
        return std::nullopt;
    auto weak = cx.weak_entity();
    menus::model::Items items;
    // Each row copies its entry and the weak handle, because the handler runs after this call,
    // when book.choices may already hold another list.
    for (auto const& entry : book.choices->entries)
        items.push_back(menus::model::MenuItem::make_row(SharedString(entry))
                            .on_activate(std::make_shared<std::function<void(ivra::Window&, ivra::App&)> const>([weak, entry](ivra::Window&, ivra::App& app) {
                                on_book(weak, app, [&](book::Book& state, ivra::Context<book::Book>&) { state.send_command("cell.enter", { entry }, app); });
                            })));
    return menu_at(SharedString::from_static("table-choices"), std::move(items), book.choices->generation, book.choices->x, book.choices->y, window, cx.app());
}

ivra::ElementBox menu_at(SharedString id, menus::model::Items items, std::uint64_t stamp, float x, float y, ivra::Window& window, ivra::App& app)
{
    auto host = menus::hosts::ContextMenu(ivra::ElementId::name(std::move(id)), div().size(Length::pixels(0), Length::pixels(0)), std::make_shared<menus::model::Items const>(std::move(items)))
                    .asked(menus::hosts::ContextRequest { stamp, { ivra::px(x), ivra::px(y) } })
                    .render(window, app);
    return ivra::ElementBox::make(div()
                                      .style([](StyleRefinement& s) {
                                          // Out of the flow, the anchor does not shift its
                                          // siblings. Where the menu opens is set by the point in
                                          // the request above, not by this corner.
                                          s.position = ivra::Position::Absolute;
                                          s.extras().inset.left = Length::pixels(0);
                                          s.extras().inset.top = Length::pixels(0);
                                      })
                                      .child(std::move(host)));
}

bool warning_due(std::optional<std::chrono::steady_clock::time_point>& last, std::chrono::steady_clock::time_point now)
{
    // With failures at 0, 0.4, 0.9 and 1.2 seconds, the first and the last are logged. An empty
    // `last` means nothing was logged yet, so the first failure passes.
    if (last && now - *last < std::chrono::seconds(1))
        return false;
    // Only a logged failure moves the time. If a suppressed one did too, failures arriving every
    // 0.4 seconds would be logged once and then stay silent.
    last = now;
    return true;
}

void load_cell_choices(book::Book& book, std::uint64_t tab, std::uint32_t column, std::uint32_t row, ivra::Context<book::Book>& cx)
{
    ulvo_office::start_query(
        book, tab, cx,
        [column, row](ulvo_lok::client::SharedClient const& engine, ulvo_lok::client::LokDoc const& doc) { return ulvo_office::query_cell_choices(engine, doc, column, row); },
        [column, row](book::Book& state, std::uint64_t id, base::Result<std::vector<std::string>> entries, ivra::Window& window, ivra::Context<book::Book>& c) {
            if (!entries) {
                // The facts are looked up again because the tab may be gone by now; then the
                // warning is dropped too. aid_warned is shared with refresh_cell_rule, so a
                // failure here half a second after a logged rule failure is not logged.
                auto* failed = state.facts_of(id);
                if (failed && warning_due(failed->aid_warned, std::chrono::steady_clock::now()))
                    LOG_WARN(RULES_TARGET, "table: no choices for {}: {}", ulvo_lok::sheet::cell_name(column, row), entries.error().text());
                return;
            }
            LOG_INFO(RULES_TARGET, "table: {} choices for {}", entries->size(), ulvo_lok::sheet::cell_name(column, row));
            // The list hangs where the engine's sheet sizes put the cell; a tab without them (gone,
            // or not measured yet) shows none.
            auto const* kept = state.facts_of(id);
            auto const* sheets = kept && kept->axes ? &*kept->axes : nullptr;
            answers::apply(state, answers::cell_choices(id, column, row, std::move(entries), answers::window_state(state), sheets), window, c);
        });
}

void refresh_cell_rule(book::Book& book, std::uint64_t tab, ivra::Context<book::Book>& cx)
{
    auto const* open = book.office.find(tab);
    auto* kept = book.facts_of(tab);
    // One question per tab runs at a time. A call turned away here is not lost, since the running
    // question's answer calls this function again.
    if (!open || !kept || kept->rule_in_flight)
        return;
    auto const& view = cx->read(open->view);
    if (view.sheet.cell_address.empty())
        return;
    RuleKey key { view.sheet.cell_address, view.part, view.stamp.revision };
    // The key is kept after a failed read too, so a failure is not repeated until the cell, sheet
    // or revision changes. This check also ends the chain of calls that each answer starts.
    if (kept->rule_asked_for == key)
        return;
    LOG_DEBUG(RULES_TARGET, "table: tab {} asks the rule of {} (sheet {}, revision {})", tab, key.cell, key.sheet, key.revision);
    // Both marks are set before the read starts. The key is copied here because its cell is moved
    // into the callback below.
    kept->rule_in_flight = true;
    kept->rule_asked_for = key;
    // The engine answers for its cursor cell; the view's queued input is not waited for, since
    // the revision in the key brings a new question once the engine has moved on.
    ulvo_lok::view::off::read(
        cx, book.office.engine, open->doc,
        [](ulvo_lok::client::LokClient& client, ulvo_lok::client::LokDoc const& doc) -> base::Result<ulvo_lok::sheet::data::ValidationRule> {
            // TRY hands a failed command back as this function's own error, so only a real reply
            // reaches the parser.
            return ulvo_lok::sheet::data::parse_validation(TRY(doc.command_values(client, ".uno:Validation")));
        },
        [tab, cell = std::move(key.cell)](book::Book& state, base::Result<ulvo_lok::sheet::data::ValidationRule> rule, ivra::Context<book::Book>& c) mutable {
            auto* again = state.facts_of(tab);
            if (!again)
                return;
            // Cleared for success and failure alike; left set after a failure, it would keep the
            // tab from asking again.
            again->rule_in_flight = false;
            if (!rule) {
                if (warning_due(again->aid_warned, std::chrono::steady_clock::now()))
                    LOG_WARN(RULES_TARGET, "table: no rule for {}: {}", cell, rule.error().text());
            } else {
                LOG_DEBUG(RULES_TARGET, "table: tab {} has the rule of {}", tab, cell);
                // The address is moved here, so the log line above has to come first. The redraw
                // is asked for because the aids are drawn from this rule. A failure leaves the old
                // rule in place, and cursor_aids then shows it only on its own cell.
                again->rule = CellRule { std::move(cell), std::move(*rule) };
                c.notify();
            }
            // If the cursor went from A1 over A2 to A3 while A1's question ran, this asks for A3
            // and skips A2. If nothing changed, the equal key returns at once.
            refresh_cell_rule(state, tab, c);
        });
}

void act_on_cell_request(book::Book& book, std::uint64_t tab, LokView const& view, ivra::Context<book::Book>& cx)
{
    auto* kept = book.facts_of(tab);
    // The sequence number kept in the facts tells a new request from one that still stands in the
    // view. Without facts nothing is taken or done.
    if (!kept || !take_generation(kept->popup_seq, view.sheet.popup_seq))
        return;
    using namespace ulvo_lok::protocol;
    auto const& request = view.sheet.cell_popup;
    // A request that is none of the three kinds does nothing, though its sequence number is
    // already taken.
    if (auto const* list = std::get_if<ChoiceList>(&request)) {
        load_cell_choices(book, tab, list->column, list->row, cx);
    } else if (auto const* filter = std::get_if<FilterMenu>(&request)) {
        ask_filter_values(book, tab, filter->column, filter->row, cx);
    } else if (auto const* notice = std::get_if<EntryNotice>(&request)) {
        LOG_INFO(RULES_TARGET, "table: a {} entry was {}", notice->style, notice->accepted ? "noted" : "refused");
        // The notice's style sets only the toast's tone; the text is built from its title and
        // message.
        ulvo_office::push_notice(book.office, SharedString(entry_notice_text(notice->title, notice->message)), tone_of(toast_kind(notice->style)), cx.app());
    }
}

}
