#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "framework/app/entity.h"
#include "framework/element/element_id.h"
#include "framework/elements/canvas.h"
#include "framework/value/shared_string.h"

namespace ulvo_ivra_component::motion::slide {

// An item's extent along a strip's axis, from the strip's start.
struct Span {
    float start = 0;
    float length = 0;
    friend bool operator==(Span const&, Span const&) = default;
};

// Where the indicator should be: from the previously marked item's span to the marked one's.
struct Track {
    ivra::ElementId id;
    bool known = false;
    Span from;
    Span to;
    std::uint64_t generation = 0;
};

// What lets an indicator glide from the item marked before to the one marked now: every item's
// span as last painted, the marked key and the span it was marked from.
struct Slide {
    std::vector<std::optional<Span>> rects;
    std::optional<ivra::SharedString> marked;
    std::uint64_t generation = 0;
    std::optional<Span> from;
    float origin = 0;

    static Track track(ivra::ElementId const& id, std::vector<ivra::SharedString> const& keys, ivra::SharedString const& marked, ivra::Window& window,
        ivra::App& app);
    // Put into the strip: keeps the strip's start along the axis (0 x, 1 y).
    static ivra::elements::canvas::Canvas<void> measure_strip(ivra::Entity<Slide> const& slide, int axis);
    // Put into an item, filling it: keeps the item's span.
    static ivra::elements::canvas::Canvas<void> measure_item(ivra::Entity<Slide> const& slide, std::size_t index, bool vertical);
    // The entity behind a slide's id, as `track` keeps it.
    static ivra::Entity<Slide> entity(ivra::ElementId const& id, ivra::Window& window, ivra::App& app);
};

}
