#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "components/motion/progress_geometry.h"
#include "framework/element/element.h"
#include "framework/element/element_id.h"

namespace ulvo_ivra_component::motion::progress {

// The target a determinate bar glides to and the one it glides from.
struct Glide {
    std::uint64_t generation = 0;
    float from = 0;
    float to = 0;

    // Keeps the bar's glide in step with `value`: the generation and where the current glide starts.
    static std::pair<std::uint64_t, float> track(ivra::ElementId const& id, ivra::Window& window, ivra::App& app, float value);
};

// A thin bar: filled to a known fraction (gliding to each new one, optionally in segments and over a
// fainter second fill) or, without one, a short bar sweeping across.
class ProgressBar {
public:
    explicit ProgressBar(ivra::ElementId id)
        : m_id(std::move(id))
    {
    }
    ProgressBar&& value(float fraction) &&
    {
        m_value = fraction;
        return std::move(*this);
    }
    ProgressBar&& secondary(float fraction) &&
    {
        m_secondary = fraction;
        return std::move(*this);
    }
    ProgressBar&& segments(std::uint32_t count) &&
    {
        m_segments = count;
        return std::move(*this);
    }

    ivra::ElementBox render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::ElementId m_id;
    std::optional<float> m_value;
    std::optional<float> m_secondary;
    std::uint32_t m_segments = 1;
};

}
