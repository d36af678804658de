/*
 * Connects to an X server and turns its events into calls on the windows opened here. connect
 * builds the shared parts in dependency order; run then alternates between draining X events and
 * running queued work until quit or a lost connection. An event is offered to the input method
 * first, then sorted by handle into XKB, XInput and core events, and reaches its window through
 * the id map. The focused and hovered ids, the scroll baselines and the cursor cache are state
 * that several handlers share. Windows belong to the caller of open_window, while the map only
 * borrows them.
 */
#include "framework/platform/x11/x11_platform.h"

#include "framework/text/fontconfig_text_system.h"

#include <xcb/xcb.h>
#include <xcb/xcb_cursor.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>
// xkb.h names a field `explicit`.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "base/text_clipboard.h"
#include "framework/platform/x11/x11_window.h"

namespace ivra::platform::x11 {

namespace {

constexpr std::string_view LOG_TARGET = "ivra::platform::x11";

// The order must be that of the Atom enumerators, because connect stores the replies by position.
// The assertion below compares the counts, so it does not notice two names that changed places.
constexpr char const* ATOM_NAMES[] = {
    "WM_PROTOCOLS",
    "WM_DELETE_WINDOW",
    "WM_CHANGE_STATE",
    "WM_STATE",
    "_NET_WM_NAME",
    "UTF8_STRING",
    "_NET_WM_STATE",
    "_NET_WM_STATE_MAXIMIZED_VERT",
    "_NET_WM_STATE_MAXIMIZED_HORZ",
    "_NET_WM_STATE_FULLSCREEN",
    "_NET_WM_STATE_HIDDEN",
    "_NET_WM_STATE_FOCUSED",
    "_NET_WM_MOVERESIZE",
    "_NET_ACTIVE_WINDOW",
    "_NET_WM_PID",
    "_MOTIF_WM_HINTS",
    "_GTK_FRAME_EXTENTS",
};
static_assert(std::size(ATOM_NAMES) == std::size_t(Atom::Count));

// Owns a reply that xcb allocated with malloc and frees it at the end of the scope; a null reply
// is fine, since free accepts null. It must not be copied, or both copies would free the same
// pointer.
template<typename T>
struct Freed {
    T* value;
    ~Freed() { std::free(value); }
    T* operator->() const { return value; }
    explicit operator bool() const { return value != nullptr; }
};

// The fraction is unsigned and counts in steps of 1/2^32, added to a signed whole part: integral
// -1 with frac 0x80000000 is -0.5.
double fp3232(xcb_input_fp3232_t value)
{
    return double(value.integral) + double(value.frac) / 4294967296.0;
}

// Sixteen bits lie below the point, so a raw 98304 (0x18000) is 1.5.
float fp1616(xcb_input_fp1616_t value)
{
    return float(value) / 65536.0f;
}

// The desktop's text scale: Xft.dpi of the resource database over the 96 dpi of scale 1.
float read_scale(xcb_connection_t* connection, xcb_window_t root)
{
    // The length is counted in 32-bit units, so up to 256 KiB of the resource database is read.
    auto cookie = xcb_get_property(connection, 0, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 16);
    Freed reply { xcb_get_property_reply(connection, cookie, nullptr) };
    if (!reply)
        return 1;
    std::string_view resources(static_cast<char const*>(xcb_get_property_value(reply.value)), std::size_t(xcb_get_property_value_length(reply.value)));
    auto at = resources.find("Xft.dpi:");
    if (at == std::string_view::npos)
        return 1;
    // The eight characters of "Xft.dpi:" are skipped, and the copy gives strtof the terminator a
    // string_view lacks. strtof passes over leading blanks and stops at the line end:
    // "Xft.dpi:\t144" gives 144 and a scale of 1.5. Text that is no number gives 0 and falls back
    // to 1.
    auto dpi = std::strtof(std::string(resources.substr(at + 8, 16)).c_str(), nullptr);
    return dpi > 0 ? dpi / 96.0f : 1.0f;
}

}

base::Result<std::unique_ptr<X11Platform>> X11Platform::connect(char const* display_name)
{
    // The platform exists before anything can fail, so an early return runs the destructor, which
    // copes with the parts that were not built yet. xcb_connect returns an object even on failure,
    // and that has to be disconnected as well.
    auto platform = std::unique_ptr<X11Platform>(new X11Platform());
    // Cleared so that a value found after the attempt does not stem from an earlier call.
    errno = 0;
    platform->m_connection = xcb_connect(display_name, &platform->m_screen_number);
    // The code and the socket's errno tell a server that refused (or was gone) from one whose
    // setup reply failed; a bare "cannot connect" left a rare failure under load unexplained.
    if (int const code = xcb_connection_has_error(platform->m_connection)) {
        int const cause = errno;
        char const* shown = display_name ? display_name : std::getenv("DISPLAY") ? std::getenv("DISPLAY")
                                                                                 : "(none)";
        return base::Error::not_found(fmt::format("cannot connect to the X display {} (connection error {}, {})", shown, code, cause ? std::strerror(cause) : "no system error"));
    }
    auto* connection = platform->m_connection;
    // xcb has no lookup by screen number, so the iterator is stepped to the screen that the
    // display name chose.
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < platform->m_screen_number && screens.rem; ++i)
        xcb_screen_next(&screens);
    platform->m_root = screens.data->root;

