#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "base/error.h"
#include "base/log.h"
#include "framework/app/async_context.h"
#include "framework/executor/task.h"
#include "office/lib/office_view.h"

// The deferred engine query: the one way the shell and its window ask the engine something for a
// tab. On the main thread the command first waits until the tab's view has served the input
// queued before it; then a worker call runs on a background thread with a copy of the engine
// client and the tab's document handle (each worker call holds the worker lock for all of its
// requests); its outcome comes back to the main thread and is handed to a reply on the window,
// unless the window, its handle or the App is gone, or the App is quitting.
//
//     void Book::merge_cells(std::uint64_t tab, ivra::Context<Book>& cx)
//     {
//         if (ulvo_office::park_behind_input(*this, tab, cx, [tab](Book& book, ivra::Window&, auto& c) { book.merge_cells(tab, c); }))
//             return;
//         ulvo_office::start_query(*this, tab, cx, ulvo_office::query_cell_contents,
//             [](Book& book, std::uint64_t tab, auto outcome, ivra::Window&, auto& c) { book.on_merge_contents(tab, std::move(outcome), c); });
//     }
namespace ulvo_office {

namespace detail {
void log_dropped(std::uint64_t tab, base::Error const& error);
void log_parked_dropped(std::uint64_t tab, base::Error const& error);
void log_parked(std::uint64_t tab);
template<typename Call>
ivra::Task<std::invoke_result_t<Call&, SharedClient const&, LokDoc const&>> run_call(Call call, SharedClient engine, LokDoc doc)
{
    co_return call(engine, doc);
}
}

// Runs `reply(window, ivra_window, cx)` inside an update of the window, from a task. Fails, and
// runs nothing, with "entity released", "app was released before async operation completed",
// "the documents have no window", "the app is already borrowed", "app is quitting" or "window not
// found"; the checks and the reply happen in one turn of the main thread.
template<OfficeView W, typename Reply>
base::Result<void> update_in_window(ivra::WeakEntity<W> const& weak, ivra::AsyncContext const& async, Reply&& reply)
{
    auto entity = weak.upgrade();
    if (!entity)
        return base::Error::other("entity released");
    auto cell = async.app().lock();
    if (!cell)
        return base::Error::other("app was released before async operation completed");
    if (cell->is_borrowed())
        return base::Error::other("the app is already borrowed");
    auto app = cell->borrow_mut();
    auto window = app->read(*entity).office.window;
    if (!window)
        return base::Error::other("the documents have no window");
    if (app->quitting())
        return base::Error::other("app is quitting");
    auto done = app->update_window(*window, [&](ivra::Window& shown, ivra::App& in) {
        in.update_entity(*entity, [&](W& state, ivra::Context<W>& cx) { reply(state, shown, cx); });
    });
    if (!done)
        return base::Error::not_found("window not found");
    return {};
}

// True when the command must not go on now: its tab is gone, or the tab's view still has queued
// input, and then `again(window, ivra_window, cx)` is parked for the tab and runs the command anew
// once the view has served that input ("ulvo-table: tab N waits for queued input").
template<OfficeView W, typename Again>
bool park_behind_input(W& window, std::uint64_t tab, ivra::Context<W>& cx, Again again)
{
    auto const* found = window.office.find(tab);
    if (!found)
        return true;
    if (!has_queued_input(*found, cx.app()))
        return false;
    detail::log_parked(tab);
    window.office.deferred.push_back(Deferred { tab, [tab, weak = cx.weak_entity(), again = std::move(again)](ivra::AsyncContext const& async) mutable {
                                                   auto ran = update_in_window(weak, async, [&](W& state, ivra::Window& shown, ivra::Context<W>& c) { again(state, shown, c); });
                                                   if (!ran)
                                                       detail::log_parked_dropped(tab, ran.error());
                                               } });
    return true;
}

// Starts the query now: `call(engine, handle)` on a background thread, then
// `reply(window, tab, outcome, ivra_window, cx)` on the window. The handle is the tab's sheets'
// stamp once they were read, else its document. A tab that is gone starts nothing; an outcome the
// window cannot take any more is dropped with an info line.
template<OfficeView W, typename Call, typename Reply>
void start_query(W& window, std::uint64_t tab, ivra::Context<W>& cx, Call call, Reply reply)
{
    auto const* found = window.office.find(tab);
    if (!found)
        return;
    cx->spawn([tab, handle = found->work_handle(), engine = window.office.engine, weak = cx.weak_entity(), call = std::move(call),
                  reply = std::move(reply)](ivra::AsyncContext async) mutable -> ivra::Task<void> {
          auto outcome = co_await async.background_executor().spawn(detail::run_call(std::move(call), std::move(engine), handle));
          auto delivered = update_in_window(weak, async, [&](W& state, ivra::Window& shown, ivra::Context<W>& c) { reply(state, tab, std::move(outcome), shown, c); });
          if (!delivered)
              detail::log_dropped(tab, delivered.error());
      }).detach();
}

// Both steps, for the commands that wait for queued input.
template<OfficeView W, typename Again, typename Call, typename Reply>
void run_tab_query(W& window, std::uint64_t tab, ivra::Context<W>& cx, Again again, Call call, Reply reply)
{
    if (park_behind_input(window, tab, cx, std::move(again)))
        return;
    start_query(window, tab, cx, std::move(call), std::move(reply));
}

// Takes the tab's parked commands out of `deferred`, the others keeping their order, and runs each
// as its own task on a later turn, in the order they were parked.
void release_deferred(Office& office, std::uint64_t tab, ivra::App& app);

}
