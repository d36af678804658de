/*
 * Runs one toplevel window on Wayland, from its protocol objects to the frames it shows.
 * Compositor events reach the window through listener tables, and a configure or scale change
 * settles the size, resizes the buffer and queues a frame. Frames are served on the main thread:
 * the frame handler draws, and the buffer goes out in one commit with any frame callback asked for
 * meanwhile. Drawing goes through EGL or, failing that, through shared-memory buffers with tracked
 * damage. Work queued on the loop holds a weak handle that the destructor empties, so it may run
 * after the window is gone.
 */
#include "framework/platform/wayland/wayland_window.h"

#include <wayland-client.h>
#include <wayland-egl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/log.h"
#include "fractional-scale-v1-client-protocol.h"
#include "framework/core/type_id.h"
#include "framework/platform/desktop_drag.h"
#include "framework/platform/wayland/wayland_platform.h"
#include "framework/platform/wayland/wayland_selection.h"
#include "framework/platform/wayland/wayland_shm.h"
#include "presentation-time-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace ivra::platform::wayland {

namespace {

constexpr std::string_view LOG_TARGET = "ivra::platform::wayland";

// The data pointer is the window itself, registered in create() after the window was allocated on
// the heap, so its address does not change while the proxies live.
WaylandWindow& of(void* data)
{
    return *static_cast<WaylandWindow*>(data);
}

wl_surface_listener const SURFACE_LISTENER = {
    .enter = [](void* data, wl_surface*, wl_output* output) { of(data).handle_enter_output(output); },
    .leave = [](void* data, wl_surface*, wl_output* output) { of(data).handle_leave_output(output); },
};

xdg_surface_listener const XDG_SURFACE_LISTENER = {
    .configure = [](void* data, xdg_surface*, std::uint32_t serial) { of(data).handle_surface_configure(serial); },
};

// Each event lists the full set of states, so a fresh ToplevelConfigure is filled each time: a
// state that is absent has ended. The tiled flags run top, right, bottom, left. States without a
// case here are skipped.
xdg_toplevel_listener const TOPLEVEL_LISTENER = {
    .configure = [](void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array* states) {
        ToplevelConfigure configure;
        configure.width = width;
        configure.height = height;
        auto const* begin = static_cast<std::uint32_t const*>(states->data);
        for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i) {
            switch (begin[i]) {
            case XDG_TOPLEVEL_STATE_MAXIMIZED: configure.maximized = true; break;
            case XDG_TOPLEVEL_STATE_FULLSCREEN: configure.fullscreen = true; break;
            case XDG_TOPLEVEL_STATE_ACTIVATED: configure.activated = true; break;
            case XDG_TOPLEVEL_STATE_RESIZING: configure.resizing = true; break;
            case XDG_TOPLEVEL_STATE_TILED_TOP: configure.tiled[0] = true; break;
            case XDG_TOPLEVEL_STATE_TILED_RIGHT: configure.tiled[1] = true; break;
            case XDG_TOPLEVEL_STATE_TILED_BOTTOM: configure.tiled[2] = true; break;
            case XDG_TOPLEVEL_STATE_TILED_LEFT: configure.tiled[3] = true; break;
            default: break;
            }
        }
        of(data).handle_toplevel_configure(configure); },
    .close = [](void* data, xdg_toplevel*) { of(data).handle_close_request(); },
    .configure_bounds = [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {},
    .wm_capabilities = [](void*, xdg_toplevel*, wl_array*) {},
};

zxdg_toplevel_decoration_v1_listener const DECORATION_LISTENER = {
    .configure = [](void* data, zxdg_toplevel_decoration_v1*, std::uint32_t mode) { of(data).handle_decoration_configure(mode); },
};

wp_fractional_scale_v1_listener const FRACTIONAL_SCALE_LISTENER = {
    .preferred_scale = [](void* data, wp_fractional_scale_v1*, std::uint32_t scale120) { of(data).handle_preferred_scale(scale120); },
};

// The answer to a commit's presentation feedback, logged for frame measurements.
wp_presentation_feedback_listener const FEEDBACK_LISTENER = {
    .sync_output = [](void*, struct wp_presentation_feedback*, wl_output*) {},
    .presented = [](void*, struct wp_presentation_feedback* feedback, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t refresh, std::uint32_t, std::uint32_t, std::uint32_t) {
        LOG_TRACE(LOG_TARGET, "wayland: a frame was presented (refresh {} ns)", refresh);
        // Feedback is answered once, with either presented or discarded, so each of the two
        // handlers destroys the proxy. Neither touches the window, which may be gone by then.
        wp_presentation_feedback_destroy(feedback); },
    .discarded = [](void*, struct wp_presentation_feedback* feedback) {
        LOG_TRACE(LOG_TARGET, "wayland: a frame was discarded");
        wp_presentation_feedback_destroy(feedback); },
};

wl_callback_listener const FRAME_LISTENER = {
    .done = [](void* data, wl_callback*, std::uint32_t) { of(data).handle_frame_done(); },
};

}

