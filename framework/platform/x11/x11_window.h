#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "framework/platform/atspi/bridge.h"
#include "framework/platform/gles/gles_renderer.h"
#include "framework/platform/window.h"
#include "framework/platform/x11/frame_pacer.h"

namespace ivra::platform::x11 {

class X11Platform;
class SharedBands;

// One X11 window drawn with GLES. Input arrives through the platform's event loop; frames are
// requested by the framework and delivered one display interval apart, never while nothing asked.
class X11Window final : public PlatformWindow {
public:
    static base::Result<std::unique_ptr<X11Window>> create(X11Platform& platform, WindowParams const& params);
    ~X11Window() override;

    std::uint32_t id() const { return m_window; }

    bool is_maximized() const override { return m_maximized; }
    WindowBounds window_bounds() const override;
    LogicalSize content_size() const override;
    float scale_factor() const override { return m_scale; }
    std::optional<std::shared_ptr<Display const>> display() const override;
    LogicalPoint mouse_position() const override { return m_mouse; }
    Modifiers modifiers() const override;
    bool capslock() const override;
    void set_input_handler(std::shared_ptr<InputHandler> handler) override { m_input_handler = std::move(handler); }
    std::shared_ptr<InputHandler> take_input_handler() override { return std::move(m_input_handler); }
    void update_text_input_hints(TextInputHints hints) override;
    void reset_input_method() override;
    void activate() override;
    bool is_active() const override { return m_active; }
    bool is_hovered() const override { return m_hovered; }
    std::uint8_t background_appearance() const override { return m_background_appearance; }
    void set_background_appearance(std::uint8_t appearance) override { m_background_appearance = appearance; }
    void set_title(std::string const& title) override;
    void minimize() override;
    void zoom() override;
    void toggle_fullscreen() override;
    bool is_fullscreen() const override { return m_fullscreen; }
    // X11 names no tiled edges: a maximised or full-screen window meets the screen on every side.
    Tiling tiling() const override { return m_maximized || m_fullscreen ? Tiling::all() : Tiling {}; }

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

    base::Result<void> draw(Scene const& scene) override;
    void request_another_frame() override { schedule_frame(false); }
    // Frames that reached the X server; one that changed nothing is not sent.
    std::uint64_t presented_frames() const { return m_presented; }
    // Whether frames reach the X server through memory it shares (once one was presented).
    bool presents_through_shared_memory() const { return m_shared != nullptr; }
    std::shared_ptr<PlatformAtlas> sprite_atlas() const override;
    void request_decorations(Decorations decorations) override;
    void start_window_move() override;
    void start_window_resize(ResizeEdge edge) override;
    Decorations window_decorations() const override { return m_decorations; }
    void set_app_id(std::string const& app_id) override;
    base::Result<void> map() override;
    void set_client_inset(float inset) override;
    float client_inset() const { return m_client_inset; }
    void set_accessibility_handlers(accessibility::AdapterHandlers handlers) override;
    void update_accessibility_tree(accessibility::TreeUpdate update) override;

    // Called by the platform's event loop.
    void handle_expose();
    void handle_configure(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
    void handle_focus(bool active);
    void handle_hover(bool hovered, LogicalPoint position);
    void handle_state_change();
    void handle_close_request();
    // `sent_state`: the core state of a key an input method handed back, which it is read under.
    void handle_key(bool press, std::uint32_t keycode, std::optional<std::uint16_t> sent_state = std::nullopt);
    void handle_modifiers_changed();
    void handle_button(bool press, std::uint32_t button, float device_x, float device_y, float root_x, float root_y, std::uint32_t time);
    void handle_motion(float device_x, float device_y, float root_x, float root_y);
    void handle_scroll(ScrollDelta delta);
    void set_cursor(std::uint32_t cursor);
    void handle_input_method_commit(std::string const& text);
    void handle_input_method_preedit(std::string const& text, std::uint32_t caret);
    void handle_input_method_preedit_done();

private:
    X11Window(X11Platform& platform, std::uint32_t window, WindowParams const& params);
    void schedule_frame(bool require_presentation);
    // Puts a frame's changed areas on screen.
    base::Result<void> show(std::span<gles::PixelRect const> areas);
    // Sends one area of a frame drawn in memory.
    base::Result<void> send(gles::PixelRect area);
    void place_candidate_window();
    void deliver(PlatformInput input);
    void send_wm_state(std::uint32_t action, std::uint32_t first, std::uint32_t second);
    void move_resize(std::uint32_t direction);
    LogicalPoint logical(float device_x, float device_y) const;

    X11Platform& m_platform;
    std::uint32_t m_window = 0;
    std::unique_ptr<gles::GlesRenderer> m_renderer;
    // A renderer that draws in memory hands the window the pixels that changed as an image.
    bool m_takes_images = false;
    std::uint32_t m_gc = 0;
    std::vector<std::uint8_t> m_image;
    std::unique_ptr<SharedBands> m_shared;
    bool m_shared_tried = false;
    std::uint64_t m_presented = 0;
    std::shared_ptr<X11Window*> m_self;
    float m_scale = 1;
    DeviceSize m_device_size;
    std::int32_t m_x = 0;
    std::int32_t m_y = 0;
    bool m_resizable = true;
    bool m_maximized = false;
    bool m_fullscreen = false;
    bool m_active = false;
    bool m_hovered = false;
    std::uint8_t m_background_appearance = 0;
    Decorations m_decorations = Decorations::Server;
    float m_client_inset = 0;
    LogicalPoint m_mouse;
    float m_root_x = 0;
    float m_root_y = 0;
    float m_press_root_x = 0;
    float m_press_root_y = 0;
    std::shared_ptr<InputHandler> m_input_handler;
    // Whether the input method shows a composition in this window now.
    bool m_composing = false;
    bool m_candidate_queued = false;
    std::unique_ptr<atspi::BridgeWindow> m_accessibility;

    std::set<std::uint32_t> m_pressed;
    struct Click {
        std::uint32_t button = 0;
        std::uint32_t time = 0;
        float x = 0;
        float y = 0;
        std::uint64_t count = 0;
    } m_last_click;

    bool m_frame_scheduled = false;
    bool m_presentation_required = false;
    FramePacer m_pacer;
    // The share of the window the frame being run sent to the screen, for its pacer.
    double m_drawn_share = 0;

    std::function<void(RequestFrameOptions)> m_on_frame;
    std::function<DispatchEventResult(PlatformInput)> m_on_input;
    std::function<void(bool)> m_on_active;
    std::function<void(bool)> m_on_hover;
    std::function<void(LogicalSize, float)> m_on_resize;
    std::function<void()> m_on_moved;
    std::function<bool()> m_on_should_close;
    std::move_only_function<void()> m_on_close;
    std::function<void()> m_on_appearance;
};

}
