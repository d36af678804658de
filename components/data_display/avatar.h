#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "framework/element/element_id.h"
#include "framework/elements/div.h"
#include "framework/image/image_source.h"

namespace ulvo_ivra_component::data_display::avatar {

// The first letter, as the reader sees it, of the first and the last word, in upper case: a
// decomposed accent stays on its letter and a flag stays whole. No words, no initials.
std::string initials(std::string_view name);

// Which of the eight categorical colours a name is tinted with; the same name always gets the same.
std::size_t tint(std::string_view name);

// A person or item as a small circle or rounded square: a picture, else an icon, else initials on
// a tint taken from the name, with an optional ring and status dot.
class Avatar {
public:
    static constexpr std::uint16_t NO_ICON = 307;
    static constexpr std::uint8_t NO_STATUS = 4;

    Avatar(ivra::ElementId id, ivra::SharedString name)
        : m_id(std::move(id))
        , m_name(std::move(name))
    {
    }
    Avatar&& picture(ivra::ImageSource source) &&
    {
        m_picture = std::move(source);
        return std::move(*this);
    }
    Avatar&& icon(std::uint16_t kind) &&
    {
        m_icon = kind;
        return std::move(*this);
    }
    Avatar&& square(bool on) &&
    {
        m_square = on;
        return std::move(*this);
    }
    Avatar&& ring(bool on, std::optional<ivra::Hsla> color = std::nullopt) &&
    {
        m_ring = on;
        m_ring_color = color;
        return std::move(*this);
    }
    // 0 to 4, from 1.25 rem to 3.5 rem.
    Avatar&& size(std::uint8_t size) &&
    {
        m_size = size;
        return std::move(*this);
    }
    // 0 success, 1 warning, 2 danger, 3 subtle; 4 none.
    Avatar&& status(std::uint8_t status) &&
    {
        m_status = status;
        return std::move(*this);
    }

    ivra::elements::div::Div render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::ElementId m_id;
    ivra::SharedString m_name;
    std::optional<ivra::ImageSource> m_picture;
    std::uint16_t m_icon = NO_ICON;
    bool m_square = false;
    bool m_ring = false;
    std::optional<ivra::Hsla> m_ring_color;
    std::uint8_t m_size = 2;
    std::uint8_t m_status = NO_STATUS;
};

}
