#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/fatal.h"
#include "framework/app/async_context.h"
#include "framework/app/subscription.h"
#include "framework/app/window_id.h"
#include "framework/arena/recycling_hash.h"
#include "framework/core/entity_id.h"
#include "framework/core/type_id.h"
#include "framework/element/any_view.h"
#include "framework/element/element_id.h"
#include "framework/element/global_element_id.h"
#include "framework/image/decoded_image.h"
#include "framework/image/image_source.h"
#include "framework/key_dispatch/pending_input.h"
#include "framework/layout/layout_engine.h"
#include "framework/platform/atlas.h"
#include "framework/platform/window.h"
#include "framework/text/line_canvas.h"
#include "framework/text/text_run.h"
#include "framework/text/window_text_system.h"
#include "framework/value/geometry.h"
#include "framework/value/shared_string.h"
#include "framework/value/style.h"
#include "framework/window/a11y.h"
#include "framework/window/content_mask.h"
#include "framework/window/frame.h"
#include "framework/window/paint.h"
#include "framework/window/touch_gestures.h"
#include "framework/window/window_invalidator.h"

namespace ivra {

class App;
class Window;

using platform::WindowBounds;

// A logical position brought onto the device grid and back: halves go toward zero.
Pixels snap_to_device(Pixels value, float scale_factor);
// A line height rounded to whole logical pixels: halves go away from zero.
Pixels round_line_height(Pixels value);
// A style's line height as it stands, before any rounding: a fraction is of the font size.
Pixels unrounded_line_height(TextStyle const& style, Pixels font_size, Pixels rem_size);

TextRun to_run(TextStyle const& style, std::size_t length);

struct TitlebarOptions {
    std::optional<SharedString> title;
    std::optional<Point<Pixels>> button_position;
    bool transparent { false };
};

// What the opener of a window asks for. Most fields are handed on to the platform window.
struct WindowOptions {
    std::optional<std::uint32_t> display_id;
    std::optional<std::string> app_id;
    std::optional<TitlebarOptions> titlebar;
    // Least time between frames while the window is inactive and no recent input keeps the rate up.
    std::optional<platform::Duration> inactive_frame_interval;
    std::uint64_t kind { 0 };
    std::optional<Size<Pixels>> min_size;
    // Absent: cascaded from the active window, else the display's default bounds.
    std::optional<WindowBounds> bounds;
    bool focus { true };
    bool show { true };
    // The third byte is whether the user may resize the window.
    std::array<std::uint8_t, 4> flags { 1, 0, 1, 1 };
    bool client_decorations { false };
    std::uint8_t background { 0 };
};

// A view handle from what a window's root builder returns.
template<typename V>
class WindowHandle;

using NextFrameCallback = std::move_only_function<void(Window&, App&)>;
using WindowObserver = std::move_only_function<bool(Window&, App&)>;

// What focus listeners hear: the focus paths from the root to the focused node, before and after.
struct FocusPathChange {
    std::vector<FocusId> previous_focus_path;
    std::vector<FocusId> current_focus_path;
};
using FocusListener = std::move_only_function<bool(FocusPathChange const&, Window&, App&)>;

// Recent input instants: fast input keeps the frame rate up even while the window is inactive.
struct InputRateTracker {
    std::vector<platform::Instant> inputs;
    platform::Duration measuring_window { std::chrono::milliseconds(100) };
    std::uint32_t threshold { 60 };
    platform::Instant sustain_until;
    platform::Duration sustain { std::chrono::seconds(1) };
};

// What a task or a platform callback keeps to reach one window without holding it.
struct AsyncWindowContext {
    AsyncContext context;
    AnyWindowHandle handle;

    // `work(window, app)` inside an update of the window: "app was released", the borrow error,
    // "app is quitting" or "window not found" when it cannot run.
    template<typename F>
    auto update(F&& work) const;
};

// Decides whether a window asked to close may close; true lets it close.
using CloseRouteHandler = std::function<bool(Window&, App&)>;
using CloseRequestCallback = std::function<bool()>;

// One open top-level window: the platform window it drives, its two frame records, the ambient
// stacks elements use while a frame is built, and the shared cells through which platform
// callbacks reach it without holding it. It lives in the App's window slot map; code outside a
// window update reaches it only by handle.
class Window final : public LineCanvas {
public:
    // Opens the platform window and wires its callbacks; the App puts the result into the slot it
    // reserved for `handle`.
    static base::Result<std::unique_ptr<Window>> create(AnyWindowHandle handle, WindowOptions options, App& app);
    ~Window();
    Window(Window const&) = delete;
    Window& operator=(Window const&) = delete;