    // All requests go out before the first reply is awaited, so the names cost about one round
    // trip together instead of one apiece.
    xcb_intern_atom_cookie_t cookies[std::size(ATOM_NAMES)];
    for (std::size_t i = 0; i < std::size(ATOM_NAMES); ++i)
        cookies[i] = xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(ATOM_NAMES[i])), ATOM_NAMES[i]);
    for (std::size_t i = 0; i < std::size(ATOM_NAMES); ++i) {
        Freed reply { xcb_intern_atom_reply(connection, cookies[i], nullptr) };
        // A failed reply leaves XCB_ATOM_NONE in the slot and does not stop the connection.
        platform->m_atoms[i] = reply ? reply->atom : std::uint32_t(XCB_ATOM_NONE);
    }

    platform->m_scale = read_scale(connection, platform->m_root);
    platform->m_dispatcher = std::make_shared<LoopDispatcher>();
    // The callback posts to the dispatcher, which therefore has to exist before the appearance is
    // started. The windows are told later, from the loop, and not inside the callback.
    platform->m_appearance = DesktopAppearance::start([raw = platform.get()] {
        // Queued work runs only in the platform's loop, and the closed loop drops it.
        raw->m_dispatcher->dispatch_on_main_thread(
            [raw] {
                for (auto const& [id, window] : raw->m_windows)
                    window->appearance_changed();
            },
            Priority::High);
    });
    platform->m_keyboard = TRY(X11Keyboard::create(connection));
    platform->m_input_method = std::make_unique<X11InputMethod>(connection, platform->m_screen_number);

    auto const* xinput = xcb_get_extension_data(connection, &xcb_input_id);
    if (!xinput || !xinput->present)
        return base::Error::other("the X server has no XInput extension");
    platform->m_xinput_opcode = xinput->major_opcode;
    // This states the version the client speaks, 2.2, and returns what the server agrees to.
    // Scroll classes, which load_scroll_axes reads, came with 2.1, hence the lower bound.
    Freed version { xcb_input_xi_query_version_reply(connection, xcb_input_xi_query_version(connection, 2, 2), nullptr) };
    if (!version || (version->major_version < 2 || (version->major_version == 2 && version->minor_version < 1)))
        return base::Error::other("the X server's XInput is older than 2.1");
    Freed pointer { xcb_input_xi_get_client_pointer_reply(connection, xcb_input_xi_get_client_pointer(connection, XCB_NONE), nullptr) };
    platform->m_master_pointer = pointer ? pointer->deviceid : 2;
    platform->load_scroll_axes();

    // Cursor names are published through XFixes, so they can be read back.
    Freed fixes { xcb_xfixes_query_version_reply(connection, xcb_xfixes_query_version(connection, 5, 0), nullptr) };
    if (xcb_cursor_context_new(connection, screens.data, &platform->m_cursor_context) < 0)
        platform->m_cursor_context = nullptr;

    xcb_flush(connection);
    return platform;
}

