#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/app/app.h"

namespace ivra {

// What start-up holds: the App made for a platform, until `run` hands control to the event loop.
class Application {
public:
    explicit Application(std::shared_ptr<platform::Platform> platform);

    // Runs the event loop; `launch` gets the App once the loop is up. Returns after the loop ended
    // and the quit sequence ran; the App goes with the last strong reference to it.
    void run(std::move_only_function<void(App&)> launch) &&;

    // Installs where the App finds its own files (fonts, icons), before anything asks for one.
    Application&& with_assets(std::shared_ptr<AssetSource const> source) &&;

    // Hands the desktop's requests to open URLs to `callback`, on the main thread.
    void on_open_urls(std::function<void(std::vector<std::string>)> callback);

    std::shared_ptr<AppCell> const& cell() const { return m_cell; }

private:
    std::shared_ptr<AppCell> m_cell;
};

}