// The result is at least one pixel each way, even for an empty size. With a fractional scale of
// 1.5, a width of 101 gives 151.5 and so 152 pixels.
DeviceSize SurfaceScale::buffer_size(LogicalSize logical) const
{
    // A fractional scale rounds up; an integer one multiplies exactly, as the compositor requires.
    if (fractional)
        return { std::max(1, int(std::ceil(logical.width.value * *fractional))), std::max(1, int(std::ceil(logical.height.value * *fractional))) };
    // Rounding comes before the multiplication so that the buffer divides evenly by the scale:
    // 100.6 at scale 2 becomes 101 and then 202, not 201.
    return { std::max(1, int(std::lround(logical.width.value)) * integer), std::max(1, int(std::lround(logical.height.value)) * integer) };
}

// m_self is a shared cell holding the window's address. Queued tasks keep weak references to it
// rather than to the window, which a unique_ptr owns.
WaylandWindow::WaylandWindow(WaylandPlatform& platform, WindowParams const& params)
    : m_platform(platform)
    , m_self(std::make_shared<WaylandWindow*>(this))
    , m_size(params.bounds.size)
    , m_resizable(params.resizable)
    , m_requested_decorations(params.decorations)
{
}

// Builds the protocol objects from the surface outwards, then the renderer. From the moment the
// window exists, an early return hands it to the destructor, which tolerates the members not yet
// made.
base::Result<std::unique_ptr<WaylandWindow>> WaylandWindow::create(WaylandPlatform& platform, WindowParams const& params)
{
    if (!platform.wm_base())
        return base::Error::not_found("the compositor offers no xdg_wm_base");
    auto window = std::unique_ptr<WaylandWindow>(new WaylandWindow(platform, params));
    auto* self = window.get();
    self->m_surface = wl_compositor_create_surface(platform.compositor());
    wl_surface_add_listener(self->m_surface, &SURFACE_LISTENER, self);
    self->m_xdg_surface = xdg_wm_base_get_xdg_surface(platform.wm_base(), self->m_surface);
    xdg_surface_add_listener(self->m_xdg_surface, &XDG_SURFACE_LISTENER, self);
    self->m_toplevel = xdg_surface_get_toplevel(self->m_xdg_surface);
    xdg_toplevel_add_listener(self->m_toplevel, &TOPLEVEL_LISTENER, self);
    self->set_title(params.title);
    if (!params.app_id.empty())
        self->set_app_id(params.app_id);
    if (params.minimum_size)
        xdg_toplevel_set_min_size(self->m_toplevel, int(std::lround(params.minimum_size->width.value)), int(std::lround(params.minimum_size->height.value)));
    // Equal minimum and maximum sizes are how a toplevel tells the compositor that it has a fixed
    // size. This comes after the minimum from the params and replaces it.
    if (!params.resizable) {
        auto width = int(std::lround(params.bounds.size.width.value));
        auto height = int(std::lround(params.bounds.size.height.value));
        xdg_toplevel_set_min_size(self->m_toplevel, width, height);
        xdg_toplevel_set_max_size(self->m_toplevel, width, height);
    }
    // Both are needed: one names the scale, and the other maps the larger buffer back to the
    // logical size. With either missing, the window stays on integer scales.
    if (platform.fractional_scale_manager() && platform.viewporter()) {
        self->m_fractional_scale = wp_fractional_scale_manager_v1_get_fractional_scale(platform.fractional_scale_manager(), self->m_surface);
        wp_fractional_scale_v1_add_listener(self->m_fractional_scale, &FRACTIONAL_SCALE_LISTENER, self);
        self->m_viewport = wp_viewporter_get_viewport(platform.viewporter(), self->m_surface);
    }
    self->request_decorations(params.decorations);

    // No output or preferred scale has been heard of yet, so this size is provisional;
    // apply_size_and_scale() corrects it once events arrive.
    self->m_buffer_size = self->m_scale.buffer_size(self->m_size);
    // A failure of EGL is logged and not returned, since the missing renderer below selects the
    // offscreen path. From then on, the presence of m_shm_buffers tells draw() and present() which
    // path is in use.
    if (!platform.draws_through_shm()) {
        auto drawn = self->create_egl_renderer();
        if (!drawn)
            LOG_WARN(LOG_TARGET, "wayland: EGL draws into no surface here ({}); frames go through shared memory", drawn.error());
    }
    if (!self->m_renderer) {
        if (!platform.shm())
            return base::Error::not_found("the compositor offers no wl_shm to show frames drawn offscreen");
        self->m_renderer = TRY(gles::GlesRenderer::create_for_images(self->m_buffer_size, platform.atlas()));
        self->m_shm_buffers = std::make_unique<ShmBuffers>(platform.shm());
    }
    // Without `show` nothing is committed here, so the compositor sends no first configure and no
    // frame is drawn until map() is called.
    if (params.show)
        TRY(self->map());
    return window;
}

