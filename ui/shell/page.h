#pragma once

#include <optional>

#include "framework/element/element_id.h"
#include "framework/platform/dispatcher.h"

namespace ulvo_ui::shell::page {

inline constexpr auto FADE = std::chrono::milliseconds(200);

// The page shown last and when it came: a new page fades in from 0.4 to full opacity.
struct Fade {
    std::optional<ivra::ElementId> key;
    ivra::platform::Instant started {};

    struct Shown {
        float opacity;
        bool fading;
    };
    Shown update(std::optional<ivra::ElementId> const& page, ivra::platform::Instant now, ivra::platform::Duration duration);
};

}
