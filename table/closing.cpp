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

namespace fs = std::filesystem;
using ivra::App;
using ivra::Window;
using ulvo_office::t;

constexpr char const* TARGET = "ulvo_office::close";

char const* then_name(Then then)
{
    switch (then) {
    case Then::Tab: return "Tab";
    case Then::Window: return "Window";
    case Then::Quit: return "Quit";
    case Then::Nothing: break;
    }
    return "Nothing";
}

void request_close(Book& book, std::uint64_t id, Then then, ivra::Context<Book>& cx)
{
    LOG_INFO(TARGET, "office: closing tab {} asked, then {}", id, then_name(then));
    auto const* tab = book.office.find(id);
    if (!tab)
        return;
    // Typing still on its way decides whether the tab has edits: the close waits for it.
    if (ulvo_office::park_behind_input(book, id, cx, [id, then](Book& again, Window&, ivra::Context<Book>& c) { again.steps.request_close(again, id, then, c); }))
        return;
    auto const* kept = book.facts_of(id);
    bool typed_since = kept && cx->read(tab->view).last_edit_input > kept->edits_saved;
    if (!has_edits(*tab, cx.app()) && !typed_since) {
        book.close_tab(id, cx);
        book.continue_closing(then, cx);
        return;
    }
    // A password prompt in the slot gives way: its document was never opened.
    book.office.dialog = ulvo_office::OfficeDialog { ulvo_office::dialog::Unsaved { id, then } };
    cx.notify();
}

ivra::Task<void> close_in_engine(ulvo_lok::client::SharedClient engine, ulvo_lok::client::LokDoc doc, std::shared_ptr<base::Result<void>> closed)
{
    *closed = doc.close(*engine->lock());
    co_return;
}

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

Steps plain_steps()
{
    Steps steps;
    steps.request_close = request_close;
    steps.save = [](Book& book, std::uint64_t id, Then then, ivra::Context<Book>& cx) {
        if (auto* tab = book.office.find(id))
            book.save(*tab, cx, then);
    };
    steps.discard = [](Book& book, std::uint64_t id, Then, ivra::Context<Book>& cx) { book.close_tab(id, cx); };
    // Only the save chain asks the conflict question; until it comes these have nothing to do.
    steps.reload = [](Book&, std::uint64_t id, Then, ivra::Context<Book>&) { LOG_INFO(TARGET, "office: tab {} has no disk version to reload", id); };
    steps.save_copy = [](Book&, std::uint64_t id, Then, ivra::Context<Book>&) { LOG_INFO(TARGET, "office: tab {} has no copy to save", id); };
    steps.keep_local = [](Book&, std::uint64_t id, Then, ivra::Context<Book>&) { LOG_INFO(TARGET, "office: tab {} has no conflict to settle", id); };
    steps.quit_stopped = [](App&) { LOG_INFO(TARGET, "office: the quit stopped"); };
    return steps;
}

void Book::finish_window_setup(Window& window, ivra::WeakEntity<ulvo_ui::shell::root::Root> shown_root, ivra::Context<Book>& cx)
{
    office.root = std::move(shown_root);
    office.window = window.handle().id;
    auto weak = cx.weak_entity();
    auto id = window.handle().id;
    cx->set_global(ulvo_ui::QuitHandler { std::make_shared<std::function<void(App&)> const>([weak, id](App& app) {
        // Out of whatever update asked for the quit (a key, a menu of this very window): the
        // window must be free to be updated.
        app.defer([weak, id](ivra::AppRef deferred) {
            auto& in = *deferred.app;
            auto book = weak.upgrade();
            if (!book) {
                in.quit();
                return;
            }
            bool reached = false;
            auto ran = in.update_window(id, [&](Window& shown, App& app) {
                shown.activate_window();
                app.update_entity(*book, [&](Book& state, ivra::Context<Book>& c) {
                    reached = true;
                    if (state.office.tabs.empty())
                        c->quit();
                    else
                        state.steps.request_close(state, state.office.tabs.front().id, Then::Quit, c);
                });
            });
            if (!ran)
                in.quit();
            else if (!reached)
                LOG_ERROR(TARGET, "office: the quit was not asked: the window's documents are busy");
        });
    }) });
    window.set_close_request_callback(ivra::close_request_callback(ivra::AsyncWindowContext { cx->to_async(), window.handle() },
        [weak](Window& shown, App& app) { return on_window_should_close(weak, shown, app); }));
    window.focus(office.focus, cx.app());
}

