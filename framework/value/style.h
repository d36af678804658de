#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "framework/value/color.h"
#include "framework/value/cursor_style.h"
#include "framework/value/geometry.h"
#include "framework/value/maybe.h"
#include "framework/value/shared_string.h"

namespace ivra {

class App;
class Window;

using ivra_shared_string::SharedString;

enum class Display : std::uint8_t { Block = 0,
    Flex = 1,
    Grid = 2,
    None = 3 };
enum class Visibility : std::uint8_t { Visible = 0,
    Hidden = 1 };
enum class Overflow : std::uint8_t { Visible = 0,
    Clip = 1,
    Hidden = 2,
    Scroll = 3 };
enum class Position : std::uint8_t { Relative = 0,
    Absolute = 1 };
enum class AlignItems : std::uint8_t { Start,
    End,
    FlexStart,
    FlexEnd,
    Center,
    Baseline,
    Stretch };
using AlignSelf = AlignItems;
enum class AlignContent : std::uint8_t { Start,
    End,
    FlexStart,
    FlexEnd,
    Center,
    Stretch,
    SpaceBetween,
    SpaceEvenly,
    SpaceAround };
using JustifyContent = AlignContent;
enum class FlexDirection : std::uint8_t { Row = 0,
    Column = 1,
    RowReverse = 2,
    ColumnReverse = 3 };
enum class FlexWrap : std::uint8_t { NoWrap = 0,
    Wrap = 1,
    WrapReverse = 2 };
enum class BorderStyle : std::uint8_t { Solid = 0,
    Dashed = 1 };

// A grid template: one track repeated `repeat` times, its sizing chosen by the kind.
enum class GridTrackKind : std::uint8_t {
    Fraction = 0, // minimum 0, maximum 1fr
    MinContentFraction = 1, // minimum min-content, maximum 1fr
    MaxContent = 2, // minimum 0, maximum max-content
};
struct GridTemplate {
    std::uint16_t repeat = 1;
    GridTrackKind kind = GridTrackKind::Fraction;
    friend constexpr bool operator==(GridTemplate const&, GridTemplate const&) = default;
};

struct GridPlacement {
    enum class Kind : std::uint8_t { Auto,
        Line,
        Span };
    Kind kind = Kind::Auto;
    std::int16_t value = 0;
    static constexpr GridPlacement line(std::int16_t n) { return { Kind::Line, n }; }
    static constexpr GridPlacement span(std::int16_t n) { return { Kind::Span, n }; }
    friend constexpr bool operator==(GridPlacement const&, GridPlacement const&) = default;
};

struct GridLocation {
    GridPlacement row_start;
    GridPlacement row_end;
    GridPlacement column_start;
    GridPlacement column_end;
    friend constexpr bool operator==(GridLocation const&, GridLocation const&) = default;
};

struct BoxShadow {
    Hsla color {};
    Point<Pixels> offset {};
    Pixels blur_radius {};
    Pixels spread_radius {};
    bool inset = false;
    friend bool operator==(BoxShadow const&, BoxShadow const&) = default;
};

struct FontFeature {
    std::array<char, 4> tag {};
    std::uint32_t value = 0;
    friend constexpr bool operator==(FontFeature const&, FontFeature const&) = default;
};
using FontFeatures = std::shared_ptr<const std::vector<FontFeature>>;
using FontFallbacks = std::shared_ptr<const std::vector<SharedString>>;

enum class FontStyle : std::uint8_t { Normal = 0,
    Italic = 1,
    Oblique = 2 };
enum class WhiteSpace : std::uint8_t { Normal = 0,
    NoWrap = 1 };
enum class TextAlign : std::uint8_t { Left = 0,
    Center = 1,
    Right = 2 };

struct UnderlineStyle {
    std::optional<Hsla> color;
    Pixels thickness;
    bool wavy = false;
    friend bool operator==(UnderlineStyle const&, UnderlineStyle const&) = default;
};

struct StrikethroughStyle {
    std::optional<Hsla> color;
    Pixels thickness;
    friend bool operator==(StrikethroughStyle const&, StrikethroughStyle const&) = default;
};

// Kind 0 is the one the container's ellipsis builder sets; the line wrapper decides what each
// kind cuts.
struct TextOverflow {
    std::uint8_t kind = 0;
    SharedString ellipsis;
    friend bool operator==(TextOverflow const&, TextOverflow const&) = default;
};

struct Font {
    SharedString family {};
    FontFeatures features {};
    FontFallbacks fallbacks {};
    float weight = 400;
    FontStyle style = FontStyle::Normal;
};

struct TextStyleRefinement;

// The empty feature list styles start with, one for the process: a frame makes a text style for
// each element and text it lays out, and each made its own.
FontFeatures const& no_font_features();

struct TextStyle {
    Hsla color = Hsla::black();
    SharedString font_family = SharedString::from_static(".SystemUIFont");
    FontFeatures font_features = no_font_features();
    FontFallbacks font_fallbacks;
    AbsoluteLength font_size = AbsoluteLength::rems(1);
    DefiniteLength line_height = DefiniteLength::fraction(1.618034f);
    float font_weight = 400;
    FontStyle font_style = FontStyle::Normal;
    std::optional<Hsla> background_color;
    std::optional<UnderlineStyle> underline;
    std::optional<StrikethroughStyle> strikethrough;
    WhiteSpace white_space = WhiteSpace::Normal;
    std::optional<TextOverflow> text_overflow;
    TextAlign text_align = TextAlign::Left;
    std::optional<std::uint32_t> line_clamp;

