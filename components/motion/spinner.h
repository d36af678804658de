#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "components/motion/spinner_drawing.h"
#include "framework/element/element.h"
#include "framework/element/element_id.h"

namespace ulvo_ivra_component::motion::spinner {

// A small square in which one drawing turns, pulses or bounces in a loop; still with reduced motion.
class Spinner {
public:
    explicit Spinner(ivra::ElementId id)
        : m_id(std::move(id))
    {
    }
    Spinner&& color(ivra::Hsla color) &&
    {
        m_color = color;
        return std::move(*this);
    }
    Spinner&& kind(Kind kind) &&
    {
        m_kind = kind;
        return std::move(*this);
    }
    Spinner&& size(std::uint8_t step) &&
    {
        m_size = step > 5 ? 5 : step;
        return std::move(*this);
    }

    ivra::ElementBox render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::ElementId m_id;
    std::optional<ivra::Hsla> m_color;
    Kind m_kind = Kind::Ring;
    std::uint8_t m_size = 2;
};

// The phase a still spinner shows.
inline constexpr float STILL_PHASE = 0.3f;

// Paints one frame of the drawing at phase t into the bounds.
void paint(Kind kind, ivra::Bounds<ivra::Pixels> bounds, ivra::Hsla color, ivra::Window& window, float t);
// Strokes a circular arc; angles in radians, 0 towards +x, growing clockwise on screen.
void paint_arc(ivra::Hsla color, ivra::Window& window, ivra::Point<ivra::Pixels> center, float radius, float start, float sweep, float width);

}