bool Book::on_window_should_close(ivra::WeakEntity<Book> const& weak, Window&, App& app)
{
    auto book = weak.upgrade();
    if (!book)
        return true;
    return app.update_entity(*book, [](Book& state, ivra::Context<Book>& cx) {
        if (state.office.tabs.empty())
            return true;
        state.steps.request_close(state, state.office.tabs.front().id, Then::Window, cx);
        return false;
    });
}

void Book::continue_closing(Then then, ivra::Context<Book>& cx)
{
    if (then == Then::Tab || then == Then::Nothing)
        return;
    if (!office.tabs.empty()) {
        steps.request_close(*this, office.tabs.front().id, then, cx);
        return;
    }
    if (then == Then::Quit) {
        cx->quit();
        return;
    }
    // The window goes once the update that closed its last tab is over.
    if (office.window)
        cx->defer([id = *office.window](ivra::AppRef deferred) { (void)deferred.app->update_window(id, [](Window& shown, App&) { shown.remove_window(); }); });
}

void Book::close_tab(std::uint64_t id, ivra::Context<Book>& cx)
{
    auto removed = office.remove_tab(id);
    if (!removed)
        return;
    std::erase_if(facts, [&](Facts const& kept) { return kept.tab == id; });
    cx.notify();
    // Only a folder of this run's own work root goes, never one a link or a path elsewhere names.
    if (!removed->work_dir.empty() && removed->work_dir.parent_path() == office.work_root && !fs::is_symlink(removed->work_dir)) {
        std::error_code failed;
        fs::remove_all(removed->work_dir, failed);
        if (failed)
            LOG_WARN(TARGET, "office: scratch {} stays: {}", removed->work_dir.string(), failed.message());
    }
    LOG_INFO(TARGET, "office: closed {}", removed->name.view());
    if (!office.engine)
        return;
    auto closed = std::make_shared<base::Result<void>>();
    cx->spawn([engine = office.engine, doc = removed->doc, weak = cx.weak_entity(), closed](ivra::AsyncContext async) -> ivra::Task<void> {
          co_await async.background_executor().spawn(close_in_engine(engine, doc, closed));
          if (*closed)
              co_return;
          auto shown = ulvo_office::update_in_window(weak, async, [&](Book& state, Window&, ivra::Context<Book>& c) { state.show_engine_error(closed->error().text(), c.app()); });
          if (!shown)
              LOG_ERROR(TARGET, "office: closing a document failed after its window: {}", closed->error().text());
      }).detach();
}

void Book::choose(Steps::Step Steps::*step, std::uint64_t tab, Then then, Window& window, ivra::Context<Book>& cx)
{
    office.dialog.reset();
    (steps.*step)(*this, tab, then, cx);
    if (!office.dialog)
        ulvo_office::dialogs::dismiss_dialog(*this, window, cx);
}

void Book::discard(std::uint64_t tab, Then then, Window& window, ivra::Context<Book>& cx)
{
    office.dialog.reset();
    steps.discard(*this, tab, then, cx);
    continue_closing(then, cx);
    if (!office.dialog)
        ulvo_office::dialogs::dismiss_dialog(*this, window, cx);
}

void Book::close_unsaved_dialog(Window& window, ivra::Context<Book>& cx)
{
    steps.quit_stopped(cx.app());
    ulvo_office::dialogs::dismiss_dialog(*this, window, cx);
}

