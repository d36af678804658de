/*
 * Connects the framework to a Wayland compositor: it binds the globals it knows, turns their
 * events into calls on the windows and runs the main loop. The listener tables forward events to
 * the WaylandPlatform registered as their data. Pointer and text-input events are gathered and
 * acted on when their frame or done event arrives, whereas keys go to the focused window at once.
 * Windows and focus are raw pointers, so a window has to be passed to forget() before it dies.
 * Serials of input events are kept along the way, because the compositor wants them back with
 * later requests.
 */
#include "framework/platform/wayland/wayland_platform.h"

#include <EGL/egl.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-cursor.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/desktop_selection.h"
#include "base/log.h"
#include "base/text_clipboard.h"
#include "fractional-scale-v1-client-protocol.h"
#include "framework/platform/cursor.h"
#include "framework/platform/wayland/wayland_selection.h"
#include "framework/platform/wayland/wayland_window.h"
#include "framework/text/fontconfig_text_system.h"
#include "presentation-time-client-protocol.h"
#include "text-input-unstable-v3-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace ivra::platform::wayland {

namespace {

constexpr std::string_view LOG_TARGET = "ivra::platform::wayland";

// Works only for listeners registered with the platform as their data. WM_BASE_LISTENER is
// registered with a null pointer and so must not call this.
WaylandPlatform& of(void* data)
{
    return *static_cast<WaylandPlatform*>(data);
}

// A ping has to be answered with its own serial, or the compositor may take the client for hung.
xdg_wm_base_listener const WM_BASE_LISTENER = {
    .ping = [](void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

// An output's properties come as separate events closed by done. They are stored as they arrive,
// and the windows hear of them once, at done, so they don't act on a new mode with the old scale.
wl_output_listener const OUTPUT_LISTENER = {
    .geometry = [](void* data, wl_output* output, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t, std::int32_t, char const*, char const*, std::int32_t) {
        if (auto* known = of(data).output_mut(output)) {
            known->x = x;
            known->y = y;
        } },
    .mode = [](void* data, wl_output* output, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t) {
        // A compositor may list modes that are not in use; taking those would record a size the
        // output doesn't have.
        if (!(flags & WL_OUTPUT_MODE_CURRENT))
            return;
        if (auto* known = of(data).output_mut(output)) {
            known->width = width;
            known->height = height;
        } },
    .done = [](void* data, wl_output*) { of(data).output_changed(); },
    .scale = [](void* data, wl_output* output, std::int32_t scale) {
        if (auto* known = of(data).output_mut(output))
            known->scale = std::max(scale, 1); },
    .name = [](void*, wl_output*, char const*) {},
    .description = [](void*, wl_output*, char const*) {},
};

// The enter event also lists the keys already down; they are ignored, so a key held while focus
// arrives produces no press here.
wl_keyboard_listener const KEYBOARD_LISTENER = {
    .keymap = [](void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) { of(data).keyboard_keymap(format, fd, size); },
    .enter = [](void* data, wl_keyboard*, std::uint32_t serial, wl_surface* surface, wl_array*) { of(data).keyboard_enter(serial, surface); },
    .leave = [](void* data, wl_keyboard*, std::uint32_t, wl_surface* surface) { of(data).keyboard_leave(surface); },
    .key = [](void* data, wl_keyboard*, std::uint32_t serial, std::uint32_t, std::uint32_t key, std::uint32_t state) { of(data).keyboard_key(serial, key, state == WL_KEYBOARD_KEY_STATE_PRESSED); },
    .modifiers = [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked, std::uint32_t group) { of(data).keyboard_modifiers(depressed, latched, locked, group); },
    .repeat_info = [](void* data, wl_keyboard*, std::int32_t rate, std::int32_t delay) { of(data).keyboard_repeat_info(rate, delay); },
};

float fixed(wl_fixed_t value)
{
    return float(wl_fixed_to_double(value));
}

// Motion, buttons and axes only add to the pending frame, and the frame event flushes it. A later
// motion in the same frame replaces the earlier one, while button events queue up in order and
// axis values add up. Enter and leave act at once, since they change the window that the inputs go
// to.
wl_pointer_listener const POINTER_LISTENER = {
    .enter = [](void* data, wl_pointer*, std::uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) { of(data).pointer_enter(serial, surface, fixed(x), fixed(y)); },
    .leave = [](void* data, wl_pointer*, std::uint32_t serial, wl_surface* surface) { of(data).pointer_leave(serial, surface); },
    .motion = [](void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) { of(data).pointer_frame().motion = LogicalPoint { px(fixed(x)), px(fixed(y)) }; },
    .button = [](void* data, wl_pointer*, std::uint32_t serial, std::uint32_t time, std::uint32_t button, std::uint32_t state) {
        bool pressed = state == WL_POINTER_BUTTON_STATE_PRESSED;
        // Only a press leaves its serial, so a release in between doesn't replace the one
        // held_button_serial() hands out.
        if (pressed)
            of(data).pointer_button_serial(serial);
        of(data).pointer_frame().buttons.push_back({ button, pressed, time }); },
    .axis = [](void* data, wl_pointer*, std::uint32_t, std::uint32_t axis, wl_fixed_t value) {
        auto& frame = of(data).pointer_frame();
        frame.axis[axis == WL_POINTER_AXIS_HORIZONTAL_SCROLL ? 1 : 0] += fixed(value);
        frame.has_axis = true; },
    .frame = [](void* data, wl_pointer*) { of(data).pointer_flush(); },
    .axis_source = [](void* data, wl_pointer*, std::uint32_t source) { of(data).pointer_frame().source = source; },
    .axis_stop = [](void*, wl_pointer*, std::uint32_t, std::uint32_t) {},
    .axis_discrete = [](void* data, wl_pointer*, std::uint32_t axis, std::int32_t discrete) {
        auto& frame = of(data).pointer_frame();
        frame.discrete[axis == WL_POINTER_AXIS_HORIZONTAL_SCROLL ? 1 : 0] += discrete;
        frame.has_axis = true; },
    // Bound below version 8: never sent.
    .axis_value120 = [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
};

// Everything but enter and leave is collected until done, because the protocol applies preedit,
// commit and deletion together. A null preedit means an empty one, and a null commit means that
// nothing is committed.
zwp_text_input_v3_listener const TEXT_INPUT_LISTENER = {
    .enter = [](void* data, zwp_text_input_v3*, wl_surface* surface) { of(data).text_input_enter(surface); },
    .leave = [](void* data, zwp_text_input_v3*, wl_surface* surface) { of(data).text_input_leave(surface); },
    .preedit_string = [](void* data, zwp_text_input_v3*, char const* text, std::int32_t begin, std::int32_t end) {
        auto& events = of(data).text_input_events();
        events.preedit = text ? text : "";
        events.cursor_begin = begin;
        events.cursor_end = end; },
    .commit_string = [](void* data, zwp_text_input_v3*, char const* text) {
        auto& events = of(data).text_input_events();
        events.commit = text ? std::optional<std::string>(text) : std::nullopt; },
    .delete_surrounding_text = [](void* data, zwp_text_input_v3*, std::uint32_t before, std::uint32_t after) {
        auto& events = of(data).text_input_events();
        events.delete_before = before;
        events.delete_after = after; },
    .done = [](void* data, zwp_text_input_v3*, std::uint32_t serial) { of(data).text_input_done(serial); },
};

// The handler for the name does nothing but has to exist: libwayland aborts when an event arrives
// for an empty slot of a listener.
wl_seat_listener const SEAT_LISTENER = {
    .capabilities = [](void* data, wl_seat*, std::uint32_t capabilities) { of(data).seat_capabilities(capabilities); },
    .name = [](void*, wl_seat*, char const*) {},
};

// Whether the EGL library can make surfaces of Wayland windows at all.
bool egl_draws_into_wayland_surfaces()
{
    // Asking without a display yields the client extensions. An EGL library that doesn't support
    // that query returns null, which counts here as no Wayland support.
    char const* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!extensions)
        return false;
    std::string_view list(extensions);
    return list.find("EGL_KHR_platform_wayland") != std::string_view::npos || list.find("EGL_EXT_platform_wayland") != std::string_view::npos;
}

// Takes the lower of the two versions: binding above the offered one is a protocol error, and
// binding above the wanted one could bring events the listener has no handler for. With 9 offered
// and 7 wanted it binds 7; with 5 offered, 5.
template<typename T>
T* bind(wl_registry* registry, std::uint32_t name, wl_interface const* interface, std::uint32_t offered, std::uint32_t wanted)
{
    return static_cast<T*>(wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

}

// The globals this backend uses, bound at the versions whose events it handles.
struct RegistryHandlers {
    // Called once for each global, both during connect() and later, when something such as a
    // monitor is plugged in. Interfaces it doesn't know are passed over, and the optional ones
    // leave their member null, which the code using them has to check.
    static void global(void* data, wl_registry* registry, std::uint32_t name, char const* interface, std::uint32_t version)
    {
        auto& platform = of(data);
        std::string_view kind(interface);
        if (kind == wl_compositor_interface.name) {
            platform.m_compositor = bind<wl_compositor>(registry, name, &wl_compositor_interface, version, 4);
        } else if (kind == wl_shm_interface.name) {
            platform.m_shm = bind<wl_shm>(registry, name, &wl_shm_interface, version, 1);
        } else if (kind == xdg_wm_base_interface.name) {
            platform.m_wm_base = bind<xdg_wm_base>(registry, name, &xdg_wm_base_interface, version, 2);
            xdg_wm_base_add_listener(platform.m_wm_base, &WM_BASE_LISTENER, nullptr);
        } else if (kind == wl_seat_interface.name && !platform.m_seat) {
            // The first seat announced is the one used; any later one fails the test above and
            // stays unbound.
            platform.m_seat = bind<wl_seat>(registry, name, &wl_seat_interface, version, 7);
            wl_seat_add_listener(platform.m_seat, &SEAT_LISTENER, &platform);
        } else if (kind == wl_output_interface.name) {
            auto* output = bind<wl_output>(registry, name, &wl_output_interface, version, 2);
            // The output is recorded before its events can arrive, since the listener looks it up
            // in the list and drops events of an output it doesn't find.
            platform.add_output(name, output);
            wl_output_add_listener(output, &OUTPUT_LISTENER, &platform);
        } else if (kind == wl_data_device_manager_interface.name) {
            platform.m_data_device_manager = bind<wl_data_device_manager>(registry, name, &wl_data_device_manager_interface, version, 3);
        } else if (kind == zxdg_decoration_manager_v1_interface.name) {
            platform.m_decoration_manager = bind<zxdg_decoration_manager_v1>(registry, name, &zxdg_decoration_manager_v1_interface, version, 1);
        } else if (kind == wp_fractional_scale_manager_v1_interface.name) {
            platform.m_fractional_scale_manager = bind<wp_fractional_scale_manager_v1>(registry, name, &wp_fractional_scale_manager_v1_interface, version, 1);
        } else if (kind == wp_viewporter_interface.name) {
            platform.m_viewporter = bind<wp_viewporter>(registry, name, &wp_viewporter_interface, version, 1);
        } else if (kind == zwp_text_input_manager_v3_interface.name) {
            platform.m_text_input_manager = bind<zwp_text_input_manager_v3>(registry, name, &zwp_text_input_manager_v3_interface, version, 1);
        } else if (kind == wp_presentation_interface.name && platform.m_measuring) {
            // Bound only while measuring, which is why connect() reads the setting before it asks
            // for the registry.
            platform.m_presentation = bind<wp_presentation>(registry, name, &wp_presentation_interface, version, 1);
        }
    }
    static void global_remove(void* data, wl_registry*, std::uint32_t name)
    {
        of(data).global_removed(name);
    }
};

namespace {

wl_registry_listener const REGISTRY_LISTENER = {
    .global = RegistryHandlers::global,
    .global_remove = RegistryHandlers::global_remove,
};

}

// Builds the platform in an order that matters: the dispatcher before the appearance callback that
// posts to it, the settings before the registry round trips that consult them, and the text input
// and selection after those trips, when the seat is known. A null name lets libwayland choose the
// display. On a failure after the platform exists, its destructor takes down what was set up so
// far, so it has to cope with null members.
base::Result<std::unique_ptr<WaylandPlatform>> WaylandPlatform::connect(char const* name)
{
    auto* display = wl_display_connect(name);
    if (!display) {
        auto const* shown = name ? name : std::getenv("WAYLAND_DISPLAY");
        return base::Error::not_found(fmt::format("cannot connect to the Wayland display {}", shown ? shown : "(none)"));
    }
    auto keyboard = XkbKeyboard::create();
    if (!keyboard) {
        wl_display_disconnect(display);
        return keyboard.error();
    }
    auto platform = std::unique_ptr<WaylandPlatform>(new WaylandPlatform(std::move(*keyboard)));
    platform->m_display = display;
    platform->m_dispatcher = std::make_shared<LoopDispatcher>();
    platform->m_appearance = DesktopAppearance::start([raw = platform.get()] {
        // Queued work runs only in the platform's loop, and the closed loop drops it.
        raw->m_dispatcher->dispatch_on_main_thread(
            [raw] {
                for (auto* window : raw->m_windows)
                    window->appearance_changed();
            },
            Priority::High);
    });
    char const* measurements = std::getenv("NULO_MEASUREMENTS");
    platform->m_measuring = measurements && (std::string_view(measurements) == "1" || std::string_view(measurements) == "true");
    platform->m_draws_through_shm = !egl_draws_into_wayland_surfaces();
    if (char const* forced = std::getenv("IVRA_WAYLAND_SHM"); forced && std::string_view(forced) == "1")
        platform->m_draws_through_shm = true;
    platform->m_registry = wl_display_get_registry(display);
    wl_registry_add_listener(platform->m_registry, &REGISTRY_LISTENER, platform.get());
    // Once for the globals, once more for what binding them sent (outputs, seat capabilities).
    if (wl_display_roundtrip(display) < 0 || wl_display_roundtrip(display) < 0)
        return base::Error::other("the Wayland compositor closed the connection");
    // Without these two no window can be made, so their absence is an error. Every other global
    // may be missing and costs only its feature.
    if (!platform->m_compositor || !platform->m_wm_base)
        return base::Error::not_found("the Wayland compositor offers no wl_compositor or xdg_wm_base");
    if (platform->m_text_input_manager && platform->m_seat) {
        platform->m_text_input = zwp_text_input_manager_v3_get_text_input(platform->m_text_input_manager, platform->m_seat);
        zwp_text_input_v3_add_listener(platform->m_text_input, &TEXT_INPUT_LISTENER, platform.get());
    }
    auto* self = platform.get();
    // The exchange hands the data device manager to the selection and leaves the member null, so
    // the platform keeps no second owner of it.
    platform->m_selection = std::make_shared<WaylandSelection>(display, std::exchange(platform->m_data_device_manager, nullptr), platform->m_seat,
        [self]() -> std::optional<std::uint32_t> {
            // Flag and serial share one value and are read in a single load, so they always belong
            // together. The flag is needed because 0 may be a real serial; the cast then keeps the
            // low 32 bits.
            auto serial = self->m_selection_serial.load();
            if (!(serial & SERIAL_SET))
                return std::nullopt;
            return std::uint32_t(serial);
        });
    // The clipboard service finds the seat's clipboard here, never the X server's beside it.
    base::set_desktop_selection(platform->m_selection);
    LOG_DEBUG(LOG_TARGET, "wayland: decorations {}, fractional scale {}, text input {}, frames through {}", platform->m_decoration_manager ? "negotiated" : "ours",
        platform->m_fractional_scale_manager ? "offered" : "not offered", platform->m_text_input ? "v3" : "through keys",
        platform->m_draws_through_shm ? "shared memory" : "EGL");
    return platform;
}

// Closes the dispatcher first, so that queued work which captured this platform no longer runs.
// Objects made from a manager or the seat go before it, and all proxies go before the connection
// they write to is closed.
WaylandPlatform::~WaylandPlatform()
{
    if (m_dispatcher)
        m_dispatcher->close();
    if (!m_display)
        return;
    stop_repeat();
    if (m_selection) {
        // The shared selection is cleared only if it is still this platform's, so one that was
        // installed later stays in place.
        if (base::desktop_selection() == m_selection)
            base::set_desktop_selection(nullptr);
        m_selection->close();
    }
    if (m_cursor_surface)
        wl_surface_destroy(m_cursor_surface);
    if (m_cursor_theme)
        wl_cursor_theme_destroy(m_cursor_theme);
    if (m_wl_keyboard)
        wl_keyboard_destroy(m_wl_keyboard);
    if (m_pointer)
        wl_pointer_destroy(m_pointer);
    for (auto& output : m_outputs)
        wl_output_destroy(output->output);
    if (m_text_input)
        zwp_text_input_v3_destroy(m_text_input);
    if (m_text_input_manager)
        zwp_text_input_manager_v3_destroy(m_text_input_manager);
    if (m_viewporter)
        wp_viewporter_destroy(m_viewporter);
    if (m_presentation)
        wp_presentation_destroy(m_presentation);
    if (m_fractional_scale_manager)
        wp_fractional_scale_manager_v1_destroy(m_fractional_scale_manager);
    if (m_decoration_manager)
        zxdg_decoration_manager_v1_destroy(m_decoration_manager);
    if (m_seat)
        wl_seat_destroy(m_seat);
    if (m_wm_base)
        xdg_wm_base_destroy(m_wm_base);
    if (m_shm)
        wl_shm_destroy(m_shm);
    if (m_compositor)
        wl_compositor_destroy(m_compositor);
    if (m_registry)
        wl_registry_destroy(m_registry);
    // Destroy requests are merely buffered until a flush; this one sends them before the
    // connection closes.
    wl_display_flush(m_display);
    wl_display_disconnect(m_display);
}

// Each turn dispatches events already read, runs queued work, then sleeps until the socket or the
// dispatcher has something. A quit() made before run() has no effect, as the flag is cleared here.
// The launch callback is queued rather than called, so it runs inside the loop and may itself
// quit.
void WaylandPlatform::run(std::move_only_function<void()> on_launched)
{
    m_quit = false;
    if (on_launched)
        m_dispatcher->dispatch_on_main_thread(std::move(on_launched), Priority::High);
    auto fd = wl_display_get_fd(m_display);
    while (!m_quit) {
        wl_display_dispatch_pending(m_display);
        m_dispatcher->run_ready();
        if (m_quit)
            break;
        // Reading follows libwayland's protocol: announce it, flush what we wrote, sleep, read.
        while (wl_display_prepare_read(m_display) != 0)
            wl_display_dispatch_pending(m_display);
        // EAGAIN only says that the socket is full; the rest goes out on a later turn. After a
        // successful prepare_read each path must either read or cancel, or other threads reading
        // this display would wait for ever.
        if (wl_display_flush(m_display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(m_display);
            LOG_ERROR(LOG_TARGET, "wayland: the connection to the compositor is lost");
            break;
        }
        if (m_dispatcher->wait(fd)) {
            if (wl_display_read_events(m_display) < 0) {
                LOG_ERROR(LOG_TARGET, "wayland: the connection to the compositor is lost");
                break;
            }
        } else {
            // Woken by the dispatcher and not by the socket, so the announced read is given back
            // before the loop turns to the queued work.
            wl_display_cancel_read(m_display);
        }
    }
    wl_display_flush(m_display);
}

// The flag is set before the wake, so the loop finds it on waking. The wake also covers a quit
// made by an event handler that runs after the loop's last look at the flag and before it sleeps.
void WaylandPlatform::quit()
{
    m_quit = true;
    m_dispatcher->wake();
}

void WaylandPlatform::add_output(std::uint32_t name, wl_output* output)
{
    // Each output has its own allocation, so the pointers output_mut() and output() give out stay
    // good when the list grows. They end when global_removed() erases the entry.
    auto known = std::make_unique<Output>();
    known->name = name;
    known->output = output;
    m_outputs.push_back(std::move(known));
}

Output* WaylandPlatform::output_mut(wl_output* output)
{
    for (auto& known : m_outputs)
        if (known->output == output)
            return known.get();
    return nullptr;
}

Output const* WaylandPlatform::output(wl_output* output) const
{
    for (auto const& known : m_outputs)
        if (known->output == output)
            return known.get();
    return nullptr;
}

void WaylandPlatform::output_changed()
{
    for (auto* window : m_windows)
        window->handle_outputs_changed();
}

// The registry reports only a number, which may belong to any kind of global; numbers that match
// no output are ignored. Windows leave the output before its proxy is destroyed, so that they
// don't keep a pointer to a dead one.
void WaylandPlatform::global_removed(std::uint32_t name)
{
    auto found = std::find_if(m_outputs.begin(), m_outputs.end(), [&](auto const& output) { return output->name == name; });
    if (found == m_outputs.end())
        return;
    auto* gone = (*found)->output;
    for (auto* window : m_windows)
        window->handle_leave_output(gone);
    wl_output_destroy(gone);
    m_outputs.erase(found);
}

// The mode is in physical pixels while the position is already in the compositor's logical space,
// so only the size is divided: 3840 x 2160 at scale 2 becomes 1920 x 1080. The result is a
// snapshot that later output events don't change.
std::vector<std::shared_ptr<Display const>> WaylandPlatform::displays() const
{
    std::vector<std::shared_ptr<Display const>> displays;
    for (auto const& output : m_outputs) {
        auto display = std::make_shared<Display>();
        display->id = output->name;
        auto scale = float(std::max(output->scale, 1));
        display->bounds = { { px(float(output->x)), px(float(output->y)) }, { px(float(output->width) / scale), px(float(output->height) / scale) } };
        display->default_window_bounds = geometry::centered_on(display->bounds, { px(1100), px(720) });
        displays.push_back(std::move(display));
    }
    return displays;
}

// Wayland names no primary output, so the first one in the list stands in. There is none while no
// output is connected.
std::optional<std::shared_ptr<Display const>> WaylandPlatform::primary_display() const
{
    auto all = displays();
    if (all.empty())
        return std::nullopt;
    return all.front();
}

std::shared_ptr<PlatformTextSystem> WaylandPlatform::text_system() const
{
    // Created at the first request and shared from then on, so a run that never asks for text
    // doesn't pay for it.
    if (!m_text_system)
        m_text_system = FontconfigTextSystem::create();
    return m_text_system;
}

base::Result<std::unique_ptr<PlatformWindow>> WaylandPlatform::open_window(WindowParams const& params)
{
    // A failed creation returns here, before anything is registered. The caller owns the window;
    // the list keeps only a plain pointer, which forget() takes out.
    auto window = TRY(WaylandWindow::create(*this, params));
    m_windows.push_back(window.get());
    return std::unique_ptr<PlatformWindow>(std::move(window));
}

// Drops each pointer to the window that the platform holds. One left behind would be followed by
// the next key, pointer or text-input event, or by a repeat timer still waiting.
void WaylandPlatform::forget(WaylandWindow* window)
{
    std::erase(m_windows, window);
    if (m_text_input_focus == window) {
        m_text_input_focus = nullptr;
        m_text_input_sent.reset();
    }
    if (m_keyboard_focus == window) {
        m_keyboard_focus = nullptr;
        stop_repeat();
    }
    if (m_pointer_focus == window)
        m_pointer_focus = nullptr;
}

// Null comes back for a null surface, which libwayland passes when an event names one that was
// already destroyed, and for a surface that belongs to none of the windows. Callers store the null
// as no focus.
WaylandWindow* WaylandPlatform::window_of(wl_surface* surface) const
{
    if (!surface)
        return nullptr;
    for (auto* window : m_windows)
        if (window->surface() == surface)
            return window;
    return nullptr;
}

// Sent whenever the seat gains or loses a device. Each part acts only on a change, so a repeated
// event neither makes a second keyboard or pointer nor destroys one twice.
void WaylandPlatform::seat_capabilities(std::uint32_t capabilities)
{
    bool keyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
    bool pointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
    if (keyboard && !m_wl_keyboard) {
        m_wl_keyboard = wl_seat_get_keyboard(m_seat);
        wl_keyboard_add_listener(m_wl_keyboard, &KEYBOARD_LISTENER, this);
    } else if (!keyboard && m_wl_keyboard) {
        stop_repeat();
        wl_keyboard_destroy(m_wl_keyboard);
        m_wl_keyboard = nullptr;
        m_keyboard_focus = nullptr;
    }
    if (pointer && !m_pointer) {
        m_pointer = wl_seat_get_pointer(m_seat);
        wl_pointer_add_listener(m_pointer, &POINTER_LISTENER, this);
    } else if (!pointer && m_pointer) {
        wl_pointer_destroy(m_pointer);
        m_pointer = nullptr;
        m_pointer_focus = nullptr;
    }
}

void WaylandPlatform::keyboard_keymap(std::uint32_t format, int fd, std::uint32_t size)
{
    // The compositor passes ownership of the descriptor, and this closes it on every way out, the
    // early returns included.
    struct Closed {
        int fd;
        ~Closed() { close(fd); }
    } closed { fd };
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        LOG_WARN(LOG_TARGET, "wayland: a keymap in format {} is not xkb's; keys keep the previous keymap", format);
        return;
    }
    auto text = read_keymap(fd, size);
    if (!text) {
        LOG_WARN(LOG_TARGET, "wayland: {}", text.error());
        return;
    }
    if (auto loaded = m_keyboard.set_keymap_text(*text); !loaded)
        LOG_WARN(LOG_TARGET, "wayland: {}", loaded.error());
}

// The serial counts as recent input, so the clipboard may be claimed with it even before a key is
// pressed.
void WaylandPlatform::keyboard_enter(std::uint32_t serial, wl_surface* surface)
{
    note_selection_serial(serial);
    m_keyboard_focus = window_of(surface);
}

void WaylandPlatform::keyboard_leave(wl_surface* surface)
{
    stop_repeat();
    // Releases of keys still down go to whoever has the focus next, so they are all let go here;
    // otherwise they would seem held on return.
    m_keyboard.release_all();
    if (m_keyboard_focus && m_keyboard_focus == window_of(surface))
        m_keyboard_focus = nullptr;
}

// A is evdev code 30 and so xkb keycode 38. The key state is updated even with no window in focus;
// only the delivery is skipped. Serials are noted for presses alone.
void WaylandPlatform::keyboard_key(std::uint32_t serial, std::uint32_t key, bool pressed)
{
    // Wayland sends evdev codes; xkb numbers keys eight higher.
    auto keycode = key + 8;
    if (!pressed) {
        if (m_repeating == keycode)
            stop_repeat();
        auto event = m_keyboard.release(keycode);
        if (event && m_keyboard_focus)
            m_keyboard_focus->deliver(KeyUpEvent { std::move(event->keystroke) });
        return;
    }
    m_input.note_serial(serial);
    note_selection_serial(serial);
    auto event = m_keyboard.press(keycode);
    // A new repeating key takes over from the one before it, whereas a key that doesn't repeat
    // leaves a running repeat alone. Letting go of some other key doesn't end the repeat either.
    if (m_keyboard.key_repeats(keycode) && m_repeat_rate > 0) {
        stop_repeat();
        m_repeating = keycode;
        schedule_repeat(m_repeat_generation, keycode, std::chrono::milliseconds(m_repeat_delay));
    }
    if (!event || !m_keyboard_focus)
        return;
    bool prefer_text = event->keystroke.produced_text.has_value();
    m_keyboard_focus->deliver(KeyDownEvent { std::move(event->keystroke), event->is_held, prefer_text });
}

// Timers already queued are not cancelled. Moving the generation on makes them stale, even if the
// same key is pressed again before they fire.
void WaylandPlatform::stop_repeat()
{
    m_repeating.reset();
    ++m_repeat_generation;
}

void WaylandPlatform::schedule_repeat(std::uint64_t generation, std::uint32_t keycode, Duration delay)
{
    // A timer of an ended repeat finds the generation moved on and does nothing.
    m_dispatcher->dispatch_after(delay, [this, generation, keycode] {
        if (generation != m_repeat_generation || m_repeating != keycode || !m_keyboard_focus)
            return;
        auto event = m_keyboard.repeat(keycode);
        bool prefer_text = event.keystroke.produced_text.has_value();
        m_keyboard_focus->deliver(KeyDownEvent { std::move(event.keystroke), true, prefer_text });
        // The next timer carries the generation it was started with, not the current one, so a
        // stop made while the key was being delivered ends the chain. A rate of 25 per second
        // gives 40000 microseconds, and the lower bound of 1 guards the division against a rate of
        // nought.
        schedule_repeat(generation, keycode, std::chrono::microseconds(1'000'000 / std::max(m_repeat_rate, 1)));
    });
}

void WaylandPlatform::keyboard_modifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked, std::uint32_t group)
{
    // The window hears of it only when update_mask reports a change, so compositors that resend
    // the same state cause no extra events.
    if (m_keyboard.update_mask(depressed, latched, locked, 0, 0, group) && m_keyboard_focus)
        m_keyboard_focus->handle_modifiers_changed();
}

// A rate of nought is how the compositor turns repeating off, so a repeat under way ends as well.
// Negative values are treated as nought.
void WaylandPlatform::keyboard_repeat_info(std::int32_t rate, std::int32_t delay)
{
    m_repeat_rate = std::max(rate, 0);
    m_repeat_delay = std::max(delay, 0);
    if (m_repeat_rate == 0)
        stop_repeat();
}

void WaylandPlatform::pointer_enter(std::uint32_t serial, wl_surface* surface, float x, float y)
{
    m_pointer_enter_serial = serial;
    m_pointer_focus = window_of(surface);
    // Buttons and events left over from an earlier stay are dropped before the entry point goes in
    // as a motion. That motion then reaches the window as an ordinary move when the frame is
    // flushed.
    m_input.reset();
    m_input.pending().motion = LogicalPoint { px(x), px(y) };
    // A client has to set the cursor on each entry, with that entry's serial, so this comes after
    // the serial and the focus are stored.
    refresh_cursor();
    if (m_pointer_focus)
        m_pointer_focus->handle_hover(true);
    // Seats older than frame events end every event on its own.
    if (wl_pointer_get_version(m_pointer) < WL_POINTER_FRAME_SINCE_VERSION)
        pointer_flush();
}

// Answers only while the left, right or middle button is down, so no serial of a finished press is
// given out.
std::optional<std::uint32_t> WaylandPlatform::held_button_serial() const
{
    if (!m_input.held())
        return std::nullopt;
    return m_button_serial;
}

void WaylandPlatform::pointer_leave(std::uint32_t, wl_surface* surface)
{
    auto* window = window_of(surface);
    // What was gathered before the leave still belongs to this window, so it is delivered while
    // the focus stands and before the reset forgets the held buttons.
    pointer_flush();
    m_input.reset();
    if (window)
        window->handle_hover(false);
    if (m_pointer_focus == window)
        m_pointer_focus = nullptr;
}

void WaylandPlatform::pointer_flush()
{
    // The flush comes before the focus check on purpose: without a window the frame must still
    // empty and the position and held buttons move on, or stale events would reach the next
    // window.
    auto inputs = m_input.flush(m_keyboard.modifiers());
    if (!m_pointer_focus)
        return;
    for (auto& input : inputs)
        m_pointer_focus->deliver(std::move(input));
}

void WaylandPlatform::set_cursor_style(CursorStyle style)
{
    if (style == m_cursor_style)
        return;
    // The style is stored even if the cursor can't be shown now; the next pointer_enter() applies
    // it.
    m_cursor_style = style;
    refresh_cursor();
}

void WaylandPlatform::refresh_cursor()
{
    if (!m_pointer || !m_pointer_focus || !m_pointer_enter_serial || !m_shm)
        return;
    // A fractional scale is rounded up, so that the image is shrunk instead of blown up: 1.25
    // loads the theme at 2. The theme is kept until this number changes.
    auto scale = std::max(1, int(std::ceil(m_pointer_focus->scale_factor())));
    if (!m_cursor_theme || m_cursor_theme_scale != scale) {
        if (m_cursor_theme)
            wl_cursor_theme_destroy(m_cursor_theme);
        auto const* theme = std::getenv("XCURSOR_THEME");
        auto const* size_text = std::getenv("XCURSOR_SIZE");
        int size = size_text ? std::atoi(size_text) : 0;
        // Text that isn't a number reads as 0 and falls back to 24, and so does a size above 256.
        // At scale 2 the default asks the theme for 48 pixels.
        if (size <= 0 || size > 256)
            size = 24;
        m_cursor_theme = wl_cursor_theme_load(theme && *theme ? theme : nullptr, size * scale, m_shm);
        m_cursor_theme_scale = scale;
        if (!m_cursor_theme) {
            LOG_WARN(LOG_TARGET, "wayland: no cursor theme loads");
            return;
        }
    }
    wl_cursor* cursor = nullptr;
    for (auto name : x11_cursor_names(m_cursor_style)) {
        cursor = wl_cursor_theme_get_cursor(m_cursor_theme, std::string(name).c_str());
        if (cursor)
            break;
    }
    // A style the theme lacks shows its default pointer.
    if (!cursor)
        cursor = wl_cursor_theme_get_cursor(m_cursor_theme, "default");
    if (!cursor)
        cursor = wl_cursor_theme_get_cursor(m_cursor_theme, "left_ptr");
    if (!cursor || cursor->image_count == 0)
        return;
    auto* image = cursor->images[0];
    // The buffer belongs to the theme and must not be destroyed here. It goes when the theme is
    // reloaded or destroyed.
    auto* buffer = wl_cursor_image_get_buffer(image);
    if (!buffer)
        return;
    if (!m_cursor_surface)
        m_cursor_surface = wl_compositor_create_surface(m_compositor);
    auto buffer_scale = cursor_buffer_scale(scale, std::int32_t(image->width), std::int32_t(image->height));
    wl_surface_set_buffer_scale(m_cursor_surface, buffer_scale);
    wl_surface_attach(m_cursor_surface, buffer, 0, 0);
    wl_surface_damage(m_cursor_surface, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_commit(m_cursor_surface);
    // The hotspot is given in surface units, hence the division: a hotspot at pixel 8 of an image
    // shown at buffer scale 2 lies at 4.
    wl_pointer_set_cursor(
        m_pointer, *m_pointer_enter_serial, m_cursor_surface, std::int32_t(image->hotspot_x) / buffer_scale, std::int32_t(image->hotspot_y) / buffer_scale);
}

// The process's clipboard service serves copies and pastes.
void WaylandPlatform::write_to_clipboard(ClipboardItem const& item)
{
    auto clipboard = base::text_clipboard();
    if (!clipboard) {
        LOG_WARN(LOG_TARGET, "wayland: no clipboard is wired; the copy is dropped");
        return;
    }
    if (auto written = clipboard->write_text(item.text); !written)
        LOG_WARN(LOG_TARGET, "wayland: the copy did not reach the clipboard: {}", written.error());
}

std::optional<ClipboardItem> WaylandPlatform::read_from_clipboard()
{
    auto clipboard = base::text_clipboard();
    if (!clipboard)
        return std::nullopt;
    auto text = clipboard->read_text();
    // A failed read and a clipboard without text look the same to the caller: nothing to paste.
    if (!text || !*text)
        return std::nullopt;
    return ClipboardItem { std::move(**text) };
}

void WaylandPlatform::text_input_enter(wl_surface* surface)
{
    m_text_input_focus = window_of(surface);
    // Forgetting what was sent makes the refresh below enable the input method again and send the
    // whole state, as the protocol requires after each enter.
    m_text_input_sent.reset();
    if (m_text_input_focus)
        refresh_text_input(*m_text_input_focus);
}

void WaylandPlatform::text_input_leave(wl_surface* surface)
{
    auto* window = window_of(surface);
    if (!window || window != m_text_input_focus)
        return;
    // The compositor has turned it off already; saying so keeps our count of states in step.
    if (m_text_input_sent) {
        zwp_text_input_v3_disable(m_text_input);
        zwp_text_input_v3_commit(m_text_input);
        ++m_text_input_commits;
    }
    m_text_input_sent.reset();
    m_text_input_focus = nullptr;
}

void WaylandPlatform::text_input_done(std::uint32_t serial)
{
    // The gathered events are taken out even when no window has the focus, so they can't leak into
    // the next done.
    auto events = std::exchange(m_text_input_events, {});
    if (!m_text_input_focus)
        return;
    if (auto handler = m_text_input_focus->take_input_handler()) {
        apply_text_input(events, *handler);
        m_text_input_focus->set_input_handler(std::move(handler));
    }
    // A state the compositor has not seen yet stands; otherwise the caret may have moved.
    if (serial == m_text_input_commits)
        refresh_text_input(*m_text_input_focus);
}

// Compares what the window wants with what was last sent and transmits only the difference, so it
// can be called often. No wanted state turns the input method off, once. Each commit raises
// m_text_input_commits, which text_input_done() compares with the compositor's serial: with 5
// commits made, a done carrying 4 answers an older state. A commit that isn't counted would break
// that comparison from then on.
void WaylandPlatform::refresh_text_input(WaylandWindow& window)
{
    if (!m_text_input || m_text_input_focus != &window)
        return;
    auto wanted = window.text_input_state();
    if (!wanted) {
        if (!m_text_input_sent)
            return;
        zwp_text_input_v3_disable(m_text_input);
        zwp_text_input_v3_commit(m_text_input);
        ++m_text_input_commits;
        m_text_input_sent.reset();
        return;
    }
    TextInputSent state { wanted->purpose, wanted->caret, wanted->surrounding };
    if (m_text_input_sent == state)
        return;
    // Enabling starts from a blank state, so everything the input method needs goes with it.
    bool enabling = !m_text_input_sent;
    if (enabling)
        zwp_text_input_v3_enable(m_text_input);
    if (enabling || m_text_input_sent->purpose != state.purpose) {
        // Passwords and PINs are marked hidden and sensitive, which tells the input method not to
        // show or store what is typed.
        bool secret = state.purpose == ZWP_TEXT_INPUT_V3_CONTENT_PURPOSE_PASSWORD || state.purpose == ZWP_TEXT_INPUT_V3_CONTENT_PURPOSE_PIN;
        zwp_text_input_v3_set_content_type(m_text_input,
            secret ? ZWP_TEXT_INPUT_V3_CONTENT_HINT_HIDDEN_TEXT | ZWP_TEXT_INPUT_V3_CONTENT_HINT_SENSITIVE_DATA : ZWP_TEXT_INPUT_V3_CONTENT_HINT_NONE,
            state.purpose);
    }
    if (state.caret && (enabling || m_text_input_sent->caret != state.caret)) {
        auto const& caret = *state.caret;
        zwp_text_input_v3_set_cursor_rectangle(m_text_input, std::int32_t(std::lround(caret.origin.x.value)), std::int32_t(std::lround(caret.origin.y.value)),
            std::int32_t(std::lround(caret.size.width.value)), std::int32_t(std::lround(caret.size.height.value)));
    }
    // The input method counts what it deletes in this text's bytes.
    if (state.surrounding && (enabling || m_text_input_sent->surrounding != state.surrounding)) {
        auto const& around = *state.surrounding;
        zwp_text_input_v3_set_surrounding_text(m_text_input, around.text.c_str(), std::int32_t(around.cursor), std::int32_t(around.anchor));
    }
    // The requests above are only staged; the commit makes them take effect together. What was
    // sent is recorded after it, as the baseline for the next comparison.
    zwp_text_input_v3_commit(m_text_input);
    ++m_text_input_commits;
    m_text_input_sent = state;
}

}
