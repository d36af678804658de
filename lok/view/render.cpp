/*
 * Builds the view's element and paints it. render() takes in the window's scale and appearance,
 * connects input events and actions to the view, and adds a canvas with two callbacks. The first
 * has plan_paint gather tiles and marks in window coordinates into a PaintPlan; the second gives
 * that plan to paint(), which draws it from the page up to the caret and returns it emptied for
 * the next frame. Pictures taken out of the tile cache wait in `retired` until sweep_retired finds
 * that nothing else in the window holds them.
 */
#include <algorithm>
#include <mutex>

#include "base/cast.h"
#include "base/log.h"
#include "framework/elements/canvas.h"
#include "framework/elements/div.h"
#include "framework/window/window.h"
#include "lok/view/actions.h"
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
    // The conversion takes the three colour channels alone, so alpha is set afterwards.
    hsla.a = alpha;
    return hsla;
}

// The light and dark colours of the view until it reads them from the theme.
ViewColours default_colours(bool dark)
{
    // The values are matched to the fields by position. The third is translucent, about 0.3 here
    // and 0.2 in the light set, so that what lies below it shows through.
    if (dark)
        return { hex(0x202020), hex(0x2C2C2C), hex(0x69A1E8, 0x4D / 255.0f), hex(0x69A1E8), hex(0x252525) };
    return { hex(0xF6F4F1), hex(0xFFFFFF), hex(0x3772BB, 0x33 / 255.0f), hex(0x3772BB), hex(0xFCFAF7) };
}

// The quad's own background is transparent, so what it frames stays visible.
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

// The shape as a handle drag would leave it: the dragged handle's edges at the pointer.
Rect resize_preview(Rect r, std::uint64_t handle, IntPoint at)
{
    // The edges are kept in 64 bits, as position plus size can exceed 32. Handles are numbered in
    // the order in which plan_paint lists them: 0 to 2 along the top, 3 and 4 at the left and
    // right, 5 to 7 along the bottom. A corner moves two edges, a middle handle one.
    std::int64_t left = r.x;
    std::int64_t top = r.y;
    std::int64_t right = std::int64_t(r.x) + r.width;
    std::int64_t bottom = std::int64_t(r.y) + r.height;
    if (handle == 0 || handle == 3 || handle == 5)
        left = at.x;
    if (handle == 2 || handle == 4 || handle == 7)
        right = at.x;
    if (handle <= 2)
        top = at.y;
    if (handle >= 5 && handle <= 7)
        bottom = at.y;
    // A handle dragged past the opposite edge turns the shape over instead of giving a negative
    // size: with x 100 and width 50, the left edge dragged to 180 gives x 150 and width 30.
    return { base::saturating_cast<std::int32_t>(std::min(left, right)), base::saturating_cast<std::int32_t>(std::min(top, bottom)),
        base::saturating_cast<std::int32_t>(std::abs(right - left)), base::saturating_cast<std::int32_t>(std::abs(bottom - top)) };
}

}

