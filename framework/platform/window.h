#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "framework/core/drag.h"
#include "framework/platform/accessibility.h"
#include "framework/platform/atlas.h"
#include "framework/platform/geometry.h"
#include "framework/platform/input.h"
#include "framework/platform/input_handler.h"
#include "framework/platform/primitives.h"

namespace ivra::platform {

struct WindowBounds {
    enum class State : std::uint8_t { Windowed,
        Maximized,
        Fullscreen };
    State state = State::Windowed;
    LogicalBounds bounds;
    bool operator==(WindowBounds const&) const = default;
};

struct Display {
    std::uint32_t id = 0;
    LogicalBounds bounds {};
    LogicalBounds default_window_bounds {};
};

struct RequestFrameOptions {
    bool require_presentation = false;
    bool force_render = false;
};

enum class ResizeEdge : std::uint8_t {
    Top,
    TopRight,
    Right,
    BottomRight,
    Bottom,
    BottomLeft,
    Left,
    TopLeft,
};

enum class Decorations : std::uint8_t { Server,
    Client };

// The edges along which a window meets a neighbour or the screen's edge, where a frame drawn by the
// client shows no resize band, rounding or shadow.
struct Tiling {
    bool top = false;
    bool left = false;
    bool right = false;
    bool bottom = false;
    static constexpr Tiling all() { return { true, true, true, true }; }
    bool any() const { return top || left || right || bottom; }
    bool operator==(Tiling const&) const = default;
};

struct WindowControls {
    bool fullscreen = true;
    bool maximize = true;
    bool minimize = true;
    bool window_menu = true;
    bool operator==(WindowControls const&) const = default;
};

enum class WindowKind : std::uint8_t { Normal,
    PopUp };

struct WindowParams {
    LogicalBounds bounds;
    std::string title;
    std::string app_id;
    std::optional<LogicalSize> minimum_size;
    WindowKind kind = WindowKind::Normal;
    bool focus = true;
    bool show = true;
    bool resizable = true;
    Decorations decorations = Decorations::Server;
};

// The text hints of the focused input for the input method: purpose, hints, and two flags.
using TextInputHints = std::array<std::uint8_t, 4>;

// One open window of the window system, as the framework's window drives it. Callbacks are owned by
// the platform window and may outlive the framework's window: they must hold only weak references.
class PlatformWindow {
public:
    virtual ~PlatformWindow() = default;

    virtual bool is_maximized() const = 0;
    virtual WindowBounds window_bounds() const = 0;
    virtual LogicalSize content_size() const = 0;
    virtual bool needs_full_redraw() const { return false; }
    virtual float scale_factor() const = 0;
    // 0 light, 1 vibrant light, 2 dark, 3 vibrant dark.
    virtual std::uint8_t appearance() const { return 0; }
    virtual std::optional<std::shared_ptr<Display const>> display() const = 0;
    virtual LogicalPoint mouse_position() const = 0;
    virtual Modifiers modifiers() const = 0;
    virtual bool capslock() const = 0;
    virtual void set_input_handler(std::shared_ptr<InputHandler> handler) = 0;
    virtual std::shared_ptr<InputHandler> take_input_handler() = 0;
    virtual void update_text_input_hints(TextInputHints) { }
    virtual void activate() = 0;
    virtual bool is_active() const = 0;
    virtual bool state_flag() const { return false; }
    virtual bool is_hovered() const = 0;
    virtual std::uint8_t background_appearance() const = 0;
    virtual void set_background_appearance(std::uint8_t appearance) = 0;
    virtual void set_title(std::string const& title) = 0;
    virtual void minimize() = 0;
    virtual void zoom() = 0;
    virtual void toggle_fullscreen() = 0;
    virtual bool is_fullscreen() const = 0;
    // Called by the framework when its window turns dirty; none when the platform ticks on its own.
    virtual std::function<void()> frame_request_hook() { return {}; }

    virtual void on_request_frame(std::function<void(RequestFrameOptions)> callback) = 0;
    virtual void on_input(std::function<DispatchEventResult(PlatformInput)> callback) = 0;
    virtual void on_active_status_change(std::function<void(bool)> callback) = 0;
    virtual void on_hover_status_change(std::function<void(bool)> callback) = 0;
    virtual void on_resize(std::function<void(LogicalSize, float)> callback) = 0;
    virtual void on_moved(std::function<void()> callback) = 0;
    virtual void on_should_close(std::function<bool()> callback) = 0;
    virtual void on_close(std::move_only_function<void()> callback) = 0;
    virtual void on_appearance_changed(std::function<void()> callback) = 0;

    virtual base::Result<void> draw(Scene const& scene) = 0;
    virtual void request_another_frame() { }
    virtual std::shared_ptr<PlatformAtlas> sprite_atlas() const = 0;
    virtual bool is_subpixel_rendering_supported() const { return false; }
    virtual std::optional<std::string> tab_group_id() const { return {}; }
    virtual void show_character_palette() { }
    virtual void request_decorations(Decorations decorations) = 0;
    virtual void start_window_move() = 0;
    virtual bool can_start_drag_out() const { return false; }
    // Hands a drag to the desktop; false when the platform could not start it.
    virtual bool start_drag_out(DragPayload const&) { return false; }
    virtual void start_window_resize(ResizeEdge edge) = 0;
    virtual Decorations window_decorations() const = 0;
    virtual void set_app_id(std::string const& app_id) = 0;
    virtual base::Result<void> map() = 0;
    virtual WindowControls window_controls() const { return {}; }
    virtual Tiling tiling() const { return {}; }
    virtual void set_client_inset(float inset) = 0;
    virtual void set_text_input_inactive(bool) { }
    // Drops a composition the input method still holds after the focus left its field, which has
    // already kept what it showed.
    virtual void reset_input_method() { }
    // The adapter for assistive technologies: it calls the handlers from its own threads and keeps
    // the newest tree it was handed. A platform without one ignores both.
    virtual void set_accessibility_handlers(accessibility::AdapterHandlers) { }
    virtual void update_accessibility_tree(accessibility::TreeUpdate) { }
};

}