// On failure m_egl_window is null again, which matters beyond cleanup: apply_size_and_scale() and
// the destructor test it to learn whether there is an EGL window.
base::Result<void> WaylandWindow::create_egl_renderer()
{
    m_egl_window = wl_egl_window_create(m_surface, m_buffer_size.width, m_buffer_size.height);
    if (!m_egl_window)
        return base::Error::other("wayland-egl makes no window for the surface");
    auto renderer = gles::GlesRenderer::create_for_wayland_window(m_platform.display(), m_egl_window, m_buffer_size, m_platform.atlas());
    if (!renderer) {
        wl_egl_window_destroy(std::exchange(m_egl_window, nullptr));
        return renderer.error();
    }
    m_renderer = std::move(*renderer);
    return {};
}

std::uint8_t WaylandWindow::appearance() const
{
    return m_platform.window_appearance();
}

// The order matters. The shared cell is emptied first so that queued tasks find no window. The
// renderer goes before the EGL window it draws into, and the role objects go before what they were
// made from: decoration, toplevel, xdg_surface, then the surface.
WaylandWindow::~WaylandWindow()
{
    m_accessibility.reset();
    *m_self = nullptr;
    m_platform.forget(this);
    // A callback still pending would otherwise deliver its done event with a pointer to a
    // destroyed window.
    if (m_frame_callback)
        wl_callback_destroy(m_frame_callback);
    m_renderer.reset();
    m_shm_buffers.reset();
    if (m_egl_window)
        wl_egl_window_destroy(m_egl_window);
    if (m_viewport)
        wp_viewport_destroy(m_viewport);
    if (m_fractional_scale)
        wp_fractional_scale_v1_destroy(m_fractional_scale);
    if (m_decoration)
        zxdg_toplevel_decoration_v1_destroy(m_decoration);
    if (m_toplevel)
        xdg_toplevel_destroy(m_toplevel);
    if (m_xdg_surface)
        xdg_surface_destroy(m_xdg_surface);
    if (m_surface)
        wl_surface_destroy(m_surface);
    // Destroy requests sit in the client's buffer until a flush; without one the window could stay
    // on screen while the loop is idle.
    wl_display_flush(m_platform.display());
}

WindowBounds WaylandWindow::window_bounds() const
{
    // Wayland keeps where a window stands from the window itself.
    WindowBounds bounds;
    bounds.state = m_state.fullscreen ? WindowBounds::State::Fullscreen : m_state.maximized ? WindowBounds::State::Maximized
                                                                                            : WindowBounds::State::Windowed;
    bounds.bounds = { {}, m_size };
    return bounds;
}

// Takes the first entered output that the platform knows and that matches a listed display. A
// window that has entered none, as before it is shown, gets the primary display.
std::optional<std::shared_ptr<Display const>> WaylandWindow::display() const
{
    for (auto* output : m_outputs) {
        auto const* known = m_platform.output(output);
        if (!known)
            continue;
        for (auto const& display : m_platform.displays())
            if (display->id == known->name)
                return display;
    }
    return m_platform.primary_display();
}

Modifiers WaylandWindow::modifiers() const
{
    return m_platform.modifiers();
}

bool WaylandWindow::capslock() const
{
    return m_platform.capslock();
}

void WaylandWindow::activate()
{
    // Without xdg-activation a client cannot raise itself; the compositor decides.
    LOG_DEBUG(LOG_TARGET, "wayland: the compositor decides which window is active");
}

void WaylandWindow::set_title(std::string const& title)
{
    xdg_toplevel_set_title(m_toplevel, title.c_str());
}

void WaylandWindow::set_app_id(std::string const& app_id)
{
    xdg_toplevel_set_app_id(m_toplevel, app_id.c_str());
}

void WaylandWindow::minimize()
{
    xdg_toplevel_set_minimized(m_toplevel);
}

// Toggles by the last state the compositor confirmed. m_state is not changed here: it follows with
// the next configure, and the compositor may refuse.
void WaylandWindow::zoom()
{
    if (m_state.maximized)
        xdg_toplevel_unset_maximized(m_toplevel);
    else
        xdg_toplevel_set_maximized(m_toplevel);
}

