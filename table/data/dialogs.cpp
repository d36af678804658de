/*
 * Draws the one data dialog the book's slot holds, or nothing when the slot is empty. The entry
 * point at the end tests the slot's kind and hands it to the matching builder, which copies what
 * it needs into the controls and gives their callbacks a weak handle to the book. Edits go back
 * through that handle while the dialog stays open, and the confirm button calls one of the apply
 * functions. Each builder disables its confirm from the same state it draws, except the duplicates
 * dialog, which has nothing to fill in.
 */
#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "components/buttons/button.h"
#include "components/forms/check.h"
#include "components/forms/input.h"
#include "components/forms/switch.h"
#include "components/layout/scroll.h"
#include "components/overlays/dialog.h"
#include "components/primitives/focus.h"
#include "framework/app/app.h"
#include "framework/elements/text.h"
#include "framework/window/window.h"
#include "lok/sheet/naming.h"
#include "table/actions/parts.h"
#include "table/book.h"
#include "table/data/window.h"
#include "table/marks.h"
#include "table/slot/handlers.h"
#include "ui/i18n/catalog.h"

// The data dialogs, drawn from the slot every frame: every control writes its change back into the
// slot and the next frame shows it.
namespace ulvo_table::data {

namespace {

using book::Book;
using ivra::App;
using ivra::Window;
using ivra::elements::div::Div;
using ulvo_ivra_component::buttons::ButtonVariant;
using ulvo_ui::i18n::t;
namespace builders = ulvo_ivra_component::tables::builders;
namespace dialog = ulvo_ivra_component::overlays::dialog;
namespace forms = ulvo_ivra_component::forms;

// The separators the split offers, by character code.
struct Separator {
    // The decimal character code as text, the form split_options joins, so it serves as the
    // choice's key without conversion.
    char const* code;
    // The catalog key of the label; it is looked up on each draw, so the label follows the current
    // language.
    char const* key;
};
// The order here is the order in which the boxes are offered.
constexpr Separator SEPARATORS[] {
    { "9", "table.columns.tab" },
    { "44", "table.columns.comma" },
    { "59", "table.columns.semicolon" },
    { "32", "table.columns.space" },
};

// Give it string literals only: from_static is for text that lives as long as the program.
ivra::ElementId named(char const* name) { return ivra::ElementId::name(ivra::SharedString::from_static(name)); }

// Runs `body` on the window from a control; a window gone makes it nothing.
template<typename Body>
std::function<void(Window&, App&)> on_book(ivra::WeakEntity<Book> weak, Body body)
{
    // The handle is weak so that a callback kept by a control does not hold the book alive. The
    // body is captured by value and called as const, so it can run many times but cannot move out
    // of its own captures; callers therefore copy lists out of them.
    return [weak, body = std::move(body)](Window&, App& app) {
        if (auto alive = weak.upgrade())
            app.update_entity(*alive, [&](Book& state, ivra::Context<Book>& cx) { body(state, cx); });
    };
}

// A vertical flex box; the gap is in rems and set for both axes.
Div column(float gap)
{
    return ivra::elements::div::div().style([gap](ivra::StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Column;
        s.gap = { ivra::DefiniteLength::rems(gap), ivra::DefiniteLength::rems(gap) };
    });
}

// The horizontal counterpart of column, with its children centred across the row, so that a label
// lines up with the input or button beside it.
Div row(float gap)
{
    return ivra::elements::div::div().style([gap](ivra::StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Row;
        s.align_items = ivra::AlignItems::Center;
        s.gap = { ivra::DefiniteLength::rems(gap), ivra::DefiniteLength::rems(gap) };
    });
}

// The handle is named as the "focus" child of the control's own id, so controls with different ids
// get different handles.
ivra::FocusHandle stop(char const* id, Window& window, App& app)
{
    return ulvo_ivra_component::primitives::focus::element_focus_handle(ivra::ElementId::named_child(named(id), ivra::SharedString::from_static("focus")), true, window, app);
}

// Cancel, and the confirm that takes the keyboard as the dialog opens, so that Enter presses it.
dialog::Dialog with_footer(dialog::Dialog made, char const* go, ivra::SharedString label, ButtonVariant variant, bool disabled, std::function<void(Window&, App&)> pressed,
    Window& window, App& app)
{
    // One handle goes both to the confirm button and to focus_first. Were they two, the dialog
    // would send the keyboard to a handle that the button does not hold.
    auto focus = stop(go, window, app);
    return dialog::Dialog(std::move(made)
                              .footer_item(actions::dialog_button("office-dialog-cancel", t(app, "office.cancel"), ButtonVariant::Secondary, {}))
                              .footer_item(actions::dialog_button(go, std::move(label), variant, std::move(pressed), disabled, focus))
                              .focus_first(focus));
}

dialog::Callback closer(ivra::WeakEntity<Book> weak) { return actions::dialog_closer(weak); }

// Shared by the sort and duplicates dialogs. Kind is the slot type the setter writes to and must
// have a bool member named header; it has to match the dialog being drawn, because the change is
// addressed to that type.
template<typename Kind>
ivra::ElementBox header_switch(ivra::WeakEntity<Book> weak, char const* id, bool on, Window& window, App& app)
{
    auto label = t(app, "table.data.header");
    auto made = forms::switch_::Switch(named(id), on)
                    .label(label)
                    .on_change(slot::on_switch(weak, slot::field_setter<Kind, bool, Book>([](Kind& shown, bool value) { shown.header = value; })))
                    .render(window, app);
    // The mark repeats the switch's id and label and adds its state as the text "on" or "off".
    return marks::marked(id, ivra::a11y::Role::Group, label, ivra::into_element(std::move(made)), ivra::SharedString::from_static(on ? "on" : "off"));
}

ivra::ElementBox sort_dialog(slot::Sort const& shown, ivra::WeakEntity<Book> weak, Window& window, App& app)
{
    // The header flag picks the labels only. The field values stay decimal column indexes either
    // way, so flipping the switch renames the columns in the builder without making the chosen
    // keys invalid.
    auto fields = column_fields(shown.area, shown.header);
    auto keys = builders::SortBuilder(named("table-sort-keys"), std::move(fields), shown.keys)
                    .on_change(std::make_shared<std::function<void(std::vector<SortKey> const&, Window&, App&)> const>([weak](std::vector<SortKey> const& keys, Window& w, App& a) {
                        // on_book returns a callback, and the trailing call runs it at once with
                        // the window and app of this change. The keys are copied into the body
                        // because the parameter is only a reference to the builder's list.
                        on_book(weak, [keys](Book& state, ivra::Context<Book>& cx) { apply_sort(state, keys, cx); })(w, a);
                    }))
                    .render(window, app);
    auto body = column(0.75f)
                    .child(header_switch<slot::Sort>(weak, "table-sort-header", shown.header, window, app))
                    .child(marks::marked("table-sort-keys", ivra::a11y::Role::Group, std::nullopt, ivra::into_element(std::move(keys)),
                        ivra::SharedString(fmt::format("{}", shown.keys.size()))));
    auto title = t(app, "table.data.sort_title");
    auto made = dialog::Dialog(named("table-sort"), title, closer(weak)).child(ivra::ElementBox::make(std::move(body)));
    // Without a key there is nothing to sort by, so the confirm stays disabled until the first key
    // is added. The confirm carries no keys itself: it applies what the slot holds when it is
    // pressed.
    made = with_footer(std::move(made), "table-sort-go", t(app, "table.data.sort_go"), ButtonVariant::Primary, shown.keys.empty(),
        on_book(weak, [](Book& state, ivra::Context<Book>& cx) { apply_data_dialog(state, cx); }), window, app);
    return std::move(made).render(window, app);
}

ivra::ElementBox filter_dialog(slot::StandardFilter const& shown, ivra::WeakEntity<Book> weak, Window& window, App& app)
{
    // The labels come from the header texts in every case, since this dialog draws no header
    // switch. A column whose header is blank still falls back to its letters.
    auto fields = column_fields(shown.area, true);
    // column_fields already stops on a missing area; this catches the other case, an area whose
    // last column lies before its first, which yields an empty list.
    if (fields.empty())
        base::fatal("a filter builder needs a column");
    auto rules = builders::FilterBuilder(named("table-filter-rules"), std::move(fields), shown.rules)
                     .match_any(shown.match_any)
                     .on_change(std::make_shared<std::function<void(std::vector<FilterRule> const&, bool, Window&, App&)> const>(
                         [weak](std::vector<FilterRule> const& rules, bool any, Window& w, App& a) {
                             // Rules and the any/all choice arrive together and are stored by one
                             // call, so the slot never holds new rules with the old choice.
                             on_book(weak, [rules, any](Book& state, ivra::Context<Book>& cx) { apply_filter(state, rules, any, cx); })(w, a);
                         }))
                     .render(window, app);
    auto title = t(app, "table.data.filter_title");
    // The mark's text is the rule count and the mode: two rules of which one must match read "2
    // any".
    auto made = dialog::Dialog(named("table-filter"), title, closer(weak))
                    .child(marks::marked("table-filter-rules", ivra::a11y::Role::Group, std::nullopt, ivra::into_element(std::move(rules)),
                        ivra::SharedString(fmt::format("{} {}", shown.rules.size(), shown.match_any ? "any" : "all"))));
    // Disabled while there are no rules, for which standard_filter_query would give an empty
    // "conditions" list.
    made = with_footer(std::move(made), "table-filter-go", t(app, "table.data.filter_go"), ButtonVariant::Primary, shown.rules.empty(),
        on_book(weak, [](Book& state, ivra::Context<Book>& cx) { apply_data_dialog(state, cx); }), window, app);
    return std::move(made).render(window, app);
}

ivra::ElementBox dedupe_dialog(slot::RemoveDuplicates const& shown, ivra::WeakEntity<Book> weak, Window& window, App& app)
{
    auto title = t(app, "table.data.dedupe_title");
    // The range is put into the sentence by name, so each translation can place it where its
    // grammar needs it.
    auto detail = t(app, "table.data.dedupe_detail", { { "range", shown.area.reading.range } });
    auto made = dialog::Dialog(named("table-dedupe"), title, closer(weak))
                    .child(marks::marked("table-dedupe-detail", ivra::a11y::Role::Label, detail, ivra::ElementBox::make(ivra::elements::text::Text { detail })))
                    .child(header_switch<slot::RemoveDuplicates>(weak, "table-dedupe-header", shown.header, window, app));
    // The confirm is never disabled, because the area alone is enough to act on, and it uses the
    // Danger variant, unlike the other dialogs.
    made = with_footer(std::move(made), "table-dedupe-go", t(app, "table.data.dedupe_go"), ButtonVariant::Danger, false,
        on_book(weak, [](Book& state, ivra::Context<Book>& cx) { apply_data_dialog(state, cx); }), window, app);
    return std::move(made).render(window, app);
}

ivra::ElementBox columns_dialog(slot::TextToColumns const& shown, ivra::WeakEntity<Book> weak, Window& window, App& app)
{
    std::vector<forms::options::Choice> choices;
    for (auto const& separator : SEPARATORS)
        choices.emplace_back(ivra::SharedString::from_static(separator.code), t(app, separator.key));
    // The ticked entries are the stored codes, the same texts as the choices' keys; the group
    // needs them equal to show a box as ticked.
    std::vector<ivra::SharedString> ticked;
    for (auto const& code : shown.separators)
        ticked.emplace_back(code);
    auto picked = std::make_shared<std::function<void(std::vector<ivra::SharedString> const&, Window&, App&)> const>(
        [weak](std::vector<ivra::SharedString> const& keys, Window& w, App& a) {
            // The group reports its full list of ticked keys on every change, not the one that
            // moved. They are turned into std::string here because the slot stores that type.
            std::vector<std::string> codes;
            for (auto const& key : keys)
                codes.push_back(key.to_string());
            on_book(weak, [codes](Book& state, ivra::Context<Book>& cx) {
                slot::change_field<slot::TextToColumns>(
                    state,
                    [&](slot::TextToColumns& split) {
                        // Replaces the whole list, which is how an unticked separator disappears.
                        // It copies because the captured list is const.
                        split.separators = codes;
                        return true;
                    },
                    cx);
            })(w, a);
        });
    auto separators = forms::check::CheckboxGroup(named("table-columns-separators")).options(std::move(choices)).selected(std::move(ticked)).on_change(std::move(picked)).render(window, app);
    // The Other text lives in an input entity of its own and not in the slot, so the dialog cannot
    // be drawn without that entity. Whoever opens this dialog has to create it first.
    if (!shown.other)
        base::fatal("a text to columns dialog has its Other input");
    // Read afresh on each draw, since typing changes the entity and not the slot's list of
    // separators. The confirm below depends on it.
    auto other_text = app.read(*shown.other).text();
    auto other_label = t(app, "table.columns.other");
    auto other = row(0.5f)
                     .child(ivra::ElementBox::make(ivra::elements::text::Text { other_label }))
                     .child(ivra::ElementBox::make(ivra::elements::div::div()
                                                       .style([](ivra::StyleRefinement& s) { s.size.width = ivra::Length::rems(4); })
                                                       .child(ivra::into_element(forms::input::Input(*shown.other).label(other_label).clearable(false)))));
    // The separators' mark shows the codes joined as split_options joins them: tab and comma read
    // "9/44", and none ticked reads as an empty text.
    auto body = column(0.75f)
                    .child(marks::marked("table-columns-separators", ivra::a11y::Role::Group, std::nullopt, ivra::into_element(std::move(separators)),
                        ivra::SharedString(fmt::format("{}", fmt::join(shown.separators, "/")))))
                    .child(marks::marked("table-columns-other", ivra::a11y::Role::Group, other_label, ivra::ElementBox::make(std::move(other))));
    auto title = t(app, "table.columns.title");
    auto made = dialog::Dialog(named("table-columns"), title, closer(weak)).child(ivra::ElementBox::make(std::move(body)));
    // Either source is enough: a ticked comma or a typed "|" enables the confirm. With neither,
    // split_options would give ",34,76,1", which names no separator.
    made = with_footer(std::move(made), "table-columns-go", t(app, "table.columns.go"), ButtonVariant::Primary, shown.separators.empty() && other_text.empty(),
        on_book(weak, [](Book& state, ivra::Context<Book>& cx) { apply_text_to_columns(state, cx); }), window, app);
    return std::move(made).render(window, app);
}

// The popup's chosen values as they change: every value or none from All, the group's list as it
// stands from the entries.
void choose(Book& state, std::optional<std::vector<std::string>> chosen, ivra::Context<Book>& cx)
{
    // An absent list and an empty one mean opposite things here: absent stands for every value,
    // empty for none.
    slot::change_field<slot::ColumnFilter>(
        state,
        [&](slot::ColumnFilter& popup) {
            if (chosen) {
                popup.chosen = std::move(*chosen);
            } else {
                // Filled from the values the slot holds now, not from those of the frame that drew
                // the box, and in their order.
                popup.chosen.clear();
                for (auto const& value : popup.values)
                    popup.chosen.push_back(value.text);
            }
            return true;
        },
        cx);
}

ivra::ElementBox column_popup(slot::ColumnFilter const& shown, ivra::WeakEntity<Book> weak, Window& window, App& app)
{
    // Makes the callback for one outcome. The two sort buttons and the confirm all end in
    // apply_column_filter and differ only in the choice they pass.
    auto choice = [&](ColumnChoice picked) { return on_book(weak, [picked](Book& state, ivra::Context<Book>& cx) { apply_column_filter(state, picked, cx); }); };
    // Captures by reference, which holds only because it is called while this popup is being
    // drawn. The click callback outlives the draw, so it takes its own copy of the runner.
    auto sort_button = [&](char const* id, char const* key, ColumnChoice picked) {
        auto label = t(app, key);
        return marks::marked(id, ivra::a11y::Role::Group, std::nullopt,
            ivra::into_element(ulvo_ivra_component::buttons::button::Button(named(id), label, ButtonVariant::Secondary)
                                   .on_click(ulvo_ivra_component::buttons::click_callback([run = choice(picked)](ivra::elements::div::ClickEvent const&, Window& w, App& a) { run(w, a); }))));
    };
    // These two act on the click itself; the ticked values and the confirm play no part in it.
    auto sorts = row(0.5f).child(sort_button("table-column-up", "table.filter.up", ColumnChoice::Ascending)).child(sort_button("table-column-down", "table.filter.down", ColumnChoice::Descending));

    // Compares counts instead of contents, which is right as long as the chosen values are a
    // subset of the listed ones without repeats. With no values listed, 0 equals 0 and the box
    // shows as ticked.
    bool all = shown.chosen.size() == shown.values.size();
    auto all_label = t(app, "table.filter.all");
    // There is no third state: 2 of 3 values chosen shows as unticked, the same as none.
    auto every = forms::check::Checkbox(named("table-column-all"))
                     .label(all_label)
                     .state(all ? forms::check::CheckState::Checked : forms::check::CheckState::Unchecked)
                     .on_change(std::make_shared<std::function<void(bool, Window&, App&)> const>([weak](bool on, Window& w, App& a) {
                         // Ticking passes no list, and unticking passes a list that is present but
                         // empty. The explicit optional is needed, as the two branches would
                         // otherwise have no common type and an empty list must not turn into an
                         // absent one.
                         on_book(weak, [on](Book& state, ivra::Context<Book>& cx) { choose(state, on ? std::nullopt : std::optional<std::vector<std::string>>(std::vector<std::string> {}), cx); })(w, a);
                     }))
                     .render(window, app);

    std::vector<forms::options::Choice> entries;
    // A blank cell gets a readable label from the catalog, but its key stays the empty text, so
    // what is chosen and sent is still the cell's real value.
    for (auto const& value : shown.values)
        entries.emplace_back(ivra::SharedString(value.text), value.text.empty() ? t(app, "table.filter.empty") : ivra::SharedString(value.text));
    std::vector<ivra::SharedString> ticked;
    for (auto const& value : shown.chosen)
        ticked.emplace_back(value);
    auto group = forms::check::CheckboxGroup(named("table-column-entries"))
                     .options(std::move(entries))
                     .selected(std::move(ticked))
                     .on_change(std::make_shared<std::function<void(std::vector<ivra::SharedString> const&, Window&, App&)> const>(
                         [weak](std::vector<ivra::SharedString> const& keys, Window& w, App& a) {
                             std::vector<std::string> chosen;
                             for (auto const& key : keys)
                                 chosen.push_back(key.to_string());
                             // Passed as a present list even when it is empty, so unticking the
                             // last entry chooses none and not all.
                             on_book(weak, [chosen](Book& state, ivra::Context<Book>& cx) { choose(state, chosen, cx); })(w, a);
                         }))
                     .render(window, app);
    // The height is fixed at 16 rems, so a column with many distinct values scrolls inside the
    // popup and leaves the footer in reach. The inner mark counts the choice, such as "2 of 3".
    auto list = ulvo_ivra_component::layout::scroll::ScrollArea(named("table-column-scroll"))
                    .vertical_only()
                    .child(marks::marked("table-column-entries", ivra::a11y::Role::Group, std::nullopt, ivra::into_element(std::move(group)),
                        ivra::SharedString(fmt::format("{} of {}", shown.chosen.size(), shown.values.size()))))
                    .style([](ivra::StyleRefinement& s) { s.size.height = ivra::Length::rems(16); })
                    .render(window, app);
    // The title names the column by its letters even when it has a header text: column 2 is "C".
    auto title = t(app, "table.filter.title", { { "column", ulvo_lok::sheet::column_name(shown.column) } });
    auto made = dialog::Dialog(named("table-column"), title, closer(weak))
                    .child(ivra::ElementBox::make(std::move(sorts)))
                    .child(marks::marked("table-column-all", ivra::a11y::Role::Group, all_label, ivra::into_element(std::move(every)), ivra::SharedString::from_static(all ? "on" : "off")))
                    .child(marks::marked("table-column-scroll", ivra::a11y::Role::Group, std::nullopt, ivra::into_element(std::move(list))));
    // Disabled when nothing is chosen, as the query would then match against an empty list.
    // Choosing everything leaves it enabled, and for that case column_filter_query writes no
    // conditions, which clears the column's filter.
    made = with_footer(std::move(made), "table-column-go", t(app, "table.filter.go"), ButtonVariant::Primary, shown.chosen.empty(), choice(ColumnChoice::Values), window, app);
    return std::move(made).render(window, app);
}

}

std::optional<ivra::ElementBox> data_dialog(Book& book, Window& window, ivra::Context<Book>& cx)
{
    if (!book.dialogs.dialog)
        return std::nullopt;
    auto weak = cx.weak_entity();
    auto& app = cx.app();
    // A reference into the book, good for this draw only. The builders' callbacks must not capture
    // it, because the slot may hold another dialog or none by the time they run; they reach the
    // state through the weak handle.
    auto const& shown = *book.dialogs.dialog;
    // The slot holds one kind at a time, so at most one of these tests matches and their order
    // does not matter.
    if (auto const* sort = std::get_if<slot::Sort>(&shown))
        return sort_dialog(*sort, weak, window, app);
    if (auto const* filter = std::get_if<slot::StandardFilter>(&shown))
        return filter_dialog(*filter, weak, window, app);
    if (auto const* dedupe = std::get_if<slot::RemoveDuplicates>(&shown))
        return dedupe_dialog(*dedupe, weak, window, app);
    if (auto const* split = std::get_if<slot::TextToColumns>(&shown))
        return columns_dialog(*split, weak, window, app);
    if (auto const* popup = std::get_if<slot::ColumnFilter>(&shown))
        return column_popup(*popup, weak, window, app);
    // A kind without a builder here draws nothing, just as an empty slot does.
    return std::nullopt;
}

}
