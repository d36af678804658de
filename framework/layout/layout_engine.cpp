#include "framework/layout/layout_engine.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <fmt/format.h>

#include "base/fatal.h"
#include "framework/layout/stack_guard.h"

namespace ivra {

using layout::Dimension;
using layout::NodeStyle;

namespace {

// Styles are converted for every element of every frame, and most of their lengths are zero or
// auto: these stay inline and skip the rounding where they can.
[[gnu::always_inline]] inline Dimension convert(geometry::LengthKind kind, float value, Pixels rem, float s)
{
    switch (kind) {
    case geometry::LengthKind::Pixels: return Dimension::length(value == 0 ? 0.0f : round_half_towards_zero(value * s));
    case geometry::LengthKind::Rems: return Dimension::length(value == 0 ? 0.0f : round_half_towards_zero(value * rem.value * s));
    case geometry::LengthKind::Fraction: return Dimension::percent(value);
    case geometry::LengthKind::Auto: break;
    }
    return Dimension::auto_();
}

[[gnu::always_inline]] inline Dimension convert(Length length, Pixels rem, float s)
{
    return convert(length.kind, length.value, rem, s);
}

[[gnu::always_inline]] inline Dimension convert(DefiniteLength length, Pixels rem, float s)
{
    return convert(static_cast<geometry::LengthKind>(length.kind), length.value, rem, s);
}

[[gnu::always_inline]] inline float convert(AbsoluteLength length, Pixels rem, float s)
{
    if (length.value == 0)
        return 0;
    return round_half_towards_zero(length.to_pixels(rem).value * s);
}

// A border that is there at all shows at least one device pixel.
[[gnu::always_inline]] inline Dimension convert_border(AbsoluteLength width, Pixels rem, float s)
{
    if (width.value == 0)
        return Dimension::length(0);
    float logical = width.to_pixels(rem).value;
    return Dimension::length(std::max(round_half_towards_zero(std::max(logical, 0.0f) * s), 1.0f));
}

template<typename T>
[[gnu::always_inline]] inline Edges<Dimension> convert_edges(Edges<T> const& e, Pixels rem, float s)
{
    return { convert(e.top, rem, s), convert(e.right, rem, s), convert(e.bottom, rem, s), convert(e.left, rem, s) };
}

// Whether every length of a record is the same 8-byte pattern: lengths are a 32-bit tag and a
// 32-bit float, so zero pixels are all zero bits and auto is its tag alone. A record that is all
// default keeps the layout style's default without a conversion per side.
template<typename Record>
bool all_lengths_are(Record const& record, std::uint64_t pattern)
{
    static_assert(sizeof(Record) % 8 == 0 && std::is_trivially_copyable_v<Record>);
    // Word by word from the record itself: a copy of it on the stack would be read back in
    // pieces the processor has to wait for.
    auto const* bytes = reinterpret_cast<unsigned char const*>(&record);
    for (std::size_t at = 0; at < sizeof(Record); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + at, 8);
        if (word != pattern)
            return false;
    }
    return true;
}
constexpr std::uint64_t ZERO_PIXELS = 0;
constexpr std::uint64_t AUTO = static_cast<std::uint64_t>(geometry::LengthKind::Auto);

// Inline: a small optional record returned from a call is built and read back in pieces the
// processor has to wait for, on every node.
[[gnu::always_inline]] inline std::optional<layout::TrackTemplate> convert_template(std::optional<GridTemplate> const& t)
{
    if (!t)
        return std::nullopt;
    using layout::TrackSizing;
    switch (t->kind) {
    case GridTrackKind::Fraction: return layout::TrackTemplate { t->repeat, TrackSizing::Zero, TrackSizing::Fraction };
    case GridTrackKind::MinContentFraction: return layout::TrackTemplate { t->repeat, TrackSizing::MinContent, TrackSizing::Fraction };
    case GridTrackKind::MaxContent: break;
    }
    return layout::TrackTemplate { t->repeat, TrackSizing::Zero, TrackSizing::MaxContent };
}

}

