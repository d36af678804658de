#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "components/buttons/size.h"
#include "components/primitives/icon_kind.h"
#include "framework/element/element_id.h"
#include "framework/elements/div.h"

namespace ulvo_ivra_component::buttons::segmented {

struct Segment {
    ivra::SharedString key;
    // May be empty: the key then names the segment to assistive technologies.
    ivra::SharedString label;
    std::optional<primitives::icon::IconKind> icon;
};

using ChangeCallback = std::shared_ptr<std::function<void(ivra::SharedString const&, ivra::Window&, ivra::App&)> const>;

template<typename F>
ChangeCallback change_callback(F&& f)
{
    return std::make_shared<std::function<void(ivra::SharedString const&, ivra::Window&, ivra::App&)> const>(std::forward<F>(f));
}

// The width a control is given, as its last layout found it.
struct StripWidth {
    float pixels = 0;
    bool known = false;
};

// A strip of mutually exclusive segments with a thumb that glides to the selected one. The owner
// keeps the selection: a click reports the key. When every segment has an icon and the control is
// given less room than its labels need, it shows the icons alone, a frame after the width changed.
class SegmentedControl {
public:
    SegmentedControl(ivra::ElementId id, ivra::SharedString selected)
        : m_id(std::move(id))
        , m_selected(std::move(selected))
    {
    }
    SegmentedControl&& segment(ivra::SharedString key, std::string_view label, std::optional<primitives::icon::IconKind> icon = std::nullopt) &&
    {
        m_segments.push_back({ std::move(key), ivra::SharedString(std::string(label)), icon });
        return std::move(*this);
    }
    SegmentedControl&& size(ControlSize size) &&
    {
        m_size = size;
        return std::move(*this);
    }
    SegmentedControl&& on_change(ChangeCallback callback) &&
    {
        m_on_change = std::move(callback);
        return std::move(*this);
    }

    ivra::elements::div::Div render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::ElementId m_id;
    ivra::SharedString m_selected;
    std::vector<Segment> m_segments;
    ControlSize m_size = ControlSize::Medium;
    ChangeCallback m_on_change;
};

// The width the labels need, with each segment's padding and border, its icon and gap, and the
// strip's own padding and border, at the window's rem size.
float labels_width(std::vector<Segment> const& segments, ControlSize size, ivra::Window& window, ivra::App& app);

// Where the thumb stands at the eased fraction t of its glide: each of its left edge and width moved
// by t of the way.
struct ThumbSpan {
    float left;
    float width;
};
ThumbSpan thumb_at(ThumbSpan from, ThumbSpan to, float t);

// A segment clicked: the selected one does nothing, another is reported to the owner.
void on_segment_click(ivra::SharedString const& key, bool selected, ChangeCallback const& callback, ivra::Window& window, ivra::App& app);

}
