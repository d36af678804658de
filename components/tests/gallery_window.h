#pragma once

// The component gallery's window on a private X server with a window manager, as every X11 test of
// a gallery page starts it: the page's program is up once it said "ready <window>" and the window
// manager manages that window; `at` is where the window then stands.

#include <memory>
#include <string>
#include <vector>

#include "framework/platform/tests/x11_harness.h"

namespace ulvo_ivra_component::testing {

struct GalleryWindow {
    std::unique_ptr<ivra::platform::testing::PrivateDisplay> display;
    std::unique_ptr<ivra::platform::testing::Process> app;
    std::string id;
    ivra::platform::testing::WindowInfo at;

    // The server and its window manager; a test that sets the server up further does so between
    // this and `start_page`.
    bool start_display()
    {
        display = ivra::platform::testing::PrivateDisplay::start();
        return display && display->start_window_manager();
    }
    bool start_page(std::string const& page, std::string const& mode = "light", std::vector<std::string> const& environment = {})
    {
        using namespace ivra::platform::testing;
        app = Process::start({ test_program("component_gallery"), page, mode }, display->name(), true, environment);
        auto ready = app ? app->wait_for("ready ", FIRST_FRAME_PATIENCE) : std::nullopt;
        if (!ready)
            return false;
        id = ready->substr(6);
        if (!display->wait_until_managed(id))
            return false;
        auto info = window_info(*display, id);
        if (!info)
            return false;
        at = *info;
        return true;
    }
    bool open(std::string const& page, std::string const& mode = "light") { return start_display() && start_page(page, mode); }
    void xdotool(std::vector<std::string> args) const
    {
        args.insert(args.begin(), "xdotool");
        display->run(args);
    }
};

}