// Matches the engine's pointer name exactly, case included. An unknown name is logged at each call
// and gives the arrow.
ivra::CursorStyle cursor_for_pointer(std::string_view name)
{
    using ivra::CursorStyle;
    struct Entry {
        std::string_view name;
        CursorStyle style;
    };
    // Opposite edges and corners share a style, since a resize arrow points both ways: "nw-resize"
    // and "se-resize" give the same diagonal.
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
    // Has to come before the frame is planned, because plan_tiles derives the tile side from the
    // scale.
    if (window.scale_factor() != scale)
        set_scale(window.scale_factor());
    // placeholder() makes the same test, and the two have to agree, or the default page colour
    // would change when the view takes the placeholder's place.
    bool dark = window.appearance() >= 2;
    Scheme const appearance = dark ? Scheme::Dark : Scheme::Light;
    // The new scheme is remembered even when the engine is not told, so this branch runs once per
    // change and not at each render.
    if (scheme != appearance) {
        scheme = appearance;
        if (ENGINE_KNOWS_SCHEMES) {
            LOG_INFO(RENDER_TARGET, "lok: paints with {}", dark ? "COLOR_SCHEME_ULVO_DARK" : "COLOR_SCHEME_ULVO_LIGHT");
            queue_input(ViewInput::Theme { dark ? "COLOR_SCHEME_ULVO_DARK" : "COLOR_SCHEME_ULVO_LIGHT" });
        } else {
            // The flag is static and so shared by all views: the line is logged once in the life
            // of the program.
            static std::once_flag told;
            std::call_once(told, [] { LOG_INFO(RENDER_TARGET, "lok: the engine knows no colour scheme of ours and paints with its own"); });
        }
    }
    ViewColours palette = colours.value_or(default_colours(dark));
    float rem = window.rem_size().value;
    // With a rem of 16 this is 6 pixels, and the caret is 1.5 wide. plan_paint also uses the
    // tolerance as the side of the resize handles.
    border_tolerance = rem * 0.375f;
    float caret_width = rem * 0.09375f;

    auto weak = cx.weak_entity();
    // Dereferenced below without a test, which holds because the view is being rendered and so
    // exists. The paint callback keeps this strong handle, while the planning callback and the
    // listeners hold weak ones.
    auto strong = weak.upgrade();
    auto canvas = ivra::elements::canvas::canvas(
        [weak](Bounds<Pixels> bounds, ivra::Window& window, ivra::App& app) {
            auto view = weak.upgrade();
            if (!view)
                return PaintPlan {};
            return app.update_entity(*view, [&](LokView& state, ivra::Context<LokView>&) {
                // Sweeping comes before planning, so pictures that this frame evicts are looked at
                // in the next frame at the earliest.
                state.sweep_retired(window);
                return state.plan_paint(bounds);
            });
        },
        [view = *strong, palette, focus = focus, caret_width](Bounds<Pixels> bounds, PaintPlan plan, ivra::Window& window, ivra::App& app) {
            paint(bounds, std::move(plan), view, palette, focus, caret_width, window, app);
        });
    canvas.style().size = { ivra::Length::fraction(1), ivra::Length::fraction(1) };

    // A border being dragged decides the cursor first, then a border under the pointer, then the
    // engine. The resize cursor thus stays even when the pointer strays off the border during a
    // drag.
    ivra::CursorStyle cursor_style = pointer;
    if (border_drag)
        cursor_style = is_column_border(border_drag->kind) ? ivra::CursorStyle::ResizeColumn : ivra::CursorStyle::ResizeRow;
    else if (border_hover)
        cursor_style = *border_hover;

    // Every listener updates the view while it lives, and does nothing once it went.
    auto on_view = [weak](ivra::App& app, auto&& work) {
        if (auto view = weak.upgrade())
            app.update_entity(*view, [&](LokView& state, ivra::Context<LokView>& context) { work(state, context); });
    };
    auto element = ivra::elements::div::div()
                       .id(ivra::ElementId::name("lok-view"))
                       .key_context("LokView")
                       .track_focus(focus)
                       .size(ivra::Length::fraction(1), ivra::Length::fraction(1))
                       .cursor(cursor_style)
                       .on_key_down([on_view](ivra::KeyDownEvent const& event, ivra::DispatchPhase phase, ivra::Window&, ivra::App& app) {
                           // Listeners are called in the capture phase and again in the bubble
                           // phase; without this test one key press would be handled twice.
                           if (phase == ivra::DispatchPhase::Bubble)
                               on_view(app, [&](LokView& state, auto& context) { state.on_key_down(event, context); });
                       })
                       .on_mouse_down([on_view, focus = focus](ivra::MouseDownEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox, ivra::Window& window, ivra::App& app) {
                           if (phase != ivra::DispatchPhase::Bubble || !hitbox.is_hovered(window))
                               return;
                           // The Back and Forward buttons neither take the focus nor start
                           // anything in the view.
                           if (event.button == ivra::MouseButton::Back || event.button == ivra::MouseButton::Forward)
                               return;
                           window.focus(focus, app);
                           on_view(app, [&](LokView& state, auto& context) { state.on_mouse_down(event, context); });
                       })
                       .on_mouse_up([on_view](ivra::MouseUpEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox, ivra::Window& window, ivra::App& app) {
                           bool inside = hitbox.is_hovered(window);
                           // A release inside the view is handled in the bubble phase and one
                           // outside in the capture phase, so that no release is handled twice.
                           if (phase == ivra::DispatchPhase::Bubble && inside) {
                               on_view(app, [&](LokView& state, auto& context) { state.on_mouse_up(event, context); });
                               return;
                           }
                           // A gesture begun in the view ends wherever the button comes up.
                           if (phase == ivra::DispatchPhase::Capture && !inside && event.button == ivra::MouseButton::Left)
                               on_view(app, [&](LokView& state, auto& context) {
                                   // Without this test, a left release anywhere else in the window
                                   // would reach the view as if it ended something there.
                                   if (state.gesture_in_progress())
                                       state.on_mouse_up(event, context);
                               });
                       })
                       .on_mouse_move([on_view](ivra::MouseMoveEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox, ivra::Window& window, ivra::App& app) {
                           // Moves outside the view are dropped here. A border drag still gets
                           // them, through the listener that paint() adds to the window.
                           if (phase == ivra::DispatchPhase::Bubble && hitbox.is_hovered(window))
                               on_view(app, [&](LokView& state, auto& context) { state.on_mouse_move(event, context); });
                       })
                       // The wheel goes to the document under the pointer even right after a
                       // key, Control for zooming among them, which hides hover until it moves.
                       .on_scroll_wheel([on_view](ivra::ScrollWheelEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox, ivra::Window& window, ivra::App& app) {
                           if (phase == ivra::DispatchPhase::Bubble && hitbox.is_under_mouse(window))
                               on_view(app, [&](LokView& state, auto& context) { state.on_scroll_wheel(event, context); });
                       });
    auto& interactivity = element.interactivity().reactions();
    interactivity.pinch_listeners.emplace_back([on_view](ivra::PinchEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox, ivra::Window& window, ivra::App& app) {
        if (phase == ivra::DispatchPhase::Bubble && hitbox.is_hovered(window))
            on_view(app, [&](LokView& state, auto& context) { state.on_pinch(event, context); });
    });
    // The action type appears in no parameter and cannot be deduced, so the calls below name it
    // through `template operator()`. The type id picks the listener; the action's value is
    // ignored.
    auto action = [&]<typename A>(auto work) {
        interactivity.action_listeners.emplace_back(ivra::type_id<A>(),
            std::make_shared<std::function<void(ivra::Action const&, ivra::DispatchPhase, ivra::Window&, ivra::App&)> const>(
                [on_view, work](ivra::Action const&, ivra::DispatchPhase phase, ivra::Window&, ivra::App& app) {
                    if (phase == ivra::DispatchPhase::Bubble)
                        on_view(app, [&](LokView& state, auto&) { work(state); });
                }));
    };
    action.template operator()<Copy>([](LokView& state) { state.copy(false); });
    action.template operator()<Cut>([](LokView& state) { state.copy(true); });
    action.template operator()<NextField>([](LokView& state) { state.next_field(); });
    action.template operator()<PreviousField>([](LokView& state) { state.previous_field(); });
    action.template operator()<Paste>([](LokView& state) { state.paste(); });
    element = std::move(element).child(std::move(canvas));
    if (auto hints = formula_hints(window, cx))
        element = std::move(element).child(std::move(*hints));
    return ivra::ElementBox::make(std::move(element));
}

