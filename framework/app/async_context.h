#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "base/error.h"
#include "framework/app/app.h"

namespace ivra {

// What a task keeps to reach the App: the App held weakly and the two executors. Every use goes
// back through the cell, so a task fails in a defined way once the App is gone, busy or quitting.
class AsyncContext {
public:
    AsyncContext(std::weak_ptr<AppCell> app, ForegroundExecutor foreground, BackgroundExecutor background)
        : m_app(std::move(app))
        , m_foreground(std::move(foreground))
        , m_background(std::move(background))
    {
    }

    // Stops the program when the App is gone: only for work that cannot outlive it.
    std::shared_ptr<AppCell> upgrade_app() const;
    ForegroundExecutor const& foreground_executor() const { return m_foreground; }
    BackgroundExecutor const& background_executor() const { return m_background; }

    // A plain App update.
    template<typename F>
    decltype(auto) update(F&& work) const
    {
        auto cell = upgrade_app();
        auto app = cell->borrow_mut();
        return app->update(std::forward<F>(work));
    }

    // `work(state, context)` inside an update of the entity; "entity released" when it is gone.
    template<typename T, typename F>
    auto update_entity(WeakEntity<T> const& weak, F&& work) const -> base::Result<std::invoke_result_t<F&, T&, Context<T>&>>
    {
        auto entity = weak.upgrade();
        if (!entity)
            return base::Error::other("entity released");
        auto cell = upgrade_app();
        auto app = cell->borrow_mut();
        if constexpr (std::is_void_v<std::invoke_result_t<F&, T&, Context<T>&>>) {
            app->update_entity(*entity, std::forward<F>(work));
            return {};
        } else {
            return app->update_entity(*entity, std::forward<F>(work));
        }
    }

    // `work(window, app)` inside an update of the window: its result (an empty value for void), or
    // "app was released", the borrow error, "app is quitting" or "window not found". Never stops
    // the program.
    template<typename F>
    auto update_window(WindowId window, F&& work) const -> base::Result<typename detail::WindowWork<std::remove_reference_t<F>>::Stored>
    {
        auto cell = m_app.lock();
        if (!cell)
            return base::Error::other("app was released");
        if (cell->is_borrowed())
            return base::Error::other("the app is already borrowed");
        auto app = cell->borrow_mut();
        if (app->quitting())
            return base::Error::other("app is quitting");
        auto result = app->update_window(window, std::forward<F>(work));
        if (!result)
            return base::Error::not_found("window not found");
        return std::move(*result);
    }

    // Like `update_window`, except that a busy App does not lose the work: it runs once the
    // current borrow ends. Input-method text takes this path so that no typed text is dropped.
    template<typename F>
    void update_window_when_free(WindowId window, F work) const
    {
        auto cell = m_app.lock();
        if (!cell)
            return;
        cell->run_when_free([window, work = std::move(work)](App& app) mutable {
            if (!app.quitting())
                app.update_window(window, std::move(work));
        });
    }

    std::weak_ptr<AppCell> const& app() const { return m_app; }

private:
    std::weak_ptr<AppCell> m_app;
    ForegroundExecutor m_foreground;
    BackgroundExecutor m_background;
};

template<typename F>
auto App::spawn(F make)
{
    return foreground_executor().spawn([make = std::move(make), context = to_async()]() mutable { return make(context); });
}

// The close callback of a platform window: marks the window removed, then takes its tab out of the
// window-tab controller. A gone App makes it do nothing; a busy App gets the tab removal later.
std::move_only_function<void()> window_close_callback(AsyncContext context, WindowId window);

}
