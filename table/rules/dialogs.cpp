/*
 * Draws the data validation and conditional format dialogs and ties their controls to the book.
 * The two functions at the end look at the book's dialog slot and return nothing unless it holds
 * their kind of dialog with its inputs made. The drawing functions then choose the rows that suit
 * the present choices, so a pick that changes the slot changes the rows at the next drawing.
 * Handlers get the book through a weak handle, and the go buttons hand over to
 * `apply_validation_dialog` or `apply_conditional_dialog`.
 */
#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/fatal.h"
#include "components/buttons/button.h"
#include "components/data_display/records.h"
#include "components/forms/input.h"
#include "components/forms/select.h"
#include "components/forms/switch.h"
#include "components/layout/scroll.h"
#include "components/overlays/dialog.h"
#include "framework/app/app.h"
#include "framework/window/window.h"
#include "table/actions/parts.h"
#include "table/book.h"
#include "table/marks.h"
#include "table/options/options.h"
#include "table/rules/window.h"
#include "table/slot/handlers.h"
#include "ui/i18n/catalog.h"

// The rule dialogs, drawn from the slot every frame: a select or switch writes its change into the
// slot's rule at once, the inputs keep their texts until Apply reads them.
namespace ulvo_table::rules {

namespace {

using book::Book;
using ivra::App;
using ivra::Window;
using ulvo_ivra_component::buttons::ButtonVariant;
using ulvo_ui::i18n::t;
namespace components = ulvo_ivra_component;
namespace forms = ulvo_ivra_component::forms;
using Rule = slot::ValidationRule;
using DescriptionList = components::data_display::records::DescriptionList;

ivra::ElementId named(char const* name) { return ivra::ElementId::name(ivra::SharedString::from_static(name)); }

// The words a select offers: its table's, and the dialog's own word when the table lacks it (the
// engine reads a custom rule's operator as "formula" and a macro alert's style as "macro"), shown
// as it is so that Apply keeps it.
struct Offered {
    std::vector<std::string> words;
    options::Items items;
};

// Fills `words` and `items` in step, the table's entries first. With a `current` of "macro" that
// the table lacks, both get one more entry at the end, so the select has something to show as
// selected.
Offered offered(std::span<options::ListedChoice const> table, std::string const& current, App& app)
{
    Offered made { {}, options::listed_items(table, app) };
    for (auto const& choice : table)
        made.words.emplace_back(choice.word);
    // Both lists must grow together: a word offered in `items` but missing from `words` would be
    // turned down by `word_pick`.
    if (std::ranges::find(made.words, current) == made.words.end()) {
        made.words.push_back(current);
        made.items.emplace_back(ivra::SharedString(current), ivra::SharedString(current));
    }
    return made;
}

// The handler runs after the drawing that made it, so it owns its words instead of referring to a
// local. An id outside them gives no value, which keeps unlisted text out of the rule.
template<auto Member>
slot::Pick<Book> word_pick(std::vector<std::string> words)
{
    return slot::text_picker<Rule, Book>(slot::field<Member>, [words = std::move(words)](std::string_view id) -> std::optional<std::string> {
        if (std::ranges::find(words, id) == words.end())
            return std::nullopt;
        return std::string(id);
    });
}

template<auto Member>
ivra::ElementBox word_select(char const* id, std::span<options::ListedChoice const> table, std::string const& current, ivra::SharedString const& label,
    ivra::WeakEntity<Book> const& weak, Window& window, App& app)
{
    // `words` is split in two: the items go to the select and the words to its handler. Both come
    // from the same call, so what can be picked and what is accepted agree.
    auto words = offered(table, current, app);
    auto select = forms::select::Select(named(id), std::move(words.items))
                      .label(label)
                      .selected(ivra::SharedString(current))
                      .on_change(slot::on_pick(weak, word_pick<Member>(std::move(words.words))))
                      .render(window, app);
    return marks::marked(id, ivra::a11y::Role::Group, label, ivra::into_element(std::move(select)));
}

template<auto Member>
ivra::ElementBox flag_switch(char const* id, bool on, ivra::SharedString const& label, ivra::WeakEntity<Book> const& weak, Window& window, App& app)
{
    auto made = forms::switch_::Switch(named(id), on)
                    .accessible_label(label)
                    .on_change(slot::on_switch(weak, slot::field_setter<Rule, bool, Book>(slot::assign<Member>)))
                    .render(window, app);
    // The mark repeats the state as the text "on" or "off", taken from the same `on` as the
    // switch, so the two can't disagree within a drawing.
    return marks::marked(id, ivra::a11y::Role::Group, label, ivra::into_element(std::move(made)), ivra::SharedString::from_static(on ? "on" : "off"));
}

// An input in its row, 12 rem wide, what the dialog leaves beside the labels; named for the screen
// reader by the row's label once, since the same input comes back every frame.
ivra::ElementBox input_cell(char const* id, ivra::Entity<slot::TextInput> const& input, ivra::SharedString const& label, Window& window, App& app)
{
    // The label can change during an input's life: the first validation input is named as the
    // formula for a custom rule and as the value for a comparing one. The test spares the input an
    // update on drawings where the name is already right.
    if (app.read(input).label_text().view() != label.view())
        app.update_entity(input, [&](slot::TextInput& shown, ivra::Context<slot::TextInput>&) { shown.label(label); });
    auto field = ivra::elements::div::div()
                     .style([](ivra::StyleRefinement& s) {
                         s.size.width = ivra::Length::rems(12);
                         // Without this a tight row could squeeze the input below its 12 rem.
                         s.flex_shrink = 0;
                     })
                     .child(ivra::into_element(components::forms::input::Input(input).render(window, app)));
    return marks::marked(id, ivra::a11y::Role::Group, label, ivra::into_element(std::move(field)));
}

// The row is added to the moved list and the result assigned back to the same variable, so callers
// can add rows under conditions. Rows show in the order of these calls.
void add_row(DescriptionList& list, ivra::SharedString label, ivra::ElementBox control)
{
    list = DescriptionList(std::move(list).row(std::move(label), std::move(control)));
}

// The types that take an operator and values. "any", "list" and "custom" fall outside, and so does
// a word not known here, which then gets no row for a value.
bool compares(std::string_view type)
{
    return type == "whole" || type == "decimal" || type == "date" || type == "time" || type == "textlength";
}

ivra::ElementBox draw_validation(Rule const& shown, ivra::WeakEntity<Book> const& weak, Window& window, App& app)
{
    // The positions match the order of the fields of `RuleTexts`: 0 and 1 are the values, 2 the
    // entries, 3 and 4 the help's title and message, 5 and 6 the alert's. Changing one order
    // without the other would put texts in the wrong fields.
    auto const& inputs = shown.inputs;
    auto list = DescriptionList();
    auto allow = t(app, "table.rules.allow");
    add_row(list, allow, word_select<&Rule::allow>("table-rule-kind", options::VALIDATION_TYPES, shown.allow, allow, weak, window, app));
    // These branches choose rows and nothing more: they don't clear the input of a row left out,
    // so an input may hold text that the dialog doesn't show.
    if (shown.allow == "list") {
        auto entries = t(app, "table.rules.entries");
        add_row(list, entries, input_cell("table-rule-entries", *inputs[2], entries, window, app));
        auto dropdown = t(app, "table.rules.dropdown");
        add_row(list, dropdown, flag_switch<&Rule::dropdown>("table-rule-dropdown", shown.dropdown, dropdown, weak, window, app));
    } else if (shown.allow == "custom") {
        // A custom rule's formula shares input 0 with the first value, since both go out as
        // `value1`.
        auto formula = t(app, "table.rules.formula");
        add_row(list, formula, input_cell("table-rule-formula", *inputs[0], formula, window, app));
    } else if (compares(shown.allow)) {
        auto data = t(app, "table.rules.data");
        add_row(list, data, word_select<&Rule::operator_>("table-rule-operator", options::VALIDATION_OPERATORS, shown.operator_, data, weak, window, app));
        auto value = t(app, "table.rules.value");
        add_row(list, value, input_cell("table-rule-value", *inputs[0], value, window, app));
        // The second bound has a row for these two operators alone; with "greater", say, one value
        // row shows.
        if (shown.operator_ == "between" || shown.operator_ == "notbetween") {
            auto second = t(app, "table.rules.and");
            add_row(list, second, input_cell("table-rule-and", *inputs[1], second, window, app));
        }
    }
    // "any" accepts every entry, so the rows for blanks and for the error alert would have nothing
    // to act on. The input help stays on offer: with it off, an "any" rule shows two rows.
    bool any = shown.allow == "any";
    if (!any) {
        auto blank = t(app, "table.rules.blank");
        add_row(list, blank, flag_switch<&Rule::allow_blank>("table-rule-blank", shown.allow_blank, blank, weak, window, app));
    }
    // The help and the alert share these two labels; their rows are told apart by id and by input.
    auto title = t(app, "table.rules.title");
    auto message = t(app, "table.rules.message");
    auto help = t(app, "table.rules.help");
    add_row(list, help, flag_switch<&Rule::show_help>("table-rule-help", shown.show_help, help, weak, window, app));
    if (shown.show_help) {
        add_row(list, title, input_cell("table-rule-help-title", *inputs[3], title, window, app));
        add_row(list, message, input_cell("table-rule-help-message", *inputs[4], message, window, app));
    }
    // The longest form is a comparing type with "between" and both switches on: four rows for the
    // condition, one for blanks, three for the help and four for the alert, twelve in all.
    if (!any) {
        auto alert = t(app, "table.rules.alert");
        add_row(list, alert, flag_switch<&Rule::show_alert>("table-rule-alert", shown.show_alert, alert, weak, window, app));
        if (shown.show_alert) {
            auto style = t(app, "table.rules.style");
            add_row(list, style, word_select<&Rule::alert_style>("table-rule-style", options::ERROR_STYLES, shown.alert_style, style, weak, window, app));
            add_row(list, title, input_cell("table-rule-alert-title", *inputs[5], title, window, app));
            add_row(list, message, input_cell("table-rule-alert-message", *inputs[6], message, window, app));
        }
    }
    auto heading = t(app, "table.rules.validation_title");
    // The press works on the book as it stands at that moment. `shown` refers into the slot and
    // serves this drawing alone, so the handler must not capture it.
    auto go = slot::on_press(weak, slot::operation_button<Book>([](Book& state, Window&, ivra::Context<Book>& cx) { apply_validation_dialog(state, cx); }));
    // With both the help and the alert on, the rows stand taller than a small window: they scroll.
    auto rows = components::layout::scroll::ScrollArea(named("table-rule-rows"))
                    .vertical_only()
                    .child(ivra::ElementBox::make(std::move(list).render(window, app)))
                    .style([](ivra::StyleRefinement& s) { s.extras().max_size.height = ivra::Length::rems(26); })
                    .render(window, app);
    auto drawn = components::overlays::dialog::Dialog(named("table-rule"), heading, actions::dialog_closer(weak))
                     .child(ivra::ElementBox::make(std::move(rows)))
                     .footer_item(actions::stop_button("office-dialog-cancel", t(app, "office.cancel"), ButtonVariant::Secondary, {}, window, app))
                     .footer_item(actions::stop_button("table-rule-go", t(app, "table.rules.apply"), ButtonVariant::Primary, std::move(go), window, app))
                     .render(window, app);
    return marks::marked("table-rule", ivra::a11y::Role::Group, heading, std::move(drawn));
}

using Format = slot::ConditionalRule;

// A select over one of the new format's tables: the picked word is the table's own text, which the
// dialog keeps; the select offers nothing else. A new kind starts from its first preset.
template<auto Member>
slot::Pick<Book> listed_word(std::span<options::ListedChoice const> table)
{
    // The span is copied, not the entries it points to, so the table has to outlive the handler.
    return [table](std::string_view id, Book& book, ivra::Context<Book>& cx) {
        auto listed = std::ranges::find(table, id, &options::ListedChoice::word);
        // The select was filled from this same table, so an id that isn't found means the two have
        // come apart. That is treated as fatal, where `word_pick` just gives no value.
        if (listed == table.end())
            base::fatal("a listed choice");
        slot::change_field<Format>(
            book,
            [&](Format& shown) {
                // A preset is an index into its own kind's list, so index 2 of the scales says
                // nothing about data bars and might lie outside their list. The condition is
                // settled at compile time, which keeps picks of the operator or the style from
                // resetting the preset.
                if constexpr (Member == &Format::rule_kind)
                    shown.preset = 0;
                shown.*Member = listed->word;
                return true;
            },
            cx);
    };
}

// Unlike `word_select`, this adds no entry for a `current` that the table lacks, so the slot's
// word has to be one of the table's.
template<auto Member>
ivra::ElementBox listed_select(char const* id, std::span<options::ListedChoice const> table, std::string_view current, ivra::SharedString const& label,
    ivra::WeakEntity<Book> const& weak, Window& window, App& app)
{
    auto select = forms::select::Select(named(id), options::listed_items(table, app))
                      .label(label)
                      .selected(ivra::SharedString(std::string(current)))
                      .on_change(slot::on_pick(weak, listed_word<Member>(table)))
                      .render(window, app);
    return marks::marked(id, ivra::a11y::Role::Group, label, ivra::into_element(std::move(select)));
}

ivra::ElementBox draw_format(Format const& shown, ivra::WeakEntity<Book> const& weak, Window& window, App& app)
{
    auto list = DescriptionList();
    auto kind_label = t(app, "table.rules.kind");
    add_row(list, kind_label, listed_select<&Format::rule_kind>("table-format-kind", options::RULE_KINDS, shown.rule_kind, kind_label, weak, window, app));
    // Any kind other than these two gets the rows of a cell rule.
    if (shown.rule_kind == "scale" || shown.rule_kind == "databar") {
        auto kind = shown.rule_kind == "scale" ? options::RuleKind::Scale : options::RuleKind::Databar;
        auto colours = t(app, "table.rules.colors");
        // The presets go by their index written as text: preset 2 selects the item "2". The
        // handler is given the size of the same kind's list as its bound, so `kind` must be the
        // same in both places.
        auto select = forms::select::Select(named("table-format-preset"), options::preset_items(kind, app))
                          .label(colours)
                          .selected(ivra::SharedString(std::to_string(shown.preset)))
                          .on_change(slot::on_pick(weak,
                              slot::index_picker<Format, Book>(slot::field<&Format::preset>, options::presets(kind).size(), "presets are listed by index")))
                          .render(window, app);
        add_row(list, colours, marks::marked("table-format-preset", ivra::a11y::Role::Group, colours, ivra::into_element(std::move(select))));
    } else {
        auto condition = t(app, "table.rules.condition");
        add_row(list, condition, listed_select<&Format::operator_>("table-format-operator", options::CONDITIONS, shown.operator_, condition, weak, window, app));
        // The count opens the rows in order: 0 shows neither value, 1 the first, 2 both. A hidden
        // input isn't cleared here, and `conditional_change` sends both values whatever the
        // condition.
        auto values = options::condition_values(shown.operator_);
        if (values > 0) {
            auto value = t(app, "table.rules.value");
            add_row(list, value, input_cell("table-format-value", *shown.value1, value, window, app));
        }
        if (values > 1) {
            auto second = t(app, "table.rules.and");
            add_row(list, second, input_cell("table-format-and", *shown.value2, second, window, app));
        }
        auto style = t(app, "table.rules.cell_style");
        add_row(list, style, listed_select<&Format::style>("table-format-style", options::CELL_STYLES, shown.style, style, weak, window, app));
    }
    auto heading = t(app, "table.rules.conditional_title");
    auto go = slot::on_press(weak, slot::operation_button<Book>([](Book& state, Window&, ivra::Context<Book>& cx) { apply_conditional_dialog(state, cx); }));
    // The rows go in without a scroll area: there are at most five, the kind, the condition, two
    // values and the style.
    auto drawn = components::overlays::dialog::Dialog(named("table-format"), heading, actions::dialog_closer(weak))
                     .child(ivra::ElementBox::make(std::move(list).render(window, app)))
                     .footer_item(actions::stop_button("office-dialog-cancel", t(app, "office.cancel"), ButtonVariant::Secondary, {}, window, app))
                     .footer_item(actions::stop_button("table-format-go", t(app, "table.rules.add"), ButtonVariant::Primary, std::move(go), window, app))
                     .render(window, app);
    return marks::marked("table-format", ivra::a11y::Role::Group, heading, std::move(drawn));
}

}

std::optional<ivra::ElementBox> conditional_format_dialog(Book& book, Window& window, ivra::Context<Book>& cx)
{
    // The optional is tested before its content is used, and `get_if` then gives null for a dialog
    // of another kind, so both cases end in the same early return.
    auto const* shown = book.dialogs.dialog ? std::get_if<Format>(&*book.dialogs.dialog) : nullptr;
    // `draw_format` dereferences these handles without a test of its own, so a dialog whose inputs
    // aren't made yet isn't drawn.
    if (!shown || !shown->value1 || !shown->value2)
        return std::nullopt;
    return draw_format(*shown, cx.weak_entity(), window, cx.app());
}

std::optional<ivra::ElementBox> validation_dialog(Book& book, Window& window, ivra::Context<Book>& cx)
{
    auto const* shown = book.dialogs.dialog ? std::get_if<Rule>(&*book.dialogs.dialog) : nullptr;
    // One missing input holds back the whole dialog, even if its row would be hidden:
    // `draw_validation` picks inputs by position and dereferences them unchecked.
    if (!shown || std::ranges::any_of(shown->inputs, [](auto const& input) { return !input; }))
        return std::nullopt;
    // `shown` points into the book's slot, so nothing called while drawing may replace or close
    // the dialog.
    return draw_validation(*shown, cx.weak_entity(), window, cx.app());
}

}