    void refine(TextStyleRefinement const& refinement);
    Font font() const { return { font_family, font_features, font_fallbacks, font_weight, font_style }; }
};

// Every field optional; applying it overwrites only the fields it sets.
struct TextStyleRefinement {
    std::optional<Hsla> color;
    std::optional<SharedString> font_family;
    FontFeatures font_features; // null when unset
    FontFallbacks font_fallbacks; // null when unset
    std::optional<AbsoluteLength> font_size;
    std::optional<DefiniteLength> line_height;
    std::optional<float> font_weight;
    std::optional<FontStyle> font_style;
    std::optional<Hsla> background_color;
    std::optional<UnderlineStyle> underline;
    std::optional<StrikethroughStyle> strikethrough;
    std::optional<WhiteSpace> white_space;
    std::optional<TextOverflow> text_overflow;
    std::optional<TextAlign> text_align;
    std::optional<std::uint32_t> line_clamp;

    void refine(TextStyleRefinement const& refinement);
    bool is_some() const;
};

struct StyleRefinement;

struct Style {
    Display display = Display::Block;
    Visibility visibility = Visibility::Visible;
    Point<Overflow> overflow { Overflow::Visible, Overflow::Visible };
    bool allow_concurrent_scroll = false;
    bool restrict_scroll_to_axis = false;
    AbsoluteLength scrollbar_width = AbsoluteLength::pixels(0);
    Position position = Position::Relative;
    Edges<Length> inset = Edges<Length>::all(Length::auto_());
    Size<Length> size { Length::auto_(), Length::auto_() };
    Size<Length> min_size { Length::auto_(), Length::auto_() };
    Size<Length> max_size { Length::auto_(), Length::auto_() };
    std::optional<float> aspect_ratio;
    Edges<Length> margin = Edges<Length>::all(Length::pixels(0));
    Edges<DefiniteLength> padding = Edges<DefiniteLength>::all(DefiniteLength::pixels(0));
    Edges<AbsoluteLength> border_widths = Edges<AbsoluteLength>::all(AbsoluteLength::pixels(0));
    std::optional<AlignItems> align_items;
    std::optional<AlignSelf> align_self;
    std::optional<AlignContent> align_content;
    std::optional<JustifyContent> justify_content;
    // Column gap, row gap.
    Size<DefiniteLength> gap { DefiniteLength::pixels(0), DefiniteLength::pixels(0) };
    FlexDirection flex_direction = FlexDirection::Row;
    FlexWrap flex_wrap = FlexWrap::NoWrap;
    Length flex_basis = Length::auto_();
    float flex_grow = 0;
    float flex_shrink = 1;
    std::optional<Background> background;
    std::optional<Hsla> border_color;
    BorderStyle border_style = BorderStyle::Solid;
    Corners<AbsoluteLength> corner_radii = Corners<AbsoluteLength>::all(AbsoluteLength::pixels(0));
    std::vector<BoxShadow> box_shadow;
    TextStyleRefinement text;
    std::optional<CursorStyle> mouse_cursor;
    std::optional<float> opacity;
    std::optional<GridTemplate> grid_cols;
    std::optional<GridTemplate> grid_rows;
    std::optional<GridLocation> grid_location;