void WaylandWindow::toggle_fullscreen()
{
    if (m_state.fullscreen)
        xdg_toplevel_unset_fullscreen(m_toplevel);
    else
        xdg_toplevel_set_fullscreen(m_toplevel, nullptr);
}

base::Result<void> WaylandWindow::map()
{
    // The first commit carries no buffer: it asks the compositor for the configure that sizes us.
    wl_surface_commit(m_surface);
    // EAGAIN means that the socket is full for now, not that the connection is lost; the requests
    // stay buffered for a later flush.
    if (wl_display_flush(m_platform.display()) < 0 && errno != EAGAIN)
        return base::Error::from_errno(errno, "the compositor's connection");
    return {};
}

// Where a decoration manager exists this is only a wish: m_decorations changes when the compositor
// answers in handle_decoration_configure(). The decoration object is made once, and later calls
// send just the mode.
void WaylandWindow::request_decorations(Decorations decorations)
{
    m_requested_decorations = decorations;
    if (!m_platform.decoration_manager()) {
        // Nobody draws a frame for us: ours it is.
        m_decorations = Decorations::Client;
        return;
    }
    if (!m_decoration) {
        m_decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(m_platform.decoration_manager(), m_toplevel);
        zxdg_toplevel_decoration_v1_add_listener(m_decoration, &DECORATION_LISTENER, this);
    }
    zxdg_toplevel_decoration_v1_set_mode(m_decoration, decorations == Decorations::Client ? ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE : ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
}

void WaylandWindow::handle_decoration_configure(std::uint32_t mode)
{
    auto before = m_decorations;
    m_decorations = mode == ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE ? Decorations::Server : Decorations::Client;
    LOG_DEBUG(LOG_TARGET, "wayland: the compositor chose {} decorations", m_decorations == Decorations::Server ? "server-side" : "client-side");
    set_window_geometry();
    // The frame gains or loses its band and controls at the same size: the window draws anew, as
    // when it is tiled, rather than keep what it drew for the other mode until something else changes.
    if (before != m_decorations && m_on_moved)
        m_on_moved();
}

// The margin counts only while we draw the frame ourselves. The client's value is kept under
// server-side decorations and applies again if the mode goes back.
float WaylandWindow::inset() const
{
    return m_decorations == Decorations::Client ? m_client_inset : 0;
}

void WaylandWindow::set_client_inset(float inset)
{
    m_client_inset = std::max(inset, 0.0f);
    set_window_geometry();
}

// m_size includes the margin on all sides. With a size of 800 by 600 and an inset of 10, the
// geometry is 780 by 580 at (10, 10). handle_surface_configure() does the reverse, so the two must
// round the inset alike.
void WaylandWindow::set_window_geometry()
{
    // The shadow and resize border lie outside the window the compositor places and tiles.
    auto margin = int(std::lround(inset()));
    auto width = int(std::lround(m_size.width.value)) - 2 * margin;
    auto height = int(std::lround(m_size.height.value)) - 2 * margin;
    // The protocol demands a positive geometry. A width of 15 with a margin of 10 would give -5,
    // so the margin is dropped and the whole surface is reported.
    if (width <= 0 || height <= 0) {
        margin = 0;
        width = int(std::lround(m_size.width.value));
        height = int(std::lround(m_size.height.value));
    }
    xdg_surface_set_window_geometry(m_xdg_surface, margin, margin, width, height);
}

void WaylandWindow::start_window_move()
{
    // The compositor ties an interactive move to the user's input through this serial, so without
    // an input event or a seat there is nothing to ask for.
    if (auto serial = m_platform.input_serial(); serial && m_platform.seat())
        xdg_toplevel_move(m_toplevel, m_platform.seat(), *serial);
}

void WaylandWindow::start_window_resize(ResizeEdge edge)
{
    if (!m_resizable)
        return;
    // Indexed by the enum's value, so the order must follow ResizeEdge: clockwise from the top,
    // with index 3 at the bottom right.
    static constexpr std::uint32_t edges[] = {
        XDG_TOPLEVEL_RESIZE_EDGE_TOP,
        XDG_TOPLEVEL_RESIZE_EDGE_TOP_RIGHT,
        XDG_TOPLEVEL_RESIZE_EDGE_RIGHT,
        XDG_TOPLEVEL_RESIZE_EDGE_BOTTOM_RIGHT,
        XDG_TOPLEVEL_RESIZE_EDGE_BOTTOM,
        XDG_TOPLEVEL_RESIZE_EDGE_BOTTOM_LEFT,
        XDG_TOPLEVEL_RESIZE_EDGE_LEFT,
        XDG_TOPLEVEL_RESIZE_EDGE_TOP_LEFT,
    };
    if (auto serial = m_platform.input_serial(); serial && m_platform.seat())
        xdg_toplevel_resize(m_toplevel, m_platform.seat(), *serial, edges[std::size_t(edge)]);
}

bool WaylandWindow::start_drag_out(DragPayload const& payload)
{
    // The compositor starts a drag only under the press that is still held.
    auto serial = m_platform.held_button_serial();
    auto const& selection = m_platform.selection();
    // The payload's value is untyped, so its type id has to match before the cast below. Any other
    // payload is declined with false and no log entry.
    if (!serial || !selection || !payload.value || payload.type != type_id<DesktopDragData>())
        return false;
    auto const& data = *static_cast<DesktopDragData const*>(payload.value.get());
    if (data.forms.empty())
        return false;
    if (auto started = selection->start_drag(data.forms, m_surface, *serial); !started) {
        LOG_WARN(LOG_TARGET, "wayland: the drag does not start: {}", started.error());
        return false;
    }
    return true;
}

std::shared_ptr<PlatformAtlas> WaylandWindow::sprite_atlas() const
{
    return m_platform.atlas();
}

// Ends a configure sequence: the state gathered in m_pending takes effect here as a whole. The
// acknowledgement precedes any commit for the new state, so the compositor can match that commit
// to this configure.
void WaylandWindow::handle_surface_configure(std::uint32_t serial)
{
    xdg_surface_ack_configure(m_xdg_surface, serial);
    bool first = !m_configured;
    m_configured = true;
    auto previous = m_state;
    m_state = m_pending;
    auto size = m_size;
    bool windowed = !m_state.maximized && !m_state.fullscreen;
    bool was_windowed = !previous.maximized && !previous.fullscreen;
    // Leaving the windowed state, the size to come back to is kept; back in it, a configure that
    // names no size leaves the size to us, and that is the one kept.
    if (was_windowed && !windowed)
        m_windowed_size = m_size;
    if (m_state.width > 0 && m_state.height > 0) {
        // The compositor names the size of the window geometry, without our margin. With an inset
        // of 10, a configure of 780 by 580 gives a surface of 800 by 600.
        auto margin = 2 * std::lround(inset());
        size = { px(float(m_state.width + margin)), px(float(m_state.height + margin)) };
    } else if (windowed && !was_windowed && m_windowed_size) {
        size = *m_windowed_size;
    }
    // A configure that names no size and does not leave a maximized or fullscreen state keeps the
    // current size, so it is no resize and queues no frame unless it is the first.
    bool resized = size != m_size;
    m_size = size;
    apply_size_and_scale(resized && !first);
    // Tiled at the same size, the frame still loses or regains its band: the window draws anew.
    if (!resized && !first && !std::equal(std::begin(previous.tiled), std::end(previous.tiled), std::begin(m_state.tiled)) && m_on_moved)
        m_on_moved();
    if (previous.activated != m_state.activated || (first && m_state.activated)) {
        if (m_accessibility)
            m_accessibility->set_active(m_state.activated);
        if (m_on_active)
            m_on_active(m_state.activated);
    }
    // A new size wants a buffer of that size; the first configure wants the first buffer.
    if (first || resized)
        frame_now();
}

// Carries m_size and m_scale through to the buffer size, the EGL window, the geometry and the
// accessibility placement. Callers set those two first. `notify` also tells the resize handler,
// which hears of a changed scale even at the same logical size.
void WaylandWindow::apply_size_and_scale(bool notify)
{
    auto buffer = m_scale.buffer_size(m_size);
    bool changed = buffer != m_buffer_size;
    m_buffer_size = buffer;
    if (changed && m_egl_window)
        wl_egl_window_resize(m_egl_window, buffer.width, buffer.height, 0, 0);
    set_window_geometry();
    share_placement();
    if (notify && m_on_resize)
        m_on_resize(m_size, m_scale.value());
}

// The placement is in device pixels: a width of 800 at scale 1.5 is stored as 1200. The lock pairs
// with the one in the reader made by set_accessibility_handlers().
void WaylandWindow::share_placement()
{
    std::lock_guard lock(m_placement->mutex);
    m_placement->placement.width = double(m_size.width.value) * m_scale.value();
    m_placement->placement.height = double(m_size.height.value) * m_scale.value();
}

void WaylandWindow::set_accessibility_handlers(accessibility::AdapterHandlers handlers)
{
    share_placement();
    // The closure captures the shared placement and not the window, so reading it does not depend
    // on the window's members. It returns a copy taken under the lock.
    auto placement = [shared = m_placement] {
        std::lock_guard lock(shared->mutex);
        return shared->placement;
    };
    m_accessibility = atspi::Bridge::shared()->attach(std::move(handlers), std::move(placement));
    // The window may have become active before the handlers were set, and
    // handle_surface_configure() reports changes only, so the present state is passed on here.
    m_accessibility->set_active(m_state.activated);
}

void WaylandWindow::update_accessibility_tree(accessibility::TreeUpdate update)
{
    if (m_accessibility)
        m_accessibility->update(std::move(update));
}

// On integer scales the window takes the largest scale among the outputs it touches: across a 1
// and a 2 it draws at 2. With no known output it takes 1. Once a fractional scale has been named,
// the outputs no longer count and this returns without a change.
void WaylandWindow::update_scale()
{
    SurfaceScale scale = m_scale;
    if (!scale.fractional) {
        std::int32_t largest = 0;
        for (auto* output : m_outputs)
            if (auto const* known = m_platform.output(output))
                largest = std::max(largest, known->scale);
        scale.integer = largest > 0 ? largest : 1;
    }
    if (scale.value() == m_scale.value())
        return;
    m_scale = scale;
    apply_size_and_scale(true);
    m_platform.refresh_cursor();
    if (m_configured)
        frame_now();
}

void WaylandWindow::handle_enter_output(wl_output* output)
{
    m_outputs.insert(output);
    update_scale();
}

void WaylandWindow::handle_leave_output(wl_output* output)
{
    m_outputs.erase(output);
    update_scale();
}

// The scale comes in 120ths, so 150 means 1.25. Zero would leave no usable scale and is ignored.
void WaylandWindow::handle_preferred_scale(std::uint32_t scale120)
{
    if (scale120 == 0)
        return;
    auto scale = m_scale;
    scale.fractional = float(scale120) / 120.0f;
    if (scale.value() == m_scale.value())
        return;
    m_scale = scale;
    apply_size_and_scale(true);
    m_platform.refresh_cursor();
    // Before the first configure nothing may be shown, and that configure queues a frame anyway.
    if (m_configured)
        frame_now();
}

// The first handler can veto the close. The second is moved out before it runs, so it is called at
// most once and the callable stays alive even if it destroys the window.
void WaylandWindow::handle_close_request()
{
    if (m_on_should_close && !m_on_should_close())
        return;
    if (auto close = std::exchange(m_on_close, {}))
        close();
}

// Queues a frame rather than drawing within the event handler. Several calls before the task runs,
// such as a scale change and a resize, share one frame; the presentation flag is set even when a
// task is already waiting.
void WaylandWindow::frame_now()
{
    m_presentation_required = true;
    if (m_frame_now_queued)
        return;
    m_frame_now_queued = true;
    std::weak_ptr<WaylandWindow*> self = m_self;
    m_platform.loop().dispatch_on_main_thread([self] {
        auto alive = self.lock();
        if (!alive || !*alive)
            return;
        auto& window = **alive;
        window.m_frame_now_queued = false;
        window.serve_frame();
    },
        Priority::High);
}

// While m_serving_frame is set, draw() and request_another_frame() leave notes instead of
// committing, and the notes are settled here. The required flag is taken before the handler runs,
// so a request made during the frame counts for the next one.
void WaylandWindow::serve_frame()
{
    RequestFrameOptions options { std::exchange(m_presentation_required, false), false };
    m_serving_frame = true;
    if (m_on_frame)
        m_on_frame(options);
    m_serving_frame = false;
    // What the frame asked for goes out in one commit: the next frame callback with the buffer.
    if (std::exchange(m_frame_wanted, false) && !m_frame_callback)
        arm_frame_callback();
    if (std::exchange(m_swap_pending, false)) {
        if (auto shown = present(); !shown)
            LOG_ERROR(LOG_TARGET, "wayland: {}", shown.error());
    } else if (m_frame_callback && m_callback_uncommitted) {
        // Nothing was drawn, but a new callback takes effect only with a commit. Without this one
        // it would not fire, and request_another_frame() would go on waiting for it.
        wl_surface_commit(m_surface);
    }
    m_callback_uncommitted = false;
}

// The request is pending surface state until the next commit. m_callback_uncommitted records that,
// and whoever commits clears it.
void WaylandWindow::arm_frame_callback()
{
    m_frame_callback = wl_surface_frame(m_surface);
    wl_callback_add_listener(m_frame_callback, &FRAME_LISTENER, this);
    m_callback_uncommitted = true;
}

// At most one callback is outstanding, so repeated requests add nothing. Outside a frame no buffer
// is about to go out, so a bare commit carries the request.
void WaylandWindow::request_another_frame()
{
    // Before the first configure nothing may be drawn; that configure asks for the first frame.
    if (!m_configured)
        return;
    if (m_serving_frame) {
        m_frame_wanted = true;
        return;
    }
    if (m_frame_callback)
        return;
    arm_frame_callback();
    wl_surface_commit(m_surface);
    m_callback_uncommitted = false;
}

// A callback fires once. Clearing it before serving lets the frame handler ask for the next one.
void WaylandWindow::handle_frame_done()
{
    if (m_frame_callback) {
        wl_callback_destroy(m_frame_callback);
        m_frame_callback = nullptr;
    }
    serve_frame();
}

base::Result<void> WaylandWindow::draw(Scene const& scene)
{
    if (!m_configured)
        return {};
    // Size and scale go with the buffer in the swap's commit, so the compositor sees them together.
    if (m_fractional_scale && m_scale.fractional) {
        // The viewport does the scaling here, so the buffer scale must be 1. An 800-wide window at
        // 1.5 has a 1200-wide buffer shown at a destination width of 800.
        wl_surface_set_buffer_scale(m_surface, 1);
        wp_viewport_set_destination(m_viewport, int(std::lround(m_size.width.value)), int(std::lround(m_size.height.value)));
    } else {
        wl_surface_set_buffer_scale(m_surface, m_scale.integer);
    }
    m_renderer->resize(m_buffer_size);
    if (m_shm_buffers) {
        // Drawn in memory that keeps its pixels: only what changed is drawn and copied.
        auto changed = TRY(m_renderer->render_changes(scene));
        // Two records are kept. ShmBuffers notes what each buffer's pixels lack, while
        // m_uncommitted notes what changed since the last commit. They differ when buffers take
        // turns: if frame 3 reuses the buffer of frame 1, it copies the areas of frames 2 and 3
        // but reports damage for frame 3 alone.
        m_shm_buffers->drawn(m_buffer_size, changed);
        if (!m_uncommitted_all)
            m_uncommitted.insert(m_uncommitted.end(), changed.begin(), changed.end());
        // Frames drawn while no buffer is free keep adding areas, so the list is bounded; beyond
        // the limit the next commit damages the whole surface.
        if (m_uncommitted.size() > ShmBuffers::MAX_LACKING) {
            m_uncommitted_all = true;
            m_uncommitted.clear();
        }
    } else {
        TRY(m_renderer->render(scene));
    }
    // The frame may have moved the caret the input method places its candidates at.
    refresh_text_input_later();
    // serve_frame() presents once the handler has returned, so that a frame callback asked for
    // after this draw still joins the same commit.
    if (m_serving_frame) {
        m_swap_pending = true;
        return {};
    }
    return present();
}

void WaylandWindow::ask_presentation_feedback()
{
    if (auto* presentation = m_platform.presentation())
        wp_presentation_feedback_add_listener(wp_presentation_feedback(presentation, m_surface), &FEEDBACK_LISTENER, nullptr);
}

base::Result<void> WaylandWindow::present()
{
    if (m_shm_buffers)
        return present_shared_memory();
    // Feedback belongs to the surface's next commit, which the EGL swap makes, so it has to be
    // asked for first.
    ask_presentation_feedback();
    TRY(m_renderer->present());
    draw_again_if_stale();
    return {};
}

// Mesa's software EGL takes the buffer it draws into when the context is made current, so the
// first one, taken before the compositor named the surface's scale, goes out at the size from
// before: that frame is drawn again at the next callback, into a buffer of the size asked for.
// Once for each size, so a driver that attaches some other size never keeps an idle window busy.
void WaylandWindow::draw_again_if_stale()
{
    int width = 0;
    int height = 0;
    wl_egl_window_get_attached_size(m_egl_window, &width, &height);
    if (DeviceSize { width, height } == m_buffer_size || m_drawn_again_at == m_buffer_size)
        return;
    m_drawn_again_at = m_buffer_size;
    m_presentation_required = true;
    // A callback already under way will serve the redraw, since m_presentation_required is set.
    // Otherwise one is armed and committed here, as the swap is already out.
    if (m_frame_callback)
        return;
    arm_frame_callback();
    wl_surface_commit(m_surface);
    m_callback_uncommitted = false;
}

base::Result<void> WaylandWindow::present_shared_memory()
{
    // An error means that a buffer could not be made and ends the present. Null means that the
    // compositor holds as many as may exist; m_uncommitted is then left alone, so its damage goes
    // out with a later buffer.
    auto* buffer = TRY(m_shm_buffers->acquire(m_buffer_size));
    if (!buffer) {
        // The compositor still reads every buffer we have: the frame is drawn again at the next
        // callback, which this commit asks for.
        m_presentation_required = true;
        if (!m_frame_callback)
            arm_frame_callback();
        // If the callback was committed earlier it will come by itself, and another commit would
        // add nothing.
        if (std::exchange(m_callback_uncommitted, false))
            wl_surface_commit(m_surface);
        return {};
    }
    auto stride = std::size_t(buffer->size.width) * 4;
    if (buffer->lacks_all) {
        // A new buffer, or one that fell too far behind, takes the whole frame, converted from the
        // RGBA the renderer returns.
        auto pixels = TRY(m_renderer->read_pixels());
        copy_rgba_to_argb(pixels.rgba, pixels.size, buffer->pixels, stride);
    } else {
        // The renderer reads an area back as ARGB8888 is laid out in memory.
        for (auto const& area : buffer->lacking) {
            TRY(m_renderer->read_area(area, m_area_pixels));
            // Rows are packed in m_area_pixels but lie a full stride apart in the buffer. For an
            // area at (10, 20) in an 800-wide buffer, the first row starts at 20 * 3200 + 40 =
            // 64040 bytes.
            auto row_bytes = std::size_t(area.width) * 4;
            for (std::size_t row = 0; row < std::size_t(area.height); ++row)
                std::memcpy(buffer->pixels + (std::size_t(area.y) + row) * stride + std::size_t(area.x) * 4, m_area_pixels.data() + row * row_bytes, row_bytes);
        }
    }
    // Reached only when all copies succeeded. After a failed read the buffer still counts as
    // lacking its areas and takes them again the next time.
    ShmBuffers::filled(*buffer);
    wl_surface_attach(m_surface, buffer->buffer, 0, 0);
    if (m_uncommitted_all) {
        wl_surface_damage_buffer(m_surface, 0, 0, INT32_MAX, INT32_MAX);
    } else {
        for (auto const& area : m_uncommitted)
            wl_surface_damage_buffer(m_surface, area.x, area.y, area.width, area.height);
    }
    m_uncommitted_all = false;
    m_uncommitted.clear();
    // Marked before the commit hands the buffer over; from here until the release event acquire()
    // passes it by.
    ShmBuffers::hold(*buffer);
    ask_presentation_feedback();
    wl_surface_commit(m_surface);
    return {};
}

void WaylandWindow::update_text_input_hints(TextInputHints hints)
{
    m_text_input_hints = hints;
    refresh_text_input_later();
}

// The caret, the text around it and the field's purpose come from the field, which answers only
// while the App is free: a frame or a hand-over of the field asks from inside the App's update, so
// the input method hears of it once that update has ended.
void WaylandWindow::refresh_text_input_later()
{
    // One queued refresh serves any number of requests. The flag is cleared before the platform is
    // called, so a request made during the refresh queues a new one.
    if (m_text_input_refresh_queued)
        return;
    m_text_input_refresh_queued = true;
    std::weak_ptr<WaylandWindow*> self = m_self;
    m_platform.loop().dispatch_on_main_thread([self] {
        auto alive = self.lock();
        if (!alive || !*alive)
            return;
        auto& window = **alive;
        window.m_text_input_refresh_queued = false;
        window.m_platform.refresh_text_input(window);
    },
        Priority::High);
}

void WaylandWindow::set_text_input_inactive(bool inactive)
{
    m_text_input_inactive = inactive;
    refresh_text_input_later();
}

// Nothing is returned when no field takes text: no handler, input switched off, or a handler that
// declines. A field that withholds its surrounding text still yields a state, with that part
// empty.
std::optional<WaylandWindow::TextInputState> WaylandWindow::text_input_state()
{
    if (!m_input_handler || m_text_input_inactive || !m_input_handler->accepts_text_input())
        return std::nullopt;
    return TextInputState { m_text_input_hints[0], m_input_handler->ime_cursor_bounds(), surrounding_text(*m_input_handler) };
}

void WaylandWindow::handle_hover(bool hovered)
{
    // The exit event goes out on each report of leaving, even when the window was not marked as
    // hovered, and carries the last known pointer position. The hover handler below hears of
    // changes only.
    if (!hovered)
        deliver(MouseExitedEvent { m_mouse, std::nullopt, modifiers() });
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    if (m_on_hover)
        m_on_hover(hovered);
}

void WaylandWindow::handle_modifiers_changed()
{
    deliver(ModifiersChangedEvent { modifiers(), capslock() });
}

void WaylandWindow::deliver(PlatformInput input)
{
    // The position is read before the event is moved into the handler, and is kept even when no
    // handler is set.
    if (auto const* move = std::get_if<MouseMoveEvent>(&input))
        m_mouse = move->position;
    if (m_on_input)
        m_on_input(std::move(input));
}

}