// Clearing keeps the memory of the vectors, which is what makes a spare plan worth holding. A
// field added to the plan has to be reset here too, or a reused plan would show what the frame
// before left in it.
void PaintPlan::clear()
{
    pages.clear();
    tiles.clear();
    blanks.clear();
    selection.clear();
    marks.clear();
    shape.reset();
    handles.reset();
    caret.reset();
    cell_cursor.reset();
    border_line.reset();
    drawn.clear();
}

// plan_tiles goes first because it takes in the new bounds, clamps the scroll position and sets
// the page offset. The marks converted after it are then placed by the same values as the tiles.
PaintPlan LokView::plan_paint(Bounds<Pixels> bounds)
{
    PaintPlan plan = spare_plan ? std::move(*spare_plan) : PaintPlan {};
    // Moving the value out leaves the optional filled with an emptied plan, so it is reset by
    // hand.
    spare_plan.reset();
    plan.clear();
    plan_tiles(bounds, plan);
    if (cursor && cursor_visible)
        plan.caret = engine_rect_to_window(*cursor);
    if (graphic_selection) {
        auto r = *graphic_selection;
        // During a drag the outline and the handles follow the preview; the selection itself is
        // not changed here.
        if (handle_drag.active)
            r = resize_preview(r, handle_drag.handle, handle_drag.current);
        plan.shape = engine_rect_to_window(r);
        std::array<Bounds<Pixels>, 8> handles {};
        std::size_t next = 0;
        float half = border_tolerance / 2;
        // The order fixes the handle numbers that resize_preview relies on: top row, the two
        // sides, bottom row, from left to right. Changing it here alone would make a drag move the
        // wrong edges.
        for (auto [x, y] : { std::pair { r.x, r.y }, { r.x + r.width / 2, r.y }, { r.x + r.width, r.y }, { r.x, r.y + r.height / 2 },
                 { r.x + r.width, r.y + r.height / 2 }, { r.x, r.y + r.height }, { r.x + r.width / 2, r.y + r.height }, { r.x + r.width, r.y + r.height } }) {
            auto at = engine_point_to_window({ x, y });
            // The handle is centred on its point: with a tolerance of 6 it starts 3 pixels left of
            // and above it.
            handles[next++] = { { at.x - px(half), at.y - px(half) }, { px(border_tolerance), px(border_tolerance) } };
        }
        plan.handles = handles;
    }
    for (auto const& rect : text_selection)
        plan.selection.push_back(engine_rect_to_window(rect));
    if (sheet.cell_cursor)
        plan.cell_cursor = engine_rect_to_window(*sheet.cell_cursor);
    // Marks that belong to another part are left out, as their rectangles would land on unrelated
    // cells of this one.
    for (auto const& mark : sheet.reference_marks)
        if (mark.part == part)
            plan.marks.emplace_back(engine_rect_to_window(mark.rect), hex(mark.colour));
    if (border_drag)
        plan.border_line = border_line(*border_drag);
    return plan;
}

