/*
 * Opens a top-level window on the platform and keeps what elements need while its frames are
 * built. Window::create settles the bounds, opens the platform window, constructs the Window
 * around it and then connects accessibility and platform callbacks. Platform changes arrive
 * through methods such as bounds_changed, which reads the new values before telling the observers.
 * While a frame is built, elements read the top of stacks of ids, offsets, masks and styles, and
 * take and put back their state, which moves from the rendered frame into the next one.
 * finish_frame carries over looked-up state still left behind, then swaps the two frames.
 */
#include "framework/window/window.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/cast.h"
#include "base/log.h"
#include "framework/app/app.h"
#include "framework/app/window_tabs.h"
#include "framework/element/element.h"
#include "framework/element/sip_hasher.h"
#include "framework/window/a11y_channels.h"

namespace ivra {

namespace {

constexpr std::string_view LOG_TARGET = "ivra::window";

// Where a window without explicit bounds opens: a step down and right of the active window, or
// of the display's default bounds, kept on the display.
WindowBounds default_bounds(std::optional<std::uint32_t> display_id, App& app)
{
    // Stays empty when there is no active window or when the update of it cannot run; the display
    // then decides.
    std::optional<WindowBounds> active_bounds;
    if (auto active = app.active_window()) {
        if (auto bounds = app.update_window(active->id, [](Window& window, App&) { return window.window_bounds(); }))
            active_bounds = *bounds;
    }
    std::optional<std::shared_ptr<platform::Display const>> display;
    if (display_id)
        display = app.find_display(*display_id);
    // An id that matches no display is treated like no id at all.
    if (!display)
        display = app.platform().primary_display();

    // Last resort, with neither an active window nor a display: after the step below it opens at
    // (25, 25).
    WindowBounds bounds { WindowBounds::State::Windowed, { { px(0), px(0) }, { px(1536), px(1095) } } };
    // The whole WindowBounds is copied, state included, so a window opened over a maximized one
    // starts maximized too.
    if (active_bounds)
        bounds = *active_bounds;
    else if (display)
        bounds.bounds = (*display)->default_window_bounds;

    bounds.bounds.origin = bounds.bounds.origin + Point<Pixels> { px(25), px(25) };
    if (display) {
        auto area = (*display)->bounds;
        auto far_x = area.origin.x.value + area.size.width.value;
        auto far_y = area.origin.y.value + area.size.height.value;
        // Each axis is handled on its own, and the size is never reduced. On a 1920 by 1080
        // display at (0, 0), an active window at (400, 100) of 1500 by 900 gives (425, 125): the
        // right edge at 1925 passes 1920, so x goes back to 0, while the bottom at 1025 fits and y
        // stays 125.
        if (std::strong_order(bounds.bounds.origin.x.value + bounds.bounds.size.width.value, far_x) == std::strong_ordering::greater)
            bounds.bounds.origin.x = area.origin.x;
        if (std::strong_order(bounds.bounds.origin.y.value + bounds.bounds.size.height.value, far_y) == std::strong_ordering::greater)
            bounds.bounds.origin.y = area.origin.y;
    }
    return bounds;
}

}

// At scale 1.5, 3 logical pixels are 4.5 device pixels, which become 4 and come back as about
// 2.67. The result is therefore a whole device pixel but often not a whole logical one. The scale
// factor must not be zero, since the result is divided by it.
Pixels snap_to_device(Pixels value, float scale_factor)
{
    auto device = base::saturating_cast<std::int32_t>(round_half_towards_zero(value.value * scale_factor));
    return px(static_cast<float>(device) / scale_factor);
}

// 22.65 becomes 23 and 20.5 becomes 21; a height below 0.5 becomes 0.
Pixels round_line_height(Pixels value)
{
    return px(static_cast<float>(base::saturating_cast<std::int32_t>(std::round(value.value))));
}

TextRun to_run(TextStyle const& style, std::size_t length)
{
    return { length, style.font(), style.color, style.background_color, style.underline, style.strikethrough };
}

base::Result<std::unique_ptr<Window>> Window::create(AnyWindowHandle handle, WindowOptions options, App& app)
{
    // Explicit bounds are taken as they are: the step and the display check apply to default
    // bounds alone.
    auto bounds = options.bounds ? *options.bounds : default_bounds(options.display_id, app);

    platform::WindowParams params;
    params.bounds = bounds.bounds;
    if (options.titlebar && options.titlebar->title)
        params.title = options.titlebar->title->to_string();
    if (options.app_id)
        params.app_id = *options.app_id;
    params.minimum_size = options.min_size;
    // Every kind other than 0 opens as a pop-up.
    params.kind = options.kind == 0 ? platform::WindowKind::Normal : platform::WindowKind::PopUp;
    params.focus = options.focus;
    params.show = options.show;
    params.resizable = options.flags[2] != 0;
    params.decorations = options.client_decorations ? platform::Decorations::Client : platform::Decorations::Server;
    // A failure to open returns here, before a Window exists, so there is nothing to undo.
    auto platform_window = TRY(app.platform().open_window(params));

    // Desktops on Linux have no system tabs; the controller still learns that the bar is hidden.
    SystemWindowTabController::init_tab_bar_visible(app, false);

    auto window = std::unique_ptr<Window>(new Window(handle, std::move(platform_window), options, app));
    auto& platform = *window->m_platform_window;
    platform.request_decorations(options.client_decorations ? platform::Decorations::Client : platform::Decorations::Server);
    platform.set_background_appearance(options.background);
    // The parameters carried just the rectangle, so a maximized or fullscreen start has to be
    // applied to the window once it is open.
    if (bounds.state == WindowBounds::State::Maximized)
        platform.zoom();
    else if (bounds.state == WindowBounds::State::Fullscreen)
        platform.toggle_fullscreen();
    window->connect_accessibility(app);
    window->register_platform_callbacks(app, options.inactive_frame_interval);
    return window;
}

// Members are initialised in the order the class declares them, not the order written here.
// m_platform_window has to stay declared before m_sprite_atlas, which is read from it; the
// parameter itself has been moved from by then.
Window::Window(AnyWindowHandle handle, std::unique_ptr<platform::PlatformWindow> platform_window, WindowOptions const& options, App& app)
    : m_handle(handle)
    , m_platform_window(std::move(platform_window))
    , m_sprite_atlas(m_platform_window->sprite_atlas())
    , m_text_system(std::make_unique<text_system::WindowTextSystem>(app.text_system()))
    , m_subpixel_setting(app.subpixel_setting())
    , m_layout_engine(std::make_unique<LayoutEngine>())
    , m_rendered_frame(app.keymap())
    , m_next_frame(app.keymap())
    , m_resizable(options.flags[2] != 0)
    , m_accessibility_disabled(app.accessibility_disabled())
    , m_accessibility_active(std::make_shared<std::atomic<bool>>(false))
    , m_active(std::make_shared<bool>(false))
    , m_hovered(std::make_shared<bool>(false))
    , m_needs_present(std::make_shared<bool>(false))
    , m_next_frame_callbacks(std::make_shared<std::vector<NextFrameCallback>>())
    , m_input_rate(std::make_shared<InputRateTracker>())
    , m_close_request(std::make_shared<CloseRequestCallback>())
{
    if (options.titlebar && options.titlebar->title)
        m_title = options.titlebar->title;
    if (auto display = m_platform_window->display())
        m_display_id = (*display)->id;
    // The input and display state is copied from the platform window now, so the getters answer
    // with real values before any platform callback has run.
    m_mouse_position = m_platform_window->mouse_position();
    m_modifiers = m_platform_window->modifiers();
    m_capslock = m_platform_window->capslock();
    m_viewport_size = m_platform_window->content_size();
    m_scale_factor = m_platform_window->scale_factor();
    m_appearance = m_platform_window->appearance();
    *m_active = m_platform_window->is_active();
    m_platform_state_flag = m_platform_window->state_flag();
    *m_hovered = m_platform_window->is_hovered();
    m_input_rate->sustain_until = app.foreground_executor().now();
    // Room for the usual nesting, so pushing ids allocates nothing in a steady frame.
    m_element_id_stack.reserve(32);
    m_rem_size_stack.reserve(8);
    m_focus_path.reserve(8);
    // Held weakly: a window does not keep the application's table of focus handles alive.
    m_focus_table = app.focus_handles();
    m_mouse_hit_test.ids.reserve(8);
    m_scratch_hit_test.ids.reserve(8);
}

Window::~Window() = default;

// A call made during a draw is dropped, not postponed: neither flag is set. Code that is drawing
// and wants another frame asks through on_next_frame or request_animation_frame instead.
void Window::refresh()
{
    if (!m_invalidator.not_drawing())
        return;
    m_refreshing = true;
    m_invalidator.set_dirty(true);
}

AsyncWindowContext Window::to_async(App& app) const
{
    return { app.to_async(), m_handle };
}

// Scale, size and display are read together because a move to another display can change all of
// them. The members are updated and the window marked dirty before the observers run, so an
// observer that reads the window sees the new values.
void Window::bounds_changed(App& app)
{
    m_scale_factor = m_platform_window->scale_factor();
    m_viewport_size = m_platform_window->content_size();
    if (auto display = m_platform_window->display())
        m_display_id = (*display)->id;
    else
        m_display_id.reset();
    m_mouse_position = m_platform_window->mouse_position();
    refresh();
    // Observers are move-only functions, so the copied set has to share them with the member
    // instead of duplicating them. The bool an observer returns tells retain whether to keep it.
    auto observers = m_bounds_observers;
    observers.retain(NoKey {}, [&](WindowObserver& observer) { return observer(*this, app); });
}

// Unlike bounds_changed, this does not mark the window dirty; an observer that wants a redraw for
// the new appearance has to ask for one.
void Window::appearance_changed(App& app)
{
    m_appearance = m_platform_window->appearance();
    auto observers = m_appearance_observers;
    observers.retain(NoKey {}, [&](WindowObserver& observer) { return observer(*this, app); });
}

// Runs for losing activation as well as gaining it. Modifiers and caps lock are read again because
// keys may have changed while another window had the keyboard, and this happens before the
// observers run.
void Window::active_status_changed(bool active, App& app)
{
    *m_active = active;
    m_modifiers = m_platform_window->modifiers();
    m_capslock = m_platform_window->capslock();
    auto observers = m_activation_observers;
    observers.retain(NoKey {}, [&](WindowObserver& observer) { return observer(*this, app); });
    // Every activation change thus also reaches the bounds observers, even when the bounds are the
    // same.
    bounds_changed(app);
    refresh();
    SystemWindowTabController::touch_last_active(app, m_handle.id);
}

// The narrow form of active_status_changed: modifiers, bounds, the dirty mark and the tab
// controller are left alone.
void Window::update_active_status(App& app)
{
    *m_active = m_platform_window->is_active();
    auto observers = m_activation_observers;
    observers.retain(NoKey {}, [&](WindowObserver& observer) { return observer(*this, app); });
}

void Window::hover_status_changed(bool hovered)
{
    *m_hovered = hovered;
    refresh();
}

void Window::set_client_inset(float inset)
{
    m_client_inset = inset;
    m_platform_window->set_client_inset(inset);
}

// For a window that is not resizable the request is silently ignored.
void Window::start_window_resize(platform::ResizeEdge edge) const
{
    if (m_resizable)
        m_platform_window->start_window_resize(edge);
}

// Writes into the shared cell instead of replacing the pointer, so whoever holds the cell sees the
// new callback without registering again.
void Window::set_close_request_callback(CloseRequestCallback callback)
{
    *m_close_request = std::move(callback);
}

void Window::request_close()
{
    // A copy: the callback may install another one while it runs.
    auto callback = *m_close_request;
    // Without a callback the window may close; testing for that first also matters because calling
    // an empty std::function throws. A refusal leaves m_removed as it was, so it does not cancel a
    // removal already asked for.
    if (!callback || callback())
        m_removed = true;
}

void Window::on_next_frame(NextFrameCallback callback)
{
    m_next_frame_callbacks->push_back(std::move(callback));
    // Without this request a window with nothing to redraw might get no frame, and the callback
    // would keep waiting.
    m_platform_window->request_another_frame();
}

void Window::request_animation_frame()
{
    // The view is read now and captured by id, because the stack of rendered views will have
    // changed by the time the callback runs. Calling this with no view being rendered is fatal in
    // current_view.
    auto view = current_view();
    on_next_frame([view](Window&, App& app) { app.notify(view); });
}

void Window::request_tooltip(TooltipRequest request)
{
    m_next_frame.tooltip_requests.emplace_back(std::move(request));
}

void Window::notify_pending_input_observers(App& app)
{
    auto observers = m_pending_input_observers;
    observers.retain(NoKey {}, [&](WindowObserver& observer) { return observer(*this, app); });
}

namespace {

template<typename C>
Subscription insert_active(SubscriberSet<NoKey, C>& set, C callback)
{
    auto [subscription, activate] = set.insert(NoKey {}, std::move(callback));
    // insert hands back the activation as a separate step; running it at once means there is no
    // gap between subscribing and being active.
    std::move(activate)();
    // The name is a structured binding, which a return statement does not move from by itself,
    // hence the explicit move.
    return std::move(subscription);
}

}

Subscription Window::observe_window_bounds(WindowObserver observer)
{
    return insert_active(m_bounds_observers, std::move(observer));
}

Subscription Window::observe_window_appearance(WindowObserver observer)
{
    return insert_active(m_appearance_observers, std::move(observer));
}

Subscription Window::observe_window_activation(WindowObserver observer)
{
    return insert_active(m_activation_observers, std::move(observer));
}

Subscription Window::observe_pending_input(WindowObserver observer)
{
    return insert_active(m_pending_input_observers, std::move(observer));
}

Subscription Window::on_focus_change(FocusListener listener)
{
    return insert_active(m_focus_listeners, std::move(listener));
}

Subscription Window::on_focus_lost(WindowObserver listener)
{
    return insert_active(m_focus_lost_listeners, std::move(listener));
}

// Brings the lookups level with the id stack, so that entry i describes the path made of ids 0 to
// i. The stack must not be empty, as the last entry is returned. The reference holds until the
// lookups grow again.
Window::ElementIdLookup& Window::element_id_lookup()
{
    if (m_element_id_lookups.size() > m_element_id_stack.size())
        m_element_id_lookups.resize(m_element_id_stack.size());
    // Ids pushed by enter_element_id or paint_in_element_scope get no entry at that time. With
    // five ids and three entries, this loop hashes the ids at 3 and 4 and leaves the lower entries
    // alone.
    while (m_element_id_lookups.size() < m_element_id_stack.size()) {
        SipHasher13 hasher;
        m_element_id_stack[m_element_id_lookups.size()].hash(hasher);
        // The hash of the path below is mixed in, so the same id under two different parents
        // normally gets two different hashes.
        std::uint64_t below = m_element_id_lookups.empty() ? 0x243f6a8885a308d3ull : m_element_id_lookups.back().hash;
        std::uint64_t mixed = (below ^ hasher.finish()) * 0x9e3779b97f4a7c15ull;
        // No global id has been made at this level yet, so it inherits the nearest anchor beneath
        // it.
        ElementIdAnchor anchor = m_element_id_lookups.empty() ? ElementIdAnchor {} : m_element_id_lookups.back().anchor;
        m_element_id_lookups.push_back({ mixed ^ (mixed >> 29), anchor });
    }
    return m_element_id_lookups.back();
}

// Looks for the same path among the last frame's ids and reuses that id; otherwise it makes a new
// one. This frame's ids are not searched, so a path that is new in this frame and pushed twice
// gets two ids with equal paths.
GlobalElementId Window::push_element_id(ElementId id)
{
    m_element_id_stack.push_back(std::move(id));
    std::span<ElementId const> path(m_element_id_stack);
    auto& lookup = element_id_lookup();
    // Copied out before the entry's own anchor is overwritten further down.
    ElementIdAnchor below = lookup.anchor;
    auto const& previous = m_global_ids.previous;
    // The binary search relies on start_frame having sorted the previous list by hash.
    auto found = std::lower_bound(previous.begin(), previous.end(), lookup.hash, [](GlobalId const& entry, std::uint64_t h) { return entry.hash < h; });
    // Different paths can share a hash, so the whole run of equal hashes is tried and a match is
    // confirmed by length and ids.
    for (; found != previous.end() && found->hash == lookup.hash; ++found) {
        auto known = found->id.path();
        if (known.size() != path.size())
            continue;
        // Over the same anchor, the ids below it are the anchor's own in both paths.
        std::size_t from = below.ids && found->below == below ? below.depth : 0;
        // With a path of twelve ids over a shared anchor of depth ten, two ids are compared
        // instead of twelve.
        if (std::ranges::equal(known.subspan(from), path.subspan(from))) {
            // A reused id is recorded again as well; otherwise it would be missing from the next
            // frame's search, and the list would no longer keep alive the ids that anchors point
            // into.
            m_global_ids.next.push_back({ lookup.hash, found->id, below });
            // The anchor points at the global id's own path, not at m_element_id_stack, whose
            // storage may move when it grows.
            lookup.anchor = { known.data(), known.size() };
            return found->id;
        }
    }
    GlobalElementId made(path);
    m_global_ids.next.push_back({ lookup.hash, made, below });
    lookup.anchor = { made.path().data(), made.path().size() };
    return made;
}

// Has to run before the first id of a frame is pushed. Swapping keeps the storage of both lists in
// use, and clearing releases the entries of the frame before last.
void Window::GlobalIds::start_frame()
{
    std::swap(previous, next);
    next.clear();
    std::sort(previous.begin(), previous.end(), [](GlobalId const& a, GlobalId const& b) { return a.hash < b.hash; });
}

void Window::pop_element_id()
{
    if (!m_element_id_stack.empty())
        m_element_id_stack.pop_back();
    // The lookups may lag behind the stack, so an entry goes just when there is one for the popped
    // id. With stack and lookups at 3, both drop to 2; with 5 ids and 3 entries, the entries stay.
    if (m_element_id_lookups.size() > m_element_id_stack.size())
        m_element_id_lookups.pop_back();
}

void Window::pop_rendered_view()
{
    if (!m_rendered_entity_stack.empty())
        m_rendered_entity_stack.pop_back();
}

// The type is part of the key, so one element can keep states of several types. The key is
// returned even when nothing was found, ready for put_element_state.
std::pair<ElementStateKey, std::unique_ptr<AnyElementState>> Window::take_element_state(GlobalElementId const& id, TypeId type)
{
    ElementStateKey key { id, type };
    // Recorded before the search and also on a miss, since carry_over_element_states goes by this
    // list.
    m_next_frame.accessed_element_states.push_back(key);
    auto node = m_next_frame.element_states.extract(key);
    if (node.empty())
        node = m_rendered_frame.element_states.extract(key);
    if (node.empty())
        return { std::move(key), nullptr };
    // Extracting unlinks the map node without freeing it; once its state is moved out, the empty
    // node is kept for the next put.
    auto state = std::move(node.mapped());
    m_spare_state_nodes.push_back(std::move(node));
    return { std::move(key), std::move(state) };
}

// Stores into the next frame and returns the state that the key held there before, or null when it
// held none.
std::unique_ptr<AnyElementState> Window::put_element_state(ElementStateKey key, std::unique_ptr<AnyElementState> state)
{
    auto& states = m_next_frame.element_states;
    if (m_spare_state_nodes.empty()) {
        // A new key starts with null, so the exchange below gives the right answer for both a new
        // and an existing key.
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
    // The key was already present, so the insert gave the node back. The swap puts the new state
    // in the map and leaves the old one in the node, which becomes a spare again.
    std::swap(result.position->second, result.node.mapped());
    auto displaced = std::move(result.node.mapped());
    m_spare_state_nodes.push_back(std::move(result.node));
    return displaced;
}

void Window::finish_frame()
{
    // This must come before the swap, as it reads the next frame's list of looked-up keys and
    // takes from the rendered frame.
    carry_over_element_states();
    swap_frames();
}

void Window::carry_over_element_states()
{
    for (auto const& key : m_next_frame.accessed_element_states) {
        // Usually empty, because a take has already moved the state out; a node is found when a
        // key was listed without its state being taken from this frame.
        auto node = m_rendered_frame.element_states.extract(key);
        if (node.empty())
            continue;
        auto result = m_next_frame.element_states.insert(std::move(node));
        // When both frames hold the key, the rendered frame's state wins, and the other is
        // destroyed with the returned node.
        if (!result.inserted)
            std::swap(result.position->second, result.node.mapped());
    }
}

void Window::swap_frames()
{
    std::swap(m_rendered_frame, m_next_frame);
    m_next_frame.clear();
    // Frees the leftover nodes, so spares do not pile up over frames.
    m_spare_state_nodes.clear();
}

Pixels Window::rem_size() const
{
    return m_rem_size_stack.empty() ? m_rem_size : m_rem_size_stack.back();
}

TextStyle const& Window::text_style() const
{
    static TextStyle const plain;
    if (m_text_style_stack.empty())
        return plain;
    // Continues from the first level not yet worked out: with four refinements and two styles,
    // levels 2 and 3 are refined on top of level 1. This is right as long as popped levels lose
    // their style, which with_text_style sees to; otherwise a new refinement would meet its
    // predecessor's style.
    while (m_text_styles.size() < m_text_style_stack.size()) {
        TextStyle next = m_text_styles.empty() ? TextStyle {} : m_text_styles.back();
        next.refine(m_text_style_stack[m_text_styles.size()]);
        m_text_styles.push_back(std::move(next));
    }
    return m_text_styles.back();
}

Pixels Window::line_height() const
{
    return line_height_of(text_style());
}

// With a font size of 14 and a rem size of 16, a fraction of 1.5 gives 21 and 1.25 rems give 20; a
// pixel value passes through unchanged.
Pixels unrounded_line_height(TextStyle const& style, Pixels font_size, Pixels rem_size)
{
    switch (style.line_height.kind) {
    case geometry::DefiniteLengthKind::Fraction: return font_size * style.line_height.value;
    case geometry::DefiniteLengthKind::Rems: return rem_size * style.line_height.value;
    case geometry::DefiniteLengthKind::Pixels: break;
    }
    return px(style.line_height.value);
}

Pixels Window::line_height_of(TextStyle const& style) const
{
    return round_line_height(unrounded_line_height(style, style.font_size.to_pixels(rem_size()), rem_size()));
}

// The top entry is enough, because with_content_mask intersects each mask with the one below
// before pushing it. With no mask pushed, the whole viewport is visible.
ContentMask Window::content_mask() const
{
    if (!m_content_mask_stack.empty())
        return m_content_mask_stack.back();
    return { { { px(0), px(0) }, m_viewport_size } };
}

Point<Pixels> Window::element_offset() const
{
    return m_element_offset_stack.empty() ? Point<Pixels> { px(0), px(0) } : m_element_offset_stack.back().offset;
}

// The unrounded offset is kept beside the snapped one, so nested offsets add up before rounding.
// At scale 1, two nested offsets of 0.4 make 0.8 and snap to 1, where rounding each first would
// give 0.
Window::ElementOffset Window::element_offset_entry(Point<Pixels> offset) const
{
    return { offset, { snap_to_device(offset.x, m_scale_factor), snap_to_device(offset.y, m_scale_factor) }, m_scale_factor };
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

LayoutId Window::request_layout(Style const& style, std::span<LayoutId const> children)
{
    return layout_engine().request_layout(style, children, rem_size(), m_scale_factor);
}

LayoutId Window::request_layout(Style const& style, std::optional<LayoutId> child)
{
    // The span points into the by-value parameter, which lives until the call returns.
    return request_layout(style, child ? std::span<LayoutId const>(&*child, 1) : std::span<LayoutId const>());
}

LayoutId Window::request_measured_layout(Style const& style, MeasureCallback measure, MeasureKeep keep)
{
    return layout_engine().request_measured_layout(style, std::move(measure), rem_size(), m_scale_factor, keep);
}

LayoutId Window::request_measured_layout(FixedStyle const& style, MeasureCallback measure, MeasureKeep keep)
{
    return layout_engine().request_measured_layout(style, std::move(measure), rem_size(), m_scale_factor, keep);
}

void Window::compute_layout(LayoutId id, Size<AvailableSpace> available, App& app)
{
    // Out of its slot while it runs, so measured leaves may call back into the window but cannot
    // reach the engine that is busy with them.
    auto engine = std::move(m_layout_engine);
    // A measured leaf that starts another layout computation ends here too, since the slot is
    // empty while the outer one runs.
    if (!engine)
        base::fatal("the window holds its layout engine outside a layout computation");
    engine->compute_layout(id, available, m_scale_factor, *this, app);
    m_layout_engine = std::move(engine);
}

Point<Pixels> Window::snapped_element_offset() const
{
    if (m_element_offset_stack.empty())
        return { px(0), px(0) };
    auto const& top = m_element_offset_stack.back();
    // If the scale has changed since the push, the stored value belongs to another grid, so the
    // offset is snapped afresh.
    if (top.scale_factor == m_scale_factor)
        return top.snapped;
    return element_offset_entry(top.offset).snapped;
}

Bounds<Pixels> Window::layout_bounds(LayoutId id)
{
    auto bounds = layout_engine().layout_bounds(id, m_scale_factor);
    bounds.origin = bounds.origin + snapped_element_offset();
    return bounds;
}

Bounds<Pixels> Window::layout_extent(LayoutId id)
{
    auto bounds = layout_engine().layout_extent(id, m_scale_factor);
    bounds.origin = bounds.origin + snapped_element_offset();
    return bounds;
}

// The offset is the same for all ids, so it is worked out once. The start bounds take part in the
// union, and with no ids they are returned unchanged.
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

// Makes no global id for the element. If a descendant pushes one, element_id_lookup hashes this id
// then, so the descendant's path still includes it.
void Window::paint_in_element_scope(ElementId id, ElementBox& element, App& app)
{
    m_element_id_stack.push_back(std::move(id));
    element.paint(*this, app);
    pop_element_id();
}

}
