#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <xcb/xcb.h>

struct _xcb_xim_t;

namespace ivra::platform::x11 {

// Compound text as input methods send it, as UTF-8.
std::string compound_text_to_utf8(std::string_view text);

// What the input method tells one window.
struct InputMethodEvents {
    std::function<void(std::string const&)> commit;
    std::function<void(std::string const&, std::uint32_t caret)> preedit;
    std::function<void()> preedit_done;
    // A key the input method did not want, to be handled as if it came straight from the server.
    std::function<void(xcb_key_press_event_t const&)> key;
};

// The XIM client of the X connection (through xcb-imdkit): key events pass through the input
// method named by XMODIFIERS, which answers with committed text, a composition, or the key back.
// Without an input method every key goes straight to the window.
class X11InputMethod {
public:
    X11InputMethod(xcb_connection_t* connection, int screen);
    ~X11InputMethod();

    X11InputMethod(X11InputMethod const&) = delete;
    X11InputMethod& operator=(X11InputMethod const&) = delete;

    // True when the event belonged to the input-method protocol.
    bool filter(xcb_generic_event_t* event);
    void add_window(std::uint32_t window, InputMethodEvents events);
    void remove_window(std::uint32_t window);
    // Hands a key to the input method; false when the window has no input context (yet).
    bool forward_key(std::uint32_t window, xcb_key_press_event_t const& event);
    void focus(std::uint32_t window, bool focused);
    // A window whose field takes no composition (a password) hands its keys straight to itself.
    void set_enabled(std::uint32_t window, bool enabled);
    // Drops what the input method is composing for the window: the field kept what it showed.
    void reset(std::uint32_t window);
    // Where the candidate window goes, in window device pixels.
    void set_spot(std::uint32_t window, std::int16_t x, std::int16_t y);
    bool is_open() const { return m_open; }

private:
    struct Context {
        InputMethodEvents events;
        std::optional<std::uint16_t> ic;
        bool creating = false;
        bool focused = false;
        bool enabled = true;
        std::optional<std::pair<std::int16_t, std::int16_t>> spot;
    };
    void create_context(std::uint32_t window);
    Context* context_of(std::uint16_t ic);
    std::string text(char const* bytes, std::size_t length) const;

    static void on_open(_xcb_xim_t* im, void* self);
    static void on_create_ic(_xcb_xim_t* im, std::uint16_t ic, void* self);
    static void on_forward_event(_xcb_xim_t* im, std::uint16_t ic, xcb_key_press_event_t* event, void* self);
    static void on_commit(_xcb_xim_t* im, std::uint16_t ic, std::uint32_t flag, char* text, std::uint32_t length, std::uint32_t* keysyms, std::size_t keysym_count, void* self);
    static void on_preedit_draw(_xcb_xim_t* im, std::uint16_t ic, void* frame, void* self);
    static void on_preedit_done(_xcb_xim_t* im, std::uint16_t ic, void* self);
    static void on_disconnected(_xcb_xim_t* im, void* self);

    _xcb_xim_t* m_im = nullptr;
    bool m_open = false;
    std::map<std::uint32_t, Context> m_contexts;
    std::uint32_t m_creating_for = 0;
};

}
