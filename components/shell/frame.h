#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/element/element.h"
#include "framework/platform/window.h"
#include "framework/value/cursor_style.h"

namespace ulvo_ivra_component::shell::frame {

using ivra::platform::ResizeEdge;

std::string_view name(ResizeEdge edge);

// The edge or corner a press at (x, y) resizes a `width` × `height` window from, with a band of
// `band` pixels; none in the interior. Corners win over edges, the top over the bottom and the
// left over the right, so a window smaller than two bands still answers one edge.
std::optional<ResizeEdge> resize_edge(float x, float y, float width, float height, float band);
ivra::CursorStyle resize_cursor(ResizeEdge edge);

// The radius of the frame inside its 1 px border while it is drawn (the window draws its own frame
// and no edge is tiled), else 0. The frame clips its content to a rectangle, not to its rounded
// corners, so a bar that fills a corner of the window rounds that corner by this itself; square,
// its background would show past the frame's rounded edge.
float content_corner_radius(ivra::Window& window, ivra::App& app);

// The outermost element of a window that may draw its own frame: where the desktop leaves the
// frame to us, an invisible band around the content where the pointer resizes the window, and a
// rounded, bordered, shadowed frame while no edge is tiled; otherwise a plain full-size box.
class ResizeBorder {
public:
    ResizeBorder&& child(ivra::ElementBox element) &&
    {
        m_children.push_back(std::move(element));
        return std::move(*this);
    }
    ResizeBorder&& transparent(bool transparent = true) &&
    {
        m_transparent = transparent;
        return std::move(*this);
    }

    ivra::ElementBox render(ivra::Window& window, ivra::App& app) &&;

private:
    std::vector<ivra::ElementBox> m_children;
    bool m_transparent = false;
};

}