NodeStyle to_layout_style(Style const& style, Pixels rem, float s)
{
    // Every member is written once. The layout style's defaults are auto insets and sizes and
    // zero edges, as the style's are.
    Dimension const zero = Dimension::length(0), auto_ = Dimension::auto_();
    Edges<Dimension> const zero_edges { zero, zero, zero, zero };
    Size<Dimension> const auto_size { auto_, auto_ };
    return NodeStyle {
        .display = style.display,
        .position = style.position,
        .overflow = style.overflow,
        .scrollbar_width = convert(style.scrollbar_width, rem, s),
        .inset = all_lengths_are(style.inset, AUTO) ? Edges<Dimension> { auto_, auto_, auto_, auto_ } : convert_edges(style.inset, rem, s),
        .size = all_lengths_are(style.size, AUTO) ? auto_size : Size<Dimension> { convert(style.size.width, rem, s), convert(style.size.height, rem, s) },
        .min_size = all_lengths_are(style.min_size, AUTO) ? auto_size
                                                          : Size<Dimension> { convert(style.min_size.width, rem, s), convert(style.min_size.height, rem, s) },
        .max_size = all_lengths_are(style.max_size, AUTO) ? auto_size
                                                          : Size<Dimension> { convert(style.max_size.width, rem, s), convert(style.max_size.height, rem, s) },
        .aspect_ratio = style.aspect_ratio,
        .margin = all_lengths_are(style.margin, ZERO_PIXELS) ? zero_edges : convert_edges(style.margin, rem, s),
        .padding = all_lengths_are(style.padding, ZERO_PIXELS) ? zero_edges : convert_edges(style.padding, rem, s),
        .border = all_lengths_are(style.border_widths, ZERO_PIXELS)
            ? zero_edges
            : Edges<Dimension> { convert_border(style.border_widths.top, rem, s), convert_border(style.border_widths.right, rem, s),
                convert_border(style.border_widths.bottom, rem, s), convert_border(style.border_widths.left, rem, s) },
        .align_items = style.align_items,
        .align_self = style.align_self,
        .align_content = style.align_content,
        .justify_content = style.justify_content,
        .gap = { convert(style.gap.width, rem, s), convert(style.gap.height, rem, s) },
        .flex_direction = style.flex_direction,
        .flex_wrap = style.flex_wrap,
        .flex_basis = convert(style.flex_basis, rem, s),
        .flex_grow = style.flex_grow,
        .flex_shrink = style.flex_shrink,
        .grid_template_rows = convert_template(style.grid_rows),
        .grid_template_columns = convert_template(style.grid_cols),
        .grid_location = style.grid_location.value_or(GridLocation {}),
    };
}

// Two lanes of 64 bits over a style's layout fields and the sizes that convert them: a node whose
// fields come to the digest the last frame's node at its place had takes that node's style. The
// fields are read from the style just refined, in the processor's cache; the digests kept from
// frame to frame are a quarter of a line a node, where a copy of the fields was a line or more to
// fetch for every node of every frame.
struct LayoutEngine::Digest {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    friend bool operator==(Digest const&, Digest const&) = default;
};

namespace {

struct Digester {
    std::uint64_t a = 0x243f6a8885a308d3ull;
    std::uint64_t b = 0x13198a2e03707344ull;

    // The second lane sums the first's states: two inputs the first lane brings to the same
    // digest by different ways are told apart by the ways, at a multiply a word for both.
    void add(std::uint64_t x)
    {
        std::uint64_t const mixed = (a ^ x) * 0x9e3779b97f4a7c15ull;
        a = std::rotl(mixed, 29);
        b = std::rotl(b + mixed, 17);
    }
    // A record of lengths by its words: a 32-bit tag and a 32-bit float each, without a byte
    // between them, so records alike bit for bit are alike in every field.
    template<typename Record>
    void add_words(Record const& record)
    {
        static_assert(sizeof(Record) % 8 == 0 && std::is_trivially_copyable_v<Record>);
        auto const* bytes = reinterpret_cast<unsigned char const*>(&record);
        for (std::size_t at = 0; at < sizeof(Record); at += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes + at, 8);
            add(word);
        }
    }
    static std::uint64_t finish(std::uint64_t v)
    {
        v ^= v >> 33;
        v *= 0xff51afd7ed558ccdull;
        v ^= v >> 33;
        return v;
    }
};