    AnyWindowHandle const& handle() const { return m_handle; }
    platform::PlatformWindow& platform_window() const { return *m_platform_window; }
    WindowInvalidator const& invalidator() const { return m_invalidator; }
    std::optional<std::uint32_t> display_id() const { return m_display_id; }
    std::optional<AnyView> const& root() const { return m_root; }
    void set_root(AnyView root) { m_root = std::move(root); }
    std::optional<SharedString> const& title() const { return m_title; }

    float scale_factor() const { return m_scale_factor; }
    Size<Pixels> viewport_size() const { return m_viewport_size; }
    std::uint8_t appearance() const { return m_appearance; }
    Point<Pixels> mouse_position() const { return m_mouse_position; }
    Modifiers modifiers() const { return m_modifiers; }
    bool capslock() const { return m_capslock; }
    bool is_window_active() const { return *m_active; }
    bool is_window_hovered() const { return *m_hovered; }
    bool removed() const { return m_removed; }
    // Marks the window for removal: the App drops it when the current update of it ends.
    void remove_window() { m_removed = true; }
    bool refreshing() const { return m_refreshing; }
    void set_refreshing(bool refreshing) { m_refreshing = refreshing; }
    bool resizable() const { return m_resizable; }
    std::optional<float> client_inset() const { return m_client_inset; }
    std::uint64_t focus_change_count() const { return m_focus_change_count; }
    // The focused id while some handle of it lives: none at once when its last handle is dropped.
    std::optional<FocusId> focused() const;
    std::optional<FocusHandle> focused_handle() const;
    // The focus as the window keeps it, live or not; the next flush clears a dead one.
    std::optional<FocusId> focus_id() const { return m_focus; }
    std::optional<TooltipBounds> const& tooltip_bounds() const { return m_tooltip_bounds; }
    HitTest const& mouse_hit_test() const { return m_mouse_hit_test; }
    bool needs_present() const { return *m_needs_present; }
    bool has_next_frame_callbacks() const { return !m_next_frame_callbacks->empty(); }
    RecyclingSet<EntityId> const& dirty_views() const { return m_dirty_views; }
    window::a11y::A11yState& accessibility() { return m_accessibility; }
    bool accessibility_frame() const { return m_accessibility_was_active; }
    bool accessibility_active() const { return m_accessibility_active->load(); }
    // Registers, for the frame being built, what an assistive technology's request runs on a node.
    void on_a11y_action(a11y::NodeId node, a11y::Action action, a11y::ActionHandler handler);
    // Carries out one request of the adapter against what the last tree-building frame recorded.
    void handle_a11y_action_request(a11y::ActionRequest request, App& app);
    bool default_prevented() const { return m_default_prevented; }
    // Asks the platform to skip its own handling of the event being dispatched.
    void prevent_default() { m_default_prevented = true; }
    InputModality last_input_kind() const { return m_input_modality; }
    std::shared_ptr<InputRateTracker> const& input_rate() const { return m_input_rate; }

    // Marks the window dirty (outside a draw) so that every cached view renders again.
    void refresh();
    AsyncWindowContext to_async(App& app) const;

    // The frame cycle. The caller empties the element arena with the token once the frame is shown.
    ArenaClearNeeded draw(App& app);
    // Draws, hands the scene to the platform window and empties the arena.
    void draw_and_present(App& app);
    void present();
    void defer_draw(ElementBox element, Point<Pixels> absolute_offset, std::size_t priority, std::optional<ContentMask> content_mask = std::nullopt);
    PrepaintPosition prepaint_position();
    PaintPosition paint_position();
    // Carries what the rendered frame produced between two positions into the next frame.
    void reuse_prepaint(std::pair<PrepaintPosition, PrepaintPosition> const& range);
    void reuse_paint(std::pair<PaintPosition, PaintPosition> const& range);
    // Runs `callback(window, app)` once, before the next frame; asks the platform for that frame.
    void on_next_frame(NextFrameCallback callback);
    // Makes the view being rendered draw again in the next frame.
    void request_animation_frame();
    void request_tooltip(TooltipRequest request);
    std::uint64_t next_tooltip_id() { return m_next_tooltip_id++; }