// The order matters: the dispatcher closes first, so queued work that captured this object is
// dropped, and everything that uses the connection goes before xcb_disconnect.
X11Platform::~X11Platform()
{
    if (m_dispatcher)
        m_dispatcher->close();
    m_input_method.reset();
    if (m_cursor_context)
        xcb_cursor_context_free(m_cursor_context);
    if (m_connection) {
        for (auto& [style, cursor] : m_cursors)
            xcb_free_cursor(m_connection, cursor);
        m_keyboard.reset();
        xcb_disconnect(m_connection);
    }
}

// Rebuilds the scroll axes of all devices, keyed by device id, with the server's current valuator
// values as baselines. If the query fails the map stays empty, and motion events produce no
// scrolling until a later load succeeds.
void X11Platform::load_scroll_axes()
{
    m_scroll_axes.clear();
    Freed reply { xcb_input_xi_query_device_reply(m_connection, xcb_input_xi_query_device(m_connection, XCB_INPUT_DEVICE_ALL), nullptr) };
    if (!reply)
        return;
    for (auto devices = xcb_input_xi_query_device_infos_iterator(reply.value); devices.rem; xcb_input_xi_device_info_next(&devices)) {
        auto& axes = m_scroll_axes[devices.data->deviceid];
        // Values are collected apart from the axes because a scroll class may be listed before the
        // valuator it refers to; the two are joined by number after the loop.
        std::map<std::uint16_t, double> values;
        for (auto classes = xcb_input_xi_device_info_classes_iterator(devices.data); classes.rem; xcb_input_device_class_next(&classes)) {
            if (classes.data->type == XCB_INPUT_DEVICE_CLASS_TYPE_VALUATOR) {
                auto const* valuator = reinterpret_cast<xcb_input_valuator_class_t const*>(classes.data);
                values[valuator->number] = fp3232(valuator->value);
            } else if (classes.data->type == XCB_INPUT_DEVICE_CLASS_TYPE_SCROLL) {
                auto const* scroll = reinterpret_cast<xcb_input_scroll_class_t const*>(classes.data);
                auto increment = fp3232(scroll->increment);
                // handle_xinput divides by the increment, so zero is replaced by 1. The last value
                // stays empty until the valuator is matched below.
                axes.push_back({ scroll->number, scroll->scroll_type == XCB_INPUT_SCROLL_TYPE_VERTICAL, increment == 0 ? 1 : increment, {} });
            }
        }
        for (auto& axis : axes)
            if (auto found = values.find(axis.number); found != values.end())
                axis.last_value = found->second;
    }
}

// Returns null for an id that is not in the map, which event handlers must expect: events for a
// window can still be queued after forget.
X11Window* X11Platform::window(std::uint32_t id) const
{
    auto found = m_windows.find(id);
    return found == m_windows.end() ? nullptr : found->second;
}

// Has to run before the window is destroyed, because the map and the input-method callbacks hold
// plain pointers to it. Clearing the focused and hovered ids keeps later modifier and cursor
// changes from looking for it.
void X11Platform::forget(std::uint32_t window)
{
    m_input_method->remove_window(window);
    m_windows.erase(window);
    if (m_focused == window)
        m_focused = 0;
    if (m_hovered == window)
        m_hovered = 0;
}

