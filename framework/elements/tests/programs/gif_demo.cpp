// Shows the GIF named on the command line in an image element of a window on X11, and reports on
// standard output when the window is on screen, whether it is active, and each render of the view
// that holds the image. Used by the image element's X11 test.
//
// Reports: ready 0x<window> | active yes|no | render <count>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "framework/app/application.h"
#include "framework/elements/img.h"
#include "framework/platform/x11/x11_platform.h"
#include "framework/platform/x11/x11_window.h"
#include "framework/window/tests/window_fixture.h"

using namespace ivra;
using namespace std::chrono_literals;
using testing::TestView;

namespace {

void say(std::string const& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void launch(App& app, std::string const& path)
{
    WindowOptions options;
    options.titlebar = TitlebarOptions { SharedString("gif"), std::nullopt, false };
    options.bounds = WindowBounds { WindowBounds::State::Windowed, { { px(0), px(0) }, { px(200), px(200) } } };
    options.focus = true;
    options.show = true;
    auto renders = std::make_shared<int>(0);
    auto opened = app.open_window<TestView>(options, [&](Window&, App& app) {
        return app.new_entity<TestView>([&](auto&) {
            return TestView { [path, renders](Window&, Context<TestView>&) {
                say(fmt::format("render {}", ++*renders));
                return ElementBox::make(elements::img::img(ImageSource { ImageResource::path(SharedString(path)) }).id(ElementId::name("gif")));
            } };
        });
    });
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().text().c_str());
        app.quit();
        return;
    }
    app.update_window(opened->any().id, [](Window& window, App&) {
        window
            .observe_window_activation([](Window& window, App&) {
                say(window.is_window_active() ? "active yes" : "active no");
                return true;
            })
            .detach();
        window.on_next_frame([](Window& window, App&) {
            say(fmt::format("ready 0x{:x}", dynamic_cast<platform::x11::X11Window&>(window.platform_window()).id()));
        });
    });
}

}

int main(int argc, char** argv)
{
    dup2(STDOUT_FILENO, STDERR_FILENO);
    if (argc != 2) {
        std::fprintf(stderr, "usage: gif_demo FILE.gif\n");
        return 2;
    }
    auto connected = platform::x11::X11Platform::connect();
    if (!connected) {
        std::fprintf(stderr, "%s\n", connected.error().text().c_str());
        return 1;
    }
    std::string path = argv[1];
    Application application(std::move(*connected));
    std::move(application).run([&](App& app) { launch(app, path); });
    return 0;
}
