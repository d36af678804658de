#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "framework/platform/gles/gles_renderer.h"
#include "framework/platform/window.h"

namespace ivra::platform::headless {

class HeadlessPlatform;

// A window that is only a record. Tests set its size and scale, inject input, deliver frames and
// read what was drawn: the last scene, and its pixels when an offscreen renderer is attached.
class HeadlessWindow final : public PlatformWindow {
public:
    HeadlessWindow(HeadlessPlatform& platform, WindowParams const& params, float scale);
    ~HeadlessWindow() override;

    bool is_maximized() const override { return m_bounds.state == WindowBounds::State::Maximized; }
    WindowBounds window_bounds() const override { return m_bounds; }
    LogicalSize content_size() const override { return m_bounds.bounds.size; }
    float scale_factor() const override { return m_scale; }
    std::optional<std::shared_ptr<Display const>> display() const override;
    LogicalPoint mouse_position() const override { return m_mouse; }
    Modifiers modifiers() const override { return m_modifiers; }
    bool capslock() const override { return m_capslock; }
    void set_input_handler(std::shared_ptr<InputHandler> handler) override { m_input_handler = std::move(handler); }
    std::shared_ptr<InputHandler> take_input_handler() override { return std::move(m_input_handler); }
    void activate() override { simulate_active_status_change(true); }
    bool is_active() const override { return m_active; }
    bool is_hovered() const override { return m_hovered; }
    std::uint8_t background_appearance() const override { return m_background_appearance; }
    void set_background_appearance(std::uint8_t appearance) override { m_background_appearance = appearance; }
    void set_title(std::string const& title) override { m_title = title; }
    void minimize() override { m_minimized = true; }
    void zoom() override;
    void toggle_fullscreen() override;
    bool is_fullscreen() const override { return m_bounds.state == WindowBounds::State::Fullscreen; }

    void on_request_frame(std::function<void(RequestFrameOptions)> callback) override { m_on_frame = std::move(callback); }
    void on_input(std::function<DispatchEventResult(PlatformInput)> callback) override { m_on_input = std::move(callback); }
    void on_active_status_change(std::function<void(bool)> callback) override { m_on_active = std::move(callback); }
    void on_hover_status_change(std::function<void(bool)> callback) override { m_on_hover = std::move(callback); }
    void on_resize(std::function<void(LogicalSize, float)> callback) override { m_on_resize = std::move(callback); }
    void on_moved(std::function<void()> callback) override { m_on_moved = std::move(callback); }
    void on_should_close(std::function<bool()> callback) override { m_on_should_close = std::move(callback); }
    void on_close(std::move_only_function<void()> callback) override { m_on_close = std::move(callback); }
    void on_appearance_changed(std::function<void()> callback) override { m_on_appearance = std::move(callback); }
    std::uint8_t appearance() const override { return m_appearance; }

    base::Result<void> draw(Scene const& scene) override;
    void request_another_frame() override
    {
        m_frame_requested = true;
        ++m_frame_request_count;
    }
    std::shared_ptr<PlatformAtlas> sprite_atlas() const override { return m_atlas; }
    void set_sprite_atlas(std::shared_ptr<PlatformAtlas> atlas) { m_atlas = std::move(atlas); }
    void request_decorations(Decorations decorations) override { m_decorations = decorations; }
    void start_window_move() override { m_window_requests.push_back("move"); }
    void start_window_resize(ResizeEdge edge) override;
    Decorations window_decorations() const override { return m_decorations; }
    void set_app_id(std::string const& app_id) override { m_app_id = app_id; }
    base::Result<void> map() override;
    void set_client_inset(float inset) override { m_client_inset = inset; }
    WindowControls window_controls() const override { return m_controls; }
    // As X11 answers, unless a test set the edges.
    Tiling tiling() const override
    {
        if (m_tiling)
            return *m_tiling;
        return m_bounds.state == WindowBounds::State::Windowed ? Tiling {} : Tiling::all();
    }
    void set_accessibility_handlers(accessibility::AdapterHandlers handlers) override { m_a11y_handlers = std::move(handlers); }
    void update_accessibility_tree(accessibility::TreeUpdate update) override { m_a11y_updates.push_back(std::move(update)); }