// Floats by their bits: a zero of the other sign converts to another layout.
std::uint64_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }
template<typename E>
std::uint64_t option(std::optional<E> const& e)
{
    return e ? std::uint64_t(std::to_underlying(*e)) + 1 : 0;
}
std::uint64_t placement(GridPlacement p) { return std::uint64_t(p.kind) << 16 | std::uint16_t(p.value); }

std::uint32_t plain_records(Style const& style)
{
    return std::uint32_t { all_lengths_are(style.inset, AUTO) } | std::uint32_t { all_lengths_are(style.size, AUTO) } << 1
        | std::uint32_t { all_lengths_are(style.min_size, AUTO) } << 2 | std::uint32_t { all_lengths_are(style.max_size, AUTO) } << 3
        | std::uint32_t { all_lengths_are(style.margin, ZERO_PIXELS) } << 4 | std::uint32_t { all_lengths_are(style.padding, ZERO_PIXELS) } << 5
        | std::uint32_t { all_lengths_are(style.border_widths, ZERO_PIXELS) } << 6 | std::uint32_t { all_lengths_are(style.gap, ZERO_PIXELS) } << 7
        | std::uint32_t { !style.grid_cols && !style.grid_rows && !style.grid_location } << 8;
}

}

LayoutEngine::LayoutEngine()
    : m_tree(16)
{
}

LayoutEngine::~LayoutEngine() = default;

// Inline in both of its callers: every node of every frame is digested.
[[gnu::always_inline]] inline LayoutEngine::Digest LayoutEngine::digest_of(Style const& style, Pixels rem_size, float scale_factor) const
{
    static_assert(sizeof(Length) == 8 && sizeof(DefiniteLength) == 8 && sizeof(AbsoluteLength) == 8);
    std::uint32_t const plain = plain_records(style);
    Digester d;
    d.add(std::uint64_t(style.display) | std::uint64_t(style.position) << 8 | std::uint64_t(style.overflow.x) << 16 | std::uint64_t(style.overflow.y) << 24
        | std::uint64_t(style.flex_direction) << 32 | std::uint64_t(style.flex_wrap) << 40 | std::uint64_t(plain) << 48);
    d.add(option(style.align_items) | option(style.align_self) << 8 | option(style.align_content) << 16 | option(style.justify_content) << 24
        | std::uint64_t(style.aspect_ratio.has_value()) << 32);
    d.add(style.aspect_ratio ? bits(*style.aspect_ratio) : 0);
    d.add_words(style.scrollbar_width);
    d.add_words(style.flex_basis);
    d.add(bits(style.flex_grow) | bits(style.flex_shrink) << 32);
    d.add(bits(rem_size.value) | bits(scale_factor) << 32);
    // A record that holds its default is told by its bit in `plain` alone.
    auto record = [&](int bit, auto const& r) {
        if ((plain >> bit & 1) == 0)
            d.add_words(r);
    };
    record(0, style.inset);
    record(1, style.size);
    record(2, style.min_size);
    record(3, style.max_size);
    record(4, style.margin);
    record(5, style.padding);
    record(6, style.border_widths);
    record(7, style.gap);
    if ((plain >> 8 & 1) == 0) {
        auto track = [](std::optional<GridTemplate> const& t) { return t ? (std::uint64_t(t->repeat) << 8 | std::uint64_t(t->kind)) + 1 : 0; };
        d.add(track(style.grid_cols) | track(style.grid_rows) << 32);
        GridLocation const l = style.grid_location.value_or(GridLocation {});
        d.add(std::uint64_t(style.grid_location.has_value()) << 48 | placement(l.row_start) << 24 | placement(l.row_end));
        d.add(placement(l.column_start) << 24 | placement(l.column_end));
    }
    return Digest { Digester::finish(d.a), Digester::finish(d.b) };
}