    // Window operations.
    WindowBounds window_bounds() const { return m_platform_window->window_bounds(); }
    void bounds_changed(App& app);
    void appearance_changed(App& app);
    void active_status_changed(bool active, App& app);
    // Reads the platform window's active state and tells the activation observers.
    void update_active_status(App& app);
    void hover_status_changed(bool hovered);
    void activate_window() const { m_platform_window->activate(); }
    void minimize_window() const { m_platform_window->minimize(); }
    void zoom_window() const { m_platform_window->zoom(); }
    void toggle_fullscreen() const { m_platform_window->toggle_fullscreen(); }
    bool is_maximized() const { return m_platform_window->is_maximized(); }
    bool is_fullscreen() const { return m_platform_window->is_fullscreen(); }
    platform::WindowControls window_controls() const { return m_platform_window->window_controls(); }
    platform::Decorations window_decorations() const { return m_platform_window->window_decorations(); }
    platform::Tiling window_tiling() const { return m_platform_window->tiling(); }
    void set_client_inset(float inset);
    void start_window_move() const { m_platform_window->start_window_move(); }
    void start_window_resize(platform::ResizeEdge edge) const;
    void show_character_palette() const { m_platform_window->show_character_palette(); }
    void set_window_title(std::string const& title) { m_platform_window->set_title(title); }
    // Puts the callback the platform asks before the window closes; it answers whether it may.
    void set_close_request_callback(CloseRequestCallback callback);
    bool has_close_request_callback() const { return bool(*m_close_request); }
    // Closes the window the way the desktop's close does: the close-request callback decides first.
    void request_close();

    // Input routing (window/input.cpp, window/keyboard.cpp). The one door for platform input:
    // pointer kinds go to the mouse listeners of the rendered frame, keys along the focus path.
    DispatchEventResult dispatch_event(PlatformInput const& input, App& app);
    // Pointer events through the two-phase walk over the rendered frame's mouse listeners.
    void dispatch_mouse_event(void const* event, TypeId type, App& app);
    template<typename E>
    void dispatch_mouse_event(E const& event, App& app)
    {
        dispatch_mouse_event(&event, type_id<E>(), app);
    }
    // A left click at `position` as a user's would be: mouse-down, then mouse-up.
    DispatchEventResult dispatch_click(Point<Pixels> position, App& app);
    HitTest hit_test(Point<Pixels> position) const;
    // Focus (window/keyboard.cpp).
    void focus(FocusHandle const& handle, App& app);
    void blur(App& app);
    void focus_next(App& app);
    void focus_prev(App& app);
    // Clears the pending keystrokes and blurs: the focused element is gone.
    void release_focus(App& app);
    void clear_pending_keystrokes(App& app);
    // While painting: `handler` takes the window's typed text and input-method compositions after
    // this frame, when `handle` has the focus; otherwise it is dropped.
    void handle_input(FocusHandle const& handle, std::shared_ptr<platform::InputHandler> handler);
    // Keys and actions (window/keyboard.cpp).
    // Types `keystroke` as if pressed: bindings first, then the focused text input. True when handled.
    bool dispatch_keystroke(Keystroke keystroke, App& app);
    // Runs the action along the path to `node` now; `propagate_event` tells whether it was handled.
    void dispatch_action_on_node(DispatchNodeId node, Action const& action, App& app);
    // Runs the action after the current update, at the element focused now.
    void dispatch_action(std::unique_ptr<Action> action, App& app);
    bool is_action_available(Action const& action, App& app);
    std::optional<KeyBinding> binding_for_action(Action const& action) const;
    std::vector<KeyContext> context_stack() const;
    bool has_pending_keystrokes() const { return m_pending_input.has_value(); }
    // Touch (window/touch.cpp): the gesture recogniser, and the fling's frame step.
    TouchGestures& touch_gestures() { return m_touch; }
    void schedule_fling_frame(App& app);

    // Observers and listeners of the window; the returned subscription unregisters.
    Subscription observe_window_bounds(WindowObserver observer);
    Subscription observe_window_appearance(WindowObserver observer);
    Subscription observe_window_activation(WindowObserver observer);
    Subscription observe_pending_input(WindowObserver observer);
    Subscription on_focus_change(FocusListener listener);
    Subscription on_focus_lost(WindowObserver listener);
    void notify_pending_input_observers(App& app);

    // Element services.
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
    // Runs `step(window, state)` on the element's kept state where it lies (a default one when the
    // element has none yet, null without an id) and keeps it for the next frame: the above without
    // moving the state out of its box and back, five moves in each phase of every element with an
    // id, of a state that holds a dozen handles.
    template<typename S, typename Step>
    decltype(auto) with_element_state_in_place(GlobalElementId const* id, Step&& step);

