/*
 * Fills the options shared by the app windows, which apply_smoke may then adjust in place; it has
 * to come second, since window_options sets the frame interval that Hold clears.
 */
#include "ui/run/window_options.h"

#include <string>

#include "framework/app/app.h"

namespace ulvo_ui::run {

ivra::WindowOptions window_options(ulvo_platform::AppKind kind, ivra::App& app, float width, float height)
{
    ivra::WindowOptions options;
    options.titlebar = ivra::TitlebarOptions { ivra::SharedString(std::string(ulvo_platform::display_name(kind))), ivra::Point<ivra::Pixels> { ivra::px(14), ivra::px(13) }, true };
    options.app_id = std::string(ulvo_platform::program_name(kind));
    options.min_size = ivra::Size<ivra::Pixels> { ivra::px(640), ivra::px(420) };
    options.inactive_frame_interval = INACTIVE_FRAME_INTERVAL;
    // Stays empty when the platform reports no primary display, and centered_on is then given no
    // display to centre on.
    std::optional<ivra::Bounds<ivra::Pixels>> display;
    if (auto primary = app.platform().primary_display())
        display = (*primary)->bounds;
    options.bounds = ivra::WindowBounds { ivra::WindowBounds::State::Windowed, ivra::geometry::centered_on(display, { ivra::px(width), ivra::px(height) }) };
    return options;
}

void apply_smoke(ivra::WindowOptions& options, SmokeMode smoke)
{
    if (smoke == SmokeMode::Off)
        return;
    options.focus = false;
    // Ready keeps the interval and loses just the focus; Hold loses both.
    if (smoke == SmokeMode::Hold)
        options.inactive_frame_interval.reset();
}

}
