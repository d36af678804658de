/*
 * Merges partial styles into full styles or into one another, and manages the storage of a
 * StyleRefinement. Merging goes field by field through the take overloads, which leave a field
 * alone where the refinement sets nothing, so when several refinements are applied in turn the
 * later one wins. A refinement's text and extras parts sit in unions and are alive only while
 * their bit in m_made is set, so copying, moving, merging and destroying consult those bits before
 * touching a part.
 */
#include "framework/value/style.h"

#include <memory>
#include <new>
#include <utility>

#include "framework/arena/recycled_blocks.h"

namespace ivra {

namespace {

// The fields most boxes set then span as few cache lines as they can.
constexpr std::align_val_t BLOCK_ALIGN { 64 };
// With the mark of the parts made after it, in the block's first two lines.
static_assert(sizeof(CommonStyleRefinement) < 2 * std::size_t(BLOCK_ALIGN));

// As many as a frame of a thousand-row list makes.
using RefinementBlocks = RecycledBlocks<sizeof(StyleRefinement), std::size_t(BLOCK_ALIGN), 4096>;

template<typename T>
void take(T& field, std::optional<T> const& refined)
{
    if (refined)
        field = *refined;
}

// An unset value means "leave as is", so a refinement can replace an optional field but cannot put
// it back to empty.
template<typename T>
void take(std::optional<T>& field, std::optional<T> const& refined)
{
    if (refined)
        field = refined;
}

template<typename T>
void take(T& field, Maybe<T> const& refined)
{
    if (refined)
        field = *refined;
}

template<typename T>
void take(std::optional<T>& field, Maybe<T> const& refined)
{
    if (refined)
        field = *refined;
}

template<typename T>
void take(std::optional<T>& field, Boxed<T> const& refined)
{
    if (refined)
        field = *refined;
}

// Null stands for unset here. Dropping an inherited list therefore takes a non-null empty one,
// such as no_font_features(). The list itself is shared, not copied.
template<typename T>
void take(std::shared_ptr<T>& field, std::shared_ptr<T> const& refined)
{
    if (refined)
        field = refined;
}

// Sides merge independently: padding of 4 all round, refined by a top of 8 alone, becomes 8, 4, 4,
// 4 from the top clockwise.
template<typename T, typename Refined>
void take_edges(Edges<T>& field, Edges<Refined> const& refined)
{
    take(field.top, refined.top);
    take(field.right, refined.right);
    take(field.bottom, refined.bottom);
    take(field.left, refined.left);
}

template<typename T, typename Refined>
void take_size(Size<T>& field, Size<Refined> const& refined)
{
    take(field.width, refined.width);
    take(field.height, refined.height);
}

template<typename T>
void take_corners(Corners<T>& field, Corners<std::optional<T>> const& refined)
{
    take(field.top_left, refined.top_left);
    take(field.top_right, refined.top_right);
    take(field.bottom_right, refined.bottom_right);
    take(field.bottom_left, refined.bottom_left);
}

// The text fields of a full style and of a refinement differ only in optionality, so one walk
// serves both refinements.
template<typename Target>
void refine_text(Target& t, TextStyleRefinement const& r)
{
    // The overload of take follows the target: a plain field of TextStyle receives the value, an
    // optional field of TextStyleRefinement becomes set.
    take(t.color, r.color);
    take(t.font_family, r.font_family);
    take(t.font_features, r.font_features);
    take(t.font_fallbacks, r.font_fallbacks);
    take(t.font_size, r.font_size);
    take(t.line_height, r.line_height);
    take(t.font_weight, r.font_weight);
    take(t.font_style, r.font_style);
    take(t.background_color, r.background_color);
    take(t.underline, r.underline);
    take(t.strikethrough, r.strikethrough);
    take(t.white_space, r.white_space);
    take(t.text_overflow, r.text_overflow);
    take(t.text_align, r.text_align);
    take(t.line_clamp, r.line_clamp);
}

}

FontFeatures const& no_font_features()
{
    // Made on the first call. Styles copy the pointer, so they share one vector and their
    // font_features starts non-null.
    static FontFeatures const empty = std::make_shared<const std::vector<FontFeature>>();
    return empty;
}

void TextStyle::refine(TextStyleRefinement const& refinement)
{
    refine_text(*this, refinement);
}

void TextStyleRefinement::refine(TextStyleRefinement const& refinement)
{
    refine_text(*this, refinement);
}

bool TextStyleRefinement::is_some() const
{
    // Tests whether fields are set, not what they hold: a font_weight of 0 or a non-null empty
    // feature list counts.
    return color || font_family || font_features || font_fallbacks || font_size || line_height || font_weight
        || font_style || background_color || underline || strikethrough || white_space || text_overflow
        || text_align || line_clamp;
}

void Style::refine(StyleRefinement const& r)
{
    take(display, r.display);
    take(visibility, r.visibility);
    take(overflow.x, r.overflow_x);
    take(overflow.y, r.overflow_y);
    take(position, r.position);
    take_size(size, r.size);
    take_size(min_size, r.min_size);
    take_edges(padding, r.padding);
    take(align_items, r.align_items);
    take(justify_content, r.justify_content);
    take_size(gap, r.gap);
    take(flex_direction, r.flex_direction);
    take(flex_wrap, r.flex_wrap);
    take(flex_basis, r.flex_basis);
    take(flex_grow, r.flex_grow);
    take(flex_shrink, r.flex_shrink);
    take(background, r.background);
    take(opacity, r.opacity);
    // Style keeps its text as a refinement too, so this merges the set fields and leaves the
    // others unset.
    if (auto const* refined = r.text_if_any())
        text.refine(*refined);
    // A part that was never made holds no objects, so its fields may be read only after this
    // check.
    if (auto const* e = r.extras_if_any()) {
        take(allow_concurrent_scroll, e->allow_concurrent_scroll);
        take(restrict_scroll_to_axis, e->restrict_scroll_to_axis);
        take(scrollbar_width, e->scrollbar_width);
        take_edges(margin, e->margin);
        take_edges(inset, e->inset);
        take_size(max_size, e->max_size);
        take(aspect_ratio, e->aspect_ratio);
        take(align_self, e->align_self);
        take(align_content, e->align_content);
        take_edges(border_widths, e->border_widths);
        take(border_color, e->border_color);
        take(border_style, e->border_style);
        take_corners(corner_radii, e->corner_radii);
        // The list is replaced whole, not appended to; a set but empty list removes the shadows.
        take(box_shadow, e->box_shadow);
        take(mouse_cursor, e->mouse_cursor);
        take(grid_cols, e->grid_cols);
        take(grid_rows, e->grid_rows);
        take(grid_location, e->grid_location);
    }
}

bool Style::has_visible_border() const
{
    if (!border_color || border_color->a == 0)
        return false;
    auto& w = border_widths;
    // One non-zero side is enough. Units don't matter, since zero pixels and zero rems are both no
    // width.
    return w.top.value != 0 || w.right.value != 0 || w.bottom.value != 0 || w.left.value != 0;
}

StyleRefinement::StyleRefinement(StyleRefinement const& other)
    : CommonStyleRefinement(other)
{
    // m_made starts at 0 by its member initializer, which is the state copy_parts needs.
    copy_parts(other);
}

StyleRefinement::StyleRefinement(StyleRefinement&& other) noexcept
    : CommonStyleRefinement(std::move(other))
{
    // The base move took only the common fields, so the parts of other are still intact here.
    move_parts(other);
}

StyleRefinement& StyleRefinement::operator=(StyleRefinement const& other)
{
    // Without this check, assigning an object to itself would destroy its parts and then find none
    // to copy.
    if (this != &other) {
        CommonStyleRefinement::operator=(other);
        // The old parts must end first: copy_parts constructs over the storage without destroying
        // what is there, and never clears a bit that other lacks.
        destroy_parts();
        copy_parts(other);
    }
    return *this;
}

StyleRefinement& StyleRefinement::operator=(StyleRefinement&& other) noexcept
{
    if (this != &other) {
        CommonStyleRefinement::operator=(std::move(other));
        destroy_parts();
        move_parts(other);
    }
    return *this;
}

StyleRefinement::~StyleRefinement()
{
    destroy_parts();
}

// Default-initialised, not value-initialised: each field clears itself, and clearing the whole part
// first would write it twice.
TextStyleRefinement& StyleRefinement::text()
{
    // Asking for the part is enough to make it, so text_if_any() is non-null afterwards even if no
    // field gets set. Use is_some() to tell.
    if (!(m_made & TEXT)) {
        ::new (static_cast<void*>(&m_text)) TextStyleRefinement;
        m_made |= TEXT;
    }
    return m_text;
}

StyleRefinementExtras& StyleRefinement::extras()
{
    if (!(m_made & EXTRAS)) {
        ::new (static_cast<void*>(&m_extras)) StyleRefinementExtras;
        m_made |= EXTRAS;
    }
    return m_extras;
}

void StyleRefinement::copy_parts(StyleRefinement const& other)
{
    if (other.m_made & TEXT) {
        ::new (static_cast<void*>(&m_text)) TextStyleRefinement(other.m_text);
        // The bit is set only after construction succeeds; if the copy throws, destroy_parts won't
        // touch a half-made part.
        m_made |= TEXT;
    }
    if (other.m_made & EXTRAS) {
        ::new (static_cast<void*>(&m_extras)) StyleRefinementExtras(other.m_extras);
        m_made |= EXTRAS;
    }
}

// The source keeps its bits, because its moved-from parts are still alive and its own destructor
// must end them.
void StyleRefinement::move_parts(StyleRefinement& other) noexcept
{
    if (other.m_made & TEXT) {
        ::new (static_cast<void*>(&m_text)) TextStyleRefinement(std::move(other.m_text));
        m_made |= TEXT;
    }
    if (other.m_made & EXTRAS) {
        ::new (static_cast<void*>(&m_extras)) StyleRefinementExtras(std::move(other.m_extras));
        m_made |= EXTRAS;
    }
}

void StyleRefinement::destroy_parts() noexcept
{
    if (m_made & TEXT)
        std::destroy_at(&m_text);
    if (m_made & EXTRAS)
        std::destroy_at(&m_extras);
    // Clearing the bits keeps a second call from destroying twice and readies the storage for
    // copy_parts or move_parts.
    m_made = 0;
}

void* StyleRefinement::operator new(std::size_t size)
{
    // A larger derived class inherits this operator, but the recycled blocks fit exactly one
    // StyleRefinement.
    if (size != sizeof(StyleRefinement))
        return ::operator new(size, BLOCK_ALIGN);
    return RefinementBlocks::take();
}

void StyleRefinement::operator delete(void* block, std::size_t size) noexcept
{
    // Must make the same choice as operator new, or a block would go back to an allocator it
    // didn't come from.
    if (size != sizeof(StyleRefinement))
        ::operator delete(block, size, BLOCK_ALIGN);
    else
        RefinementBlocks::give(block);
}

}
