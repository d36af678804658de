#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/element/element_id.h"
#include "framework/elements/div.h"

namespace ulvo_ivra_component::forms::color::swatch {

using ClickFn = std::shared_ptr<std::function<void(ivra::Window&, ivra::App&)> const>;
using PickFn = std::shared_ptr<std::function<void(ivra::Hsla, ivra::Window&, ivra::App&)> const>;

// A swatch's side in pixels at a 16 px rem for its size step and the theme's density.
float swatch_side(std::uint8_t size, std::uint8_t density);
// The distance from one palette swatch to the next, gap included, in pixels at a 16 px rem.
float palette_pitch(std::uint8_t density);

// The painted cells of the transparency checkerboard of `bounds` with corner radius `radius`: an
// odd count per axis, stretched to tile the bounds, every other cell; the corner cells are left to
// the rounded surface under them, so no square corner shows past the rounding.
std::vector<ivra::Bounds<ivra::Pixels>> checker_cells(ivra::Bounds<ivra::Pixels> bounds, float radius);

// One colour as a small rounded square, ringed when selected.
class ColorSwatch {
public:
    ColorSwatch(ivra::ElementId id, ivra::Hsla color, std::uint8_t size)
        : m_id(std::move(id))
        , m_color(color)
        , m_size(size)
    {
    }
    ColorSwatch&& on_click(ClickFn callback) &&
    {
        m_on_click = std::move(callback);
        return std::move(*this);
    }
    ColorSwatch&& name(ivra::SharedString name) &&
    {
        m_name = std::move(name);
        return std::move(*this);
    }
    ColorSwatch&& selected(bool selected) &&
    {
        m_selected = selected;
        return std::move(*this);
    }

    ivra::elements::div::Div render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::ElementId m_id;
    ivra::Hsla m_color;
    ClickFn m_on_click;
    std::optional<ivra::SharedString> m_name;
    std::uint8_t m_size;
    bool m_selected = false;
};

struct PaletteEntry {
    ivra::SharedString name;
    ivra::Hsla color;
};

// Named colours as swatches in rows of a fixed count; a click reports the picked colour.
class ColorPalette {
public:
    static constexpr std::string_view LOG_TARGET = "ulvo_ivra_component::forms::color::swatch";

    ColorPalette(ivra::ElementId id, std::vector<PaletteEntry> entries)
        : m_id(std::move(id))
        , m_entries(std::move(entries))
    {
    }
    ColorPalette&& on_pick(PickFn callback) &&
    {
        m_on_pick = std::move(callback);
        return std::move(*this);
    }
    ColorPalette&& selected(std::optional<ivra::Hsla> color) &&
    {
        m_selected = color;
        return std::move(*this);
    }
    ColorPalette&& columns(std::uint16_t count) &&;

    ivra::elements::div::Div render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::ElementId m_id;
    std::vector<PaletteEntry> m_entries;
    PickFn m_on_pick;
    std::optional<ivra::Hsla> m_selected;
    std::uint16_t m_columns = 8;
};

}
