#pragma once

#include <functional>
#include <memory>

namespace ivra {
class App;
}

namespace ulvo_ui {

// The document window's quit: it closes its documents first, and quits once none is left.
struct QuitHandler {
    std::shared_ptr<std::function<void(ivra::App&)> const> callback;
};

// Runs the quit handler when one is installed, else quits at once.
void request_quit(ivra::App& app);

}
