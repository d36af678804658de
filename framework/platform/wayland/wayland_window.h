#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/platform/atspi/bridge.h"
#include "framework/platform/gles/gles_renderer.h"
#include "framework/platform/wayland/wayland_text_input.h"
#include "framework/platform/window.h"

struct wl_surface;
struct wl_callback;
struct wl_output;
struct wl_egl_window;
struct xdg_surface;
struct xdg_toplevel;
struct zxdg_toplevel_decoration_v1;
struct wp_fractional_scale_v1;
struct wp_viewport;

namespace ivra::platform::wayland {

class WaylandPlatform;
class ShmBuffers;

// The states a toplevel configure carries, applied together when the surface configure ends it.
struct ToplevelConfigure {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool maximized = false;
    bool fullscreen = false;
    bool activated = false;
    bool resizing = false;
    // Tiled edges: top, right, bottom, left.
    bool tiled[4] { false, false, false, false };
};

// The scale a surface draws at: the largest integer scale of the outputs it is on, or the
// compositor's preferred fractional scale where it sends one (then drawn through a viewport).
struct SurfaceScale {
    std::int32_t integer = 1;
    std::optional<float> fractional;

    float value() const { return fractional ? *fractional : float(integer); }
    // The buffer for a surface of `logical` size: rounded up, so it never falls short of the surface.
    DeviceSize buffer_size(LogicalSize logical) const;
};

// One xdg toplevel drawn with GLES into its wl_surface. It draws when the compositor's frame
// callback comes, one outstanding callback at most, so a window nobody sees draws nothing.
class WaylandWindow final : public PlatformWindow {
public:
    static base::Result<std::unique_ptr<WaylandWindow>> create(WaylandPlatform& platform, WindowParams const& params);
    ~WaylandWindow() override;

    wl_surface* surface() const { return m_surface; }
    // Whether frames are drawn offscreen and shown in shared memory rather than through EGL.
    bool draws_through_shm() const { return m_shm_buffers != nullptr; }

    bool is_maximized() const override { return m_state.maximized; }
    WindowBounds window_bounds() const override;
    LogicalSize content_size() const override { return m_size; }
    float scale_factor() const override { return m_scale.value(); }
    std::optional<std::shared_ptr<Display const>> display() const override;
    LogicalPoint mouse_position() const override { return m_mouse; }
    Modifiers modifiers() const override;
    bool capslock() const override;
    void set_input_handler(std::shared_ptr<InputHandler> handler) override { m_input_handler = std::move(handler); }
    std::shared_ptr<InputHandler> take_input_handler() override { return std::move(m_input_handler); }
    void activate() override;
    bool is_active() const override { return m_state.activated; }
    bool is_hovered() const override { return m_hovered; }
    std::uint8_t background_appearance() const override { return m_background_appearance; }
    void set_background_appearance(std::uint8_t appearance) override { m_background_appearance = appearance; }
    void set_title(std::string const& title) override;
    void minimize() override;
    void zoom() override;
    void toggle_fullscreen() override;
    bool is_fullscreen() const override { return m_state.fullscreen; }
    Tiling tiling() const override { return { m_state.tiled[0], m_state.tiled[3], m_state.tiled[1], m_state.tiled[2] }; }

    void on_request_frame(std::function<void(RequestFrameOptions)> callback) override { m_on_frame = std::move(callback); }
    void on_input(std::function<DispatchEventResult(PlatformInput)> callback) override { m_on_input = std::move(callback); }
    void on_active_status_change(std::function<void(bool)> callback) override { m_on_active = std::move(callback); }
    void on_hover_status_change(std::function<void(bool)> callback) override { m_on_hover = std::move(callback); }
    void on_resize(std::function<void(LogicalSize, float)> callback) override { m_on_resize = std::move(callback); }
    void on_moved(std::function<void()> callback) override { m_on_moved = std::move(callback); }
    void on_should_close(std::function<bool()> callback) override { m_on_should_close = std::move(callback); }
    void on_close(std::move_only_function<void()> callback) override { m_on_close = std::move(callback); }
    void on_appearance_changed(std::function<void()> callback) override { m_on_appearance = std::move(callback); }
    // The desktop's, which every window shares.
    std::uint8_t appearance() const override;
    void appearance_changed()
    {
        if (m_on_appearance)
            m_on_appearance();
    }

    void update_text_input_hints(TextInputHints hints) override;
    void set_text_input_inactive(bool inactive) override;
    // What the input method is to know while this window has its focus; none while no field takes
    // text. The purpose is the first byte of the field's hints, in text-input-v3's numbering.
    struct TextInputState {
        std::uint8_t purpose = 0;
        std::optional<LogicalBounds> caret;
        // The text around the caret, none for a secret field or one that does not tell.
        std::optional<Surrounding> surrounding;
    };
    std::optional<TextInputState> text_input_state();
    void refresh_text_input_later();

