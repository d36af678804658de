#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/fatal.h"
#include "framework/app/entity_id.h"
#include "framework/app/type_id.h"
#include "framework/element/element_id.h"
#include "framework/element/global_element_id.h"
#include "framework/image/decoded_image.h"
#include "framework/layout/layout_engine.h"
#include "framework/platform/atlas.h"
#include "framework/text/text_run.h"
#include "framework/value/geometry.h"
#include "framework/value/style.h"
#include "framework/window/frame.h"
#include "framework/window/paint.h"

namespace ivra {

class App;

namespace platform {
class PlatformWindow;
}
namespace text_system {
class TextSystem;
class WindowTextSystem;
}

// The clip rectangle of the elements being drawn, in logical pixels.
struct ContentMask {
    Bounds<Pixels> bounds;
    friend bool operator==(ContentMask const&, ContentMask const&) = default;
};

// A logical position brought onto the device grid and back: halves go toward zero.
Pixels snap_to_device(Pixels value, float scale_factor);
// A line height rounded to whole logical pixels: halves go away from zero.
Pixels round_line_height(Pixels value);

TextRun to_run(TextStyle const& style, std::size_t length);

struct WindowOptions {
    float scale_factor = 1;
    Size<Pixels> viewport_size { px(800), px(600) };
    Pixels rem_size = px(16);
    // The application's keymap, which the frames' dispatch trees read; a window of its own without one.
    std::shared_ptr<KeymapCell> keymap {};
    // The renderer's sprite atlas; a window that never reaches a GPU keeps its tiles in memory.
    std::shared_ptr<PlatformAtlas> sprite_atlas {};
    // The application's text system; a window without one cannot shape or paint text.
    std::shared_ptr<text_system::TextSystem> text_system {};
    // The application's text-rendering mode: 0 lets the font stack decide, 1 asks for per-channel
    // coverage, anything else for plain coverage.
    std::shared_ptr<std::uint8_t const> subpixel_setting {};
    // The platform window the frames are shown in, when there is one; it tells whether per-channel
    // coverage can be shown.
    platform::PlatformWindow* platform_window = nullptr;
};

// The part of a window that the element steps work against while a frame is built: the element
// ids and element state, the ambient stacks ancestors set for their descendants, the layout engine
// and the two frame records.
class Window {
public:
    explicit Window(WindowOptions options = {});
    Window(Window const&) = delete;
    Window& operator=(Window const&) = delete;

    float scale_factor() const { return m_scale_factor; }
    Size<Pixels> viewport_size() const { return m_viewport_size; }

    GlobalElementId push_element_id(ElementId id);
    // Pushes an id for the descendants only; the element's own global id was made earlier.
    void enter_element_id(ElementId id) { m_element_id_stack.push_back(std::move(id)); }
    void pop_element_id();
    std::span<ElementId const> element_id_stack() const { return m_element_id_stack; }

    // Moves the state for (id, type) out of the store: the next frame is searched first, since an
    // element visited again in one frame finds its state there.
    std::pair<ElementStateKey, std::unique_ptr<AnyElementState>> take_element_state(GlobalElementId const& id, TypeId type);
    std::unique_ptr<AnyElementState> put_element_state(ElementStateKey key, std::unique_ptr<AnyElementState> state);

    // Runs `step(window, input)`, which returns (result, optional new state). With an id the step
    // must return a state, which is kept for the element in the next frame.
    template<typename S, typename Step>
    auto with_element_state(GlobalElementId const* id, Step&& step);

    // Moves forward the state that the next frame looked up, makes it the rendered frame and
    // starts an empty next frame.
    void finish_frame();
    Frame& next_frame() { return m_next_frame; }
    Frame& rendered_frame() { return m_rendered_frame; }

    Pixels rem_size() const;
    void set_rem_size(Pixels rem_size) { m_rem_size = rem_size; }
    template<typename Step>
    decltype(auto) with_rem_size(std::optional<Pixels> rem_size, Step&& step);

    TextStyle text_style() const;
    template<typename Step>
    decltype(auto) with_text_style(std::optional<TextStyleRefinement> refinement, Step&& step);
    Pixels line_height() const;

    ContentMask content_mask() const;
    template<typename Step>
    decltype(auto) with_content_mask(std::optional<ContentMask> mask, Step&& step);

    Point<Pixels> element_offset() const;
    template<typename Step>
    decltype(auto) with_element_offset(Point<Pixels> offset, Step&& step);
    // Pushes an absolute offset, as for an element laid out as a root.
    template<typename Step>
    decltype(auto) with_absolute_element_offset(Point<Pixels> offset, Step&& step);