    // Moves forward the state that the next frame looked up, makes it the rendered frame and
    // starts an empty next frame.
    void finish_frame();
    Frame& next_frame() { return m_next_frame; }
    Frame& rendered_frame() { return m_rendered_frame; }

    Pixels rem_size() const;
    void set_rem_size(Pixels rem_size) { m_rem_size = rem_size; }
    template<typename Step>
    decltype(auto) with_rem_size(std::optional<Pixels> rem_size, Step&& step);

    // The text style where the element stands; the reference holds until a text style is pushed or
    // popped. Every text of a frame reads it, and a copy is a quarter of a kilobyte.
    TextStyle const& text_style() const;
    template<typename Step>
    decltype(auto) with_text_style(std::optional<TextStyleRefinement> refinement, Step&& step);
    Pixels line_height() const;
    // The line height of a text style already worked out, at this window's rem size.
    Pixels line_height_of(TextStyle const& style) const;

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
    // The image cache that the innermost enclosing element installed, if any.
    ImageCacheHandle const* image_cache() const { return m_image_cache_stack.empty() ? nullptr : &m_image_cache_stack.back(); }
    template<typename Step>
    decltype(auto) with_image_cache(std::optional<ImageCacheHandle> cache, Step&& step);
    template<typename Step>
    decltype(auto) with_rendered_view(EntityId view, Step&& step);
    void push_rendered_view(EntityId view) { m_rendered_entity_stack.push_back(view); }
    void pop_rendered_view();

    LayoutId request_layout(Style const& style, std::span<LayoutId const> children);
    LayoutId request_layout(Style const& style, std::optional<LayoutId> child);
    LayoutId request_measured_layout(Style const& style, MeasureCallback measure, MeasureKeep keep = {});
    LayoutId request_measured_layout(FixedStyle const& style, MeasureCallback measure, MeasureKeep keep = {});
    void compute_layout(LayoutId id, Size<AvailableSpace> available, App& app);
    Bounds<Pixels> layout_bounds(LayoutId id);
    Bounds<Pixels> layout_bounds_union(std::span<LayoutId const> ids, Bounds<Pixels> start);
    // The union of the layout bounds of the node and of every node below it.
    Bounds<Pixels> layout_extent(LayoutId id);
    // Gives the engine back to the window for the next frame, emptied.
    void clear_layout();
    LayoutEngine& layout_engine();

    // Paints an element with `id` on top of the element-id stack.
    void paint_in_element_scope(ElementId id, ElementBox& element, App& app);

