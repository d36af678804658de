/*
 * Checks what becomes of a request to close a window, depending on its route and on whether the
 * App can be reached. ClosingWindow opens a window and, unless there is no route, installs a
 * callback whose handler counts its runs and gives the route's answer. The tables then state the
 * immediate answer, the number of handler runs and whether the window is open at the end. An
 * answer of true lets the window go; false keeps it for now, and while the App is busy the route
 * is asked only after the borrow or update has ended.
 */
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/window/tests/window_fixture.h"

namespace ivra {
namespace {

using testing::WindowFixture;

// What the window's close route answers: keep it open (as a prompt for unsaved work does), let it
// close, or there is no route at all.
enum class Route { SaysNo,
    SaysYes,
    None };

// Where the App is when the request comes.
enum class AppState { Free,
    Busy,
    BusyAskedTwice,
    // The request arrives from a quit observer while the App shuts down.
    Quitting,
    // The App's cell has been let go, and only the copied callback remains to be called.
    Released,
    // The window was removed first, so the callback outlives the window it asks about.
    WindowGone };

struct ClosingWindow {
    WindowFixture fx;
    AnyWindowHandle handle;
    // Shared with the handler, so copies of the callback add to one count, and the count can still
    // be read after the window or the App is gone.
    std::shared_ptr<int> handler_runs = std::make_shared<int>(0);
    // A copy of the installed callback, for requests that reach it without its platform window.
    CloseRequestCallback callback;

    explicit ClosingWindow(Route route)
        : handle(fx.open().first)
    {
        // `callback` stays empty here, so Route::None may be combined only with the states that
        // ask through the platform window.
        if (route == Route::None)
            return;
        callback = fx.in_window(handle, [&](Window& window, App& app) {
                         auto callback = close_request_callback(window.to_async(app), [runs = handler_runs, route](Window&, App&) {
                             ++*runs;
                             return route == Route::SaysYes;
                         });
                         window.set_close_request_callback(callback);
                         return callback;
                     }).value();
    }

    bool is_open()
    {
        // With the cell released there is no App to update, and the window counts as closed.
        if (!fx.app.cell)
            return false;
        return fx.update([&](App& app) { return app.window_invalidator(handle.id).has_value(); });
    }
};

TEST(CloseRequests, FromTheDesktopAskTheRouteWhenTheAppCanBeReachedAndLetTheWindowGoOtherwise)
{
    struct Case {
        char const* what;
        AppState state;
        Route route;
        bool answer;
        int handler_runs;
        bool open_after;
    };
    for (auto const& c : std::initializer_list<Case> {
             { "free, route says no", AppState::Free, Route::SaysNo, false, 1, true },
             { "free, route says yes", AppState::Free, Route::SaysYes, true, 1, false },
             { "free, no route", AppState::Free, Route::None, true, 0, false },
             { "busy, route says no: asked once the App is free", AppState::Busy, Route::SaysNo, false, 1, true },
             { "busy, route says yes: closed once the App is free", AppState::Busy, Route::SaysYes, false, 1, false },
             { "busy, no route: closed once the App is free", AppState::Busy, Route::None, true, 0, false },
             { "busy and asked twice: the second request queues nothing", AppState::BusyAskedTwice, Route::SaysNo, false, 1, true },
             { "quitting", AppState::Quitting, Route::SaysNo, true, 0, false },
             { "released", AppState::Released, Route::SaysNo, true, 0, false },
             { "window gone", AppState::WindowGone, Route::SaysNo, true, 0, false },
         }) {
        ClosingWindow setup(c.route);
        auto& platform = setup.fx.platform_window();
        std::optional<bool> answer;
        switch (c.state) {
        case AppState::Free:
            answer = platform.simulate_close_request();
            break;
        case AppState::Busy:
        case AppState::BusyAskedTwice: {
            // Held until the braces of this case end. That release lets the postponed question
            // run, so the handler count is 0 inside the case and may be 1 in the checks after the
            // switch.
            auto borrow = setup.fx.app.cell->borrow_mut();
            answer = platform.simulate_close_request();
            if (c.state == AppState::BusyAskedTwice) {
                // The second request is told to wait as well. That it queued nothing shows in the
                // final count, which stays at 1 instead of 2.
                EXPECT_FALSE(platform.simulate_close_request()) << c.what;
            }
            EXPECT_EQ(*setup.handler_runs, 0) << c.what << ": nothing runs while the App is busy";
            break;
        }
        case AppState::Quitting: {
            // The quit sequence runs without the borrow, as a nested platform callback finds it.
            auto observer = setup.fx.app.cell->borrow_mut()->on_app_quit([&](App&) -> Task<void> {
                answer = setup.callback();
                co_return;
            });
            // The temporary borrow ends with this statement and only the address is kept; calling
            // shutdown() on the borrow itself would hold it through the whole sequence.
            App* app = &setup.fx.app.cell->borrow_mut().app();
            app->shutdown();
            break;
        }
        case AppState::Released:
            setup.fx.app.cell.reset();
            answer = setup.callback();
            break;
        case AppState::WindowGone:
            setup.fx.in_window(setup.handle, [](Window& window, App&) { window.remove_window(); });
            answer = setup.callback();
            break;
        }
        // Tests that a request was answered at all, since an optional holding false also passes;
        // the answer itself is compared in the next line.
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(*answer, c.answer) << c.what;
        EXPECT_EQ(*setup.handler_runs, c.handler_runs) << c.what;
        EXPECT_EQ(setup.is_open(), c.open_after) << c.what;
    }
}

TEST(CloseRequests, FromTheWindowItselfTakeTheSameRoadAsTheDesktop)
{
    struct Case {
        char const* what;
        Route route;
        // Runs in an update of the window after the window asked to close.
        std::function<void(Window&, ClosingWindow&)> meanwhile;
        int handler_runs;
        bool open_after;
    };
    auto nothing = [](Window&, ClosingWindow&) {};
    // In the fourth case the window asks twice and the desktop once, yet the route runs once. In
    // the last, the window is removed in the same update, before the postponed question, so even a
    // route that says yes is never asked.
    for (auto const &c : std::initializer_list<Case> {
             { "route says no", Route::SaysNo, nothing, 1, true },
             { "route says yes", Route::SaysYes, nothing, 1, false },
             { "no route", Route::None, nothing, 0, false },
             { "asked again by the window and by the desktop", Route::SaysNo,
                 [](Window&window, ClosingWindow&setup) {
                     window.request_close();
                     EXPECT_FALSE(setup.fx.platform_window().simulate_close_request()) << "the desktop waits for the same answer";
                 },
                 1, true },
             { "closed another way before the route was asked", Route::SaysYes, [](Window&window, ClosingWindow&) { window.remove_window(); }, 0, false },
         }) {
        ClosingWindow setup(c.route);
        setup.fx.in_window(setup.handle, [&](Window& window, App&) {
            window.request_close();
            EXPECT_EQ(*setup.handler_runs, 0) << c.what << ": the route is asked once the update is over";
            c.meanwhile(window, setup);
        });
        // The update has ended by now and the postponed question has run, so count and window
        // state are final.
        EXPECT_EQ(*setup.handler_runs, c.handler_runs) << c.what;
        EXPECT_EQ(setup.is_open(), c.open_after) << c.what;
    }
}

}
}