// Needs no state of a view: the colours are the defaults and the zoom is 1. `above` may be empty;
// when set, it paints over the page in the same callback.
ivra::ElementBox LokView::placeholder(ivra::Window& window, std::function<void(Bounds<Pixels>, ivra::Window&, ivra::App&)> above)
{
    auto palette = default_colours(window.appearance() >= 2);
    // The page in the very pieces that the view's first frame paints it in: that frame then draws
    // again only what it adds, where a page of another shape had the renderer shade the whole
    // window again (6-7 ms of the main thread) while the first tiles came. A sheet's page covers
    // the view, so nothing shows around it.
    auto page = ivra::elements::canvas::canvas([colour = palette.page, above = std::move(above)](Bounds<Pixels> bounds, ivra::Window& window, ivra::App& app) {
        for (auto const& blank : opening_blanks(bounds))
            fill(window, blank, colour);
        if (above)
            above(bounds, window, app);
    });
    page.style().size = { ivra::Length::fraction(1), ivra::Length::fraction(1) };
    return ivra::ElementBox::make(ivra::elements::div::div().size(ivra::Length::fraction(1), ivra::Length::fraction(1)).child(std::move(page)));
}

// Takes the plan by value, because at the end it is moved back into the view as the spare one.
// View state is reached through separate short updates after the drawing.
void LokView::paint(Bounds<Pixels> bounds, PaintPlan plan, ivra::Entity<LokView> const& view, ViewColours colours, ivra::FocusHandle const& focus,
    float caret_width, ivra::Window& window, ivra::App& app)
{
    // These are bare pointers to pictures that the plan's tiles hold, so they have to be used
    // before the plan is cleared below.
    auto& drawn = plan.drawn;
    // The area around the pages shows only where they leave the canvas uncovered: a sheet's one
    // page covers all of it, and a fill under the page would cost a software renderer a pass over
    // every pixel of the view for nothing.
    auto covers = [&](Bounds<Pixels> const& page) {
        // One page has to cover the view alone. Two pages that cover it together still get the
        // fill beneath them.
        return page.origin.x <= bounds.origin.x && page.origin.y <= bounds.origin.y
            && page.origin.x + page.size.width >= bounds.origin.x + bounds.size.width
            && page.origin.y + page.size.height >= bounds.origin.y + bounds.size.height;
    };
    if (!std::ranges::any_of(plan.pages, covers))
        fill(window, bounds, colours.sunken);
    // The engine's tiles are opaque: the page colour goes only where none is drawn, so that a frame
    // does not shade the view's pixels twice.
    for (auto const& page : plan.pages) {
        // Blanks and tiles are gone through again for each page, with the mask cutting them to it,
        // so a tile that spans two pages shows in both. `drawn` can therefore hold a picture more
        // than once.
        window.with_content_mask(ivra::ContentMask { page }, [&] {
            for (auto const& blank : plan.blanks)
                fill(window, blank, colours.page);
            for (auto const& tile : plan.tiles) {
                // A tile with an earlier picture passes that along with the changed rectangle; any
                // other is painted as a whole.
                auto painted = tile.replaces ? window.paint_image_over(tile.clip, tile.bounds, tile.image, *tile.replaces, tile.changed)
                                             : window.paint_image(tile.clip, tile.bounds, {}, tile.image, 0, false);
                // The tile's visible part gets the page colour instead, and the picture is not
                // reported as drawn.
                if (!painted) {
                    LOG_ERROR(TARGET, "lok: tile paint failed: {}", painted.error().text());
                    fill(window, tile.clip.intersect(tile.bounds), colours.page);
                    continue;
                }
                drawn.push_back(tile.image.get());
            }
        });
    }
    // The marks are cut to the view and not to a page. Later ones lie over earlier ones, so the
    // selection is at the bottom and the caret on top.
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
        if (plan.border_line)
            fill(window, *plan.border_line, colours.focus);
        // The engine's rectangle gives the caret's place and height, while the width comes from
        // the rem size. An unfocused view shows no caret.
        if (plan.caret && window.focused() == focus.id())
            fill(window, { plan.caret->origin, { px(caret_width), plan.caret->size.height } }, colours.focus);
    });
    // The dragged border's line follows the pointer anywhere in the window.
    if (plan.border_line) {
        window.on_mouse_event<ivra::MouseMoveEvent>([weak = view.downgrade()](ivra::MouseMoveEvent const& event, ivra::DispatchPhase phase, ivra::Window&, ivra::App& app) {
            if (phase != ivra::DispatchPhase::Bubble)
                return;
            if (auto alive = weak.upgrade())
                app.update_entity(*alive, [&](LokView& state, ivra::Context<LokView>& cx) {
                    // A frame is asked for only when the drag reports a change, so other moves
                    // cost no repaint.
                    if (state.track_border(event.position))
                        cx.notify();
                });
        });
    }
    // The handler is made at the first paint and kept in the view for later ones. It gets a weak
    // handle, as a strong one stored in the view would have the view keep itself alive.
    auto text_input = app.update_entity(view, [&](LokView& state, ivra::Context<LokView>&) {
        if (!state.text_input)
            state.text_input = input_handler(view.downgrade(), window.handle().id, app.to_async());
        return state.text_input;
    });
    // The handler is given to the window again at each paint, tied to the view's focus handle.
    window.handle_input(focus, std::move(text_input));
    app.update_entity(view, [&](LokView& state, ivra::Context<LokView>&) {
        for (auto const* image : drawn)
            state.clock.tile_drawn(*image);
        // The flag belongs to the view, so the line is logged once per view, in the first frame
        // where a tile was really painted.
        if (!drawn.empty() && !state.first_tile_drawn) {
            state.first_tile_drawn = true;
            LOG_INFO(TARGET, "lok: first tile drawn");
        }
        // Emptied before it is put away, so that the spare plan does not hold on to this frame's
        // pictures until the next one.
        plan.clear();
        state.spare_plan = std::move(plan);
    });
}

