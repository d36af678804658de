/*
 * Holds what the windows of one X connection share, and a table from window id to window object
 * through which an event can find its target. Windows read the connection, atoms, scale, keyboard
 * and glyph atlas through the accessors, and address window-manager requests to the root. The
 * caller of open_window owns the window, whose destructor still calls back into the platform, so
 * windows must be destroyed before it.
 */
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "framework/platform/desktop_appearance.h"
#include "framework/platform/gles/gles_atlas.h"
#include "framework/platform/loop_dispatcher.h"
#include "framework/platform/platform.h"
#include "framework/platform/x11/x11_input_method.h"
#include "framework/platform/x11/x11_keyboard.h"

#include <xcb/xcb.h>

// Declared at global scope because it is a C library's type; inside the namespace it would name a
// different one.
struct xcb_cursor_context_t;

namespace ivra::platform::x11 {

class X11Window;

// The enumerators count up from 0 and serve as indices into m_atoms: WM_PROTOCOLS is 0, and Count,
// now 17, sizes the array. A new atom goes before Count.
enum class Atom : std::uint8_t {
    WM_PROTOCOLS,
    WM_DELETE_WINDOW,
    WM_CHANGE_STATE,
    WM_STATE,
    _NET_WM_NAME,
    UTF8_STRING,
    _NET_WM_STATE,
    _NET_WM_STATE_MAXIMIZED_VERT,
    _NET_WM_STATE_MAXIMIZED_HORZ,
    _NET_WM_STATE_FULLSCREEN,
    _NET_WM_STATE_HIDDEN,
    _NET_WM_STATE_FOCUSED,
    _NET_WM_MOVERESIZE,
    _NET_ACTIVE_WINDOW,
    _NET_WM_PID,
    _MOTIF_WM_HINTS,
    _GTK_FRAME_EXTENTS,
    Count,
};

// Scroll axes of one input device: valuator number, whether vertical, and the increment of one notch.
struct ScrollAxis {
    std::uint16_t number = 0;
    bool vertical = true;
    double increment = 1;
    // Scroll valuators report absolute positions, so a distance needs two readings: with an
    // increment of 15, going from 30 to 45 is one notch. Empty means there is no earlier reading
    // to subtract.
    std::optional<double> last_value;
};

// The X11 backend: one xcb connection, its keyboard, cursors, clipboard and the event loop.
class X11Platform final : public Platform {
public:
    static base::Result<std::unique_ptr<X11Platform>> connect(char const* display_name = nullptr);
    ~X11Platform() override;

    std::shared_ptr<Dispatcher> dispatcher() const override { return m_dispatcher; }
    void run(std::move_only_function<void()> on_launched) override;
    void quit() override;

    std::vector<std::shared_ptr<Display const>> displays() const override;
    std::optional<std::shared_ptr<Display const>> primary_display() const override;
    std::shared_ptr<PlatformTextSystem> text_system() const override;
    base::Result<std::unique_ptr<PlatformWindow>> open_window(WindowParams const& params) override;
    void set_cursor_style(CursorStyle style) override;
    void hide_cursor() override;
    void write_to_clipboard(ClipboardItem const& item) override;
    std::optional<ClipboardItem> read_from_clipboard() override;
    std::uint8_t window_appearance() const override { return m_appearance ? m_appearance->current() : DesktopAppearance::LIGHT; }

    // Used by the windows.
    xcb_connection_t* connection() const { return m_connection; }
    int screen_number() const { return m_screen_number; }
    std::uint32_t root() const { return m_root; }
    // Server-assigned ids differ between sessions, hence the table. Count itself is not a valid
    // argument.
    std::uint32_t atom(Atom atom) const { return m_atoms[std::size_t(atom)]; }
    // Device pixels per logical pixel: at 1.5, a window asked to be 800 wide is created 1200 wide.
    // Each window copies the factor when constructed.
    float scale_factor() const { return m_scale; }
    X11Keyboard const& keyboard() const { return *m_keyboard; }
    LoopDispatcher& loop() const { return *m_dispatcher; }
    std::shared_ptr<gles::GlesAtlas> const& atlas() const { return m_atlas; }
    std::uint8_t xinput_opcode() const { return m_xinput_opcode; }
    // A window's destructor calls this before destroying its X window, so that m_windows keeps no
    // pointer to a dead object.
    void forget(std::uint32_t window);
    // The cursor most recently asked for; new windows start with it.
    std::uint32_t cursor_for(CursorStyle style);
    // Starting a move or resize releases this device's grab, so that the window manager can take
    // the pointer.
    std::uint16_t master_pointer() const { return m_master_pointer; }
    // Null while there is no input method; callers check before each use.
    X11InputMethod* input_method() const { return m_input_method.get(); }

private:
    X11Platform() = default;
    void handle(xcb_generic_event_t* event);
    void handle_xkb(xcb_generic_event_t* event);
    void handle_xinput(xcb_generic_event_t* event);
    void load_scroll_axes();
    X11Window* window(std::uint32_t id) const;
    void drain_events();

    xcb_connection_t* m_connection = nullptr;
    int m_screen_number = 0;
    std::uint32_t m_root = 0;
    std::array<std::uint32_t, std::size_t(Atom::Count)> m_atoms {};
    float m_scale = 1;
    std::shared_ptr<LoopDispatcher> m_dispatcher;
    std::optional<X11Keyboard> m_keyboard;
    std::unique_ptr<X11InputMethod> m_input_method;
    std::shared_ptr<gles::GlesAtlas> m_atlas = std::make_shared<gles::GlesAtlas>();
    mutable std::shared_ptr<PlatformTextSystem> m_text_system;
    xcb_cursor_context_t* m_cursor_context = nullptr;
    std::map<CursorStyle, std::uint32_t> m_cursors;
    // XFixes counts hides per client: one hide waits for the motion that shows the cursor again.
    bool m_cursor_hidden = false;
    void show_hidden_cursor();
    std::uint8_t m_xinput_opcode = 0;
    std::uint16_t m_master_pointer = 0;
    std::map<std::uint16_t, std::vector<ScrollAxis>> m_scroll_axes;
    // Non-owning.
    std::map<std::uint32_t, X11Window*> m_windows;
    // Zero means no window, as X gives no window that id.
    std::uint32_t m_focused = 0;
    std::uint32_t m_hovered = 0;
    bool m_quit = false;
    // Last, so that its thread has stopped before the rest goes.
    std::unique_ptr<DesktopAppearance> m_appearance;
};

}
