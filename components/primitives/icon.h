#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "components/primitives/icon_kind.h"
#include "framework/elements/svg.h"
#include "framework/value/color.h"
#include "framework/value/shared_string.h"

namespace ulvo_ivra_component::primitives::icon {

// Whether the app's asset source delivers each icon path looked at so far; each path is looked at
// once per run.
struct Availability {
    // Found by the path's view: an icon is looked up each time it is drawn.
    struct PathHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view path) const { return std::hash<std::string_view> {}(path); }
    };
    std::unordered_map<std::string, bool, PathHash, std::equal_to<>> paths;
};

// Pixels of size steps 0 to 5 at text scale 1.
inline constexpr float SIZE_STEPS[6] = { 12, 14, 16, 20, 24, 32 };

// One line icon, drawn in a colour at a size step that follows the theme's text scale. An icon the
// app cannot deliver shows as "image-off" in the danger colour, logged once per path.
class Icon {
public:
    explicit Icon(IconKind kind)
        : m_path(ivra::SharedString::from_static(path(kind)))
    {
    }
    explicit Icon(ivra::SharedString path)
        : m_path(std::move(path))
    {
    }

    Icon&& size(std::uint8_t step) &&
    {
        m_size = step > 5 ? 5 : step;
        return std::move(*this);
    }
    Icon&& color(ivra::Hsla color) &&
    {
        m_color = color;
        return std::move(*this);
    }
    Icon&& hover_group(ivra::SharedString group, ivra::Hsla color) &&
    {
        m_hover = std::pair { std::move(group), color };
        return std::move(*this);
    }
    Icon&& rotation(float radians) &&
    {
        m_rotation = radians;
        return std::move(*this);
    }
    Icon&& scale(float scale) &&
    {
        m_scale = scale;
        return std::move(*this);
    }
    // For the icons the library draws itself, which it knows it carries.
    Icon&& unchecked() &&
    {
        m_unchecked = true;
        return std::move(*this);
    }

    ivra::elements::svg::Svg render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::SharedString m_path;
    std::uint8_t m_size = 2;
    std::optional<ivra::Hsla> m_color;
    std::optional<std::pair<ivra::SharedString, ivra::Hsla>> m_hover;
    std::optional<float> m_rotation;
    float m_scale = 1;
    bool m_unchecked = false;
};

// Whether the app's asset source delivers `path`, asked once per path; logs a missing one.
bool available(std::string_view path, ivra::App& app);

}
