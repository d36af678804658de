#include "framework/value/style.h"

#include <new>

namespace ivra {

namespace {

// Freed refinements of this thread, for the next frame's: as many as a frame of a thousand-row
// list makes, so that a frame far larger than that does not keep its peak for good.
class RefinementBlocks {
public:
    static constexpr std::size_t KEPT = 4096;

    ~RefinementBlocks();
    void* take()
    {
        if (m_free.empty())
            return ::operator new(sizeof(StyleRefinement));
        void* block = m_free.back();
        m_free.pop_back();
        return block;
    }
    void give(void* block) noexcept
    {
        if (m_free.capacity() == 0) {
            try {
                m_free.reserve(KEPT);
            } catch (std::bad_alloc const&) {
            }
        }
        if (m_free.size() < m_free.capacity())
            m_free.push_back(block);
        else
            ::operator delete(block, sizeof(StyleRefinement));
    }

private:
    std::vector<void*> m_free;
};

// Set once the thread's list is destroyed: refinements that outlive it, in objects destroyed
// later at exit, go straight back to the allocator.
thread_local bool blocks_gone = false;

RefinementBlocks::~RefinementBlocks()
{
    blocks_gone = true;
    for (void* block : m_free)
        ::operator delete(block, sizeof(StyleRefinement));
}

RefinementBlocks& refinement_blocks()
{
    thread_local RefinementBlocks blocks;
    return blocks;
}

template<typename T>
void take(T& field, std::optional<T> const& refined)
{
    if (refined)
        field = *refined;
}

template<typename T>
void take(std::optional<T>& field, std::optional<T> const& refined)
{
    if (refined)
        field = refined;
}

template<typename T>
void take(std::shared_ptr<T>& field, std::shared_ptr<T> const& refined)
{
    if (refined)
        field = refined;
}

template<typename T>
void take_edges(Edges<T>& field, Edges<std::optional<T>> const& refined)
{
    take(field.top, refined.top);
    take(field.right, refined.right);
    take(field.bottom, refined.bottom);
    take(field.left, refined.left);
}

template<typename T>
void take_size(Size<T>& field, Size<std::optional<T>> const& refined)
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
    take(scrollbar_width, r.scrollbar_width);
    take(allow_concurrent_scroll, r.allow_concurrent_scroll);
    take(restrict_scroll_to_axis, r.restrict_scroll_to_axis);
    take(position, r.position);
    take_edges(inset, r.inset);
    take_size(size, r.size);
    take_size(min_size, r.min_size);
    take_size(max_size, r.max_size);
    take(aspect_ratio, r.aspect_ratio);
    take_edges(margin, r.margin);
    take_edges(padding, r.padding);
    take_edges(border_widths, r.border_widths);
    take(align_items, r.align_items);
    take(align_self, r.align_self);
    take(align_content, r.align_content);
    take(justify_content, r.justify_content);
    take_size(gap, r.gap);
    take(flex_direction, r.flex_direction);
    take(flex_wrap, r.flex_wrap);
    take(flex_basis, r.flex_basis);
    take(flex_grow, r.flex_grow);
    take(flex_shrink, r.flex_shrink);
    take(background, r.background);
    take(border_color, r.border_color);
    take(border_style, r.border_style);
    take_corners(corner_radii, r.corner_radii);
    take(box_shadow, r.box_shadow);
    text.refine(r.text);
    take(mouse_cursor, r.mouse_cursor);
    take(opacity, r.opacity);
    take(grid_cols, r.grid_cols);
    take(grid_rows, r.grid_rows);
    take(grid_location, r.grid_location);
}

bool Style::has_visible_border() const
{
    if (!border_color || border_color->a == 0)
        return false;
    auto& w = border_widths;
    return w.top.value != 0 || w.right.value != 0 || w.bottom.value != 0 || w.left.value != 0;
}

// The address sanitizer finds a use after free only in blocks that went back to the allocator.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool RECYCLE_BLOCKS = false;
#else
constexpr bool RECYCLE_BLOCKS = true;
#endif

void* StyleRefinement::operator new(std::size_t size)
{
    if (!RECYCLE_BLOCKS || size != sizeof(StyleRefinement) || blocks_gone)
        return ::operator new(size);
    return refinement_blocks().take();
}

void StyleRefinement::operator delete(void* block, std::size_t size) noexcept
{
    if (!RECYCLE_BLOCKS || size != sizeof(StyleRefinement) || blocks_gone)
        ::operator delete(block, size);
    else
        refinement_blocks().give(block);
}

}