    void refine(StyleRefinement const& refinement);
    bool has_visible_border() const;

    // Paints the box around `contents(window, app)`: outer shadows, background and inset shadows
    // below it, the border above it (window/paint_style.h).
    template<typename Contents>
    void paint(Bounds<Pixels> bounds, Window& window, App& app, Contents&& contents) const;
};

// The fields that most boxes set, held inline: each no larger than its value, the one large value
// that few set apart, and the ones of a byte side by side, so that a refinement that sets only these
// spans two cache lines, with what says which parts are made.
struct CommonStyleRefinement {
    Maybe<Display> display;
    Maybe<Visibility> visibility;
    Maybe<Overflow> overflow_x;
    Maybe<Overflow> overflow_y;
    Maybe<Position> position;
    Maybe<AlignItems> align_items;
    Maybe<JustifyContent> justify_content;
    Maybe<FlexDirection> flex_direction;
    Maybe<FlexWrap> flex_wrap;
    Size<Maybe<Length>> size;
    Size<Maybe<Length>> min_size;
    Edges<Maybe<DefiniteLength>> padding;
    Size<Maybe<DefiniteLength>> gap;
    Maybe<Length> flex_basis;
    Maybe<float> flex_grow;
    Maybe<float> flex_shrink;
    Maybe<float> opacity;
    Boxed<Background> background;
};

// The fields that few boxes set: scrolling details, margins (set by a few moving boxes), insets,
// the largest size and aspect ratio, an item's and the lines' own alignment, border, corners,
// shadows, cursor and grid.
struct StyleRefinementExtras {
    std::optional<bool> allow_concurrent_scroll;
    std::optional<bool> restrict_scroll_to_axis;
    std::optional<AbsoluteLength> scrollbar_width;
    Edges<std::optional<Length>> margin;
    Edges<std::optional<Length>> inset;
    Size<std::optional<Length>> max_size;
    std::optional<float> aspect_ratio;
    std::optional<AlignSelf> align_self;
    std::optional<AlignContent> align_content;
    Edges<std::optional<AbsoluteLength>> border_widths;
    std::optional<Hsla> border_color;
    std::optional<BorderStyle> border_style;
    Corners<std::optional<AbsoluteLength>> corner_radii;
    std::optional<std::vector<BoxShadow>> box_shadow;
    std::optional<CursorStyle> mouse_cursor;
    std::optional<GridTemplate> grid_cols;
    std::optional<GridTemplate> grid_rows;
    std::optional<GridLocation> grid_location;
};

// What a box sets of its style. Every container, image and vector image makes one each frame, so
// its text fields and its rarely set fields are made in place only by the first step that sets
// one: the memory of parts never set is neither written when the refinement is made nor read when
// it is applied, and a box that sets only common fields touches about a third of the refinement.
struct StyleRefinement : CommonStyleRefinement {
    StyleRefinement() noexcept { }
    StyleRefinement(StyleRefinement const& other);
    StyleRefinement(StyleRefinement&& other) noexcept;
    StyleRefinement& operator=(StyleRefinement const& other);
    StyleRefinement& operator=(StyleRefinement&& other) noexcept;
    ~StyleRefinement();

    // The part, made empty on first use.
    TextStyleRefinement& text();
    StyleRefinementExtras& extras();
    // Null while nothing of the part was set.
    TextStyleRefinement const* text_if_any() const { return m_made & TEXT ? &m_text : nullptr; }
    StyleRefinementExtras const* extras_if_any() const { return m_made & EXTRAS ? &m_extras : nullptr; }

    // The frame lets them all go together; the allocator's general bins took several times as
    // long as a list of this thread's freed blocks, which is what these use.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;

private:
    static constexpr std::uint8_t TEXT = 1;
    static constexpr std::uint8_t EXTRAS = 2;

    void copy_parts(StyleRefinement const& other);
    void move_parts(StyleRefinement& other) noexcept;
    void destroy_parts() noexcept;

    std::uint8_t m_made = 0;
    union {
        TextStyleRefinement m_text;
    };
    union {
        StyleRefinementExtras m_extras;
    };
};

// An empty refinement.
inline std::unique_ptr<StyleRefinement> new_refinement()
{
    return std::unique_ptr<StyleRefinement>(new StyleRefinement);
}

}
