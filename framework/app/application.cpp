/*
 * Starts the App on a platform and holds it until the event loop has ended. Set-up calls borrow
 * the App briefly, and `run` then uses up the object, leaving `m_cell` empty.
 */
#include "framework/app/application.h"

namespace ivra {

Application::Application(std::shared_ptr<platform::Platform> platform)
    : m_cell(App::create(std::move(platform)))
{
}

Application&& Application::with_assets(std::shared_ptr<AssetSource const> source) &&
{
    auto app = m_cell->borrow_mut();
    app->set_asset_source(std::move(source));
    return std::move(*this);
}

void Application::on_open_urls(std::function<void(std::vector<std::string>)> callback)
{
    // Not while the App is being updated: the borrow stops the program then.
    auto app = m_cell->borrow_mut();
    app->platform().on_open_urls(std::move(callback));
}

void Application::run(std::move_only_function<void(App&)> launch) &&
{
    // The platform is copied out so that this borrow ends before the loop starts, as `launch`
    // needs a mutable one.
    std::shared_ptr<platform::Platform> platform;
    {
        auto app = m_cell->borrow();
        platform = app->shared_platform();
    }
    std::weak_ptr<AppCell> weak = m_cell;
    platform->run([cell = m_cell, launch = std::move(launch)]() mutable {
        {
            auto app = cell->borrow_mut();
            launch(app.app());
        }
        cell.reset();
    });
    // Must precede the reset, or the weak reference might have nothing left to reach.
    App::on_platform_quit(weak);
    m_cell.reset();
}

}