    base::Result<void> draw(Scene const& scene) override;
    void request_another_frame() override;
    std::shared_ptr<PlatformAtlas> sprite_atlas() const override;
    void request_decorations(Decorations decorations) override;
    void start_window_move() override;
    void start_window_resize(ResizeEdge edge) override;
    bool can_start_drag_out() const override { return true; }
    bool start_drag_out(DragPayload const& payload) override;
    Decorations window_decorations() const override { return m_decorations; }
    WindowControls window_controls() const override { return {}; }
    void set_app_id(std::string const& app_id) override;
    base::Result<void> map() override;
    void set_client_inset(float inset) override;
    void set_accessibility_handlers(accessibility::AdapterHandlers handlers) override;
    void update_accessibility_tree(accessibility::TreeUpdate update) override;

    // Called by the listeners and the platform.
    void handle_toplevel_configure(ToplevelConfigure const& configure) { m_pending = configure; }
    void handle_surface_configure(std::uint32_t serial);
    void handle_decoration_configure(std::uint32_t mode);
    void handle_close_request();
    void handle_frame_done();
    void handle_enter_output(wl_output* output);
    void handle_leave_output(wl_output* output);
    void handle_preferred_scale(std::uint32_t scale120);
    void handle_outputs_changed() { update_scale(); }
    void handle_hover(bool hovered);
    void handle_modifiers_changed();
    void deliver(PlatformInput input);

private:
    WaylandWindow(WaylandPlatform& platform, WindowParams const& params);
    base::Result<void> create_egl_renderer();
    void update_scale();
    void apply_size_and_scale(bool notify);
    void set_window_geometry();
    void share_placement();
    // Asks the App for a frame now, outside the compositor's pacing (first frame, configure).
    void frame_now();
    // Runs the App's frame handler and sends what it drew and asked for in one commit.
    void serve_frame();
    void arm_frame_callback();
    // Hands the drawn frame to the surface and commits it.
    base::Result<void> present();
    void draw_again_if_stale();
    base::Result<void> present_shared_memory();
    void ask_presentation_feedback();
    float inset() const;

    WaylandPlatform& m_platform;
    wl_surface* m_surface = nullptr;
    xdg_surface* m_xdg_surface = nullptr;
    xdg_toplevel* m_toplevel = nullptr;
    zxdg_toplevel_decoration_v1* m_decoration = nullptr;
    wp_fractional_scale_v1* m_fractional_scale = nullptr;
    wp_viewport* m_viewport = nullptr;
    wl_egl_window* m_egl_window = nullptr;
    wl_callback* m_frame_callback = nullptr;
    std::unique_ptr<gles::GlesRenderer> m_renderer;
    std::unique_ptr<ShmBuffers> m_shm_buffers;
    // What the frames drawn since the last commit changed, which that commit names as damage.
    bool m_uncommitted_all = true;
    std::vector<gles::PixelRect> m_uncommitted;
    std::vector<std::uint8_t> m_area_pixels;
    std::shared_ptr<WaylandWindow*> m_self;

    LogicalSize m_size;
    std::optional<LogicalSize> m_windowed_size;
    SurfaceScale m_scale;
    DeviceSize m_buffer_size;
    // The buffer size a frame that went out at another size was last drawn again for.
    std::optional<DeviceSize> m_drawn_again_at;
    std::set<wl_output*> m_outputs;
    ToplevelConfigure m_state;
    ToplevelConfigure m_pending;
    bool m_configured = false;
    bool m_resizable = true;
    bool m_hovered = false;
    bool m_presentation_required = false;
    bool m_frame_now_queued = false;
    bool m_text_input_refresh_queued = false;
    bool m_serving_frame = false;
    bool m_frame_wanted = false;
    bool m_swap_pending = false;
    bool m_callback_uncommitted = false;
    std::uint8_t m_background_appearance = 0;
    Decorations m_decorations = Decorations::Client;
    Decorations m_requested_decorations = Decorations::Client;
    float m_client_inset = 0;
    LogicalPoint m_mouse;
    std::shared_ptr<InputHandler> m_input_handler;
    TextInputHints m_text_input_hints {};
    bool m_text_input_inactive = false;
    // The surface's size for the accessibility bridge's thread. Wayland tells no window where it
    // stands, so clients get places within the window.
    struct SharedPlacement {
        std::mutex mutex;
        atspi::Placement placement;
    };
    std::shared_ptr<SharedPlacement> m_placement = std::make_shared<SharedPlacement>();
    std::unique_ptr<atspi::BridgeWindow> m_accessibility;

    std::function<void(RequestFrameOptions)> m_on_frame;
    std::function<DispatchEventResult(PlatformInput)> m_on_input;
    std::function<void(bool)> m_on_active;
    std::function<void(bool)> m_on_hover;
    std::function<void(LogicalSize, float)> m_on_resize;
    std::function<void()> m_on_moved;
    std::function<bool()> m_on_should_close;
    std::move_only_function<void()> m_on_close;
    std::function<void()> m_on_appearance;

    friend class WaylandPlatform;
};

}