base::Result<std::unique_ptr<PlatformWindow>> X11Platform::open_window(WindowParams const& params)
{
    auto window = TRY(X11Window::create(*this, params));
    auto* target = window.get();
    m_windows[window->id()] = target;
    // The callbacks capture the bare pointer, valid until forget removes them. A returned key
    // passes its own state along, since the live modifiers may have changed meanwhile; the mask
    // strips the bit that marks a sent event.
    m_input_method->add_window(window->id(), {
                                                 .commit = [target](std::string const& text) { target->handle_input_method_commit(text); },
                                                 .preedit = [target](std::string const& text, std::uint32_t caret) { target->handle_input_method_preedit(text, caret); },
                                                 .preedit_done = [target] { target->handle_input_method_preedit_done(); },
                                                 .key = [target](xcb_key_press_event_t const& key) { target->handle_key((key.response_type & 0x7f) == XCB_KEY_PRESS, key.detail, key.state); },
                                             });
    // Keys reach the window under the pointer when no window manager hands out the focus.
    m_input_method->focus(window->id(), true);
    // The caller becomes the owner; m_windows keeps only the pointer.
    return std::unique_ptr<PlatformWindow>(std::move(window));
}

// Reports the primary display alone, as a list of one.
std::vector<std::shared_ptr<Display const>> X11Platform::displays() const
{
    auto primary = primary_display();
    if (!primary)
        return {};
    return { *primary };
}

std::shared_ptr<PlatformTextSystem> X11Platform::text_system() const
{
    // Created at the first request and shared by later callers.
    if (!m_text_system)
        m_text_system = FontconfigTextSystem::create();
    return m_text_system;
}

std::optional<std::shared_ptr<Display const>> X11Platform::primary_display() const
{
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < m_screen_number && screens.rem; ++i)
        xcb_screen_next(&screens);
    auto display = std::make_shared<Display>();
    // The server reports device pixels, and dividing by the scale gives logical ones: 3840 pixels
    // at scale 1.5 are 2560 wide.
    display->bounds = { { px(0), px(0) }, { px(screens.data->width_in_pixels / m_scale), px(screens.data->height_in_pixels / m_scale) } };
    display->default_window_bounds = centered_on(display->bounds, { px(1100), px(720) });
    return display;
}

// Looks in the cache, then tries the names for the style in order and takes the first that loads.
// Loaded cursors stay in m_cursors until the destructor frees them.
std::uint32_t X11Platform::cursor_for(CursorStyle style)
{
    if (auto found = m_cursors.find(style); found != m_cursors.end())
        return found->second;
    std::uint32_t cursor = XCB_CURSOR_NONE;
    if (m_cursor_context) {
        for (auto name : x11_cursor_names(style)) {
            std::string text(name);
            cursor = xcb_cursor_load_cursor(m_cursor_context, text.c_str());
            if (cursor == XCB_CURSOR_NONE)
                continue;
            xcb_xfixes_set_cursor_name(m_connection, cursor, std::uint16_t(text.size()), text.c_str());
            break;
        }
    }
    // A style the theme lacks shows the arrow rather than whatever the parent window has.
    if (cursor == XCB_CURSOR_NONE && style != CursorStyle::Arrow) {
        LOG_DEBUG(LOG_TARGET, "x11: no cursor of the theme serves style {}", int(style));
        // The recursion is one level deep, because the condition above excludes Arrow. If Arrow
        // itself does not load, XCB_CURSOR_NONE is cached for it.
        return cursor_for(CursorStyle::Arrow);
    }
    m_cursors[style] = cursor;
    return cursor;
}

void X11Platform::set_cursor_style(CursorStyle style)
{
    auto cursor = cursor_for(style);
    // The cursor follows the pointer's window; the others keep theirs until the pointer comes.
    for (auto& [id, window] : m_windows)
        if (id == m_hovered || m_windows.size() == 1)
            window->set_cursor(cursor);
    xcb_flush(m_connection);
}

// The flag pairs hides with shows. XFixes counts the hides of a client, so a second one without
// the flag would need a second show; a show without a hide is an error there.
void X11Platform::hide_cursor()
{
    if (m_cursor_hidden)
        return;
    m_cursor_hidden = true;
    xcb_xfixes_hide_cursor(m_connection, m_root);
    xcb_flush(m_connection);
}

void X11Platform::show_hidden_cursor()
{
    if (!m_cursor_hidden)
        return;
    m_cursor_hidden = false;
    xcb_xfixes_show_cursor(m_connection, m_root);
    xcb_flush(m_connection);
}

void X11Platform::quit()
{
    m_quit = true;
    // The loop may be asleep in wait; waking it lets it see the flag.
    m_dispatcher->wake();
}