    // Pointer registration (window/hitbox.cpp): what elements hand the next frame while they
    // prepaint and paint, for input to be routed against once the frame is shown.
    Hitbox insert_hitbox(Bounds<Pixels> bounds, HitboxBehavior behavior);
    // The hover rule: the captured hitbox is hovered; after keyboard input nothing else is; otherwise
    // the hitboxes the last hit test counts as hovered.
    bool is_hitbox_hovered(HitboxId id) const;
    std::optional<HitboxId> captured_hitbox() const { return m_captured_hitbox; }
    // What lies under the pointer, as the input layer last found it.
    void set_mouse_hit_test(HitTest test) { m_mouse_hit_test = std::move(test); }
    InputModality input_modality() const { return m_input_modality; }
    void set_input_modality(InputModality modality) { m_input_modality = modality; }
    void request_cursor_style(Hitbox const& hitbox, CursorStyle style);
    // A cursor for the whole window, whatever lies under the pointer.
    void set_window_cursor_style(CursorStyle style);
    void insert_window_control_hitbox(WindowControlArea area, Hitbox const& hitbox);
    // Appends a listener that sees only events of type E: listener(event, phase, window, app). A
    // listener that names a `PHASE` of its own is called in that phase only; one whose
    // `acts_only_while_hovered()` names a hitbox is called only while that hitbox is hovered; one
    // whose `gate()` names a gate is called only while that gate is open.
    template<typename E, typename F>
    void on_mouse_event(F listener);
    // Gates spare a dispatch the listeners that have nothing to do, such as the release listeners
    // of every element but the pressed one. A gate is the address of the state its listeners act
    // on: whoever sets that state opens it, and a listener closes it once it finds nothing left to
    // do. A gate closed during a pointer dispatch stays open until the dispatch ends, so every
    // listener of that dispatch meets the same gates. A gate whose state is gone closes itself.
    void open_gate(std::shared_ptr<void const> const& gate);
    void close_gate(void const* gate);
    bool is_gate_open(void const* gate) const;
    // Notifies the view whenever the group's hitbox turns hovered or stops being hovered.
    void on_group_hover_change(HitboxId group_hitbox, EntityId view);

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
    // A path built in logical pixels, filled with one colour whose alpha the element opacity
    // scales; it takes the current content mask.
    void fill_path(scene::Path path, Hsla color);
    void paint_shadows(Bounds<Pixels> bounds, Corners<Pixels> corner_radii, std::span<BoxShadow const> shadows);
    void paint_inset_shadows(Bounds<Pixels> bounds, Corners<Pixels> corner_radii, std::span<BoxShadow const> shadows);
    void paint_underline(Point<Pixels> origin, Pixels width, UnderlineStyle const& style) override;
    void paint_strikethrough(Point<Pixels> origin, Pixels width, StrikethroughStyle const& style) override;
    base::Result<void> paint_glyph(Point<Pixels> origin, FontId font_id, GlyphId glyph_id, Pixels font_size, Hsla color) override;
    base::Result<void> paint_emoji(Point<Pixels> origin, FontId font_id, GlyphId glyph_id, Pixels font_size) override;
    base::Result<void> paint_svg(Bounds<Pixels> bounds, std::string_view path, VectorImageSource const& source,
        scene::TransformationMatrix const& transformation, Hsla color);
    base::Result<void> paint_image(Bounds<Pixels> clip_bounds, Bounds<Pixels> image_bounds, Corners<Pixels> corner_radii,
        std::shared_ptr<RenderImage const> const& image, std::size_t frame_index, bool grayscale);
    // Paints the first frame of `image` where the last frame drew `previous` at the same place: the
    // two pictures differ only inside `changed`, so a window that keeps its pixels draws only that
    // part again.
    base::Result<void> paint_image_over(Bounds<Pixels> clip_bounds, Bounds<Pixels> image_bounds, std::shared_ptr<RenderImage const> const& image,
        RenderImage const& previous, Bounds<Pixels> changed);
    // Removes every frame of the image from the sprite atlas.
    void drop_image(std::shared_ptr<RenderImage const> image);
    // Whether anything holds `image` besides the caller's one reference and the sprite atlas, which
    // keeps a picture whose pixels it shares alive while their tiles live.
    bool image_held_elsewhere(std::shared_ptr<RenderImage const> const& image) const;

    std::shared_ptr<PlatformAtlas> const& sprite_atlas() const { return m_sprite_atlas; }
    text_system::WindowTextSystem& text_system() const override;

    DispatchNodeId push_dispatch_node() { return m_next_frame.dispatch.push_node(); }
    void pop_dispatch_node() { m_next_frame.dispatch.pop_node(); }
    void set_dispatch_node(DispatchNodeId node) { m_next_frame.dispatch.switch_to_node(node); }

private:
    base::Result<std::optional<scene::PolychromeSprite>> image_sprite(Bounds<Pixels> clip_bounds, Bounds<Pixels> image_bounds,
        Corners<Pixels> corner_radii, std::shared_ptr<RenderImage const> const& image, std::size_t frame_index, bool grayscale);

    Window(AnyWindowHandle handle, std::unique_ptr<platform::PlatformWindow> platform_window, WindowOptions const& options, App& app);
    void register_platform_callbacks(App& app, std::optional<platform::Duration> inactive_frame_interval);
    // Hands the platform window the adapter's handlers; their messages reach this window on the
    // main thread through `drain_accessibility`.
    void connect_accessibility(App& app);
    void drain_accessibility(App& app);
    void send_accessibility_update(App& app);
    template<typename T, typename Step>
    decltype(auto) with_pushed(std::vector<T>& stack, T entry, Step&& step);
    Point<Pixels> snapped_element_offset() const;
    // What a line paints into (text/line_canvas.h), besides the public painting calls; elements
    // take their layers through `paint_layer`.
    bool push_paint_layer(Bounds<Pixels> bounds) override;
    void pop_paint_layer() override;
    Bounds<Pixels> paint_clip() const override;
    void paint_fill(Bounds<Pixels> bounds, Hsla color) override;
    bool subpixel_rendering(FontId font_id, Pixels font_size) const;

