#include "framework/window/window.h"

#include <cmath>
#include <cstdint>

#include "base/cast.h"
#include "framework/platform/memory_atlas.h"
#include "framework/text/window_text_system.h"

namespace ivra {

Pixels snap_to_device(Pixels value, float scale_factor)
{
    auto device = base::saturating_cast<std::int32_t>(round_half_towards_zero(value.value * scale_factor));
    return px(static_cast<float>(device) / scale_factor);
}

Pixels round_line_height(Pixels value)
{
    return px(static_cast<float>(base::saturating_cast<std::int32_t>(std::round(value.value))));
}

TextRun to_run(TextStyle const& style, std::size_t length)
{
    return { length, style.font(), style.color, style.background_color, style.underline, style.strikethrough };
}

// Both frames read the same keymap; a window made without the application's gets one of its own.
static std::shared_ptr<KeymapCell> const& shared_keymap(WindowOptions& options)
{
    if (!options.keymap)
        options.keymap = std::make_shared<KeymapCell>();
    return options.keymap;
}

Window::Window(WindowOptions options)
    : m_scale_factor(options.scale_factor)
    , m_viewport_size(options.viewport_size)
    , m_rem_size(options.rem_size)
    , m_layout_engine(std::make_unique<LayoutEngine>())
    , m_sprite_atlas(options.sprite_atlas ? options.sprite_atlas : std::make_shared<MemoryAtlas>())
    , m_text_system(options.text_system ? std::make_shared<text_system::WindowTextSystem>(options.text_system) : nullptr)
    , m_subpixel_setting(options.subpixel_setting ? options.subpixel_setting : std::make_shared<std::uint8_t const>(0))
    , m_platform_window(options.platform_window)
    , m_rendered_frame(shared_keymap(options))
    , m_next_frame(options.keymap)
{
    // Room for the usual nesting, so pushing ids allocates nothing in a steady frame.
    m_element_id_stack.reserve(32);
    m_rem_size_stack.reserve(8);
}

GlobalElementId Window::push_element_id(ElementId id)
{
    m_element_id_stack.push_back(std::move(id));
    return GlobalElementId(m_element_id_stack);
}

void Window::pop_element_id()
{
    if (!m_element_id_stack.empty())
        m_element_id_stack.pop_back();
}

std::pair<ElementStateKey, std::unique_ptr<AnyElementState>> Window::take_element_state(GlobalElementId const& id, TypeId type)
{
    ElementStateKey key { id, type };
    m_next_frame.accessed_element_states.push_back(key);
    auto node = m_next_frame.element_states.extract(key);
    if (node.empty())
        node = m_rendered_frame.element_states.extract(key);
    if (node.empty())
        return { std::move(key), nullptr };
    auto state = std::move(node.mapped());
    m_spare_state_nodes.push_back(std::move(node));
    return { std::move(key), std::move(state) };
}

std::unique_ptr<AnyElementState> Window::put_element_state(ElementStateKey key, std::unique_ptr<AnyElementState> state)
{
    auto& states = m_next_frame.element_states;
    if (m_spare_state_nodes.empty()) {
        auto [at, inserted] = states.try_emplace(std::move(key), nullptr);
        return std::exchange(at->second, std::move(state));
    }
    auto node = std::move(m_spare_state_nodes.back());
    m_spare_state_nodes.pop_back();
    node.key() = std::move(key);
    node.mapped() = std::move(state);
    auto result = states.insert(std::move(node));
    if (result.inserted)
        return nullptr;
    std::swap(result.position->second, result.node.mapped());
    auto displaced = std::move(result.node.mapped());
    m_spare_state_nodes.push_back(std::move(result.node));
    return displaced;
}

void Window::finish_frame()
{
    for (auto const& key : m_next_frame.accessed_element_states) {
        auto node = m_rendered_frame.element_states.extract(key);
        if (node.empty())
            continue;
        auto result = m_next_frame.element_states.insert(std::move(node));
        if (!result.inserted)
            std::swap(result.position->second, result.node.mapped());
    }
    std::swap(m_rendered_frame, m_next_frame);
    m_next_frame.clear();
    m_spare_state_nodes.clear();
}

Pixels Window::rem_size() const
{
    return m_rem_size_stack.empty() ? m_rem_size : m_rem_size_stack.back();
}

TextStyle Window::text_style() const
{
    TextStyle style;
    for (auto const& refinement : m_text_style_stack)
        style.refine(refinement);
    return style;
}

Pixels Window::line_height() const
{
    TextStyle style = text_style();
    Pixels font_size = style.font_size.to_pixels(rem_size());
    Pixels height;
    switch (style.line_height.kind) {
    case geometry::DefiniteLengthKind::Fraction: height = font_size * style.line_height.value; break;
    case geometry::DefiniteLengthKind::Rems: height = rem_size() * style.line_height.value; break;
    case geometry::DefiniteLengthKind::Pixels: height = px(style.line_height.value); break;
    }
    return round_line_height(height);
}

ContentMask Window::content_mask() const
{
    if (!m_content_mask_stack.empty())
        return m_content_mask_stack.back();
    return { { { px(0), px(0) }, m_viewport_size } };
}

Point<Pixels> Window::element_offset() const
{
    return m_element_offset_stack.empty() ? Point<Pixels> { px(0), px(0) } : m_element_offset_stack.back();
}

EntityId Window::current_view() const
{
    if (m_rendered_entity_stack.empty())
        base::fatal("a view is being rendered when the current view is read");
    return m_rendered_entity_stack.back();
}

LayoutEngine& Window::layout_engine()
{
    if (!m_layout_engine)
        base::fatal("the window holds its layout engine outside a layout computation");
    return *m_layout_engine;
}

LayoutId Window::request_layout(Style style, std::span<LayoutId const> children)
{
    return layout_engine().request_layout(std::move(style), children, rem_size(), m_scale_factor);
}

LayoutId Window::request_layout(Style style, std::optional<LayoutId> child)
{
    return request_layout(std::move(style), child ? std::span<LayoutId const>(&*child, 1) : std::span<LayoutId const>());
}

LayoutId Window::request_measured_layout(Style style, MeasureCallback measure)
{
    return layout_engine().request_measured_layout(std::move(style), std::move(measure), rem_size(), m_scale_factor);
}

void Window::compute_layout(LayoutId id, Size<AvailableSpace> available, App& app)
{
    // Out of its slot while it runs, so measured leaves may call back into the window but cannot
    // reach the engine that is busy with them.
    auto engine = std::move(m_layout_engine);
    if (!engine)
        base::fatal("the window holds its layout engine outside a layout computation");
    engine->compute_layout(id, available, m_scale_factor, *this, app);
    m_layout_engine = std::move(engine);
}

Point<Pixels> Window::snapped_element_offset() const
{
    auto offset = element_offset();
    return { snap_to_device(offset.x, m_scale_factor), snap_to_device(offset.y, m_scale_factor) };
}

Bounds<Pixels> Window::layout_bounds(LayoutId id)
{
    auto bounds = layout_engine().layout_bounds(id, m_scale_factor);
    bounds.origin = bounds.origin + snapped_element_offset();
    return bounds;
}

Bounds<Pixels> Window::layout_bounds_union(std::span<LayoutId const> ids, Bounds<Pixels> start)
{
    auto& engine = layout_engine();
    auto offset = snapped_element_offset();
    for (auto id : ids) {
        auto bounds = engine.layout_bounds(id, m_scale_factor);
        bounds.origin = bounds.origin + offset;
        start = start.union_with(bounds);
    }
    return start;
}

void Window::clear_layout()
{
    layout_engine().clear();
}

}
