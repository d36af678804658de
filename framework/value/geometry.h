/*
 * Supplies the units and shapes of layout: pixels, rems, points, rectangles, edges, corners and
 * tagged lengths. Pixels compares through total_order_key, and intersect and union_with pick their
 * edges through total_min and total_max, so a NaN or a signed zero still gives one definite
 * answer. Those two unwrap a coordinate with scalar and rebuild it with T(...), which lets one
 * body serve both float and Pixels. Rem values become pixels once a caller passes the rem size to
 * to_pixels.
 */
#pragma once

#include <bit>
#include <cmath>
#include <compare>
#include <cstdint>
#include <optional>
#include <ostream>

namespace ivra::geometry {

// A key that sorts 32-bit floats in their total order: negative zero before positive zero and NaNs
// at the ends. Coordinates compare this way so that sorting and min/max never meet an unordered pair.
constexpr std::int32_t total_order_key(float value) noexcept
{
    auto bits = std::bit_cast<std::int32_t>(value);
    // The shift by 31 spreads the sign bit over the word, and the unsigned shift by 1 clears the
    // top bit, leaving a mask of 0 for positive floats and 0x7FFFFFFF for negative ones. Flipping
    // the lower bits makes larger negative magnitudes sort lower. Negative zero, 0x80000000,
    // becomes -1 and sits just below positive zero at 0.
    return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

constexpr std::strong_ordering total_order(float a, float b) noexcept
{
    return total_order_key(a) <=> total_order_key(b);
}

// Equal keys mean identical bits, so a tie may return either argument. A NaN with a clear sign bit
// sorts above infinity: total_min drops it and total_max returns it.
constexpr float total_min(float a, float b) noexcept { return total_order(a, b) <= 0 ? a : b; }
constexpr float total_max(float a, float b) noexcept { return total_order(a, b) >= 0 ? a : b; }

// The logical pixel unit.
struct Pixels {
    float value = 0;

    constexpr Pixels() = default;
    constexpr explicit Pixels(float v)
        : value(v)
    {
    }

    friend constexpr Pixels operator+(Pixels a, Pixels b) { return Pixels(a.value + b.value); }
    friend constexpr Pixels operator-(Pixels a, Pixels b) { return Pixels(a.value - b.value); }
    friend constexpr Pixels operator-(Pixels a) { return Pixels(-a.value); }
    friend constexpr Pixels operator*(Pixels a, float f) { return Pixels(a.value * f); }
    friend constexpr Pixels operator*(float f, Pixels a) { return Pixels(a.value * f); }
    friend constexpr Pixels operator/(Pixels a, float f) { return Pixels(a.value / f); }
    // Two lengths divide to a plain ratio: px(30) / px(12) is 2.5.
    friend constexpr float operator/(Pixels a, Pixels b) { return a.value / b.value; }
    constexpr Pixels& operator+=(Pixels o)
    {
        value += o.value;
        return *this;
    }
    constexpr Pixels& operator-=(Pixels o)
    {
        value -= o.value;
        return *this;
    }
    constexpr Pixels& operator*=(float f)
    {
        value *= f;
        return *this;
    }

    // Equality and ordering follow the total order, so -0 and +0 differ and NaN equals itself.
    friend constexpr std::strong_ordering operator<=>(Pixels a, Pixels b) { return total_order(a.value, b.value); }
    // Must use the same key as <=>, so that == holds exactly when the ordering says equal.
    friend constexpr bool operator==(Pixels a, Pixels b) { return total_order_key(a.value) == total_order_key(b.value); }
};

constexpr Pixels px(float v) { return Pixels(v); }
constexpr Pixels min(Pixels a, Pixels b) { return Pixels(total_min(a.value, b.value)); }
constexpr Pixels max(Pixels a, Pixels b) { return Pixels(total_max(a.value, b.value)); }

// Multiples of the window's rem size.
struct Rems {
    float value = 0;
    constexpr Rems() = default;
    constexpr explicit Rems(float v)
        : value(v)
    {
    }
    constexpr Pixels to_pixels(Pixels rem_size) const { return Pixels(value * rem_size.value); }
    // Compares as a plain float, unlike Pixels: -0 equals +0 and NaN differs from itself.
    friend constexpr bool operator==(Rems a, Rems b) = default;
};

constexpr Rems rems(float v) { return Rems(v); }

// Scalar access so the generic records work on plain floats (device pixels) and on `Pixels`.
constexpr float scalar(float v) { return v; }
constexpr float scalar(Pixels v) { return v.value; }

template<typename T>
struct Point {
    T x {};
    T y {};
    friend constexpr bool operator==(Point const&, Point const&) = default;
    friend constexpr Point operator+(Point a, Point b) { return { a.x + b.x, a.y + b.y }; }
    friend constexpr Point operator-(Point a, Point b) { return { a.x - b.x, a.y - b.y }; }
    constexpr Point scale(float f) const { return { x * f, y * f }; }
};

template<typename T>
struct Size {
    T width {};
    T height {};
    friend constexpr bool operator==(Size const&, Size const&) = default;
    constexpr Size scale(float f) const { return { width * f, height * f }; }
};

template<typename T>
struct Bounds {
    Point<T> origin {};
    Size<T> size {};
    friend constexpr bool operator==(Bounds const&, Bounds const&) = default;

    constexpr T left() const { return origin.x; }
    constexpr T top() const { return origin.y; }
    constexpr T right() const { return origin.x + size.width; }
    constexpr T bottom() const { return origin.y + size.height; }
    constexpr Point<T> bottom_right() const { return { right(), bottom() }; }

    // The overlap; disjoint rectangles give an empty rectangle at the larger origin, never a
    // negative size.
    constexpr Bounds intersect(Bounds const& other) const
    {
        // Works on one axis and writes into result. Spans 0..10 and 4..20 give origin 4 and extent
        // 6; 0..10 and 20..30 give origin 20, far 10 and so extent 0. The axes don't affect each
        // other, so rectangles that miss on one axis may still give a positive extent on the
        // other.
        auto axis = [](T a0, T a1, T b0, T b1, T& origin, T& extent) {
            origin = T(total_max(scalar(a0), scalar(b0)));
            T far = T(total_min(scalar(a1), scalar(b1)));
            extent = total_order(scalar(far), scalar(origin)) > 0 ? far - origin : T {};
        };
        Bounds result;
        axis(left(), right(), other.left(), other.right(), result.origin.x, result.size.width);
        axis(top(), bottom(), other.top(), other.bottom(), result.origin.y, result.size.height);
        return result;
    }

    // The smallest rectangle holding both.
    constexpr Bounds union_with(Bounds const& other) const
    {
        // An empty rectangle isn't skipped: its origin still stretches the result. Spans 0..10 and
        // 20..30 give 0..30, gap included.
        T x0 = T(total_min(scalar(left()), scalar(other.left())));
        T y0 = T(total_min(scalar(top()), scalar(other.top())));
        T x1 = T(total_max(scalar(right()), scalar(other.right())));
        T y1 = T(total_max(scalar(bottom()), scalar(other.bottom())));
        return { { x0, y0 }, { x1 - x0, y1 - y0 } };
    }

    // Scales about (0, 0), so the origin moves as well as the size.
    constexpr Bounds scale(float f) const { return { origin.scale(f), size.scale(f) }; }

    constexpr bool contains(Point<T> p) const
    {
        // Half-open on both axes: of two rectangles side by side, only one contains a point on the
        // shared edge, and an empty one contains nothing. These are ordinary float comparisons, so
        // a NaN coordinate is never inside.
        return scalar(p.x) >= scalar(left()) && scalar(p.x) < scalar(right()) && scalar(p.y) >= scalar(top())
            && scalar(p.y) < scalar(bottom());
    }
};

template<typename T>
struct Edges {
    // Clockwise from the top; all and scale fill the fields by position and depend on this order.
    T top {};
    T right {};
    T bottom {};
    T left {};
    friend constexpr bool operator==(Edges const&, Edges const&) = default;
    static constexpr Edges all(T v) { return { v, v, v, v }; }
    constexpr Edges scale(float f) const { return { top * f, right * f, bottom * f, left * f }; }
};

template<typename T>
struct Corners {
    T top_left {};
    T top_right {};
    T bottom_right {};
    T bottom_left {};
    friend constexpr bool operator==(Corners const&, Corners const&) = default;
    static constexpr Corners all(T v) { return { v, v, v, v }; }
    constexpr Corners scale(float f) const { return { top_left * f, top_right * f, bottom_right * f, bottom_left * f }; }
};

// A window of `size` centred on a display: the size is first clamped to the display's size axis
// by axis; with no display the window starts at (0, 0) with the size unchanged.
constexpr Bounds<Pixels> centered_on(std::optional<Bounds<Pixels>> display, Size<Pixels> size)
{
    if (!display)
        return { {}, size };
    Size<Pixels> clamped { min(size.width, display->size.width), min(size.height, display->size.height) };
    // Uses the clamped size, so a window wider than the display starts at its left edge. On a
    // display at 0 with width 1000, a width of 600 starts at 500 - 300 = 200; a width of 1200 is
    // cut to 1000 and starts at 0.
    Point<Pixels> origin { display->origin.x + display->size.width / 2 - clamped.width / 2,
        display->origin.y + display->size.height / 2 - clamped.height / 2 };
    return { origin, clamped };
}

// Lengths are a 32-bit tag and a 32-bit float, as the style records carry them.
enum class AbsoluteLengthKind : std::uint32_t { Pixels = 0,
    Rems = 1 };
// The three enums agree on their numbers: Pixels is 0 and Rems 1 throughout, and Fraction is 2
// here and in LengthKind. The largest 32-bit value must stay free, as NoValue puts it in kind to
// mark an unset length.
enum class DefiniteLengthKind : std::uint32_t { Pixels = 0,
    Rems = 1,
    Fraction = 2 };
enum class LengthKind : std::uint32_t { Pixels = 0,
    Rems = 1,
    Fraction = 2,
    Auto = 3 };

struct AbsoluteLength {
    AbsoluteLengthKind kind = AbsoluteLengthKind::Pixels;
    float value = 0;
    static constexpr AbsoluteLength pixels(float v) { return { AbsoluteLengthKind::Pixels, v }; }
    static constexpr AbsoluteLength rems(float v) { return { AbsoluteLengthKind::Rems, v }; }
    constexpr Pixels to_pixels(Pixels rem_size) const
    {
        // 1.5 rems at a rem size of 16 is 24 pixels.
        return kind == AbsoluteLengthKind::Pixels ? Pixels(value) : Pixels(value * rem_size.value);
    }
    // The kind doesn't matter, since zero rems are zero pixels; -0 counts too.
    constexpr bool is_zero() const { return value == 0; }
    friend constexpr bool operator==(AbsoluteLength const&, AbsoluteLength const&) = default;
};

struct DefiniteLength {
    DefiniteLengthKind kind = DefiniteLengthKind::Pixels;
    float value = 0;
    static constexpr DefiniteLength pixels(float v) { return { DefiniteLengthKind::Pixels, v }; }
    static constexpr DefiniteLength rems(float v) { return { DefiniteLengthKind::Rems, v }; }
    static constexpr DefiniteLength fraction(float f) { return { DefiniteLengthKind::Fraction, f }; }
    friend constexpr bool operator==(DefiniteLength const&, DefiniteLength const&) = default;
};

struct Length {
    LengthKind kind = LengthKind::Pixels;
    float value = 0;
    static constexpr Length pixels(float v) { return { LengthKind::Pixels, v }; }
    static constexpr Length rems(float v) { return { LengthKind::Rems, v }; }
    static constexpr Length fraction(float f) { return { LengthKind::Fraction, f }; }
    // The value is fixed at 0 because == compares it as well; autos with different values would be
    // unequal.
    static constexpr Length auto_() { return { LengthKind::Auto, 0 }; }
    constexpr bool is_auto() const { return kind == LengthKind::Auto; }
    friend constexpr bool operator==(Length const&, Length const&) = default;
};

static_assert(sizeof(AbsoluteLength) == 8 && sizeof(DefiniteLength) == 8 && sizeof(Length) == 8);

// The templates below print their parts through this, so a Bounds<Pixels> reads like (1px, 2px)
// 3px×4px.
inline std::ostream& operator<<(std::ostream& out, Pixels p) { return out << p.value << "px"; }
template<typename T>
std::ostream& operator<<(std::ostream& out, Point<T> const& p) { return out << "(" << p.x << ", " << p.y << ")"; }
template<typename T>
std::ostream& operator<<(std::ostream& out, Size<T> const& s) { return out << s.width << "×" << s.height; }
template<typename T>
std::ostream& operator<<(std::ostream& out, Bounds<T> const& b) { return out << b.origin << " " << b.size; }

}

namespace ivra {
using geometry::AbsoluteLength;
using geometry::Bounds;
using geometry::Corners;
using geometry::DefiniteLength;
using geometry::Edges;
using geometry::Length;
using geometry::Pixels;
using geometry::Point;
using geometry::px;
using geometry::Rems;
using geometry::rems;
using geometry::Size;
}
