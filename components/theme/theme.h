#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "components/theme/palette.h"
#include "framework/executor/task.h"
#include "framework/platform/dispatcher.h"
#include "framework/value/shared_string.h"
#include "framework/value/style.h"

namespace ivra {
class App;
class AsyncContext;
}

namespace ulvo_ivra_component::theme {

enum class Mode : std::uint8_t { Light = 0,
    Dark = 1 };

// How everything looks: the palette in force, fonts, scales, the appearance and the accessibility
// flags. An app global that every component reads while it renders; nothing observes it, so a
// change reaches the screen by refreshing every window.
struct Theme {
    static constexpr auto CROSSFADE = std::chrono::milliseconds(280);
    static constexpr auto CROSSFADE_STEP = std::chrono::milliseconds(8);

    // A present override replaces the built-in palette of its mode (0 Light, 1 Dark).
    std::array<std::optional<Palette>, 2> overrides;
    ivra_shared_string::SharedString ui_font = ivra_shared_string::SharedString::from_static("Inter");
    ivra_shared_string::SharedString mono_font = ivra_shared_string::SharedString::from_static("JetBrains Mono");
    // Raised by every refresh and every switch at once; a running crossfade writes only while it
    // still matches its own.
    std::uint64_t revision = 0;
    Palette palette = palette::light(false);
    float radius_scale = 1.0f;
    float text_scale = 1.0f;
    Mode mode = Mode::Light;
    bool high_contrast = false;
    bool alternative_colors = false;
    bool reduce_motion = false;
    std::uint8_t density = 1;
    std::uint8_t platform_style = 2;

    static void init(ivra::App& app);
    static void set_mode(Mode mode, ivra::App& app);
    static void set_mode_at_once(Mode mode, ivra::App& app);
    static void set_palette(Mode mode, std::optional<Palette> palette, ivra::App& app);
    static void set_reduce_motion(bool reduce, ivra::App& app);
    // Crossfades from the palette in force to the target of the current mode and flags.
    static void refresh(ivra::App& app);

    // The palette the current mode and flags call for.
    Palette target_palette() const;
    // Level 0, 1, or any other value for the highest; the mode picks the column.
    std::vector<ivra::BoxShadow> elevation_shadows(std::uint32_t level) const;
};

// Steps the palette from `from` to `to` every 8 ms until `duration` has passed since `start`, or until
// a newer refresh raised the revision.
ivra::Task<void> crossfade_task(ivra::AsyncContext context, Palette from, Palette to, std::uint64_t revision,
    ivra::platform::Instant start, ivra::platform::Duration duration);

// The WCAG 2 contrast ratio, 1 to 21; alpha is ignored and the order does not matter.
float contrast_ratio(ivra::Hsla a, ivra::Hsla b);

}

template<>
struct fmt::formatter<ulvo_ivra_component::theme::Mode> : fmt::formatter<std::string_view> {
    auto format(ulvo_ivra_component::theme::Mode mode, format_context& ctx) const
    {
        return fmt::formatter<std::string_view>::format(mode == ulvo_ivra_component::theme::Mode::Dark ? "Dark" : "Light", ctx);
    }
};