[[gnu::always_inline]] inline bool LayoutEngine::digest_as_before(Digest const& now)
{
    std::size_t const at = m_tree.size();
    if (at >= m_digests.size())
        m_digests.resize(at + 1);
    Digest& kept = m_digests[at];
    bool const before = m_tree.can_repeat() && kept == now;
    kept = now;
    return before;
}

bool LayoutEngine::style_as_before(Style const& style, Pixels rem_size, float scale_factor)
{
    return digest_as_before(digest_of(style, rem_size, scale_factor));
}

namespace {
std::atomic<std::uint64_t> fixed_styles { 0 };
}

FixedStyle::FixedStyle(Style style)
    : m_style(std::move(style))
    , m_serial(fixed_styles.fetch_add(1, std::memory_order_relaxed) + 1)
{
}

struct LayoutEngine::FixedDigest {
    std::uint64_t serial = 0;
    float rem_size = 0;
    float scale_factor = 0;
    Digest digest;
};

bool LayoutEngine::style_as_before(FixedStyle const& style, Pixels rem_size, float scale_factor)
{
    // A window meets few fixed styles, each in one rem size and scale for frames on end.
    for (FixedDigest const& f : m_fixed_digests)
        if (f.serial == style.serial() && bits(f.rem_size) == bits(rem_size.value) && bits(f.scale_factor) == bits(scale_factor))
            return digest_as_before(f.digest);
    constexpr std::size_t KEPT = 8;
    FixedDigest made { style.serial(), rem_size.value, scale_factor, digest_of(style.style(), rem_size, scale_factor) };
    if (m_fixed_digests.size() < KEPT)
        m_fixed_digests.push_back(made);
    else {
        std::move(m_fixed_digests.begin() + 1, m_fixed_digests.end(), m_fixed_digests.begin());
        m_fixed_digests.back() = made;
    }
    return digest_as_before(made.digest);
}

namespace {
[[noreturn, gnu::cold, gnu::noinline]] void unknown(LayoutId id)
{
    base::fatal(fmt::format("layout id {} belongs to this frame's layout tree", id.value));
}
}

layout::NodeId LayoutEngine::node(LayoutId id) const
{
    if (id.value >= m_tree.size()) [[unlikely]]
        unknown(id);
    return static_cast<layout::NodeId>(id.value);
}

LayoutId LayoutEngine::request_layout(Style const& style, std::span<const LayoutId> children, Pixels rem_size, float scale_factor)
{
    m_child_nodes.clear();
    for (LayoutId child : children)
        m_child_nodes.push_back(node(child));
    if (style_as_before(style, rem_size, scale_factor))
        return LayoutId { m_tree.repeat(m_child_nodes) };
    // The converted style goes straight into the tree's parameter, without a copy on the way.
    if (children.empty())
        return LayoutId { m_tree.new_leaf(to_layout_style(style, rem_size, scale_factor)) };
    return LayoutId { m_tree.new_with_children(to_layout_style(style, rem_size, scale_factor), m_child_nodes) };
}

LayoutId LayoutEngine::request_measured_layout(Style const& style, MeasureCallback measure, Pixels rem_size, float scale_factor, MeasureKeep keep)
{
    bool const as_before = style_as_before(style, rem_size, scale_factor);
    return add_measured(style, std::move(measure), rem_size, scale_factor, keep, as_before);
}

LayoutId LayoutEngine::request_measured_layout(FixedStyle const& style, MeasureCallback measure, Pixels rem_size, float scale_factor, MeasureKeep keep)
{
    bool const as_before = style_as_before(style, rem_size, scale_factor);
    return add_measured(style.style(), std::move(measure), rem_size, scale_factor, keep, as_before);
}