void X11Platform::run(std::move_only_function<void()> on_launched)
{
    // Cleared on entry, so a quit from before run does not end this loop.
    m_quit = false;
    // Queued instead of called, so it runs inside the loop, after the first drain of events.
    if (on_launched)
        m_dispatcher->dispatch_on_main_thread(std::move(on_launched), Priority::High);
    auto fd = xcb_get_file_descriptor(m_connection);
    while (!m_quit) {
        drain_events();
        m_dispatcher->run_ready();
        if (m_quit)
            break;
        // Work that waited for a reply may have made xcb read events into its own queue. The
        // socket would not become readable for those, so they are handled before the loop sleeps
        // on it.
        drain_events();
        // Requests still in the output buffer must leave before the wait, or the server would not
        // act on them while the loop sleeps.
        xcb_flush(m_connection);
        if (xcb_connection_has_error(m_connection)) {
            LOG_ERROR(LOG_TARGET, "x11: the connection to the X server is lost");
            break;
        }
        m_dispatcher->wait(fd);
    }
    xcb_flush(m_connection);
}

// xcb allocates the events and this loop frees them, so a handler must not keep the pointer past
// its return.
void X11Platform::drain_events()
{
    while (auto* event = xcb_poll_for_event(m_connection)) {
        handle(event);
        std::free(event);
    }
}

void X11Platform::handle(xcb_generic_event_t* event)
{
    // Events of the input-method protocol end here and are not looked at as window events.
    if (m_input_method->filter(event))
        return;
    // The top bit marks events sent by another client; without the mask those would match no case.
    auto type = event->response_type & 0x7f;
    // The server assigns the XKB event number at run time, so it cannot be a case label. All XKB
    // events share it and are told apart in handle_xkb.
    if (type == m_keyboard->xkb_event_base()) {
        handle_xkb(event);
        return;
    }
    switch (type) {
    case XCB_GE_GENERIC:
        // Extensions share this event type; the opcode saved by connect picks out XInput's.
        if (reinterpret_cast<xcb_ge_generic_event_t*>(event)->extension == m_xinput_opcode)
            handle_xinput(event);
        return;
    case XCB_EXPOSE: {
        auto* expose = reinterpret_cast<xcb_expose_event_t*>(event);
        // The count says how many expose events still follow, so a series leads to one redraw
        // call, at its last event.
        if (expose->count == 0)
            if (auto* target = window(expose->window))
                target->handle_expose();
        return;
    }
    case XCB_CONFIGURE_NOTIFY: {
        auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
        if (auto* target = window(configure->window))
            target->handle_configure(configure->x, configure->y, configure->width, configure->height);
        return;
    }
    case XCB_CLIENT_MESSAGE: {
        auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
        if (message->type == atom(Atom::WM_PROTOCOLS) && message->data.data32[0] == atom(Atom::WM_DELETE_WINDOW))
            if (auto* target = window(message->window))
                target->handle_close_request();
        return;
    }
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
        auto* focus = reinterpret_cast<xcb_focus_in_event_t*>(event);
        // Grabs by the window manager during a move come and go without a change of focus.
        if (focus->mode == XCB_NOTIFY_MODE_GRAB || focus->mode == XCB_NOTIFY_MODE_UNGRAB)
            return;
        bool in = type == XCB_FOCUS_IN;
        if (in)
            m_focused = focus->event;
        else if (m_focused == focus->event)
            m_focused = 0;
        m_input_method->focus(focus->event, in);
        if (auto* target = window(focus->event))
            target->handle_focus(in);
        return;
    }
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
        // With an input method every key goes there first; what it does not want comes back.
        if (m_input_method->forward_key(key->event, *key))
            return;
        // This path uses the live keyboard state, so no state is passed, unlike for keys the input
        // method returns.
        if (auto* target = window(key->event))
            target->handle_key(type == XCB_KEY_PRESS, key->detail);
        return;
    }
    case XCB_PROPERTY_NOTIFY: {
        auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
        if (property->atom == atom(Atom::_NET_WM_STATE) || property->atom == atom(Atom::WM_STATE))
            if (auto* target = window(property->window))
                target->handle_state_change();
        return;
    }
    case XCB_MAPPING_NOTIFY:
        return;
    default:
        return;
    }
}

