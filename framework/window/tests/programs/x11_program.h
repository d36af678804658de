#pragma once

// What the test programs share: reports on standard output, with standard error joined to it so
// that logs come in order with them, and the App on a desktop platform (X11 for most) taking
// commands from standard input, one per line.

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "framework/app/application.h"
#include "framework/platform/x11/x11_platform.h"
#include "framework/platform/x11/x11_window.h"
#include "framework/window/window.h"

namespace ivra::testing {

inline void say(std::string const& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

inline std::string x11_window_id(Window const& window)
{
    return fmt::format("0x{:x}", dynamic_cast<platform::x11::X11Window&>(window.platform_window()).id());
}

// Runs the App on `platform`, calling `launch` once it has started. Each line of standard input
// runs `command` in an update on the main thread, "quit" quits, and so does the end of the input.
// Returns the program's exit status.
inline int run_on(std::shared_ptr<platform::Platform> platform, std::move_only_function<void(App&)> launch,
    std::function<void(App&, std::string const&)> command)
{
    dup2(STDOUT_FILENO, STDERR_FILENO);
    auto dispatcher = platform->dispatcher();
    Application application(platform);

    // Commands arrive on a thread of their own and run on the main thread, which sleeps meanwhile.
    auto run = [weak = std::weak_ptr<AppCell>(application.cell()), command = std::move(command)](std::string const& line) {
        auto cell = weak.lock();
        if (!cell)
            return;
        auto app = cell->borrow_mut();
        app->update([&](App& app) {
            if (line == "quit")
                app.quit();
            else
                command(app, line);
        });
    };
    std::thread reader([dispatcher, run] {
        std::string line;
        while (std::getline(std::cin, line))
            dispatcher->dispatch_on_main_thread([line, run] { run(line); }, platform::Priority::Medium);
        dispatcher->dispatch_on_main_thread([run] { run("quit"); }, platform::Priority::Medium);
    });
    reader.detach();

    std::move(application).run(std::move(launch));
    return 0;
}

// The same on the X11 display named by DISPLAY.
inline int run_on_x11(std::move_only_function<void(App&)> launch, std::function<void(App&, std::string const&)> command)
{
    auto connected = platform::x11::X11Platform::connect();
    if (!connected) {
        std::fprintf(stderr, "%s\n", connected.error().text().c_str());
        return 1;
    }
    return run_on(std::move(*connected), std::move(launch), std::move(command));
}

}
