/*
 * Runs the two dialogs for defined names, from the question to the engine up to the command sent
 * back. define_name and manage_names ask, and the answer becomes an outcome that can put a dialog
 * in the book's slot. names_dialog draws whatever that slot holds, and the drawn controls call
 * back into pick_name, apply_names_dialog and read_define_name, which look at the slot again
 * instead of trusting what was drawn. Typed text lives in the input entities the slot refers to,
 * while the chosen entry and the scope are plain fields of the slot.
 */
#include "table/formulas/names.h"

#include <utility>

#include "base/fatal.h"
#include "base/log.h"
#include "components/data_display/records.h"
#include "components/forms/input.h"
#include "components/forms/select.h"
#include "components/overlays/dialog.h"
#include "framework/app/app.h"
#include "framework/window/window.h"
#include "office/lib/notices.h"
#include "office/lib/worker_calls.h"
#include "office/lok/commands.h"
#include "table/actions/parts.h"
#include "table/answers/window.h"
#include "table/book.h"
#include "table/marks.h"
#include "table/options/options.h"
#include "table/slot/handlers.h"
#include "ui/i18n/catalog.h"

namespace ulvo_table::formulas {

namespace {

using book::Book;
using ivra::App;
using ivra::Window;
using ulvo_ivra_component::buttons::ButtonVariant;
using ulvo_ui::i18n::t;
namespace components = ulvo_ivra_component;

constexpr char const* TARGET = "ulvo_table::formulas";

ivra::ElementId named(char const* name) { return ivra::ElementId::name(ivra::SharedString::from_static(name)); }

// An input that was not created reads as empty text, so callers need no check of their own.
std::string text_of(std::optional<ivra::Entity<slot::TextInput>> const& input, App& app)
{
    return input ? app.read(*input).text() : std::string();
}

// A text field of the dialog in its row, named for the screen reader by the row's label.
ivra::ElementBox text_field(char const* id, ivra::Entity<slot::TextInput> const& input, ivra::SharedString const& label, Window& window, App& app)
{
    // The label is set only when it differs, so drawing again does not update the entity each
    // time; a label that has changed since, as with another language, is brought in by the next
    // draw.
    if (app.read(input).label_text().view() != label.view())
        app.update_entity(input, [&](slot::TextInput& shown, ivra::Context<slot::TextInput>&) { shown.label(label); });
    // Room for a reference with its sheet, such as $Stock.$A$2:$A$40.
    auto drawn = components::forms::input::Input(input).label(ivra::SharedString::from_static("$Sheet1.$A$1:$D$100")).render(window, app);
    return marks::marked(id, ivra::a11y::Role::Group, label, ivra::into_element(std::move(drawn)), ivra::SharedString(app.read(input).text()));
}

ivra::ElementBox picker(char const* id, components::forms::select::Select select, ivra::SharedString const& label, std::string_view chosen, Window& window, App& app)
{
    // `chosen` is a view and gets a string of its own here, so the caller's text has to live only
    // as long as this call.
    return marks::marked(id, ivra::a11y::Role::Group, label, std::move(select).render(window, app), ivra::SharedString(std::string(chosen)));
}

// Shared by Remove, Go To and Apply. The handler carries just the weak book and the button; which
// entry is meant is read from the slot at the press.
std::function<void(Window&, App&)> press(ivra::WeakEntity<Book> weak, NamesButton button)
{
    return slot::on_press<Book>(std::move(weak), [button](Book& state, Window&, ivra::Context<Book>& cx) { apply_names_dialog(state, button, cx); });
}

// Needs `refers_to` to be set and the list to have an entry, since both are dereferenced below;
// names_dialog checks this before calling.
ivra::ElementBox manage_dialog(slot::ManageNames const& shown, ivra::WeakEntity<Book> weak, Window& window, App& app)
{
    // An empty list fails here too, as position 0 is not below a size of 0.
    if (shown.chosen >= shown.names.size())
        base::fatal("the chosen name is one of the list");
    std::vector<std::string> labels;
    labels.reserve(shown.names.size());
    for (auto const& entry : shown.names)
        labels.push_back(dialogs::entry_text(entry, app).to_string());
    auto name_label = t(app, "table.names.name");
    auto refers_label = t(app, "table.names.refers");
    // Options are told apart by their position and not by their name, because one name may exist
    // both for the workbook and for a sheet. With the first entry chosen the selected id is "0".
    auto select = components::forms::select::Select(named("table-names-pick"), options::name_items(labels))
                      .label(name_label)
                      .selected(ivra::SharedString(std::to_string(shown.chosen)))
                      .on_change(slot::on_pick(weak, slot::Pick<Book>([](std::string_view id, Book& state, ivra::Context<Book>& cx) {
                          // The id comes from the options built above, so one that is not an index
                          // is a programming error and not bad input.
                          auto position = slot::parse_index(id);
                          if (!position)
                              base::fatal("names are listed by index");
                          pick_name(state, *position, cx);
                      })));
    auto list = components::data_display::records::DescriptionList()
                    .stacked(true)
                    .row(name_label, picker("table-names-pick", std::move(select), name_label, labels[shown.chosen], window, app))
                    .row(refers_label, text_field("table-names-refers", *shown.refers_to, refers_label, window, app))
                    .render(window, app);
    auto const& entry = shown.names[shown.chosen];
    // A name may be valid and still have nowhere to go: one that stands for 0.2 has an empty
    // range, so Go To is disabled for it just as for a broken one.
    bool no_goto = entry.broken || entry.range.empty();
    auto title = t(app, "table.names.manage_title");
    auto drawn = components::overlays::dialog::Dialog(named("table-names"), title, actions::dialog_closer(weak))
                     .child(ivra::ElementBox::make(std::move(list)))
                     .footer_item(actions::stop_button("office-dialog-cancel", t(app, "office.cancel"), ButtonVariant::Secondary, {}, window, app))
                     .footer_item(actions::stop_button("table-names-remove", t(app, "table.names.remove"), ButtonVariant::Danger, press(weak, NamesButton::Delete), window, app))
                     .footer_item(actions::dialog_button("table-names-go", t(app, "table.names.goto"), ButtonVariant::Secondary, press(weak, NamesButton::GoTo), no_goto))
                     .footer_item(actions::stop_button("table-names-apply", t(app, "table.names.apply"), ButtonVariant::Primary, press(weak, NamesButton::Apply), window, app))
                     .render(window, app);
    return marks::marked("table-names", ivra::a11y::Role::Group, title, std::move(drawn));
}

ivra::ElementBox define_dialog(slot::DefineName const& shown, std::vector<std::string> const& scopes, ivra::WeakEntity<Book> weak, Window& window, App& app)
{
    auto name_label = t(app, "table.names.name");
    auto refers_label = t(app, "table.names.refers");
    auto scope_label = t(app, "table.names.scope");
    // The first scope, the workbook's empty text, is skipped because scope_items puts the workbook
    // in front itself: "", "Stock", "Sales 2024" passes on the two sheets. The test for an empty
    // list keeps the offset within the span, since one past its size is undefined.
    auto select = components::forms::select::Select(named("table-define-scope"), options::scope_items(std::span(scopes).subspan(scopes.empty() ? 0 : 1), app))
                      .label(scope_label)
                      .selected(ivra::SharedString(shown.scope))
                      .on_change(slot::on_pick(weak, slot::text_picker<slot::DefineName, Book>(slot::field<&slot::DefineName::scope>, slot::as_is)));
    // scope_label returns a temporary whose view goes to picker. It lives until the end of this
    // whole expression, and picker copies the text before that.
    auto list = components::data_display::records::DescriptionList()
                    .stacked(true)
                    .row(name_label, text_field("table-define-name", *shown.name, name_label, window, app))
                    .row(refers_label, text_field("table-define-refers", *shown.refers_to, refers_label, window, app))
                    .row(scope_label, picker("table-define-scope", std::move(select), scope_label, dialogs::scope_label(shown.scope, app).view(), window, app))
                    .render(window, app);
    // Only emptiness is looked at here; whether the name itself is allowed is asked after the
    // press, in read_define_name.
    bool empty = app.read(*shown.name).text().empty() || app.read(*shown.refers_to).text().empty();
    auto define = slot::on_press<Book>(weak, [](Book& state, Window&, ivra::Context<Book>& cx) { read_define_name(state, cx); });
    auto title = t(app, "table.names.define_title");
    auto drawn = components::overlays::dialog::Dialog(named("table-define"), title, actions::dialog_closer(weak))
                     .child(ivra::ElementBox::make(std::move(list)))
                     .footer_item(actions::stop_button("office-dialog-cancel", t(app, "office.cancel"), ButtonVariant::Secondary, {}, window, app))
                     .footer_item(actions::dialog_button("table-define-go", t(app, "table.names.go_define"), ButtonVariant::Primary, std::move(define), empty))
                     .focus_first(app.read(*shown.name).focus_handle())
                     .render(window, app);
    return marks::marked("table-define", ivra::a11y::Role::Group, title, std::move(drawn));
}

}

namespace dialogs {

ivra::SharedString scope_label(std::string_view scope, App& app)
{
    if (scope.empty())
        return t(app, "table.names.workbook");
    return ivra::SharedString(std::string(scope));
}

ivra::SharedString entry_text(ulvo_lok::sheet::DefinedName const& entry, App& app)
{
    // The arguments are views: the scope's label must outlive them.
    auto scope = scope_label(entry.scope, app);
    ulvo_ui::i18n::Args args { { "name", entry.name }, { "scope", scope.view() }, { "formula", entry.formula } };
    return t(app, entry.broken ? "table.names.entry_broken" : "table.names.entry", args);
}

}

void define_name(Book& book, std::uint64_t tab, ivra::Context<Book>& cx)
{
    // The lambda just turns the answer into an outcome, from the tab asked for and the window's
    // state; it touches neither the book nor its dialog slot.
    answers::ask(book, tab, cx, ulvo_office::query_selected_range,
        [](std::uint64_t asked, auto answer, answers::WindowState const& state) { return answers::define_name_range(asked, std::move(answer), state); });
}

void manage_names(Book& book, std::uint64_t tab, ivra::Context<Book>& cx)
{
    answers::ask(book, tab, cx, ulvo_office::query_defined_names,
        [](std::uint64_t asked, auto answer, answers::WindowState const& state) { return answers::defined_names(asked, std::move(answer), state); });
}

void pick_name(Book& book, std::size_t position, ivra::Context<Book>& cx)
{
    // The closure below only notes the input and a copy of the formula, and the input is updated
    // once change_field has returned. If the closure does not run, or the dialog has no input,
    // this stays empty and no text is replaced.
    std::optional<std::pair<ivra::Entity<slot::TextInput>, std::string>> refill;
    slot::change_field<slot::ManageNames>(
        book,
        [&](slot::ManageNames& shown) {
            if (position >= shown.names.size())
                base::fatal("names are picked from their list");
            shown.chosen = position;
            // Picking the entry that is already chosen refills as well, which puts its formula
            // back over anything typed.
            if (shown.refers_to)
                refill.emplace(*shown.refers_to, shown.names[position].formula);
            return true;
        },
        cx);
    if (refill)
        cx.app().update_entity(refill->first, [&](slot::TextInput& input, ivra::Context<slot::TextInput>& c) { input.set_value(refill->second, c); });
}

void apply_names_dialog(Book& book, NamesButton button, ivra::Context<Book>& cx)
{
    // The dialog is moved into a local before it is closed, so the entry, its scope and its tab
    // can still be read for the command afterwards.
    auto taken = book.dialogs.take();
    auto& app = cx.app();
    std::string refers;
    // The typed text is copied out before close_dialog, so nothing that closing does to the input
    // can affect what Apply sends.
    if (taken)
        if (auto const* shown = std::get_if<slot::ManageNames>(&*taken))
            refers = text_of(shown->refers_to, app);
    book.close_dialog(cx);
    // Closing has already run at this point whatever the slot held; a press that finds no Names
    // dialog sends no command.
    auto* shown = taken ? std::get_if<slot::ManageNames>(&*taken) : nullptr;
    if (!shown)
        return;
    if (shown->chosen >= shown->names.size())
        base::fatal("the chosen name is one of the list");
    auto const& entry = shown->names[shown->chosen];
    switch (button) {
    case NamesButton::GoTo:
        // The tab may have been closed while the dialog was open, and then Go To does no more than
        // close the dialog. Otherwise the tab is made active before the command, so the cursor
        // moves in the document in view.
        if (book.office.find(shown->tab)) {
            book.office.active = shown->tab;
            LOG_INFO(TARGET, "table: goes to the name {}", entry.name);
            ulvo_office::lok::run_command_in(book.office, shown->tab, "cell.goto", { entry.range }, app);
        }
        break;
    // The scope goes along because the name alone may not tell two entries apart; an empty scope
    // stands for the workbook.
    case NamesButton::Delete:
        ulvo_office::lok::run_command_in(book.office, shown->tab, "names.remove", { entry.name, entry.scope }, app);
        break;
    // Name and scope come from the entry and only the reference from the input, in the order name,
    // reference, scope: names.define 'Prices' '$Stock.$B$2:$B$20' ''. The same name and scope make
    // this a change of the existing entry.
    case NamesButton::Apply:
        ulvo_office::lok::run_command_in(book.office, shown->tab, "names.define", { entry.name, std::move(refers), entry.scope }, app);
        break;
    }
    cx.notify();
}

void read_define_name(Book& book, ivra::Context<Book>& cx)
{
    // The slot is only read and not taken, unlike in apply_names_dialog, so the dialog is still
    // there with its texts if the name is refused.
    auto const* shown = book.dialogs.dialog ? std::get_if<slot::DefineName>(&*book.dialogs.dialog) : nullptr;
    if (!shown)
        return;
    auto& app = cx.app();
    // The three texts are copied as they are at the press. The answer is judged together with
    // these copies, so typing that goes on meanwhile changes neither the name checked nor what is
    // defined.
    answers::NameTyped typed { text_of(shown->name, app), text_of(shown->refers_to, app), shown->scope };
    // The question needs the name alone and the answer needs all three texts; each lambda owns its
    // copy, so neither depends on the dialog still being open.
    auto name = typed.name;
    answers::ask(
        book, shown->tab, cx, [name](auto const& engine, auto const& doc) { return ulvo_office::query_name_check(engine, doc, name); },
        [typed](std::uint64_t asked, auto answer, answers::WindowState const&) { return answers::define_name_check(asked, typed, std::move(answer)); });
}

std::vector<std::string> scope_texts(ulvo_office::Tab const& tab)
{
    // The workbook's empty text comes first even when the tab has no sheets to list, and
    // define_dialog relies on that place when it skips the first scope.
    std::vector<std::string> scopes { std::string() };
    if (tab.sheets)
        for (auto const& part : tab.sheets->parts)
            scopes.push_back(part.name);
    return scopes;
}

std::optional<ivra::ElementBox> names_dialog(Book& book, Window& window, ivra::Context<Book>& cx)
{
    if (!book.dialogs.dialog)
        return std::nullopt;
    // A list without entries or a dialog without its input draws nothing, which is what lets
    // manage_dialog dereference both.
    if (auto const* manage = std::get_if<slot::ManageNames>(&*book.dialogs.dialog); manage && manage->refers_to && !manage->names.empty())
        return manage_dialog(*manage, cx.weak_entity(), window, cx.app());
    auto const* define = std::get_if<slot::DefineName>(&*book.dialogs.dialog);
    if (!define || !define->name || !define->refers_to)
        return std::nullopt;
    // The scopes come from the tab the dialog was opened for, not from the active one. If that tab
    // is gone, the workbook is the one scope left to choose.
    auto const* tab = book.office.find(define->tab);
    auto scopes = tab ? scope_texts(*tab) : std::vector<std::string> { std::string() };
    return define_dialog(*define, scopes, cx.weak_entity(), window, cx.app());
}

}
