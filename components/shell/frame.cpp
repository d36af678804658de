#include "components/shell/frame.h"

#include <algorithm>
#include <compare>

#include "base/log.h"
#include "components/theme/theme.h"
#include "framework/app/app.h"
#include "framework/elements/canvas.h"
#include "framework/elements/div.h"

namespace ulvo_ivra_component::shell::frame {

using ivra::AbsoluteLength;
using ivra::DefiniteLength;
using ivra::Length;
using ivra::StyleRefinement;
using ivra::elements::div::div;
using ivra::elements::div::Div;

namespace {

constexpr std::string_view LOG_TARGET = "ulvo_ivra_component::shell::frame";

// Strict comparisons in the floats' total order, so a position that is not a number still falls
// into exactly one zone.
bool below(float a, float b)
{
    return std::strong_order(a, b) < 0;
}
bool above(float a, float b)
{
    return std::strong_order(a, b) > 0;
}

std::vector<ivra::BoxShadow> frame_shadow(ivra::Hsla shadow, theme::Mode mode)
{
    struct Layer {
        float y, blur, alpha;
    };
    auto const layers = mode == theme::Mode::Dark ? std::array { Layer { 4, 8, 0.30f }, Layer { 20, 48, 0.55f } }
                                                  : std::array { Layer { 2, 4, 0.04f }, Layer { 16, 40, 0.14f } };
    std::vector<ivra::BoxShadow> shadows;
    for (auto layer : layers) {
        auto color = shadow;
        color.a = layer.alpha;
        shadows.push_back(ivra::BoxShadow { color, { ivra::px(0), ivra::px(layer.y) }, ivra::px(layer.blur), ivra::px(0), false });
    }
    return shadows;
}

}

std::string_view name(ResizeEdge edge)
{
    switch (edge) {
    case ResizeEdge::Top: return "Top";
    case ResizeEdge::TopRight: return "TopRight";
    case ResizeEdge::Right: return "Right";
    case ResizeEdge::BottomRight: return "BottomRight";
    case ResizeEdge::Bottom: return "Bottom";
    case ResizeEdge::BottomLeft: return "BottomLeft";
    case ResizeEdge::Left: return "Left";
    case ResizeEdge::TopLeft: return "TopLeft";
    }
    return "Top";
}

std::optional<ResizeEdge> resize_edge(float x, float y, float width, float height, float band)
{
    bool left = below(x, band);
    bool right = above(x, width - band);
    if (below(y, band))
        return left ? ResizeEdge::TopLeft : right ? ResizeEdge::TopRight
                                                  : ResizeEdge::Top;
    if (above(y, height - band))
        return left ? ResizeEdge::BottomLeft : right ? ResizeEdge::BottomRight
                                                     : ResizeEdge::Bottom;
    if (left)
        return ResizeEdge::Left;
    if (right)
        return ResizeEdge::Right;
    return std::nullopt;
}

ivra::CursorStyle resize_cursor(ResizeEdge edge)
{
    switch (edge) {
    case ResizeEdge::TopLeft:
    case ResizeEdge::BottomRight:
        return ivra::CursorStyle::ResizeUpLeftDownRight;
    case ResizeEdge::TopRight:
    case ResizeEdge::BottomLeft:
        return ivra::CursorStyle::ResizeUpRightDownLeft;
    case ResizeEdge::Top:
    case ResizeEdge::Bottom:
        return ivra::CursorStyle::ResizeUpDown;
    case ResizeEdge::Left:
    case ResizeEdge::Right:
        return ivra::CursorStyle::ResizeLeftRight;
    }
    return ivra::CursorStyle::Arrow;
}

namespace {

float frame_radius(ivra::Window& window, theme::Theme const& theme)
{
    return window.rem_size().value * 0.5f * theme.radius_scale;
}

}

float content_corner_radius(ivra::Window& window, ivra::App& app)
{
    if (window.window_decorations() == ivra::platform::Decorations::Server || window.window_tiling().any())
        return 0;
    return std::max(frame_radius(window, app.global<theme::Theme>()) - 1, 0.0f);
}

ivra::ElementBox ResizeBorder::render(ivra::Window& window, ivra::App& app) &&
{
    auto full = [](StyleRefinement& s) { s.size = { Length::fraction(1), Length::fraction(1) }; };
    if (window.window_decorations() == ivra::platform::Decorations::Server) {
        auto plain = div().style(full);
        for (auto& child : m_children)
            plain = std::move(plain).child(std::move(child));
        return ivra::ElementBox::make(std::move(plain));
    }

    auto const& theme = app.global<theme::Theme>();
    float band = window.rem_size().value * 0.625f;
    auto tiling = window.window_tiling();
    // Tiled on every side the window shows no band and no shadow, so the desktop keeps none either.
    float inset = tiling == ivra::platform::Tiling::all() ? 0 : band;
    if (window.client_inset() != inset)
        window.set_client_inset(inset);

    auto hit_area = ivra::elements::canvas::canvas(
        [](ivra::Bounds<ivra::Pixels>, ivra::Window& window, ivra::App&) {
            auto size = window.viewport_size();
            return window.insert_hitbox({ { ivra::px(0), ivra::px(0) }, size }, ivra::HitboxBehavior::Normal);
        },
        [band](ivra::Bounds<ivra::Pixels>, ivra::Hitbox hitbox, ivra::Window& window, ivra::App&) {
            auto size = window.viewport_size();
            auto at = window.mouse_position();
            if (auto edge = resize_edge(at.x.value, at.y.value, size.width.value, size.height.value, band))
                window.request_cursor_style(hitbox, resize_cursor(*edge));
        });
    hit_area.style().position = ivra::Position::Absolute;
    hit_area.style().extras().inset.top = hit_area.style().extras().inset.left = Length::pixels(0);
    hit_area.style().size = { Length::fraction(1), Length::fraction(1) };

    auto outer = div()
                     .id(ivra::ElementId::name(ivra::SharedString::from_static("resize-border")))
                     .style([&](StyleRefinement& s) {
                         full(s);
                         s.position = ivra::Position::Relative;
                         auto pad = [&](bool tiled) { return DefiniteLength::pixels(tiled ? 0 : band); };
                         s.padding = { pad(tiling.top), pad(tiling.right), pad(tiling.bottom), pad(tiling.left) };
                     })
                     .on_mouse_down([band](ivra::MouseDownEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox, ivra::Window& window, ivra::App&) {
                         if (phase != ivra::DispatchPhase::Bubble || event.button != ivra::MouseButton::Left || !hitbox.is_hovered(window))
                             return;
                         auto size = window.window_bounds().bounds.size;
                         auto edge = resize_edge(event.position.x.value, event.position.y.value, size.width.value, size.height.value, band);
                         if (!edge)
                             return;
                         LOG_INFO(LOG_TARGET, "window: resize from {}", name(*edge));
                         window.start_window_resize(*edge);
                     })
                     .on_mouse_move([](ivra::MouseMoveEvent const&, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox, ivra::Window& window, ivra::App&) {
                         // The cursor follows the pointer through the band.
                         if (phase == ivra::DispatchPhase::Bubble && hitbox.is_hovered(window))
                             window.refresh();
                     })
                     .child(std::move(hit_area));

    bool framed = !tiling.any();
    auto inner = div()
                     .style([&](StyleRefinement& s) {
                         full(s);
                         s.overflow_x = s.overflow_y = ivra::Overflow::Hidden;
                         s.extras().mouse_cursor = ivra::CursorStyle::Arrow;
                         if (!m_transparent)
                             s.background = ivra::Background::solid_color(theme.palette.bg);
                         if (framed) {
                             s.extras().corner_radii = ivra::Corners<std::optional<AbsoluteLength>>::all(AbsoluteLength::pixels(frame_radius(window, theme)));
                             s.extras().border_widths = ivra::Edges<std::optional<AbsoluteLength>>::all(AbsoluteLength::pixels(1));
                             s.extras().border_color = theme.palette.border_strong;
                             if (!m_transparent)
                                 s.extras().box_shadow = frame_shadow(theme.palette.shadow, theme.mode);
                         }
                     })
                     .on_mouse_move([](ivra::MouseMoveEvent const&, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox, ivra::Window& window, ivra::App& app) {
                         // Moves over the content are the content's: the band's redraw is not for them.
                         if (phase == ivra::DispatchPhase::Bubble && hitbox.is_hovered(window))
                             app.stop_propagation();
                     });
    for (auto& child : m_children)
        inner = std::move(inner).child(std::move(child));
    return ivra::ElementBox::make(std::move(outer).child(std::move(inner)));
}

}
