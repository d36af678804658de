#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/platform/desktop_appearance.h"
#include "framework/platform/gles/gles_atlas.h"
#include "framework/platform/loop_dispatcher.h"
#include "framework/platform/platform.h"
#include "framework/platform/wayland/wayland_input.h"
#include "framework/platform/wayland/wayland_text_input.h"
#include "framework/platform/xkb_keyboard.h"

struct wl_display;
struct wl_registry;
struct wl_compositor;
struct wl_shm;
struct wl_seat;
struct wl_output;
struct wl_surface;
struct wl_keyboard;
struct wl_pointer;
struct wl_cursor_theme;
struct wl_data_device_manager;
struct xdg_wm_base;
struct zxdg_decoration_manager_v1;
struct wp_fractional_scale_manager_v1;
struct wp_viewporter;
struct wp_presentation;
struct zwp_text_input_manager_v3;
struct zwp_text_input_v3;

namespace ivra::platform::wayland {

class WaylandWindow;
class WaylandSelection;
struct RegistryHandlers;

// One output as the compositor describes it; sizes in device pixels.
struct Output {
    std::uint32_t name = 0;
    wl_output* output = nullptr;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t scale = 1;
};

// The Wayland backend: one connection to the compositor, its globals, the seat's keyboard and
// pointer, cursors, and the event loop.
class WaylandPlatform final : public Platform {
public:
    // `name` is a socket name or path as WAYLAND_DISPLAY takes it; none reads WAYLAND_DISPLAY.
    static base::Result<std::unique_ptr<WaylandPlatform>> connect(char const* name = nullptr);
    ~WaylandPlatform() override;

    std::shared_ptr<Dispatcher> dispatcher() const override { return m_dispatcher; }
    void run(std::move_only_function<void()> on_launched) override;
    void quit() override;

    std::vector<std::shared_ptr<Display const>> displays() const override;
    std::optional<std::shared_ptr<Display const>> primary_display() const override;
    std::shared_ptr<PlatformTextSystem> text_system() const override;
    base::Result<std::unique_ptr<PlatformWindow>> open_window(WindowParams const& params) override;
    void set_cursor_style(CursorStyle style) override;
    void write_to_clipboard(ClipboardItem const& item) override;
    std::optional<ClipboardItem> read_from_clipboard() override;
    std::uint8_t window_appearance() const override { return m_appearance ? m_appearance->current() : DesktopAppearance::LIGHT; }

    // Used by the windows.
    wl_display* display() const { return m_display; }
    wl_compositor* compositor() const { return m_compositor; }
    wl_shm* shm() const { return m_shm; }
    // Windows draw offscreen and show their frames in shared memory where EGL has no Wayland
    // platform, and wherever IVRA_WAYLAND_SHM is "1" (tests take that path so).
    bool draws_through_shm() const { return m_draws_through_shm; }
    xdg_wm_base* wm_base() const { return m_wm_base; }
    wl_seat* seat() const { return m_seat; }
    zxdg_decoration_manager_v1* decoration_manager() const { return m_decoration_manager; }
    wp_fractional_scale_manager_v1* fractional_scale_manager() const { return m_fractional_scale_manager; }
    wp_viewporter* viewporter() const { return m_viewporter; }
    // Offered by the compositor and wanted: with frame measurements on, every commit asks to hear
    // when it was shown.
    wp_presentation* presentation() const { return m_measuring ? m_presentation : nullptr; }
    LoopDispatcher& loop() const { return *m_dispatcher; }
    std::shared_ptr<gles::GlesAtlas> const& atlas() const { return m_atlas; }
    Output const* output(wl_output* output) const;
    // The serial of the latest press, which moves and resizes must carry.
    std::optional<std::uint32_t> input_serial() const { return m_input.last_serial(); }
    // The serial of the latest press while a button is still held, which a drag must carry.
    std::optional<std::uint32_t> held_button_serial() const;
    // The seat's clipboard and drags; none without a seat or a data device manager.
    std::shared_ptr<WaylandSelection> const& selection() const { return m_selection; }
    Modifiers modifiers() const { return m_keyboard.modifiers(); }
    bool capslock() const { return m_keyboard.capslock(); }
    void forget(WaylandWindow* window);
    // The window the seat's keyboard types into; none while another surface holds it.
    WaylandWindow* keyboard_focus() const { return m_keyboard_focus; }
    // Shows the current cursor style on the window under the pointer at `scale`.
    void refresh_cursor();
    // Tells the compositor's text input what `window` wants of the input method now, when the
    // window has the text input's focus: on or off, the field's purpose and where its caret is.
    void refresh_text_input(WaylandWindow& window);