void X11Platform::handle_xkb(xcb_generic_event_t* event)
{
    // Taken before the change, so that windows hear of real differences only. A notification that
    // switches just the layout group leaves the pair equal and ends without a call.
    auto before = std::pair(m_keyboard->modifiers(), m_keyboard->capslock());
    // Every XKB event starts with its own type byte after the response type.
    auto xkb_type = reinterpret_cast<std::uint8_t const*>(event)[1];
    switch (xkb_type) {
    case XCB_XKB_NEW_KEYBOARD_NOTIFY:
    case XCB_XKB_MAP_NOTIFY:
        // A reload also reads the server's current state, which may hold modifiers already.
        if (auto reloaded = m_keyboard->reload(); !reloaded)
            LOG_ERROR(LOG_TARGET, "x11: {}", reloaded.error());
        break;
    case XCB_XKB_STATE_NOTIFY: {
        auto* state = reinterpret_cast<xcb_xkb_state_notify_event_t*>(event);
        m_keyboard->update_state(state->baseMods, state->latchedMods, state->lockedMods,
            state->baseGroup, state->latchedGroup, state->lockedGroup);
        break;
    }
    default:
        return;
    }
    if (std::pair(m_keyboard->modifiers(), m_keyboard->capslock()) == before)
        return;
    // Without a window manager nothing takes the focus; keys go to the window under the pointer.
    if (auto* target = window(m_focused ? m_focused : m_hovered))
        target->handle_modifiers_changed();
}

