#pragma once

// A headless window that shows a tree of components under the library's theme, driven by hand:
// input through the platform window, frames when the test delivers them, time on the manual clock.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "components/assets/assets.h"
#include "components/theme/theme.h"
#include "framework/app/tests/log_capture.h"
#include "framework/window/tests/input_fixture.h"

namespace ulvo_ivra_component::testing {

struct ComponentFixture : ivra::testing::InputFixture {
    explicit ComponentFixture(Build tree, ivra::Size<ivra::Pixels> size = { ivra::px(400), ivra::px(300) })
        : InputFixture(
            [tree = std::move(tree)](ivra::Window& window, ivra::App& app) {
                if (!app.has_global<theme::Theme>()) {
                    app.set_global(theme::Theme {});
                    app.set_asset_source(std::make_shared<AssetsSource const>());
                }
                return tree(window, app);
            },
            size)
    {
        ivra::testing::capture_logs();
        ivra::testing::take_logs();
    }

    // Read without touching: a write would refresh every window.
    theme::Theme const& theme()
    {
        return update([](ivra::App& app) -> theme::Theme const& { return app.global<theme::Theme>(); });
    }
    template<typename F>
    void edit_theme(F&& edit)
    {
        update([&](ivra::App& app) { edit(app.global_mut<theme::Theme>()); });
    }
    void reduce_motion(bool on = true)
    {
        edit_theme([on](theme::Theme& theme) { theme.reduce_motion = on; });
        redraw();
    }
    void advance(std::chrono::milliseconds by)
    {
        app.dispatcher->advance_clock(by);
        app.dispatcher->run_until_parked();
    }
    // Moves the clock and then draws the frame the window asked for, if it asked.
    bool tick(std::chrono::milliseconds by)
    {
        advance(by);
        bool asked = platform_window().frame_requested();
        if (asked)
            frame();
        return asked;
    }
    // Whether the window comes to rest: once the frames it still asks for (a second's worth at most)
    // are drawn, moving the clock on asks for none.
    bool settles()
    {
        for (int i = 0; i < 64 && platform_window().frame_requested(); ++i) {
            advance(std::chrono::milliseconds(16));
            frame();
        }
        advance(std::chrono::seconds(1));
        return !platform_window().frame_requested();
    }
    ivra::scene::Scene const& scene()
    {
        return platform_window().last_scene();
    }
    void wheel(float x, float y, float dx, float dy)
    {
        send(ivra::ScrollWheelEvent { { ivra::ScrollDelta::Unit::Pixels, dx, dy }, { ivra::px(x), ivra::px(y) }, {}, 0 });
    }
    // The log lines of one target since the last call, as "LEVEL message".
    // Whether the window wants another frame, answered without drawing one.
    bool wants_frame()
    {
        return platform_window().frame_requested();
    }
    static std::vector<std::string> logs(std::string const& target)
    {
        std::vector<std::string> lines;
        std::string marker = " " + target + ": ";
        for (auto& line : ivra::testing::take_logs()) {
            auto at = line.find(marker);
            if (at != std::string::npos)
                lines.push_back(line.substr(0, line.find(' ')) + " " + line.substr(at + marker.size()));
        }
        return lines;
    }
};

// A row `height` pixels high and `width` wide, of one colour.
inline ivra::elements::div::Div block(float width, float height, ivra::Hsla color = ivra::Hsla::white())
{
    return ivra::elements::div::div().size(ivra::Length::pixels(width), ivra::Length::pixels(height)).bg(color).style([](ivra::StyleRefinement& s) {
        s.flex_shrink = 0;
    });
}

}