void Book::close_conflict_dialog(Then then, Window& window, ivra::Context<Book>& cx)
{
    if (then != Then::Nothing)
        steps.quit_stopped(cx.app());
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
        return [weak, body = std::move(body)](Window& window, App& app) {
            if (auto book = weak.upgrade())
                app.update_entity(*book, [&](Book& state, ivra::Context<Book>& c) { body(state, window, c); });
        };
    };
    auto name_of = [&](std::uint64_t id) {
        auto const* tab = office.find(id);
        return tab ? tab->name.to_string() : std::string();
    };
    if (auto const* unsaved = std::get_if<ulvo_office::dialog::Unsaved>(&*office.dialog)) {
        auto id = unsaved->tab;
        auto then = unsaved->then;
        auto title = t(app, "office.unsaved.title", { { "name", name_of(id) } });
        return marks::marked("office-unsaved", ivra::a11y::Role::Group, title, Dialog(ivra::ElementId::name(ivra_shared_string::SharedString::from_static("office-unsaved-dialog")), title, dialog::callback(on_book([](Book& state, Window& window, ivra::Context<Book>& c) { state.close_unsaved_dialog(window, c); }))).description(t(app, "office.unsaved.detail")).footer_item(cancel_button("office-unsaved-cancel", t(app, "office.cancel"))).footer_item(choice_button("office-unsaved-discard", t(app, "office.unsaved.discard"), false, on_book([id, then](Book& state, Window& window, ivra::Context<Book>& c) { state.discard(id, then, window, c); }))).footer_item(choice_button("office-unsaved-save", t(app, "office.unsaved.save"), true, on_book([id, then](Book& state, Window& window, ivra::Context<Book>& c) { state.choose(&Steps::save, id, then, window, c); }))).render(window, app));
    }
    if (auto const* conflict = std::get_if<ulvo_office::dialog::Conflict>(&*office.dialog)) {
        auto id = conflict->tab;
        auto then = conflict->then;
        auto title = t(app, "office.conflict.title", { { "name", name_of(id) } });
        return marks::marked("office-conflict", ivra::a11y::Role::Group, title, Dialog(ivra::ElementId::name(ivra_shared_string::SharedString::from_static("office-conflict-dialog")), title, dialog::callback(on_book([then](Book& state, Window& window, ivra::Context<Book>& c) { state.close_conflict_dialog(then, window, c); }))).description(t(app, "office.conflict.detail")).footer_item(cancel_button("office-conflict-cancel", t(app, "office.cancel"))).footer_item(choice_button("office-conflict-reload", t(app, "office.conflict.reload"), false, on_book([id, then](Book& state, Window& window, ivra::Context<Book>& c) {
                                                                                                                                                                                                                                                                                                                                                                                                                                                                       // Taking the disk's version during a close or quit gives the quit up.
                                                                                                                                                                                                                                                                                                                                                                                                                                                                       if (then != Then::Nothing)
                                                                                                                                                                                                                                                                                                                                                                                                                                                                           state.steps.quit_stopped(c.app());
                                                                                                                                                                                                                                                                                                                                                                                                                                                                       state.choose(&Steps::reload, id, then, window, c);
                                                                                                                                                                                                                                                                                                                                                                                                                                                                   })))
                                                                                    .footer_item(choice_button("office-conflict-copy", t(app, "office.conflict.copy"), false, on_book([id, then](Book& state, Window& window, ivra::Context<Book>& c) { state.choose(&Steps::save_copy, id, then, window, c); })))
                                                                                    .footer_item(choice_button("office-conflict-keep", t(app, "office.conflict.keep"), true, on_book([id, then](Book& state, Window& window, ivra::Context<Book>& c) { state.choose(&Steps::keep_local, id, then, window, c); })))
                                                                                    .render(window, app));
    }
    if (auto const* locked = std::get_if<ulvo_office::dialog::Locked>(&*office.dialog))
        return locked_dialog(*locked, window, cx);
    return std::nullopt;
}

}