// Looks for the dragged border among the table's current segments and returns a line one pixel
// thick along its span, at the position of the drag. An empty result means that no segment
// matches.
std::optional<Bounds<Pixels>> LokView::border_line(BorderDrag const& drag) const
{
    for (auto const& segment : border_segments(drag.table)) {
        // An inner border needs its index as well, since a table can have several of the same
        // kind; for an outer one the kind is enough.
        if (segment.kind != drag.kind || (is_inner_border(drag.kind) && segment.index != drag.index))
            continue;
        // For a column border the drag position is an x and the span runs along y; for a row
        // border the two change places.
        if (is_column_border(drag.kind)) {
            auto near = engine_point_to_window({ drag.current, segment.span_start });
            auto far = engine_point_to_window({ drag.current, segment.span_end });
            return Bounds<Pixels> { near, { px(1), far.y - near.y } };
        }
        auto near = engine_point_to_window({ segment.span_start, drag.current });
        auto far = engine_point_to_window({ segment.span_end, drag.current });
        return Bounds<Pixels> { near, { far.x - near.x, px(1) } };
    }
    return std::nullopt;
}

// Retires the tiles still cached as well, so the caller gets the view's pictures in one list and
// takes over their release. The exchange leaves `retired` empty, and a later sweep finds none of
// them.
std::vector<Image> LokView::take_retired()
{
    retire_all_tiles();
    return std::exchange(retired, {});
}

// Runs before each frame is planned and releases what the window no longer needs.
void LokView::sweep_retired(ivra::Window& window)
{
    std::erase_if(retired, [&](Image& image) {
        if (!image)
            return true;
        // Still in use elsewhere in the window: the entry stays in the list and is tested again at
        // the next sweep.
        if (window.image_held_elsewhere(image))
            return false;
        // The predicate does the release itself, which works because std::erase_if applies it
        // exactly once to each entry. The entry goes only after the window has dropped the
        // picture.
        window.drop_image(image);
        return true;
    });
}

}
