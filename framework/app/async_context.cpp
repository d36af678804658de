#include "framework/app/async_context.h"

#include "framework/app/window_tabs.h"

namespace ivra {

std::shared_ptr<AppCell> AsyncContext::upgrade_app() const
{
    auto cell = m_app.lock();
    if (!cell)
        base::fatal("app was released before async operation completed");
    return cell;
}

std::move_only_function<void()> window_close_callback(AsyncContext context, WindowId window)
{
    return [context = std::move(context), window] {
        // Marking the window removed comes with windows; any failure of the update is of no interest.
        [[maybe_unused]] auto marked = context.update_window(window, [](App&) {});
        auto cell = context.app().lock();
        if (!cell)
            return;
        cell->run_when_free([window](App& app) { SystemWindowTabController::remove_window_tab(app, window); });
    };
}

}
