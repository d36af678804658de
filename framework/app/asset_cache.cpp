/*
 * Connects asset loading to the App: it installs the source, lends out the executors and wakes the
 * views that waited for a load.
 */
#include "framework/app/asset_cache.h"

#include "framework/app/app.h"
#include "framework/image/svg_renderer.h"

namespace ivra {

void App::set_asset_source(std::shared_ptr<AssetSource const> source)
{
    if (!source)
        base::fatal("an asset source is installed, not taken away");
    m_asset_source = std::move(source);
    // The renderer holds the source it was made with, so a new source needs a new renderer.
    m_svg_renderer = std::make_shared<SvgRenderer const>(m_asset_source);
}

namespace detail {

BackgroundExecutor const& asset_background(App& app)
{
    return app.background_executor();
}

ForegroundExecutor const& asset_foreground(App& app)
{
    return app.foreground_executor();
}

std::weak_ptr<AppCell> asset_app_cell(App& app)
{
    return app.weak_self();
}

void notify_asset_waiters(std::weak_ptr<AppCell> const& app, std::unordered_set<EntityId> waiters)
{
    auto cell = app.lock();
    if (!cell)
        base::fatal("app was released before async operation completed");
    // Tested after the lock, so a released App stops the program even when nobody waits.
    if (waiters.empty())
        return;
    cell->run_when_free([waiters = std::move(waiters)](App& app) {
        for (auto view : waiters)
            app.notify(view);
    });
}

}

}
