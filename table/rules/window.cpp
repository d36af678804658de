/*
 * Opens, applies and draws the dialogs for cell validation and conditional formats, and sends the
 * resulting commands to the engine. Validation and the list of formats first ask the engine and
 * are shown from its answer, while a new conditional format opens at once on default choices. The
 * open dialog lives in the book's one dialog slot. Applying takes it out of the slot, closes it,
 * and only then builds the command, addressed to the tab stored in the dialog and not to whichever
 * tab is active by then.
 */
#include "table/rules/window.h"

#include <algorithm>
#include <array>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/log.h"
#include "components/buttons/button.h"
#include "components/forms/select.h"
#include "components/overlays/dialog.h"
#include "framework/window/window.h"
#include "lok/sheet/data.h"
#include "office/lib/notices.h"
#include "office/lib/worker_calls.h"
#include "office/lok/commands.h"
#include "table/actions/actions.h"
#include "table/actions/listen.h"
#include "table/actions/parts.h"
#include "table/answers/window.h"
#include "table/book.h"
#include "table/grid/rules.h"
#include "table/marks.h"
#include "table/options/options.h"
#include "table/rules/arguments.h"
#include "table/slot/handlers.h"
#include "ui/i18n/catalog.h"

namespace ulvo_table::rules {

namespace {

constexpr char const* TARGET = "ulvo_table::rules";

// The three inputs that take lines: the entries, and the two messages.
constexpr std::array<std::size_t, 3> MULTI_LINE { 2, 4, 6 };

}

void register_rule_actions(ivra::elements::div::Div& root, ivra::WeakEntity<book::Book> const& book)
{
    // The listeners that are handed a tab pass on its id, which the dialog keeps for the command
    // it sends later.
    actions::gated<table::Validate>(root, book, [](book::Book& state, ulvo_office::Tab& tab, ivra::Window&, ivra::Context<book::Book>& cx) { open_validation(state, tab.id, cx); });
    // Gets no tab: clear_validation sends its command through the office alone.
    actions::listen<table::Unvalidate>(root, book, [](book::Book& state, ivra::Window&, ivra::Context<book::Book>& cx) { clear_validation(state, cx); });
    actions::gated<table::Conditional>(root, book, [](book::Book& state, ulvo_office::Tab& tab, ivra::Window& window, ivra::Context<book::Book>& cx) {
        open_conditional_dialog(state, tab.id, window, cx);
    });
    actions::gated<table::Conditionals>(root, book, [](book::Book& state, ulvo_office::Tab& tab, ivra::Window&, ivra::Context<book::Book>& cx) { open_conditional_formats(state, tab.id, cx); });
}

void open_validation(book::Book& book, std::uint64_t tab, ivra::Context<book::Book>& cx)
{
    // Shows nothing itself. The first callable makes the query, and the second turns the answer,
    // whenever it comes, into what the window is to do.
    answers::ask(
        book, tab, cx, [](auto const& engine, auto const& doc) { return ulvo_office::query_validation(engine, doc); },
        [](std::uint64_t asked, auto answer, answers::WindowState const& state) { return answers::validation_rule(asked, std::move(answer), state); });
}

slot::ValidationRule validation_slot(std::uint64_t tab, ulvo_lok::sheet::data::ValidationRule read)
{
    // An empty operator is the sign of a cell without a rule. The rule is then replaced whole, so
    // the dialog opens with the default operator, style and switches instead of blank ones.
    if (read.operator_.empty())
        read = default_validation();
    // The fields are initialised in the order written, so read must stay last: the copies above it
    // are made before it is moved from. Those copies are what the dialog edits, while .read keeps
    // the rule as it came.
    return slot::ValidationRule { .allow = read.type,
        .operator_ = read.operator_,
        .alert_style = read.error_style,
        .dropdown = read.dropdown,
        .allow_blank = read.ignore_blank,
        .show_help = read.show_input,
        .show_alert = read.show_error,
        .tab = tab,
        .read = std::move(read) };
}

std::array<std::string, 7> validation_texts(ulvo_lok::sheet::data::ValidationRule const& rule)
{
    std::string entries;
    // Only a list has entries. Without a value1 they come from the list, one to a line, so red and
    // blue give "red\nblue"; otherwise value1 is turned into text, either its quoted entries or a
    // range behind an equals sign.
    if (rule.type == "list")
        entries = rule.value1.empty() ? fmt::format("{}", fmt::join(rule.list, "\n")) : grid::validation_list_text(rule.value1);
    // This order is the numbering of the dialog's inputs. MULTI_LINE and the RuleTexts built in
    // apply_validation_dialog rely on it, so change them together.
    return { rule.value1, rule.value2, std::move(entries), rule.input_title, rule.input_message, rule.error_title, rule.error_message };
}

void show_validation_dialog(book::Book& book, std::uint64_t tab, ulvo_lok::sheet::data::ValidationRule read, ivra::Window& window, ivra::Context<book::Book>& cx)
{
    // From here on use made.read and not read, which has been moved from and may have been
    // replaced by the default rule.
    auto made = validation_slot(tab, std::move(read));
    auto texts = validation_texts(made.read);
    // All seven inputs are made, even those whose rows the current type hides. That lets a change
    // of type or switch show a row at once, and keeps typed text while its row is hidden.
    for (std::size_t at = 0; at < made.inputs.size(); ++at) {
        bool lines = std::ranges::find(MULTI_LINE, at) != MULTI_LINE.end();
        made.inputs[at] = cx->new_entity<slot::TextInput>([&](ivra::Context<slot::TextInput>& c) {
            slot::TextInput input(window, c);
            if (at == 2)
                input.multi_line(3, 8);
            else if (lines)
                input.multi_line(2, 4);
            if (!texts[at].empty())
                input.set_value(texts[at], c);
            return input;
        });
    }
    // Logged before the next line moves made away.
    LOG_INFO(TARGET, "table: edits the {} rule of tab {}", made.allow, tab);
    book.show_dialog(std::move(made), cx);
    cx.notify();
}

void apply_validation_dialog(book::Book& book, ivra::Context<book::Book>& cx)
{
    // Taken out before the close, since the values to send are in it. shown points into taken and
    // the inputs are read through its handles, so taken has to live until the end of the function.
    auto taken = book.dialogs.take();
    book.close_dialog(cx);
    auto* shown = taken ? std::get_if<slot::ValidationRule>(&*taken) : nullptr;
    // An empty slot or another kind of dialog sends nothing, though whatever was open has been
    // closed by now.
    if (!shown)
        return;
    auto& app = cx.app();
    std::array<std::string, 7> typed;
    // An input that was never made leaves its text empty.
    for (std::size_t at = 0; at < typed.size(); ++at)
        if (shown->inputs[at])
            typed[at] = app.read(*shown->inputs[at]).text();
    // Starts from the rule as read and overwrites what the dialog edits, so that anything it has
    // no control for goes back as it came.
    auto rule = std::move(shown->read);
    rule.type = shown->allow;
    rule.operator_ = shown->operator_;
    rule.error_style = shown->alert_style;
    rule.dropdown = shown->dropdown;
    rule.ignore_blank = shown->allow_blank;
    rule.show_input = shown->show_help;
    rule.show_error = shown->show_alert;
    // Turns the raw texts into the rule's fields: a value typed as " 10 " becomes "10", and the
    // entries become the list, while titles keep their spaces.
    rule = applied_validation(std::move(rule), RuleTexts { typed[0], typed[1], typed[2], typed[3], typed[4], typed[5], typed[6] });
    LOG_INFO(TARGET, "table: writes a {} rule on tab {}", rule.type, shown->tab);
    ulvo_office::lok::run_command_in(book.office, shown->tab, "rules.validation", { ulvo_lok::sheet::data::validation_json(rule) }, app);
}

void clear_validation(book::Book& book, ivra::Context<book::Book>& cx)
{
    // Clearing means writing the default rule, which allows any value, with the same command that
    // Apply uses. It neither asks the engine first nor needs a dialog.
    ulvo_office::lok::run_command(book.office, "rules.validation", { ulvo_lok::sheet::data::validation_json(default_validation()) }, cx.app());
}

void open_conditional_dialog(book::Book& book, std::uint64_t tab, ivra::Window& window, ivra::Context<book::Book>& cx)
{
    // Each call makes a new entity, so the two values never share a field.
    auto input = [&] { return cx->new_entity<slot::TextInput>([&](ivra::Context<slot::TextInput>& c) { return slot::TextInput(window, c); }); };
    // Adding a format needs nothing from the engine, so the dialog opens straight away. Its
    // choices are the first row of each options table; reordering a table changes what the dialog
    // opens on.
    book.show_dialog(slot::ConditionalRule { .rule_kind = options::RULE_KINDS[0].word,
                         .operator_ = options::CONDITIONS[0].word,
                         .style = options::CELL_STYLES[0].word,
                         .tab = tab,
                         .value1 = input(),
                         .value2 = input() },
        cx);
    cx.notify();
}

void apply_conditional_dialog(book::Book& book, ivra::Context<book::Book>& cx)
{
    // The same order as in apply_validation_dialog: take, close, then read the inputs through the
    // handles still held.
    auto taken = book.dialogs.take();
    book.close_dialog(cx);
    auto* shown = taken ? std::get_if<slot::ConditionalRule>(&*taken) : nullptr;
    if (!shown)
        return;
    auto& app = cx.app();
    auto text = [&](std::optional<ivra::Entity<slot::TextInput>> const& input) { return input ? app.read(*input).text() : std::string(); };
    // Any word other than "scale" or "databar" counts as a cell rule.
    auto kind = shown->rule_kind == "scale" ? options::RuleKind::Scale : shown->rule_kind == "databar" ? options::RuleKind::Databar
                                                                                                       : options::RuleKind::Cell;
    // Everything is passed whatever the kind, and conditional_change uses what the kind needs: a
    // scale sends only its colours, a cell rule its operator, style and both values.
    auto change = conditional_change(kind, shown->operator_, shown->style, text(shown->value1), text(shown->value2), shown->preset);
    // With no change to make, nothing is sent, and the dialog stays closed.
    if (!change)
        return;
    LOG_INFO(TARGET, "table: adds a {} format on tab {}", shown->rule_kind, shown->tab);
    ulvo_office::lok::run_command_in(book.office, shown->tab, "rules.conditional", { ulvo_lok::sheet::data::conditional_change_json(*change) }, app);
}

void open_conditional_formats(book::Book& book, std::uint64_t tab, ivra::Context<book::Book>& cx)
{
    // The formats are asked of the engine on every opening, so one added a moment ago is listed
    // too.
    answers::ask(
        book, tab, cx, [](auto const& engine, auto const& doc) { return ulvo_office::query_conditional_formats(engine, doc); },
        [](std::uint64_t asked, auto answer, answers::WindowState const& state) { return answers::conditional_formats(asked, std::move(answer), state); });
}

void remove_conditional_format(book::Book& book, ivra::Context<book::Book>& cx)
{
    auto taken = book.dialogs.take();
    book.close_dialog(cx);
    auto* list = taken ? std::get_if<slot::ConditionalList>(&*taken) : nullptr;
    // The range check also covers an empty list, where chosen 0 is not below size 0.
    if (!list || list->chosen >= list->formats.size())
        return;
    // A reference into taken, valid until the function ends. The command below carries the stamp
    // kept with the list as well as its tab.
    auto const& format = list->formats[list->chosen];
    LOG_INFO("ulvo_table::rules", "table: removes the {} format of {}", format.kind, format.range);
    // The key, not the position: the engine names its formats by a number of its own.
    ulvo_office::lok::run_command_on(book.office, list->tab, list->stamp, "rules.conditional",
        { ulvo_lok::sheet::data::conditional_change_json(ulvo_lok::sheet::data::FormatRemoval { format.key }) }, cx.app());
}

std::optional<ivra::ElementBox> format_list_dialog(book::Book& book, ivra::Window& window, ivra::Context<book::Book>& cx)
{
    // Returns nothing unless the list is the open dialog. The pointer leads into the book's slot,
    // so use it only while drawing and do not keep it in a handler.
    auto const* shown = book.dialogs.dialog ? std::get_if<slot::ConditionalList>(&*book.dialogs.dialog) : nullptr;
    if (!shown)
        return std::nullopt;
    using ivra_shared_string::SharedString;
    using ulvo_ivra_component::buttons::ButtonVariant;
    using ulvo_ui::i18n::t;
    namespace dialog = ulvo_ivra_component::overlays::dialog;
    auto& app = cx.app();
    // The handlers get a weak handle, so a drawn dialog does not keep the book alive.
    auto weak = cx.weak_entity();
    auto named = [](char const* name) { return ivra::ElementId::name(SharedString::from_static(name)); };
    // Choices are identified by their index as text: chosen 1 selects the item "1". The picker is
    // given the number of formats as its bound.
    auto pick = ulvo_ivra_component::forms::select::Select(named("table-formats-pick"), options::conditional_items(shown->formats, app))
                    .label(t(app, "table.rules.formats_title"))
                    .selected(SharedString(std::to_string(shown->chosen)))
                    .on_change(slot::on_pick(weak,
                        slot::index_picker<slot::ConditionalList, book::Book>(slot::field<&slot::ConditionalList::chosen>, shown->formats.size(), "conditional formats are listed by index")));
    // Captures nothing: the chosen index is read from the slot when the button is pressed, not
    // when the dialog was drawn.
    auto remove = [](book::Book& state, ivra::Window&, ivra::Context<book::Book>& c) { remove_conditional_format(state, c); };
    return dialog::Dialog(named("table-formats"), t(app, "table.rules.formats_title"), actions::dialog_closer(weak))
        .child(marks::marked("table-formats-pick", ivra::a11y::Role::Group, std::nullopt, std::move(pick).render(window, app)))
        .footer_item(actions::stop_button("office-dialog-cancel", t(app, "office.cancel"), ButtonVariant::Secondary, {}, window, app))
        .footer_item(actions::stop_button("table-formats-remove", t(app, "table.rules.remove"), ButtonVariant::Danger, slot::on_press<book::Book>(weak, remove), window, app))
        .render(window, app);
}

}