    // Draw steps.
    void mark_dirty_views();
    void prepaint_deferred_draws(App& app);
    std::optional<ElementBox> prepaint_tooltip(App& app);
    void paint_deferred_draws(App& app);
    void hand_over_input_handler(App& app);
    void carry_over_element_states();
    void swap_frames();
    std::optional<CursorStyle> chosen_cursor() const;
    void hit_test_into(Point<Pixels> position, HitTest& test) const;
    bool listener_acts(MouseListenerKey const& key, std::uint32_t type, DispatchPhase phase) const;
    void settle_gates();
    void dispatch_file_drop(FileDropEvent const& event, App& app);
    void dispatch_touch(TouchEvent const& event, App& app);
    void dispatch_gesture(GestureEvent const& item, App& app);
    void long_press_due(std::uint64_t touch_id, App& app);
    void fling_frame(App& app);
    void drag_out_if_left(MouseMoveEvent const& event, App& app);
    void track_input_rate(std::uint64_t dirty_before, App& app);
    void draw_now(App& app);
    std::pair<DispatchNodeId, std::vector<DispatchNodeId>> focused_path() const;
    void dispatch_key_input(PlatformInput const& input, App& app);
    // Listeners, bindings and unfinished bindings: what leaves the event propagating is unclaimed.
    void dispatch_key_path(PlatformInput const& input, App& app);
    void dispatch_key_event(void const* event, TypeId type, std::optional<Keystroke> const& keystroke, bool binding_eligible,
        std::span<DispatchNodeId const> path, std::vector<KeyContext> context_stack, App& app);
    void dispatch_key_listeners(void const* event, TypeId type, std::span<DispatchNodeId const> path, App& app);
    void replay_keystrokes(std::vector<ReplayedKeystroke> replays, App& app);
    void pending_input_timed_out(App& app);
    bool input_handler_accepts_text();
    void type_into_input_handler(std::string const& text);
    void move_focus(FocusHandle const& handle);
    std::vector<FocusId> focus_path_of(Frame& frame) const;
    void run_focus_listeners(std::vector<FocusId> previous, bool previous_active, App& app);

    AnyWindowHandle m_handle;
    std::unique_ptr<platform::PlatformWindow> m_platform_window;
    std::optional<std::uint32_t> m_display_id;
    WindowInvalidator m_invalidator;
    std::shared_ptr<PlatformAtlas> m_sprite_atlas;
    std::unique_ptr<text_system::WindowTextSystem> m_text_system;
    // The application's text-rendering mode: 0 lets the font stack decide, 1 asks for per-channel
    // coverage, anything else for plain coverage.
    std::shared_ptr<std::uint8_t const> m_subpixel_setting;
    std::unique_ptr<LayoutEngine> m_layout_engine;
    Frame m_rendered_frame;
    Frame m_next_frame;
    std::optional<AnyView> m_root;
    RecyclingSet<EntityId> m_dirty_views;

    Size<Pixels> m_viewport_size;
    float m_scale_factor { 1 };
    std::uint8_t m_appearance { 0 };
    Point<Pixels> m_mouse_position;
    Modifiers m_modifiers;
    bool m_capslock { false };
    bool m_platform_state_flag { false };
    Pixels m_rem_size { px(16) };
    float m_element_opacity { 1 };