    EntityId current_view() const;
    template<typename Step>
    decltype(auto) with_rendered_view(EntityId view, Step&& step);

    LayoutId request_layout(Style style, std::span<LayoutId const> children);
    LayoutId request_layout(Style style, std::optional<LayoutId> child);
    LayoutId request_measured_layout(Style style, MeasureCallback measure);
    void compute_layout(LayoutId id, Size<AvailableSpace> available, App& app);
    Bounds<Pixels> layout_bounds(LayoutId id);
    Bounds<Pixels> layout_bounds_union(std::span<LayoutId const> ids, Bounds<Pixels> start);
    // Gives the engine back to the window for the next frame, emptied.
    void clear_layout();

    // Painting (window/paint.cpp): geometry in logical pixels, brought onto the device grid and
    // inserted into the next frame's scene under the current content mask and opacity.
    float element_opacity() const { return m_element_opacity; }
    // Multiplies the element opacity by `opacity` for the step.
    template<typename Step>
    decltype(auto) with_element_opacity(std::optional<float> opacity, Step&& step);
    // Everything painted in the step shares one draw order: that of the bounds clipped to the
    // content mask, when anything of them is left.
    template<typename Step>
    decltype(auto) paint_layer(Bounds<Pixels> bounds, Step&& step);
    void paint_quad(PaintQuad const& quad);
    void paint_shadows(Bounds<Pixels> bounds, Corners<Pixels> corner_radii, std::span<BoxShadow const> shadows);
    void paint_inset_shadows(Bounds<Pixels> bounds, Corners<Pixels> corner_radii, std::span<BoxShadow const> shadows);
    void paint_underline(Point<Pixels> origin, Pixels width, UnderlineStyle const& style);
    void paint_strikethrough(Point<Pixels> origin, Pixels width, StrikethroughStyle const& style);
    base::Result<void> paint_glyph(Point<Pixels> origin, FontId font_id, GlyphId glyph_id, Pixels font_size, Hsla color);
    base::Result<void> paint_emoji(Point<Pixels> origin, FontId font_id, GlyphId glyph_id, Pixels font_size);
    base::Result<void> paint_svg(Bounds<Pixels> bounds, std::string_view path, VectorImageSource const& source,
        scene::TransformationMatrix const& transformation, Hsla color);
    base::Result<void> paint_image(Bounds<Pixels> clip_bounds, Bounds<Pixels> image_bounds, Corners<Pixels> corner_radii,
        std::shared_ptr<RenderImage const> const& image, std::size_t frame_index, bool grayscale);
    // Removes every frame of the image from the sprite atlas.
    void drop_image(std::shared_ptr<RenderImage const> image);

    std::shared_ptr<PlatformAtlas> const& sprite_atlas() const { return m_sprite_atlas; }
    text_system::WindowTextSystem& text_system() const;

    DispatchNodeId push_dispatch_node() { return m_next_frame.dispatch.push_node(); }
    void pop_dispatch_node() { m_next_frame.dispatch.pop_node(); }
    void set_dispatch_node(DispatchNodeId node) { m_next_frame.dispatch.switch_to_node(node); }

private:
    template<typename T, typename Step>
    decltype(auto) with_pushed(std::vector<T>& stack, T entry, Step&& step);
    LayoutEngine& layout_engine();
    Point<Pixels> snapped_element_offset() const;
    bool push_paint_layer(Bounds<Pixels> bounds);
    void pop_paint_layer();
    bool subpixel_rendering(FontId font_id, Pixels font_size) const;