    // What tests do.
    DispatchEventResult simulate_input(PlatformInput input);
    // Delivers a frame request as the display would; false when nobody listens.
    bool simulate_frame(RequestFrameOptions options = {});
    void simulate_resize(LogicalSize size, std::optional<float> scale = {});
    void simulate_move(LogicalPoint origin);
    void simulate_active_status_change(bool active);
    void simulate_hover(bool hovered);
    // Takes `appearance` as the desktop's new one for this window, as a theme change would.
    void simulate_appearance(std::uint8_t appearance)
    {
        m_appearance = appearance;
        if (m_on_appearance)
            m_on_appearance();
    }
    // What a compositor reports: the tiled edges (none goes back to the X11 rule) and the controls it offers.
    void simulate_tiling(std::optional<Tiling> tiling) { m_tiling = tiling; }
    void simulate_window_controls(WindowControls controls) { m_controls = controls; }
    // Asks to close as the window manager would; true when the window closed.
    bool simulate_close_request();
    // What an accessibility adapter does, from the calling thread: none when no handlers were set.
    std::optional<accessibility::TreeUpdate> simulate_a11y_activation();
    bool simulate_a11y_deactivation();
    bool simulate_a11y_action(accessibility::ActionRequest request);
    bool has_a11y_handlers() const { return bool(m_a11y_handlers.activated); }
    // Every tree the window handed over, oldest first; taking them forgets them.
    std::vector<accessibility::TreeUpdate> const& a11y_updates() const { return m_a11y_updates; }
    std::vector<accessibility::TreeUpdate> take_a11y_updates() { return std::exchange(m_a11y_updates, {}); }
    // Frames drawn from now on are also rendered into pixels with this renderer and its atlas.
    void attach_renderer(std::unique_ptr<gles::GlesRenderer> renderer);

    // Whether a frame was asked for since the last one was delivered, and how often ever.
    bool frame_requested() const { return m_frame_requested; }
    std::size_t frame_request_count() const { return m_frame_request_count; }
    std::size_t frames_drawn() const { return m_frames_drawn; }
    Scene const& last_scene() const { return m_last_scene; }
    std::optional<PixelBuffer> const& last_pixels() const { return m_last_pixels; }
    std::string const& title() const { return m_title; }
    std::string const& app_id() const { return m_app_id; }
    bool is_mapped() const { return m_mapped; }
    bool is_minimized() const { return m_minimized; }
    float client_inset() const { return m_client_inset; }
    std::vector<std::string> const& window_requests() const { return m_window_requests; }

private:
    HeadlessPlatform& m_platform;
    WindowBounds m_bounds;
    LogicalBounds m_restored;
    float m_scale = 1;
    bool m_resizable = true;
    std::string m_title;
    std::string m_app_id;
    LogicalPoint m_mouse;
    Modifiers m_modifiers;
    bool m_capslock = false;
    bool m_active = false;
    bool m_hovered = false;
    bool m_mapped = false;
    bool m_minimized = false;
    std::uint8_t m_background_appearance = 0;
    std::uint8_t m_appearance = 0;
    Decorations m_decorations = Decorations::Server;
    float m_client_inset = 0;
    std::optional<Tiling> m_tiling;
    WindowControls m_controls;
    std::vector<std::string> m_window_requests;
    std::shared_ptr<InputHandler> m_input_handler;
    std::shared_ptr<PlatformAtlas> m_atlas;
    std::unique_ptr<gles::GlesRenderer> m_renderer;
    accessibility::AdapterHandlers m_a11y_handlers;
    std::vector<accessibility::TreeUpdate> m_a11y_updates;

    bool m_frame_requested = false;
    std::size_t m_frame_request_count = 0;
    std::size_t m_frames_drawn = 0;
    Scene m_last_scene;
    std::optional<PixelBuffer> m_last_pixels;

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