LayoutId LayoutEngine::add_measured(Style const& style, MeasureCallback measure, Pixels rem_size, float scale_factor, MeasureKeep keep, bool as_before)
{
    m_measures.push_back(std::move(measure));
    // The answers are in device pixels: a leaf measured at another scale answers differently.
    std::optional<std::uint64_t> key;
    if (keep.key)
        key = (*keep.key ^ std::bit_cast<std::uint32_t>(scale_factor)) * 0x9e3779b97f4a7c15ull;
    m_keeps.push_back(keep);
    if (as_before)
        return LayoutId { m_tree.repeat_leaf_with_context(m_measures.size() - 1, key) };
    return LayoutId { m_tree.new_leaf_with_context(to_layout_style(style, rem_size, scale_factor), m_measures.size() - 1, key) };
}

void LayoutEngine::compute_layout(LayoutId id, Size<AvailableSpace> available, float scale_factor, Window& window, App& app)
{
    // The callbacks below capture one reference each, which std::function keeps without
    // allocating: a frame lays out again and again.
    struct Call {
        LayoutEngine& engine;
        LayoutId id;
        Size<AvailableSpace> available;
        float scale_factor;
        Window& window;
        App& app;
    } call { *this, id, available, scale_factor, window, app };
    with_stack(LAYOUT_STACK_RESERVE, LAYOUT_STACK_SEGMENT, [&call] { call.engine.compute_in_place(call.id, call.available, call.scale_factor, call.window, call.app); });
}

void LayoutEngine::compute_in_place(LayoutId id, Size<AvailableSpace> available, float s, Window& window, App& app)
{
    layout::NodeId root = node(id);
    bool again = m_computed.find(id.value) != nullptr;
    m_computed.set(id.value, true);
    if (again) {
        // Laid out again in the same frame: what was read of this subtree is stale.
        m_stack.clear();
        m_stack.push_back(id);
        while (!m_stack.empty()) {
            LayoutId at = m_stack.back();
            m_stack.pop_back();
            m_settled.erase(at.value);
            for (layout::NodeId child : m_tree.children(static_cast<layout::NodeId>(at.value)))
                m_stack.push_back(LayoutId { child });
        }
    }

    auto to_device = [&](AvailableSpace a) {
        switch (a.kind) {
        case AvailableSpace::Kind::Definite: return layout::AvailableSpace::definite(a.value.value * s);
        case AvailableSpace::Kind::MinContent: return layout::AvailableSpace::min_content();
        case AvailableSpace::Kind::MaxContent: break;
        }
        return layout::AvailableSpace::max_content();
    };
    Size<layout::AvailableSpace> room { to_device(available.width), to_device(available.height) };
    struct Measure {
        LayoutEngine& engine;
        float s;
        Window& window;
        App& app;
    } measure { *this, s, window, app };
    auto keep = [this](std::uint64_t context, std::uint64_t earlier) {
        MeasureKeep const& now = m_keeps[context];
        if (now.take_over)
            now.take_over(now.state, m_earlier_keeps[earlier].state);
    };
    m_tree.compute_layout(
        root, room,
        [&measure](std::uint64_t context, Size<std::optional<float>> known, Size<layout::AvailableSpace> space) -> Size<float> {
            auto const s = measure.s;
            auto to_logical = [&](layout::AvailableSpace a) {
                switch (a.kind) {
                case layout::AvailableSpace::Kind::Definite: return AvailableSpace::definite(px(a.value / s));
                case layout::AvailableSpace::Kind::MinContent: return AvailableSpace::min_content();
                case layout::AvailableSpace::Kind::MaxContent: break;
                }
                return AvailableSpace::max_content();
            };
            Size<std::optional<Pixels>> known_logical { known.width ? std::optional(px(*known.width / s)) : std::nullopt,
                known.height ? std::optional(px(*known.height / s)) : std::nullopt };
            Size<Pixels> content = measure.engine.m_measures[context](known_logical, { to_logical(space.width), to_logical(space.height) }, measure.window, measure.app);
            // Measured content is rounded up so that text is never cut by a fraction of a pixel.
            return { std::ceil(std::max(content.width.value, 0.0f) * s), std::ceil(std::max(content.height.value, 0.0f) * s) };
        },
        keep);
}