    std::vector<TextStyleRefinement> m_text_style_stack;
    // The style after each level of the stack, as far up as it was asked, each made from the one
    // below: every text and label of a frame asks for its style, which each asking refined from
    // the bottom of the stack again. A level popped takes its style with it.
    mutable std::vector<TextStyle> m_text_styles;
    void forget_text_styles_above(std::size_t levels) const
    {
        if (m_text_styles.size() > levels)
            m_text_styles.erase(m_text_styles.begin() + std::ptrdiff_t(levels), m_text_styles.end());
    }
    std::vector<EntityId> m_rendered_entity_stack;
    // Each offset with its value on the device grid at the scale it was pushed at: every element
    // asks for its bounds, and the offset they add is rounded once for all of them.
    struct ElementOffset {
        Point<Pixels> offset;
        Point<Pixels> snapped;
        float scale_factor;
    };
    std::vector<ElementOffset> m_element_offset_stack;
    ElementOffset element_offset_entry(Point<Pixels> offset) const;
    std::vector<ContentMask> m_content_mask_stack;
    std::vector<Pixels> m_rem_size_stack;
    std::vector<ElementId> m_element_id_stack;
    // The deepest id of a path that a global id of this frame was pushed for: the first `depth`
    // ids of the path are that global id's own.
    struct ElementIdAnchor {
        ElementId const* ids { nullptr };
        std::size_t depth { 0 };
        friend bool operator==(ElementIdAnchor const&, ElementIdAnchor const&) = default;
    };
    // For the ids at the bottom of the stack, a hash of the path up to each, made one id on the
    // last, and the anchor at or below each: the ids an element pushes are looked up by it, and a
    // path's own digest reads every id of the path, as deep as twenty in a dialog or a toast. It
    // may lag behind the stack (ids entered without a lookup) and is dropped where the stack is put
    // back whole.
    struct ElementIdLookup {
        std::uint64_t hash;
        ElementIdAnchor anchor;
    };
    std::vector<ElementIdLookup> m_element_id_lookups;
    ElementIdLookup& element_id_lookup();
    // The global ids made in the last frame and in this one, with their lookup hashes (the last
    // frame's sorted by them) and the anchors below them: an element that keeps its path gets its
    // id again without an allocation, and a path found over the same anchor as before compares only
    // the ids above it. Anchors point into global ids held in these lists, so two equal ones are
    // one live path.
    struct GlobalId {
        std::uint64_t hash;
        GlobalElementId id;
        ElementIdAnchor below;
    };
    struct GlobalIds {
        std::vector<GlobalId> previous;
        std::vector<GlobalId> next;
        void start_frame();
    } m_global_ids;
    std::vector<ImageCacheHandle> m_image_cache_stack;
    // Map nodes left over by takes, reused by puts, so moving state around allocates nothing.
    std::vector<ElementStateMap::node_type> m_spare_state_nodes;

    std::optional<FocusId> m_focus;
    std::weak_ptr<FocusHandleTable> m_focus_table;
    Modifiers m_held_modifiers;
    bool m_other_key_pressed { false };
    HitTest m_scratch_hit_test;
    TouchGestures m_touch;
    std::optional<Task<void>> m_hold_timer;
    bool m_dispatch_flag { true };
    std::uint64_t m_focus_change_count { 0 };
    bool m_focus_enabled { true };
    std::vector<FocusId> m_focus_path;
    std::optional<PendingInput> m_pending_input;
    HitTest m_mouse_hit_test;
    std::optional<HitboxId> m_captured_hitbox;
    struct Gate {
        void const* address;
        std::weak_ptr<void const> state;
        bool closing;
    };
    std::vector<Gate> m_open_gates;
    int m_mouse_dispatch_depth { 0 };
    HitboxId m_next_hitbox_id { 0 };
    InputModality m_input_modality { InputModality::Pointer };
    std::optional<TooltipBounds> m_tooltip_bounds;
    std::uint64_t m_next_tooltip_id { 0 };
    bool m_default_prevented { true };
    std::optional<platform::TextInputHints> m_text_input_hints;
    bool m_accepts_text_input { false };
    bool m_refreshing { false };
    bool m_removed { false };
    bool m_resizable { true };
    std::optional<float> m_client_inset;
    std::optional<SharedString> m_title;
    bool m_accessibility_disabled { false };
    std::shared_ptr<std::atomic<bool>> m_accessibility_active;
    bool m_accessibility_was_active { false };
    // Whether the frame drawn last built a tree.
    bool m_accessibility_built { false };
    window::a11y::A11yState m_accessibility;
    std::unique_ptr<window::a11y::Channels> m_accessibility_channels;

    std::shared_ptr<bool> m_active;
    std::shared_ptr<bool> m_hovered;
    std::shared_ptr<bool> m_needs_present;
    std::shared_ptr<std::vector<NextFrameCallback>> m_next_frame_callbacks;
    std::shared_ptr<InputRateTracker> m_input_rate;
    // Shared with the platform window's hook, which may outlive this window.
    std::shared_ptr<CloseRequestCallback> m_close_request;

