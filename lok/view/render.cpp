#include <algorithm>
#include <mutex>

#include "base/log.h"
#include "framework/elements/canvas.h"
#include "framework/elements/div.h"
#include "framework/window/window.h"
#include "lok/view/lok_view.h"

// The view's element and its painting: pages, tiles, then the engine's marks over them.
namespace ulvo_lok::view {

namespace {

constexpr char const* TARGET = "ulvo_lok::view";
constexpr char const* RENDER_TARGET = "ulvo_lok::view::render";

using ivra::Bounds;
using ivra::Pixels;
using ivra::px;

// The engine this program runs on has no colour schemes of the program's own (its worker profile
// defines none), and asking it for an unknown one repaints every tile for nothing.
constexpr bool ENGINE_KNOWS_SCHEMES = false;

ivra::Hsla hex(std::uint32_t rgb, float alpha = 1)
{
    auto colour = ivra::rgb(rgb);
    auto hsla = ivra::rgb_to_hsl(colour.r, colour.g, colour.b);
    hsla.a = alpha;
    return hsla;
}

// The light and dark colours of the view until it reads them from the theme.
ViewColours default_colours(bool dark)
{
    if (dark)
        return { hex(0x202020), hex(0x2C2C2C), hex(0x69A1E8, 0x4D / 255.0f), hex(0x69A1E8), hex(0x252525) };
    return { hex(0xF6F4F1), hex(0xFFFFFF), hex(0x3772BB, 0x33 / 255.0f), hex(0x3772BB), hex(0xFCFAF7) };
}

void outline(ivra::Window& window, Bounds<Pixels> bounds, float width, ivra::Hsla colour)
{
    window.paint_quad(ivra::PaintQuad { .background = ivra::Background::solid_color(ivra::Hsla::transparent_black()),
        .bounds = bounds,
        .border_widths = ivra::Edges<Pixels>::all(px(width)),
        .border_color = colour });
}

void fill(ivra::Window& window, Bounds<Pixels> bounds, ivra::Hsla colour)
{
    window.paint_quad(ivra::PaintQuad { .background = ivra::Background::solid_color(colour), .bounds = bounds });
}

}

ivra::CursorStyle cursor_for_pointer(std::string_view name)
{
    using ivra::CursorStyle;
    struct Entry {
        std::string_view name;
        CursorStyle style;
    };
    static constexpr Entry TABLE[] = {
        { "default", CursorStyle::Arrow },
        { "wait", CursorStyle::Arrow },
        { "help", CursorStyle::Arrow },
        { "text", CursorStyle::IBeam },
        { "fill", CursorStyle::Crosshair },
        { "crosshair", CursorStyle::Crosshair },
        { "move", CursorStyle::ClosedHand },
        { "grab", CursorStyle::OpenHand },
        { "pointer", CursorStyle::PointingHand },
        { "copy", CursorStyle::DragCopy },
        { "alias", CursorStyle::DragLink },
        { "not-allowed", CursorStyle::OperationNotAllowed },
        { "vertical-text", CursorStyle::IBeamVertical },
        { "col-resize", CursorStyle::ResizeColumn },
        { "row-resize", CursorStyle::ResizeRow },
        { "e-resize", CursorStyle::ResizeLeftRight },
        { "w-resize", CursorStyle::ResizeLeftRight },
        { "n-resize", CursorStyle::ResizeUpDown },
        { "s-resize", CursorStyle::ResizeUpDown },
        { "nw-resize", CursorStyle::ResizeUpLeftDownRight },
        { "se-resize", CursorStyle::ResizeUpLeftDownRight },
        { "ne-resize", CursorStyle::ResizeUpRightDownLeft },
        { "sw-resize", CursorStyle::ResizeUpRightDownLeft },
    };
    for (auto const& entry : TABLE)
        if (entry.name == name)
            return entry.style;
    LOG_WARN(RENDER_TARGET, "lok: unknown pointer {}", name);
    return CursorStyle::Arrow;
}

ivra::ElementBox LokView::render(ivra::Window& window, ivra::Context<LokView>& cx)
{
    if (window.scale_factor() != scale)
        set_scale(window.scale_factor());
    bool dark = window.appearance() >= 2;
    std::uint8_t appearance = dark ? 1 : 0;
    if (scheme != appearance) {
        scheme = appearance;
        if (ENGINE_KNOWS_SCHEMES) {
            LOG_INFO(RENDER_TARGET, "lok: paints with {}", dark ? "COLOR_SCHEME_ULVO_DARK" : "COLOR_SCHEME_ULVO_LIGHT");
            queue_input(ViewInput::Theme { dark ? "COLOR_SCHEME_ULVO_DARK" : "COLOR_SCHEME_ULVO_LIGHT" });
        } else {
            static std::once_flag told;
            std::call_once(told, [] { LOG_INFO(RENDER_TARGET, "lok: the engine knows no colour scheme of ours and paints with its own"); });
        }
    }
    ViewColours palette = colours.value_or(default_colours(dark));
    float rem = window.rem_size().value;
    border_tolerance = rem * 0.375f;
    float caret_width = rem * 0.09375f;

    auto weak = cx.weak_entity();
    auto strong = weak.upgrade();
    auto canvas = ivra::elements::canvas::canvas(
        [weak](Bounds<Pixels> bounds, ivra::Window& window, ivra::App& app) {
            auto view = weak.upgrade();
            if (!view)
                return PaintPlan {};
            return app.update_entity(*view, [&](LokView& state, ivra::Context<LokView>&) {
                state.sweep_retired(window);
                return state.plan_paint(bounds);
            });
        },
        [view = *strong, palette, focus = focus, caret_width](Bounds<Pixels> bounds, PaintPlan plan, ivra::Window& window, ivra::App& app) {
            paint(bounds, std::move(plan), view, palette, focus, caret_width, window, app);
        });
    canvas.style().size = { ivra::Length::fraction(1), ivra::Length::fraction(1) };

    auto cursor_style = border_hover != 21 ? ivra::CursorStyle(border_hover) : pointer;
    return ivra::ElementBox::make(ivra::elements::div::div()
                                      .id(ivra::ElementId::name("lok-view"))
                                      .key_context("LokView")
                                      .track_focus(focus)
                                      .size(ivra::Length::fraction(1), ivra::Length::fraction(1))
                                      .bg(palette.sunken)
                                      .cursor(cursor_style)
                                      .on_scroll_wheel([weak](ivra::ScrollWheelEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const&, ivra::Window&, ivra::App& app) {
                                          if (phase != ivra::DispatchPhase::Bubble)
                                              return;
                                          if (auto view = weak.upgrade())
                                              app.update_entity(*view, [&](LokView& state, ivra::Context<LokView>& context) { state.on_scroll_wheel(event, context); });
                                      })
                                      .child(std::move(canvas)));
}

PaintPlan LokView::plan_paint(Bounds<Pixels> bounds)
{
    PaintPlan plan;
    plan_tiles(bounds, plan);
    if (cursor && cursor_visible)
        plan.caret = engine_rect_to_window(*cursor);
    if (graphic_selection) {
        auto const& r = *graphic_selection;
        plan.shape = engine_rect_to_window(r);
        std::vector<Bounds<Pixels>> handles;
        float half = border_tolerance / 2;
        for (auto [x, y] : { std::pair { r.x, r.y }, { r.x + r.width / 2, r.y }, { r.x + r.width, r.y }, { r.x, r.y + r.height / 2 },
                 { r.x + r.width, r.y + r.height / 2 }, { r.x, r.y + r.height }, { r.x + r.width / 2, r.y + r.height }, { r.x + r.width, r.y + r.height } }) {
            auto at = engine_point_to_window({ x, y });
            handles.push_back({ { at.x - px(half), at.y - px(half) }, { px(border_tolerance), px(border_tolerance) } });
        }
        plan.handles = std::move(handles);
    }
    for (auto const& rect : text_selection)
        plan.selection.push_back(engine_rect_to_window(rect));
    if (sheet.cell_cursor)
        plan.cell_cursor = engine_rect_to_window(*sheet.cell_cursor);
    for (auto const& mark : sheet.reference_marks)
        if (mark.part == part)
            plan.marks.emplace_back(engine_rect_to_window(mark.rect), hex(mark.colour));
    return plan;
}

void LokView::paint(Bounds<Pixels> bounds, PaintPlan plan, ivra::Entity<LokView> const& view, ViewColours colours, ivra::FocusHandle const& focus,
    float caret_width, ivra::Window& window, ivra::App& app)
{
    std::vector<ivra::RenderImage const*> drawn;
    for (auto const& page : plan.pages) {
        fill(window, page, colours.page);
        window.with_content_mask(ivra::ContentMask { page }, [&] {
            for (auto const& tile : plan.tiles) {
                auto painted = window.paint_image(tile.clip, tile.bounds, {}, tile.image, 0, false);
                if (!painted) {
                    LOG_ERROR(TARGET, "lok: tile paint failed: {}", painted.error().text());
                    continue;
                }
                drawn.push_back(tile.image.get());
            }
        });
    }
    window.with_content_mask(ivra::ContentMask { bounds }, [&] {
        for (auto const& rect : plan.selection)
            fill(window, rect, colours.selection);
        for (auto const& [rect, colour] : plan.marks)
            outline(window, rect, 2, colour);
        if (plan.cell_cursor)
            outline(window, *plan.cell_cursor, 2, colours.focus);
        if (plan.handles && plan.shape) {
            outline(window, *plan.shape, 1, colours.focus);
            for (auto const& handle : *plan.handles) {
                window.paint_quad(ivra::PaintQuad { .background = ivra::Background::solid_color(colours.handle_fill),
                    .bounds = handle,
                    .border_widths = ivra::Edges<Pixels>::all(px(1)),
                    .border_color = colours.focus });
            }
        }
        if (plan.caret && window.focused() == focus.id())
            fill(window, { plan.caret->origin, { px(caret_width), plan.caret->size.height } }, colours.focus);
    });
    if (drawn.empty())
        return;
    app.update_entity(view, [&](LokView& state, ivra::Context<LokView>&) {
        for (auto const* image : drawn)
            state.clock.tile_drawn(*image);
        if (!state.first_tile_drawn) {
            state.first_tile_drawn = true;
            LOG_INFO(TARGET, "lok: first tile drawn");
        }
    });
}

std::vector<Image> LokView::take_retired()
{
    retire_all_tiles();
    return std::exchange(retired, {});
}

void LokView::sweep_retired(ivra::Window& window)
{
    std::erase_if(retired, [&](Image& image) {
        if (!image)
            return true;
        if (image.use_count() > 1)
            return false;
        window.drop_image(image);
        return true;
    });
}

}