    // Seat events, called by the listeners.
    void seat_capabilities(std::uint32_t capabilities);
    void keyboard_keymap(std::uint32_t format, int fd, std::uint32_t size);
    void keyboard_enter(std::uint32_t serial, wl_surface* surface);
    void keyboard_leave(wl_surface* surface);
    void keyboard_key(std::uint32_t serial, std::uint32_t key, bool pressed);
    void keyboard_modifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked, std::uint32_t group);
    void keyboard_repeat_info(std::int32_t rate, std::int32_t delay);
    PointerFrame& pointer_frame() { return m_input.pending(); }
    void pointer_enter(std::uint32_t serial, wl_surface* surface, float x, float y);
    void pointer_leave(std::uint32_t serial, wl_surface* surface);
    void pointer_button_serial(std::uint32_t serial)
    {
        m_input.note_serial(serial);
        m_button_serial = serial;
        note_selection_serial(serial);
    }
    void pointer_flush();
    void text_input_enter(wl_surface* surface);
    void text_input_leave(wl_surface* surface);
    TextInputEvents& text_input_events() { return m_text_input_events; }
    void text_input_done(std::uint32_t serial);
    void add_output(std::uint32_t name, wl_output* output);
    Output* output_mut(wl_output* output);
    void output_changed();
    void global_removed(std::uint32_t name);

private:
    explicit WaylandPlatform(XkbKeyboard keyboard)
        : m_keyboard(std::move(keyboard))
    {
    }
    WaylandWindow* window_of(wl_surface* surface) const;
    void note_selection_serial(std::uint32_t serial) { m_selection_serial = std::uint64_t(serial) | SERIAL_SET; }
    void stop_repeat();
    void schedule_repeat(std::uint64_t generation, std::uint32_t keycode, Duration delay);

    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    wl_compositor* m_compositor = nullptr;
    wl_shm* m_shm = nullptr;
    xdg_wm_base* m_wm_base = nullptr;
    wl_seat* m_seat = nullptr;
    wl_keyboard* m_wl_keyboard = nullptr;
    wl_pointer* m_pointer = nullptr;
    zxdg_decoration_manager_v1* m_decoration_manager = nullptr;
    wp_fractional_scale_manager_v1* m_fractional_scale_manager = nullptr;
    wp_viewporter* m_viewporter = nullptr;
    wp_presentation* m_presentation = nullptr;
    zwp_text_input_manager_v3* m_text_input_manager = nullptr;
    bool m_measuring = false;
    bool m_draws_through_shm = false;
    wl_data_device_manager* m_data_device_manager = nullptr;
    std::vector<std::unique_ptr<Output>> m_outputs;
    std::shared_ptr<WaylandSelection> m_selection;
    // The latest serial a selection may carry (key presses, button presses and keyboard entries),
    // read by the clipboard service from any thread; the flag bit marks it set.
    static constexpr std::uint64_t SERIAL_SET = std::uint64_t(1) << 32;
    std::atomic<std::uint64_t> m_selection_serial = 0;
    std::optional<std::uint32_t> m_button_serial;

    std::shared_ptr<LoopDispatcher> m_dispatcher;
    std::shared_ptr<gles::GlesAtlas> m_atlas = std::make_shared<gles::GlesAtlas>();
    mutable std::shared_ptr<PlatformTextSystem> m_text_system;
    XkbKeyboard m_keyboard;
    PointerState m_input;
    std::vector<WaylandWindow*> m_windows;
    WaylandWindow* m_keyboard_focus = nullptr;
    WaylandWindow* m_pointer_focus = nullptr;

    // Key repeat: the rate (keys per second, 0 for none), the delay, and the key repeating now.
    std::int32_t m_repeat_rate = 25;
    std::int32_t m_repeat_delay = 600;
    std::optional<std::uint32_t> m_repeating;
    std::uint64_t m_repeat_generation = 0;

    // Cursors: the theme loaded for a scale, its surface, and the style asked for last.
    wl_cursor_theme* m_cursor_theme = nullptr;
    std::int32_t m_cursor_theme_scale = 0;
    wl_surface* m_cursor_surface = nullptr;
    CursorStyle m_cursor_style = CursorStyle::Arrow;
    std::optional<std::uint32_t> m_pointer_enter_serial;

    // The seat's text input: the window it serves, what it was last told, and how many states
    // were committed (the compositor's done events count them).
    zwp_text_input_v3* m_text_input = nullptr;
    WaylandWindow* m_text_input_focus = nullptr;
    TextInputEvents m_text_input_events;
    struct TextInputSent {
        std::uint8_t purpose = 0;
        std::optional<LogicalBounds> caret;
        std::optional<Surrounding> surrounding;
        bool operator==(TextInputSent const&) const = default;
    };
    std::optional<TextInputSent> m_text_input_sent;
    std::uint32_t m_text_input_commits = 0;

    bool m_quit = false;

    friend struct RegistryHandlers;
    // Last, so that its thread has stopped before the rest goes.
    std::unique_ptr<DesktopAppearance> m_appearance;
};

}