    SubscriberSet<NoKey, FocusListener> m_focus_listeners;
    SubscriberSet<NoKey, WindowObserver> m_focus_lost_listeners;
    SubscriberSet<NoKey, WindowObserver> m_bounds_observers;
    SubscriberSet<NoKey, WindowObserver> m_appearance_observers;
    SubscriberSet<NoKey, WindowObserver> m_activation_observers;
    SubscriberSet<NoKey, WindowObserver> m_pending_input_observers;
};

// The tooltip's top-left corner for a tooltip of `size` asked for at the pointer `mouse`: right of
// and below the pointer, flipped to its other side where that would leave the viewport.
Point<Pixels> tooltip_origin(Point<Pixels> mouse, Size<Pixels> size, Size<Pixels> viewport);

// A frame's duration in the largest unit whose whole part is at least one: "16.5ms".
std::string format_frame_duration(std::chrono::nanoseconds elapsed);

// The platform window's close request: asks `handler` in an update of the window. An App that is
// gone, quitting, or a window that is gone lets the window close; a busy App keeps it open for now
// and runs the handler once the App is free, closing the window then if the handler allows it (or
// the App began quitting meanwhile). A request while one waits queues nothing more.
CloseRequestCallback close_request_callback(AsyncWindowContext context, CloseRouteHandler handler);

template<typename F>
auto AsyncWindowContext::update(F&& work) const
{
    return context.update_window(handle.id, std::forward<F>(work));
}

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
    // Runs after the level is popped, whether the step returns or stops.
    struct Forget {
        Window const& window;
        ~Forget() { window.forget_text_styles_above(window.m_text_style_stack.size()); }
    } forget { *this };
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
    return with_pushed(m_element_offset_stack, element_offset_entry(element_offset() + offset), std::forward<Step>(step));
}

template<typename Step>
decltype(auto) Window::with_absolute_element_offset(Point<Pixels> offset, Step&& step)
{
    return with_pushed(m_element_offset_stack, element_offset_entry(offset), std::forward<Step>(step));
}

template<typename Step>
decltype(auto) Window::with_image_cache(std::optional<ImageCacheHandle> cache, Step&& step)
{
    if (!cache)
        return std::forward<Step>(step)();
    return with_pushed(m_image_cache_stack, std::move(*cache), std::forward<Step>(step));
}

template<typename Step>
decltype(auto) Window::with_rendered_view(EntityId view, Step&& step)
{
    return with_pushed(m_rendered_entity_stack, view, std::forward<Step>(step));
}

template<typename E, typename F>
void Window::on_mouse_event(F listener)
{
    MouseListenerKey key;
    key.type = MouseListenerKey::type_of(type_id<E>());
    key.phases = MouseListenerKey::phase_bit(DispatchPhase::Capture) | MouseListenerKey::phase_bit(DispatchPhase::Bubble);
    if constexpr (requires { F::PHASE; })
        key.phases = MouseListenerKey::phase_bit(F::PHASE);
    if constexpr (requires { listener.acts_only_while_hovered(); }) {
        std::optional<HitboxId> hovered = listener.acts_only_while_hovered();
        key.has_hovered = hovered.has_value();
        key.hovered = hovered.value_or(0);
    }
    if constexpr (requires { listener.gate(); })
        key.gate = listener.gate();
    m_next_frame.mouse_listener_keys.push_back(key);
    m_next_frame.mouse_listeners.emplace_back(
        MouseListener([listener = std::move(listener)](void const* event, TypeId type, DispatchPhase phase, Window& window, App& app) mutable {
            if (type == type_id<E>())
                listener(*static_cast<E const*>(event), phase, window, app);
        }));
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
decltype(auto) Window::with_element_state_in_place(GlobalElementId const* id, Step&& step)
{
    if (!id)
        return step(*this, static_cast<S*>(nullptr));
    auto [key, stored] = take_element_state(*id, type_id<S>());
    if (!stored)
        stored = std::make_unique<ElementStateBox<S>>(S {});
    else if (stored->type() != type_id<S>())
        base::fatal(fmt::format("invalid element state type for id, requested {}", type_name<S>()));
    auto& box = static_cast<ElementStateBox<S>&>(*stored);
    if (!box.value)
        base::fatal("reentrant call to with_element_state for the same state type and element id");
    struct PutBack {
        Window& window;
        ElementStateKey& key;
        std::unique_ptr<AnyElementState>& stored;
        ~PutBack() { window.put_element_state(std::move(key), std::move(stored)); }
    } put_back { *this, key, stored };
    return step(*this, &*box.value);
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
    if (!box.value)
        base::fatal("reentrant call to with_element_state for the same state type and element id");
    std::optional<S> existing = std::exchange(box.value, std::nullopt);
    auto [result, state] = step(*this, ElementStateInput<S> { ElementStateInput<S>::Kind::Existing, std::move(existing) });
    if (!state)
        base::fatal("you must return some state when you pass some element id");
    box.value = std::move(state);
    put_element_state(std::move(key), std::move(stored));
    return std::move(result);
}

}
