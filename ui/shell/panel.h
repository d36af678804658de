#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "framework/element/any_view.h"
#include "framework/element/element.h"
#include "framework/element/element_id.h"
#include "framework/platform/dispatcher.h"
#include "ui/settings/panels.h"

namespace ulvo_ui::shell::panel {

using settings::panels::Side;

inline constexpr float LEFT_MIN = 160;
inline constexpr float RIGHT_MIN = 280;
inline constexpr float MAX_SHARE = 0.45f;
inline constexpr auto SLIDE = std::chrono::milliseconds(200);

struct Limits {
    float min;
    float max;
};

// The widths a side may take in a window `viewport` wide: at least its minimum, at most 0.45 of
// the window unless that is less. A window whose width is not a number, or is infinite, leaves
// the minimum alone.
Limits limits(Side side, float viewport);
// `width` held to the limits; a width that is not a finite number gives the minimum.
float clamp_width(Side side, float width, float viewport);

// The open amount of one side panel between frames, and the view it showed last, kept while it
// slides closed.
struct Slot {
    ivra::platform::Instant started {};
    float from = 0;
    float to = 0;
    std::optional<ivra::AnyView> view;

    struct Shown {
        float progress;
        bool sliding;
        std::optional<ivra::AnyView> view;
    };
    // One frame: a change of target turns the slide back from where it is.
    Shown update(std::optional<ivra::AnyView> given, ivra::platform::Instant now, ivra::platform::Duration duration);
};

// What a drag of a panel's edge carries: the width when it began and, shared by every copy, the
// pointer's x at its first move.
struct PanelDrag {
    struct Grab {
        bool moved = false;
        float start_x = 0;
    };
    std::shared_ptr<Grab> grab = std::make_shared<Grab>();
    float width = 0;
    Side side = Side::Left;
};

// The width a move of the pointer to `x` gives the dragged panel, clamped; the first move
// remembers where it began and changes nothing.
float drag_width(PanelDrag const& drag, float x, float viewport);

// One side panel: slides open when it gets a view and closed when the view goes; standing still it
// has an edge on its inner side that drags it wider or narrower.
class SidePanel {
public:
    SidePanel(ivra::ElementId id, Side side, float width, std::optional<ivra::AnyView> view)
        : m_id(std::move(id))
        , m_side(side)
        , m_width(width)
        , m_view(std::move(view))
    {
    }

    ivra::ElementBox render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::ElementId m_id;
    Side m_side;
    float m_width;
    std::optional<ivra::AnyView> m_view;
};

}