    float m_scale_factor;
    Size<Pixels> m_viewport_size;
    Pixels m_rem_size;
    std::vector<ElementId> m_element_id_stack;
    std::vector<Pixels> m_rem_size_stack;
    std::vector<TextStyleRefinement> m_text_style_stack;
    std::vector<ContentMask> m_content_mask_stack;
    std::vector<Point<Pixels>> m_element_offset_stack;
    std::vector<EntityId> m_rendered_entity_stack;
    std::unique_ptr<LayoutEngine> m_layout_engine;
    float m_element_opacity = 1;
    std::shared_ptr<PlatformAtlas> m_sprite_atlas;
    std::shared_ptr<text_system::WindowTextSystem> m_text_system;
    std::shared_ptr<std::uint8_t const> m_subpixel_setting;
    platform::PlatformWindow* m_platform_window;
    Frame m_rendered_frame;
    Frame m_next_frame;
    // Map nodes left over by takes, reused by puts, so moving state around allocates nothing.
    std::vector<ElementStateMap::node_type> m_spare_state_nodes;
};

template<typename T, typename Step>
decltype(auto) Window::with_pushed(std::vector<T>& stack, T entry, Step&& step)
{
    stack.push_back(std::move(entry));
    struct Pop {
        std::vector<T>& stack;
        ~Pop()
        {
            if (!stack.empty())
                stack.pop_back();
        }
    } pop { stack };
    return std::forward<Step>(step)();
}

template<typename Step>
decltype(auto) Window::with_rem_size(std::optional<Pixels> rem_size, Step&& step)
{
    if (!rem_size)
        return std::forward<Step>(step)();
    return with_pushed(m_rem_size_stack, *rem_size, std::forward<Step>(step));
}

template<typename Step>
decltype(auto) Window::with_text_style(std::optional<TextStyleRefinement> refinement, Step&& step)
{
    if (!refinement)
        return std::forward<Step>(step)();
    return with_pushed(m_text_style_stack, std::move(*refinement), std::forward<Step>(step));
}

template<typename Step>
decltype(auto) Window::with_content_mask(std::optional<ContentMask> mask, Step&& step)
{
    if (!mask)
        return std::forward<Step>(step)();
    // A mask only ever narrows inside an element.
    ContentMask narrowed { mask->bounds.intersect(content_mask().bounds) };
    return with_pushed(m_content_mask_stack, narrowed, std::forward<Step>(step));
}

template<typename Step>
decltype(auto) Window::with_element_offset(Point<Pixels> offset, Step&& step)
{
    if (offset.x == px(0) && offset.y == px(0))
        return std::forward<Step>(step)();
    return with_pushed(m_element_offset_stack, element_offset() + offset, std::forward<Step>(step));
}

template<typename Step>
decltype(auto) Window::with_absolute_element_offset(Point<Pixels> offset, Step&& step)
{
    return with_pushed(m_element_offset_stack, offset, std::forward<Step>(step));
}

template<typename Step>
decltype(auto) Window::with_rendered_view(EntityId view, Step&& step)
{
    return with_pushed(m_rendered_entity_stack, view, std::forward<Step>(step));
}

template<typename Step>
decltype(auto) Window::with_element_opacity(std::optional<float> opacity, Step&& step)
{
    if (!opacity)
        return std::forward<Step>(step)();
    struct Restore {
        float& opacity;
        float previous;
        ~Restore() { opacity = previous; }
    } restore { m_element_opacity, m_element_opacity };
    m_element_opacity *= *opacity;
    return std::forward<Step>(step)();
}

template<typename Step>
decltype(auto) Window::paint_layer(Bounds<Pixels> bounds, Step&& step)
{
    struct Pop {
        Window& window;
        bool pushed;
        ~Pop()
        {
            if (pushed)
                window.pop_paint_layer();
        }
    } pop { *this, push_paint_layer(bounds) };
    return std::forward<Step>(step)();
}

template<typename S, typename Step>
auto Window::with_element_state(GlobalElementId const* id, Step&& step)
{
    if (!id) {
        auto [result, discarded] = step(*this, ElementStateInput<S> { ElementStateInput<S>::Kind::Absent, std::nullopt });
        return std::move(result);
    }
    auto [key, stored] = take_element_state(*id, type_id<S>());
    if (!stored) {
        auto [result, state] = step(*this, ElementStateInput<S> { ElementStateInput<S>::Kind::Fresh, std::nullopt });
        if (!state)
            base::fatal("you must return some state when you pass some element id");
        put_element_state(std::move(key), std::make_unique<ElementStateBox<S>>(std::move(*state)));
        return std::move(result);
    }
    if (stored->type() != type_id<S>()) {
        stored.reset();
        base::fatal(fmt::format("invalid element state type for id, requested {}", type_name<S>()));
    }
    auto& box = static_cast<ElementStateBox<S>&>(*stored);
    std::optional<S> existing = std::exchange(box.value, std::nullopt);
    auto [result, state] = step(*this, ElementStateInput<S> { ElementStateInput<S>::Kind::Existing, std::move(existing) });
    if (!state)
        base::fatal("you must return some state when you pass some element id");
    box.value = std::move(state);
    put_element_state(std::move(key), std::move(stored));
    return std::move(result);
}

}