void X11Platform::handle_xinput(xcb_generic_event_t* event)
{
    auto event_type = reinterpret_cast<xcb_ge_generic_event_t*>(event)->event_type;
    switch (event_type) {
    case XCB_INPUT_BUTTON_PRESS:
    case XCB_INPUT_BUTTON_RELEASE:
    case XCB_INPUT_MOTION: {
        // Press, release and motion events have the same layout in XInput 2, so one cast serves
        // all three.
        auto* pointer = reinterpret_cast<xcb_input_button_press_event_t*>(event);
        auto* target = window(pointer->event);
        if (!target)
            return;
        bool emulated = pointer->flags & XCB_INPUT_POINTER_EVENT_FLAGS_POINTER_EMULATED;
        auto x = fp1616(pointer->event_x);
        auto y = fp1616(pointer->event_y);
        auto root_x = fp1616(pointer->root_x);
        auto root_y = fp1616(pointer->root_y);
        if (event_type != XCB_INPUT_MOTION) {
            auto button = pointer->detail;
            if (button >= 4 && button <= 7) {
                // Notched wheels arrive as buttons 4 to 7; a smooth device's own buttons are
                // emulated from its scroll axes and already counted there.
                if (emulated || event_type != XCB_INPUT_BUTTON_PRESS)
                    return;
                ScrollDelta delta { ScrollDelta::Unit::Lines, 0, 0 };
                if (button == 4)
                    delta.y = 1;
                if (button == 5)
                    delta.y = -1;
                if (button == 6)
                    delta.x = 1;
                if (button == 7)
                    delta.x = -1;
                // The motion goes first, so the window knows the pointer's position when the
                // scroll arrives.
                target->handle_motion(x, y, root_x, root_y);
                target->handle_scroll(delta);
                return;
            }
            target->handle_button(event_type == XCB_INPUT_BUTTON_PRESS, button, x, y, root_x, root_y, pointer->time);
            return;
        }
        // Moving the pointer over a window brings back a cursor that hide_cursor took away; button
        // events do not.
        show_hidden_cursor();
        target->handle_motion(x, y, root_x, root_y);
        // Smooth scrolling: changes of the scroll valuators, in notches of their increment.
        auto* mask = xcb_input_button_press_valuator_mask(pointer);
        auto* values = xcb_input_button_press_axisvalues(pointer);
        // sourceid names the physical device behind the master pointer, and the axes are stored
        // under that id.
        auto axes = m_scroll_axes.find(pointer->sourceid);
        if (axes == m_scroll_axes.end())
            return;
        ScrollDelta delta { ScrollDelta::Unit::Lines, 0, 0 };
        bool scrolled = false;
        int value_index = 0;
        // The mask has one bit per valuator, but the values are packed, with an entry for set bits
        // alone. With bits 0, 1 and 3 set, the value of valuator 3 is at index 2, so the index
        // advances only past the check.
        for (int bit = 0; bit < pointer->valuators_len * 32; ++bit) {
            if (!(mask[bit / 32] & (1u << (bit % 32))))
                continue;
            auto value = fp3232(values[value_index++]);
            for (auto& axis : axes->second) {
                if (axis.number != bit)
                    continue;
                auto previous = axis.last_value;
                // The baseline moves even when the event does not count, so an emulated motion is
                // not added to the next delta. Without a previous value there is nothing to
                // subtract, and the event only sets the start. With an increment of 15, going from
                // 100 to 130 is 2 notches, which makes delta.y -2: downwards.
                axis.last_value = value;
                if (!previous || emulated)
                    continue;
                // In notches, signed like the wheel buttons: up and left are positive.
                auto notches = float((value - *previous) / axis.increment);
                (axis.vertical ? delta.y : delta.x) -= notches;
                scrolled = true;
            }
        }
        if (scrolled)
            target->handle_scroll(delta);
        return;
    }
    case XCB_INPUT_ENTER:
    case XCB_INPUT_LEAVE: {
        auto* crossing = reinterpret_cast<xcb_input_enter_event_t*>(event);
        bool enter = event_type == XCB_INPUT_ENTER;
        if (enter)
            m_hovered = crossing->event;
        else if (m_hovered == crossing->event)
            m_hovered = 0;
        // Hover takes logical pixels, hence the division by the scale; handle_motion above is
        // given device pixels.
        if (auto* target = window(crossing->event))
            target->handle_hover(enter, { px(fp1616(crossing->event_x) / m_scale), px(fp1616(crossing->event_y) / m_scale) });
        // Valuators jump while the pointer was elsewhere; start counting afresh.
        for (auto& [device, axes] : m_scroll_axes)
            for (auto& axis : axes)
                axis.last_value.reset();
        // Asks the server for the current valuator values, so the next motion is measured from
        // there and not from before the crossing.
        load_scroll_axes();
        return;
    }
    case XCB_INPUT_DEVICE_CHANGED:
    case XCB_INPUT_HIERARCHY:
        // A changed or added device may have other axes or increments, so the whole table is read
        // again.
        load_scroll_axes();
        return;
    default:
        return;
    }
}

// The process has one clipboard service, which owns and serves the selection; a second owner
// here would fight it for the selection and serve only text.
void X11Platform::write_to_clipboard(ClipboardItem const& item)
{
    auto clipboard = base::text_clipboard();
    if (!clipboard) {
        LOG_WARN(LOG_TARGET, "x11: no clipboard is wired; the copy is dropped");
        return;
    }
    // Only the item's text is passed on. A failure is logged and not reported to the caller.
    if (auto written = clipboard->write_text(item.text); !written)
        LOG_WARN(LOG_TARGET, "x11: the copy did not reach the clipboard: {}", written.error());
}

std::optional<ClipboardItem> X11Platform::read_from_clipboard()
{
    auto clipboard = base::text_clipboard();
    if (!clipboard)
        return std::nullopt;
    // There are three outcomes: an error, which is logged; success without text, which returns
    // nothing silently; and text.
    auto text = clipboard->read_text();
    if (!text) {
        LOG_WARN(LOG_TARGET, "x11: the clipboard did not read: {}", text.error());
        return std::nullopt;
    }
    if (!*text)
        return std::nullopt;
    // The first dereference opens the result and the second the optional inside it; the string is
    // moved out.
    return ClipboardItem { std::move(**text) };
}

}
