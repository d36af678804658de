/*
 * Runs the sheet-protection dialog from the menu action to the engine call. `protect_sheet` asks
 * the engine for the current protection, and the reply opens the dialog that `protect_dialog`
 * draws in one of two modes. `apply_protect_dialog` picks the same mode from the stored
 * protection, builds a JSON argument, empties and closes the dialog, and hands the argument to
 * `send_protect` or `send_unprotect`. Everything reads the dialog through the slot in `Book`, so
 * whatever is needed after closing has to be copied out first.
 */
#include "table/protect/protect.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/log.h"
#include "components/data_display/records.h"
#include "components/forms/input.h"
#include "components/forms/switch.h"
#include "components/overlays/dialog.h"
#include "framework/app/app.h"
#include "framework/window/window.h"
#include "lok/sheet/page.h"
#include "office/lib/notices.h"
#include "office/lib/query.h"
#include "office/lib/worker_calls.h"
#include "office/open/source.h"
#include "table/actions/actions.h"
#include "table/actions/listen.h"
#include "table/actions/parts.h"
#include "table/answers/window.h"
#include "table/book.h"
#include "table/marks.h"
#include "table/slot/handlers.h"
#include "ui/i18n/catalog.h"

namespace ulvo_table::protect {

namespace {

using book::Book;
using ivra::App;
using ivra::Window;
using ulvo_ivra_component::buttons::ButtonVariant;
using ulvo_office::Password;
using ulvo_ui::i18n::t;
namespace components = ulvo_ivra_component;

constexpr char const* TARGET = "ulvo_table::protect";

// The screen reader's ids of the allow switches, in the order of OPTIONS.
constexpr std::array<char const*, OPTIONS.size()> SWITCH_IDS { "table-protect-allow-0", "table-protect-allow-1", "table-protect-allow-2", "table-protect-allow-3",
    "table-protect-allow-4", "table-protect-allow-5", "table-protect-allow-6", "table-protect-allow-7" };

ivra::ElementId named(char const* name) { return ivra::ElementId::name(ivra::SharedString::from_static(name)); }

// Null when no dialog is open or the slot holds another kind. The pointer leads into the slot
// itself, so it must not be used once the dialog has been closed.
slot::ProtectSheet* shown_dialog(Book& book)
{
    return book.dialogs.dialog ? std::get_if<slot::ProtectSheet>(&*book.dialogs.dialog) : nullptr;
}

// A field that was never created reads as an empty password.
Password typed(std::optional<ivra::Entity<slot::TextInput>> const& input, App& app)
{
    return input ? Password(app.read(*input).text()) : Password();
}

void engine_error(Book& book, base::Error const& error, App& app)
{
    ulvo_office::show_engine_error(book.office, error.text(), app);
}

// The argument goes to the worker on its own, never through the view's command queue, which keeps
// what it sent: it is wiped on its way out, and a command parked behind the user's input holds it
// in a password that wipes itself.
void send_protect(Book& book, std::uint64_t tab, Password argument, ivra::Context<Book>& cx)
{
    // Repeats the whole send with the same tab and argument. It holds its own copy of the
    // argument, as `call` does, because either may run after this function has returned.
    auto again = [tab, argument](Book& state, Window&, ivra::Context<Book>& c) { send_protect(state, tab, argument, c); };
    auto call = [argument](ulvo_lok::client::SharedClient const& engine, ulvo_lok::client::LokDoc const& doc) {
        return ulvo_office::protect_sheet(engine, doc, std::string(argument.text()));
    };
    // Only a failure is reported here; success shows nothing from this handler.
    ulvo_office::run_tab_query(book, tab, cx, std::move(again), std::move(call), [](Book& state, std::uint64_t, base::Result<void> outcome, Window&, ivra::Context<Book>& c) {
        if (!outcome)
            engine_error(state, outcome.error(), c.app());
    });
}

void send_unprotect(Book& book, std::uint64_t tab, Password argument, ivra::Context<Book>& cx)
{
    auto again = [tab, argument](Book& state, Window&, ivra::Context<Book>& c) { send_unprotect(state, tab, argument, c); };
    auto call = [argument](ulvo_lok::client::SharedClient const& engine, ulvo_lok::client::LokDoc const& doc) {
        return ulvo_office::unprotect_sheet(engine, doc, std::string(argument.text()));
    };
    // Here the outcome carries a bool besides a possible error. `answers` turns both into what the
    // window shows, so this handler does not look at either.
    ulvo_office::run_tab_query(book, tab, cx, std::move(again), std::move(call), [](Book& state, std::uint64_t asked, base::Result<bool> outcome, Window& window, ivra::Context<Book>& c) {
        answers::apply(state, answers::unprotect_result(asked, std::move(outcome)), window, c);
    });
}

// A password field in its row, named for the screen reader by the row's label; it shows bullets
// and offers no value.
ivra::ElementBox password_field(char const* id, ivra::Entity<slot::TextInput> const& input, ivra::SharedString const& label, Window& window, App& app)
{
    auto drawn = components::forms::input::Input(input).label(ivra::SharedString::from_static("\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022")).render(window, app);
    return marks::marked(id, ivra::a11y::Role::Group, label, ivra::into_element(std::move(drawn)));
}

// `at` indexes both `OPTIONS` and `SWITCH_IDS`, so it must be below their shared size. The order
// of the two arrays has to stay in step.
ivra::ElementBox allow_switch(std::size_t at, bool on, ivra::WeakEntity<Book> const& weak, Window& window, App& app)
{
    // A view into the constant `OPTIONS`, so the change handler below can keep it for as long as
    // the switch lives.
    auto name = OPTIONS[at];
    auto label = t(app, fmt::format("table.protect.{}", name));
    auto made = components::forms::switch_::Switch(ivra::ElementId::named_integer(ivra::SharedString::from_static("table-protect-allow"), at), on)
                    .label(label)
                    .on_change(slot::on_switch<Book>(weak, [name](bool value, Book& state, ivra::Context<Book>& cx) { toggle_allow(name, value, state, cx); }))
                    .render(window, app);
    return marks::marked(SWITCH_IDS[at], ivra::a11y::Role::Group, label, ivra::into_element(std::move(made)), ivra::SharedString::from_static(on ? "on" : "off"));
}

}

void register_protect_actions(ivra::elements::div::Div& root, ivra::WeakEntity<Book> const& book)
{
    // This action is handled in the window because it needs a dialog.
    actions::listen<table::ProtectSheet>(root, book, [](Book& state, Window&, ivra::Context<Book>& cx) { protect_sheet(state, cx); });
    // These actions need no dialog: their id and arguments go on as an engine command. The weak
    // handle is captured by value, since the listener outlives this call.
    actions::listen_for_commands(root, actions::protection_engine_actions(), [book](std::string_view id, std::vector<std::string> arguments, Window&, App& app) {
        book::send_command(book, id, std::move(arguments), app);
    });
}

void protect_sheet(Book& book, ivra::Context<Book>& cx)
{
    // Without a tab from the gate the action does nothing.
    auto const* tab = ulvo_office::gated_tab(book.office, cx.app());
    if (!tab)
        return;
    answers::ask(book, tab->id, cx, ulvo_office::query_sheet_protection,
        [](std::uint64_t asked, auto answer, answers::WindowState const& state) { return answers::sheet_protection(asked, std::move(answer), state); });
}

std::vector<std::string> toggled(std::vector<std::string> allow, std::string_view name, bool on)
{
    // Erasing first keeps a name from appearing twice and moves it to the end when it is switched
    // on again: "selectLocked, pivot" with "selectLocked" on becomes "pivot, selectLocked".
    std::erase(allow, name);
    if (on)
        allow.emplace_back(name);
    return allow;
}

void toggle_allow(std::string_view name, bool on, Book& book, ivra::Context<Book>& cx)
{
    slot::change_field<slot::ProtectSheet>(
        book,
        [&](slot::ProtectSheet& shown) {
            // The list is moved out, changed and assigned back, so `shown.allowed` is whole again
            // before the callback returns.
            shown.allowed = toggled(std::move(shown.allowed), name, on);
            return true;
        },
        cx);
}

// Has to run while the dialog is still in the slot; after closing, `shown_dialog` finds nothing
// and the call returns without touching the fields.
void wipe_fields(Book& book, App& app)
{
    auto* shown = shown_dialog(book);
    if (!shown)
        return;
    for (auto const* input : { &shown->password, &shown->confirm })
        if (*input)
            app.update_entity(**input, [](slot::TextInput& field, ivra::Context<slot::TextInput>& cx) { field.set_value("", cx); });
}

void apply_protect_dialog(Book& book, ivra::Context<Book>& cx)
{
    auto* shown = shown_dialog(book);
    if (!shown)
        return;
    auto& app = cx.app();
    // Taken out now because both branches use it after the dialog has been closed.
    auto tab = shown->tab;
    auto password = typed(shown->password, app);
    // The mode comes from the protection stored in the dialog, not from a new question to the
    // engine, so it matches what `protect_dialog` has drawn.
    if (shown->protection.is_protected) {
        wipe_fields(book, app);
        book.close_dialog(cx);
        LOG_INFO(TARGET, "table: unprotects tab {}", tab);
        // The JSON carries the password from here on, which is why the typed copy is wiped right
        // after, before the result is even checked.
        auto argument = ulvo_lok::sheet::unprotect_json(password.text());
        password.wipe();
        // The dialog is already closed at this point, so a failure to build the argument shows as
        // an engine error and nothing is sent.
        if (!argument) {
            engine_error(book, argument.error(), app);
            return;
        }
        send_unprotect(book, tab, Password(std::move(*argument)), cx);
        return;
    }
    auto confirm = typed(shown->confirm, app);
    // Two empty fields match, which is how a sheet is protected without a password. On a mismatch
    // the function returns before any field is emptied, so the user can correct the text.
    if (confirm.text() != password.text()) {
        ulvo_office::show_notice(book.office, t(app, "table.protect.mismatch"), ulvo_office::Tone::Warning, app);
        return;
    }
    // A copy, because the log line needs the list and the original belongs to the dialog about to
    // close.
    auto allowed = shown->allowed;
    // Must come before the two wipes, which clear the texts it is built from.
    auto argument = ulvo_lok::sheet::protect_json(password.text(), allowed);
    password.wipe();
    confirm.wipe();
    LOG_INFO(TARGET, "table: protects tab {}, allows {}", tab, fmt::join(allowed, ", "));
    wipe_fields(book, app);
    book.close_dialog(cx);
    // Checked only after the fields are emptied and the dialog is closed, so the passwords do not
    // linger in the dialog when the argument could not be built.
    if (!argument) {
        engine_error(book, argument.error(), app);
        return;
    }
    send_protect(book, tab, Password(std::move(*argument)), cx);
}

std::optional<ivra::ElementBox> protect_dialog(Book& book, Window& window, ivra::Context<Book>& cx)
{
    auto const* shown = shown_dialog(book);
    // Both fields must exist even in unprotect mode, which draws only the first.
    if (!shown || !shown->password || !shown->confirm)
        return std::nullopt;
    auto& app = cx.app();
    auto weak = cx.weak_entity();
    bool unprotect = shown->protection.is_protected;
    auto password_label = t(app, "table.protect.password");
    auto title = t(app, unprotect ? "table.protect.off_title" : "table.protect.on_title");
    auto dialog = components::overlays::dialog::Dialog(named("table-protect"), title, actions::dialog_closer(weak));
    // Protecting always offers the password. Unprotecting asks for it only when the sheet has one;
    // otherwise the dialog is just a title and its buttons, and the empty field is sent as an
    // empty password.
    bool with_password = !unprotect || shown->protection.password;
    if (with_password) {
        auto list = components::data_display::records::DescriptionList().stacked(true).row(password_label,
            password_field("table-protect-password", *shown->password, password_label, window, app));
        if (!unprotect) {
            auto confirm_label = t(app, "table.protect.confirm");
            list = components::data_display::records::DescriptionList(
                std::move(list).row(confirm_label, password_field("table-protect-confirm", *shown->confirm, confirm_label, window, app)));
        }
        // The builder calls consume the dialog, so the result is wrapped in a new `Dialog` and
        // assigned back. The same pattern returns for the list above and the switches below.
        dialog = components::overlays::dialog::Dialog(std::move(dialog).child(ivra::ElementBox::make(std::move(list).render(window, app))).focus_first(app.read(*shown->password).focus_handle()));
    }
    if (!unprotect) {
        auto switches = ivra::elements::div::div().style([](ivra::StyleRefinement& s) {
            s.display = ivra::Display::Flex;
            s.flex_direction = ivra::FlexDirection::Column;
            s.gap = { ivra::DefiniteLength::rems(0.5f), ivra::DefiniteLength::rems(0.5f) };
        });
        // Switches follow the order of `OPTIONS`, while `shown->allowed` is in the order of
        // switching on. A switch is therefore on when its name is found anywhere in that list.
        for (std::size_t at = 0; at < OPTIONS.size(); ++at)
            switches = std::move(switches).child(allow_switch(at, std::ranges::find(shown->allowed, OPTIONS[at]) != shown->allowed.end(), weak, window, app));
        dialog = components::overlays::dialog::Dialog(std::move(dialog).child(ivra::ElementBox::make(std::move(switches))));
    }
    // Goes through the weak handle, so the button does not keep the book alive, and ends in the
    // same function for both modes.
    auto apply = slot::on_press(weak, slot::operation_button<Book>([](Book& state, Window&, ivra::Context<Book>& c) { apply_protect_dialog(state, c); }));
    auto drawn = std::move(dialog)
                     .footer_item(actions::stop_button("office-dialog-cancel", t(app, "office.cancel"), ButtonVariant::Secondary, {}, window, app))
                     .footer_item(actions::stop_button("table-protect-go", t(app, unprotect ? "table.protect.off" : "table.protect.on"), ButtonVariant::Primary, std::move(apply), window, app))
                     .render(window, app);
    return marks::marked("table-protect", ivra::a11y::Role::Group, title, std::move(drawn));
}

}
