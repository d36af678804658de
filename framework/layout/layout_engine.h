#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "framework/layout/layout_tree.h"
#include "framework/value/geometry.h"
#include "framework/value/style.h"

namespace ivra {

class Window;
class App;

// The key of one layout node; valid only within the frame that made it.
struct LayoutId {
    std::uint64_t value = 0;
    friend constexpr bool operator==(LayoutId, LayoutId) = default;
};

// The room an element is laid out in, in logical pixels.
struct AvailableSpace {
    enum class Kind : std::uint8_t { Definite,
        MinContent,
        MaxContent };
    Kind kind = Kind::MaxContent;
    Pixels value;
    static constexpr AvailableSpace definite(Pixels v) { return { Kind::Definite, v }; }
    static constexpr AvailableSpace min_content() { return { Kind::MinContent, {} }; }
    static constexpr AvailableSpace max_content() { return { Kind::MaxContent, {} }; }
    friend constexpr bool operator==(AvailableSpace const&, AvailableSpace const&) = default;
};

// Sizes the content of a measured leaf: known width and height, the available space (logical
// pixels), the window and the application; returns the content size in logical pixels. The window
// and the application come as reference wrappers, which a callback may take as `Window&`/`App&`.
using MeasureCallback = std::move_only_function<Size<Pixels>(
    Size<std::optional<Pixels>>, Size<AvailableSpace>, std::reference_wrapper<Window>, std::reference_wrapper<App>)>;

// What lets a measured leaf's layout be kept from one frame to the next: a key that is the same
// only for leaves whose measure gives the same answers to the same questions, and the element's
// own state, which takes over (and may take away) what the alike leaf of the last frame measured
// where its placement is kept. A leaf without a key is measured again in every frame.
struct MeasureKeep {
    std::optional<std::uint64_t> key;
    // Alive while the callback is: the engine keeps the last frame's callbacks for a frame more.
    void* state = nullptr;
    void (*take_over)(void* state, void* earlier_state) = nullptr;
};

// A style made once and never changed after, that a leaf of every text of every frame is added
// with: the engine reads its layout fields once for each rem size and scale it meets, where a style
// passed on its own is read field by field at every node. Each is told apart by a number of its
// own, not by its address, which a later one may take.
class FixedStyle {
public:
    explicit FixedStyle(Style style);
    FixedStyle(FixedStyle const&) = delete;
    FixedStyle& operator=(FixedStyle const&) = delete;

    Style const& style() const { return m_style; }
    std::uint64_t serial() const { return m_serial; }

private:
    Style const m_style;
    std::uint64_t const m_serial;
};

// Rounds to the nearest whole number, halves towards zero: 2.5 → 2, 2.51 → 3, −2.5 → −2.
inline float round_half_towards_zero(float v)
{
    float a = std::fabs(v) - 0.5f;
    // Every style length and every edge read back passes through here; below 2^23 the ceiling is
    // an integer conversion, much cheaper than the library call.
    if (!(std::fabs(a) < 8388608.0f))
        return std::copysign(std::ceil(a), v);
    float whole = static_cast<float>(static_cast<std::int32_t>(a));
    if (whole < a)
        whole += 1;
    return std::copysign(whole, v);
}

// The layout style of a framework style, in device pixels.
layout::NodeStyle to_layout_style(Style const& style, Pixels rem_size, float scale_factor);

// The bridge between element styles and the layout tree of one window. Lengths reach the tree
// snapped to whole device pixels, measured content is rounded up to whole device pixels, and
// bounds come back with each edge snapped, so neighbouring boxes share their edges on screen.
class LayoutEngine {
public:
    LayoutEngine();
    ~LayoutEngine();