Bounds<Pixels> LayoutEngine::settle_bounds(LayoutId id, Point<float> origin, Size<float> size, float scale_factor)
{
    float left = round_half_towards_zero(origin.x), top = round_half_towards_zero(origin.y);
    float right = round_half_towards_zero(origin.x + size.width), bottom = round_half_towards_zero(origin.y + size.height);
    Bounds<Pixels> bounds { { px(left / scale_factor), px(top / scale_factor) },
        { px((right - left) / scale_factor), px((bottom - top) / scale_factor) } };
    m_settled.set(id.value, Settled { origin, bounds });
    return bounds;
}

Bounds<Pixels> LayoutEngine::layout_bounds(LayoutId id, float scale_factor)
{
    if (auto const* settled = m_settled.find(id.value))
        return settled->bounds;
    // Read in paint order, a node's parent is usually known already.
    layout::NodeId n = node(id);
    std::optional<layout::NodeId> parent = m_tree.parent(n);
    layout::NodeLayout const& own = m_tree.layout(n);
    if (!parent)
        return settle_bounds(id, own.location, own.size, scale_factor);
    if (auto const* up = m_settled.find(*parent))
        return settle_bounds(id, own.location + up->origin, own.size, scale_factor);

    // Walk up to the nearest ancestor whose origin is known, then down again; a deep tree must
    // not recurse.
    m_stack.clear();
    for (std::optional<layout::NodeId> at = n; at; at = m_tree.parent(*at)) {
        m_stack.push_back(LayoutId { *at });
        if (*at != n && m_settled.find(*at))
            break;
    }
    Bounds<Pixels> result;
    for (std::size_t i = m_stack.size(); i-- > 0;) {
        LayoutId at = m_stack[i];
        layout::NodeId here = static_cast<layout::NodeId>(at.value);
        if (m_settled.find(at.value) && at != id)
            continue;
        layout::NodeLayout const& l = m_tree.layout(here);
        Point<float> origin = l.location;
        if (auto up = m_tree.parent(here)) {
            auto const* settled = m_settled.find(*up);
            if (!settled)
                base::fatal("parent absolute outer origin should be cached");
            origin = origin + settled->origin;
        }
        result = settle_bounds(at, origin, l.size, scale_factor);
    }
    return result;
}

Bounds<Pixels> LayoutEngine::layout_extent(LayoutId id, float scale_factor)
{
    layout_bounds(id, scale_factor);
    Point<float> origin = m_settled.find(id.value)->origin;
    // Each edge snapped as the bounds' are: rounding keeps the order of edges, so the outermost
    // snapped edge of the nodes below is the snapped outermost edge.
    layout::Extent extent = m_tree.extent(node(id));
    float left = round_half_towards_zero(origin.x + extent.min.x), top = round_half_towards_zero(origin.y + extent.min.y);
    float right = round_half_towards_zero(origin.x + extent.max.x), bottom = round_half_towards_zero(origin.y + extent.max.y);
    return { { px(left / scale_factor), px(top / scale_factor) }, { px((right - left) / scale_factor), px((bottom - top) / scale_factor) } };
}

void LayoutEngine::fill_root(LayoutId id, Pixels viewport_width, Pixels viewport_height, float scale_factor)
{
    layout::NodeId n = node(id);
    NodeStyle style = m_tree.style(n);
    bool changed = false;
    if (style.size.width.is_auto()) {
        style.size.width = Dimension::length(round_half_towards_zero(viewport_width.value * scale_factor));
        changed = true;
    }
    if (style.size.height.is_auto()) {
        style.size.height = Dimension::length(round_half_towards_zero(viewport_height.value * scale_factor));
        changed = true;
    }
    if (changed)
        m_tree.set_style(n, std::move(style));
}

void LayoutEngine::clear()
{
    m_tree.clear();
    std::swap(m_measures, m_earlier_measures);
    std::swap(m_keeps, m_earlier_keeps);
    m_measures.clear();
    m_keeps.clear();
    m_stack.clear();
    m_settled.clear();
    m_computed.clear();
}
}
