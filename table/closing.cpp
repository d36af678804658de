/*
 * Connects the ways out of the window (an app quit, the platform's close request, a dialog button)
 * to the shared office close and save steps, and draws the question those steps leave in
 * `office.dialog`. Setup registers the quit handler and the close callback, which hold the book
 * weakly and hand the request on. While the slot holds a question, `office_dialog` builds the
 * matching dialog from it. Its buttons come back into the book with a choice, while cancelling or
 * dismissing takes the path that gives the asking step up. The slot is the shared state: an empty
 * one means no dialog is drawn.
 */
#include <system_error>
#include <utility>

#include "base/log.h"
#include "components/buttons/button.h"
#include "components/overlays/dialog.h"
#include "framework/app/async_context.h"
#include "framework/element/view.h"
#include "framework/elements/div.h"
#include "framework/window/window.h"
#include "lok/view/lok_view.h"
#include "office/lib/notices.h"
#include "office/lib/query.h"
#include "office/open/open.h"
#include "table/book.h"
#include "table/marks.h"
#include "ui/quit.h"
#include "ui/shell/root.h"

// Closing tabs, the window and the app, and the office dialogs that ask on the way.
namespace ulvo_table::book {

namespace {

using ivra::App;
using ivra::Window;
using ulvo_office::t;

constexpr char const* TARGET = "ulvo_office::close";

// The builder keeps `id` as a bare pointer and passes it to `from_static`, so the text must live
// as long as the program; the calls below pass literals. `label` and `chosen` are copied rather
// than moved out when it runs, so running it again gives the same button.
ulvo_ivra_component::overlays::dialog::FooterBuilder choice_button(char const* id, ivra_shared_string::SharedString label, bool primary,
    std::function<void(Window&, App&)> chosen)
{
    using namespace ulvo_ivra_component::buttons;
    return [id, label = std::move(label), primary, chosen = std::move(chosen)](ulvo_ivra_component::overlays::dialog::Callback const&) {
        // A choice leaves the question by emptying the slot, never through the dialog's close,
        // which gives the asking step up.
        return marks::marked(id, ivra::a11y::Role::Group, std::nullopt,
            ivra::into_element(button::Button(ivra::ElementId::name(ivra_shared_string::SharedString::from_static(id)), label, primary ? ButtonVariant::Primary : ButtonVariant::Secondary)
                                   .on_click(click_callback([chosen](ivra::elements::div::ClickEvent const&, Window& window, App& app) { chosen(window, app); }))));
    };
}

// Unlike a choice, this uses the callback the dialog hands its footer, so the button and the
// dialog's own dismissal end in the same handler. The same lifetime rule holds for `id`.
ulvo_ivra_component::overlays::dialog::FooterBuilder cancel_button(char const* id, ivra_shared_string::SharedString label)
{
    using namespace ulvo_ivra_component::buttons;
    return [id, label = std::move(label)](ulvo_ivra_component::overlays::dialog::Callback const& dismiss) {
        return marks::marked(id, ivra::a11y::Role::Group, std::nullopt,
            ivra::into_element(button::Button(ivra::ElementId::name(ivra_shared_string::SharedString::from_static(id)), label, ButtonVariant::Ghost)
                                   .on_click(click_callback([dismiss](ivra::elements::div::ClickEvent const&, Window& window, App& app) { (*dismiss)(window, app); }))));
    };
}

}

void Book::finish_window_setup(Window& window, ivra::WeakEntity<ulvo_ui::shell::root::Root> shown_root, ivra::Context<Book>& cx)
{
    office.root = std::move(shown_root);
    office.window = window.handle().id;
    // The quit handler is a global of the app and can outlive this window, so it holds the book
    // weakly and the window by id; a strong handle would keep the book alive.
    auto weak = cx.weak_entity();
    auto id = window.handle().id;
    cx->set_global(ulvo_ui::QuitHandler { std::make_shared<std::function<void(App&)> const>([weak, id](App& app) {
        // Out of whatever update asked for the quit (a key, a menu of this very window): the
        // window must be free to be updated.
        app.defer([weak, id](ivra::AppRef deferred) {
            auto& in = *deferred.app;
            auto book = weak.upgrade();
            // With the book gone there are no documents to ask about, so the app quits at once.
            if (!book) {
                in.quit();
                return;
            }
            // Tells two failures apart. If the window update does not run, `ran` is false and the
            // app quits. If it runs but the book's update never enters its body, `reached` stays
            // false: the quit is only logged and the app stays open, so no document is dropped
            // unasked.
            bool reached = false;
            auto ran = in.update_window(id, [&](Window& shown, App& app) {
                app.update_entity(*book, [&](Book& state, ivra::Context<Book>& c) {
                    reached = true;
                    ulvo_office::close::on_quit_request(state, shown, c);
                });
            });
            if (!ran)
                in.quit();
            else if (!reached)
                LOG_ERROR(TARGET, "office: the quit was not asked: the window's documents are busy");
        });
    }) });
    // The callback's result is the answer to the platform: true lets the window close, false keeps
    // it open.
    window.set_close_request_callback(ivra::close_request_callback(ivra::AsyncWindowContext { cx->to_async(), window.handle() },
        [weak](Window& shown, App& app) { return on_window_should_close(weak, shown, app); }));
    window.focus(office.focus, cx.app());
}

bool Book::on_window_should_close(ivra::WeakEntity<Book> const& weak, Window& window, App& app)
{
    auto book = weak.upgrade();
    // No book means nothing to ask, so the window may close.
    if (!book)
        return true;
    return app.update_entity(*book, [&](Book& state, ivra::Context<Book>& cx) { return ulvo_office::close::on_close_request(state, window, cx); });
}

void Book::close_unsaved_dialog(Window& window, ivra::Context<Book>& cx)
{
    // A dismissal goes through the same function as Discard and Save, as the choice Cancel,
    // instead of just emptying the slot.
    ulvo_office::close::on_unsaved_choice(*this, ulvo_office::close::Choice::Cancel, window, cx);
}

void Book::close_conflict_dialog(Then then, Window& window, ivra::Context<Book>& cx)
{
    // Only a save with a further step behind it reports a stopped quit; with no such step,
    // dismissing just removes the dialog.
    if (ulvo_office::save::then_present(then))
        ulvo_office::save::quit_stopped(cx.app());
    ulvo_office::dialogs::dismiss_dialog(*this, window, cx);
}

std::optional<ivra::ElementBox> Book::office_dialog(Window& window, ivra::Context<Book>& cx)
{
    using ulvo_ivra_component::overlays::dialog::Dialog;
    namespace dialog = ulvo_ivra_component::overlays::dialog;
    if (!office.dialog)
        return std::nullopt;
    auto& app = cx.app();
    auto weak = cx.weak_entity();
    // Every handler reaches the window through its weak handle: a window gone makes it nothing.
    auto on_book = [weak](auto body) {
        // The wrapper is not mutable, so `body` is called as const and cannot change what it
        // captured. It runs inside the book's update and must use the `state` it is given rather
        // than update the book again.
        return [weak, body = std::move(body)](Window& window, App& app) {
            if (auto book = weak.upgrade())
                app.update_entity(*book, [&](Book& state, ivra::Context<Book>& c) { body(state, window, c); });
        };
    };
    // The name is looked up anew for each dialog built. A tab no longer in the office gives an
    // empty name, so the title still forms without a null dereference.
    auto name_of = [&](std::uint64_t id) {
        auto const* tab = office.find(id);
        return tab ? tab->name.to_string() : std::string();
    };
    using ulvo_office::close::Choice;
    using ulvo_office::close::ConflictChoice;
    // The choice reads its question from the slot: a question already answered is nothing to do.
    auto unsaved_choice = [&](Choice choice) { return on_book([choice](Book& state, Window& window, ivra::Context<Book>& c) { ulvo_office::close::on_unsaved_choice(state, choice, window, c); }); };
    auto conflict_choice = [&](ConflictChoice choice) { return on_book([choice](Book& state, Window& window, ivra::Context<Book>& c) { ulvo_office::close::on_conflict_choice(state, choice, window, c); }); };
    // `unsaved` points into the slot and is good only while this dialog is being built; the click
    // handlers run later and capture none of it.
    if (auto const* unsaved = std::get_if<ulvo_office::dialog::Unsaved>(&*office.dialog)) {
        auto title = t(app, "office.unsaved.title", { { "name", name_of(unsaved->tab) } });
        auto shown = Dialog(ivra::ElementId::name(ivra_shared_string::SharedString::from_static("office-unsaved-dialog")), title,
            dialog::callback(on_book([](Book& state, Window& window, ivra::Context<Book>& c) { state.close_unsaved_dialog(window, c); })))
                         .description(t(app, "office.unsaved.detail"))
                         .footer_item(cancel_button("office-unsaved-cancel", t(app, "office.cancel")))
                         .footer_item(choice_button("office-unsaved-discard", t(app, "office.unsaved.discard"), false, unsaved_choice(Choice::Discard)))
                         .footer_item(choice_button("office-unsaved-save", t(app, "office.unsaved.save"), true, unsaved_choice(Choice::Save)));
        return marks::marked("office-unsaved", ivra::a11y::Role::Group, title, std::move(shown).render(window, app));
    }
    if (auto const* conflict = std::get_if<ulvo_office::dialog::Conflict>(&*office.dialog)) {
        // Copied out because the dismiss handler runs after this call, when the slot may have been
        // emptied or refilled and `conflict` would dangle.
        auto then = conflict->then;
        auto title = t(app, "office.conflict.title", { { "name", name_of(conflict->tab) } });
        // Dismissing is none of the three conflict choices, so it goes to `close_conflict_dialog`
        // with the copied `then` instead of `on_conflict_choice`.
        auto shown = Dialog(ivra::ElementId::name(ivra_shared_string::SharedString::from_static("office-conflict-dialog")), title,
            dialog::callback(on_book([then](Book& state, Window& window, ivra::Context<Book>& c) { state.close_conflict_dialog(then, window, c); })))
                         .description(t(app, "office.conflict.detail"))
                         .footer_item(cancel_button("office-conflict-cancel", t(app, "office.cancel")))
                         .footer_item(choice_button("office-conflict-reload", t(app, "office.conflict.reload"), false, conflict_choice(ConflictChoice::Reload)))
                         .footer_item(choice_button("office-conflict-copy", t(app, "office.conflict.copy"), false, conflict_choice(ConflictChoice::Copy)))
                         .footer_item(choice_button("office-conflict-keep", t(app, "office.conflict.keep"), true, conflict_choice(ConflictChoice::Keep)));
        return marks::marked("office-conflict", ivra::a11y::Role::Group, title, std::move(shown).render(window, app));
    }
    if (auto const* locked = std::get_if<ulvo_office::dialog::Locked>(&*office.dialog))
        return locked_dialog(*locked, window, cx);
    if (std::holds_alternative<ulvo_office::dialog::ClearCopy>(*office.dialog)) {
        // One handler serves both outcomes: Cancel and dismissal send false, Save sends true.
        // `answer` captures by reference but is used only during this call; the callable it
        // returns holds its weak handle and `agreed` by value, so it can outlive the call.
        auto answer = [&](bool agreed) { return on_book([agreed](Book& state, Window& window, ivra::Context<Book>& c) { ulvo_office::save::on_clear_copy_choice(state, agreed, window, c); }); };
        auto title = t(app, "office.recovery.clear");
        auto shown = Dialog(ivra::ElementId::name(ivra_shared_string::SharedString::from_static("office-clear-dialog")), title, dialog::callback(answer(false)))
                         .footer_item(cancel_button("office-clear-cancel", t(app, "office.cancel")))
                         .footer_item(choice_button("office-clear-save", t(app, "office.recovery.clear.save"), true, answer(true)));
        return marks::marked("office-clear", ivra::a11y::Role::Group, title, std::move(shown).render(window, app));
    }
    // A slot holding an alternative not tested above draws nothing here; a new kind of question
    // needs its own branch before this line.
    return std::nullopt;
}

}