    LayoutId request_layout(Style const& style, std::span<const LayoutId> children, Pixels rem_size, float scale_factor);
    LayoutId request_measured_layout(Style const& style, MeasureCallback measure, Pixels rem_size, float scale_factor, MeasureKeep keep = {});
    LayoutId request_measured_layout(FixedStyle const& style, MeasureCallback measure, Pixels rem_size, float scale_factor, MeasureKeep keep = {});
    // The window passes its scale factor along with itself and the application.
    void compute_layout(LayoutId id, Size<AvailableSpace> available, float scale_factor, Window& window, App& app);
    Bounds<Pixels> layout_bounds(LayoutId id, float scale_factor);
    // The union of the bounds of the node and all its descendants, in one read where the node's
    // children were placed: prepaint asks it of every row, most of them out of sight.
    Bounds<Pixels> layout_extent(LayoutId id, float scale_factor);
    // Gives an auto-sized root the viewport size.
    void fill_root(LayoutId id, Pixels viewport_width, Pixels viewport_height, float scale_factor);
    // Ends the frame; its layout is kept for the next one's alike nodes.
    void clear();

    layout::LayoutTree const& tree() const { return m_tree; }

private:
    void compute_in_place(LayoutId id, Size<AvailableSpace> available, float scale_factor, Window& window, App& app);
    layout::NodeId node(LayoutId id) const;
    // Keeps a node's absolute origin and its snapped bounds.
    Bounds<Pixels> settle_bounds(LayoutId id, Point<float> origin, Size<float> size, float scale_factor);

    // Whether the node added next may take the style of the last frame's node at its place, which
    // it would be given: its style's layout fields are that node's, and the sizes they are in.
    // Where not, the fields are kept for the next frame.
    bool style_as_before(Style const& style, Pixels rem_size, float scale_factor);
    bool style_as_before(FixedStyle const& style, Pixels rem_size, float scale_factor);
    LayoutId add_measured(Style const& style, MeasureCallback measure, Pixels rem_size, float scale_factor, MeasureKeep keep, bool as_before);

    layout::LayoutTree m_tree;
    // The digests of the layout fields of the styles the last frame's nodes were added with, by node.
    struct Digest;
    std::vector<Digest> m_digests;
    bool digest_as_before(Digest const& now);
    Digest digest_of(Style const& style, Pixels rem_size, float scale_factor) const;
    // The digests of the fixed styles met lately, with the sizes they were worked out in.
    struct FixedDigest;
    std::vector<FixedDigest> m_fixed_digests;
    std::vector<MeasureCallback> m_measures;
    std::vector<MeasureKeep> m_keeps;
    // The last frame's, which hold the states the keeps point to.
    std::vector<MeasureCallback> m_earlier_measures;
    std::vector<MeasureKeep> m_earlier_keeps;
    std::vector<LayoutId> m_stack;
    // The children of the node being added, kept from node to node so that adding one does not allocate.
    std::vector<layout::NodeId> m_child_nodes;
    // Layout ids are dense indices of one frame, so the caches are slots by id. A slot holds a
    // value of this frame when it carries the frame's generation: emptying them all moves to the
    // next one instead of rewriting every slot the largest frame used.
    template<typename T>
    struct Slots {
        struct Entry {
            T value {};
            std::uint32_t generation = 0;
        };
        std::vector<Entry> values;
        std::uint32_t generation = 1;
        const T* find(std::uint64_t id) const { return id < values.size() && values[id].generation == generation ? &values[id].value : nullptr; }
        void set(std::uint64_t id, T value)
        {
            if (id >= values.size())
                values.resize(id + 1);
            values[id] = { value, generation };
        }
        void erase(std::uint64_t id)
        {
            if (id < values.size())
                values[id].generation = 0;
        }
        void clear()
        {
            if (++generation != 0)
                return;
            // The generations came round: the slots of the oldest would read as set again.
            std::fill(values.begin(), values.end(), Entry {});
            generation = 1;
        }
    };
    // What was read back of a node: its absolute origin in device pixels, which its children's
    // bounds start from, and its bounds.
    struct Settled {
        Point<float> origin;
        Bounds<Pixels> bounds;
    };
    Slots<Settled> m_settled;
    Slots<bool> m_computed;
};

}

template<>
struct std::hash<ivra::LayoutId> {
    std::size_t operator()(ivra::LayoutId id) const noexcept { return std::hash<std::uint64_t> {}(id.value); }
};
