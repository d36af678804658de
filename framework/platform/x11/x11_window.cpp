#include "framework/platform/x11/x11_window.h"

#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "base/log.h"
#include "framework/platform/x11/shared_bands.h"
#include "framework/platform/x11/x11_platform.h"

namespace ivra::platform::x11 {

namespace {

constexpr std::string_view LOG_TARGET = "ivra::platform::x11";
constexpr std::uint32_t DOUBLE_CLICK_MS = 400;
constexpr float DOUBLE_CLICK_DISTANCE = 4;
// What one band of a presented area reads back and sends at most: a sixth of a 1100 x 720 window.
constexpr std::size_t BAND_BYTES = 512 * 1024;
// An area this small goes through the socket: a shared band is written again only once the server
// has answered that it copied it, and that answer wakes the process, twice a second for a caret.
constexpr std::size_t SOCKET_BYTES = 64 * 1024;

constexpr std::uint32_t NET_WM_STATE_TOGGLE = 2;
// text-input-v3's purposes of fields whose text stays secret.
constexpr std::uint8_t PASSWORD_PURPOSE = 8;
constexpr std::uint8_t PIN_PURPOSE = 9;

// Whether the visual takes images of four bytes a pixel in blue, green, red, unused order, as the
// renderer reads them back.
bool takes_bgrx_images(xcb_connection_t* connection, int screen_number, std::uint32_t visual_id)
{
    auto const* setup = xcb_get_setup(connection);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return false;
    bool four_bytes = false;
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats))
        if (formats.data->depth == 24)
            four_bytes = formats.data->bits_per_pixel == 32;
    if (!four_bytes)
        return false;
    auto screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screen_number && screens.rem; ++i)
        xcb_screen_next(&screens);
    for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem; xcb_depth_next(&depths)) {
        if (depths.data->depth != 24)
            continue;
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals)) {
            auto const& visual = *visuals.data;
            if (visual.visual_id == visual_id)
                return visual._class == XCB_VISUAL_CLASS_TRUE_COLOR && visual.red_mask == 0xff0000 && visual.green_mask == 0xff00 && visual.blue_mask == 0xff;
        }
    }
    return false;
}
constexpr std::uint32_t NET_WM_MOVERESIZE_MOVE = 8;

std::optional<MouseButton> mouse_button(std::uint32_t button)
{
    switch (button) {
    case 1: return MouseButton::Left;
    case 2: return MouseButton::Middle;
    case 3: return MouseButton::Right;
    case 8: return MouseButton::Back;
    case 9: return MouseButton::Forward;
    default: return std::nullopt;
    }
}

// Window-manager requests are client messages about the window sent to the root window.
void send_to_root(X11Platform& platform, std::uint32_t window, std::uint32_t type, std::array<std::uint32_t, 5> data)
{
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    for (std::size_t i = 0; i < data.size(); ++i)
        message.data.data32[i] = data[i];
    xcb_send_event(platform.connection(), 0, platform.root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, reinterpret_cast<char const*>(&message));
    xcb_flush(platform.connection());
}

}

X11Window::X11Window(X11Platform& platform, std::uint32_t window, WindowParams const& params)
    : m_platform(platform)
    , m_window(window)
    , m_self(std::make_shared<X11Window*>(this))
    , m_scale(platform.scale_factor())
    , m_resizable(params.resizable)
    , m_decorations(params.decorations)
{
}

base::Result<std::unique_ptr<X11Window>> X11Window::create(X11Platform& platform, WindowParams const& params)
{
    auto* connection = platform.connection();
    auto scale = platform.scale_factor();
    auto visual = TRY(gles::GlesRenderer::xcb_visual_for(connection, platform.screen_number()));
    auto id = xcb_generate_id(connection);
    DeviceSize size {
        std::max(1, int(std::lround(params.bounds.size.width.value * scale))),
        std::max(1, int(std::lround(params.bounds.size.height.value * scale))),
    };
    auto x = std::int16_t(std::lround(params.bounds.origin.x.value * scale));
    auto y = std::int16_t(std::lround(params.bounds.origin.y.value * scale));

    std::uint32_t mask = XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_BIT_GRAVITY | XCB_CW_EVENT_MASK;
    std::uint32_t values[] = {
        XCB_BACK_PIXMAP_NONE,
        0,
        XCB_GRAVITY_NORTH_WEST,
        XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE
            | XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_PROPERTY_CHANGE,
    };
    auto cookie = xcb_create_window_checked(connection, XCB_COPY_FROM_PARENT, id, platform.root(), x, y,
        std::uint16_t(size.width), std::uint16_t(size.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual, mask, values);
    if (auto* error = xcb_request_check(connection, cookie)) {
        auto code = error->error_code;
        std::free(error);
        return base::Error::other(fmt::format("the X server refuses the window (error {})", code));
    }

    // Pointer input comes through XInput 2, which carries smooth scrolling.
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } pointer_mask {
        { XCB_INPUT_DEVICE_ALL_MASTER, 1 },
        XCB_INPUT_XI_EVENT_MASK_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_BUTTON_RELEASE | XCB_INPUT_XI_EVENT_MASK_MOTION
            | XCB_INPUT_XI_EVENT_MASK_ENTER | XCB_INPUT_XI_EVENT_MASK_LEAVE | XCB_INPUT_XI_EVENT_MASK_DEVICE_CHANGED,
    };
    xcb_input_xi_select_events(connection, id, 1, &pointer_mask.head);

    std::uint32_t protocols[] = { platform.atom(Atom::WM_DELETE_WINDOW) };
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, platform.atom(Atom::WM_PROTOCOLS), XCB_ATOM_ATOM, 32, 1, protocols);
    std::uint32_t pid = std::uint32_t(getpid());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, platform.atom(Atom::_NET_WM_PID), XCB_ATOM_CARDINAL, 32, 1, &pid);

    xcb_size_hints_t hints {};
    xcb_icccm_size_hints_set_position(&hints, 1, x, y);
    // The position is the window's own, not its frame's: a place the window reported (and the app
    // saved) puts it back there, instead of a title bar's height lower at every start.
    xcb_icccm_size_hints_set_win_gravity(&hints, XCB_GRAVITY_STATIC);
    xcb_icccm_size_hints_set_size(&hints, 1, size.width, size.height);
    if (params.minimum_size)
        xcb_icccm_size_hints_set_min_size(&hints, int(std::lround(params.minimum_size->width.value * scale)), int(std::lround(params.minimum_size->height.value * scale)));
    if (!params.resizable) {
        xcb_icccm_size_hints_set_min_size(&hints, size.width, size.height);
        xcb_icccm_size_hints_set_max_size(&hints, size.width, size.height);
    }
    xcb_icccm_set_wm_normal_hints(connection, id, &hints);

    auto window = std::unique_ptr<X11Window>(new X11Window(platform, id, params));
    window->m_device_size = size;
    window->m_x = x;
    window->m_y = y;
    window->set_title(params.title);
    if (!params.app_id.empty())
        window->set_app_id(params.app_id);
    window->request_decorations(params.decorations);
    if (gles::GlesRenderer::xcb_draws_in_software(connection, platform.screen_number()) && takes_bgrx_images(connection, platform.screen_number(), visual)) {
        // A swap would send the whole window each frame; the pixels that changed go as an image.
        window->m_renderer = TRY(gles::GlesRenderer::create_for_images(size, platform.atlas()));
        window->m_takes_images = true;
        window->m_gc = xcb_generate_id(connection);
        xcb_create_gc(connection, window->m_gc, id, 0, nullptr);
    } else {
        window->m_renderer = TRY(gles::GlesRenderer::create_for_xcb_window(connection, platform.screen_number(), id, size, platform.atlas()));
    }
    xcb_flush(connection);
    if (params.show)
        TRY(window->map());
    return window;
}

std::uint8_t X11Window::appearance() const
{
    return m_platform.window_appearance();
}

X11Window::~X11Window()
{
    // First, so the bridge's thread asks nothing more of this window.
    m_accessibility.reset();
    *m_self = nullptr;
    m_renderer.reset();
    m_shared.reset();
    if (m_gc)
        xcb_free_gc(m_platform.connection(), m_gc);
    m_platform.forget(m_window);
    xcb_destroy_window(m_platform.connection(), m_window);
    xcb_flush(m_platform.connection());
}

void X11Window::set_accessibility_handlers(accessibility::AdapterHandlers handlers)
{
    // The bridge's thread asks where the window is; xcb serves requests from any thread.
    auto* connection = m_platform.connection();
    auto placement = [connection, window = m_window, root = m_platform.root()] {
        atspi::Placement placement;
        auto translate = xcb_translate_coordinates(connection, window, root, 0, 0);
        auto geometry = xcb_get_geometry(connection, window);
        if (auto* reply = xcb_translate_coordinates_reply(connection, translate, nullptr)) {
            placement.x = reply->dst_x;
            placement.y = reply->dst_y;
            std::free(reply);
        }
        if (auto* reply = xcb_get_geometry_reply(connection, geometry, nullptr)) {
            placement.width = reply->width;
            placement.height = reply->height;
            std::free(reply);
        }
        return placement;
    };
    m_accessibility = atspi::Bridge::shared()->attach(std::move(handlers), std::move(placement));
    m_accessibility->set_active(m_active);
}

void X11Window::update_accessibility_tree(accessibility::TreeUpdate update)
{
    if (m_accessibility)
        m_accessibility->update(std::move(update));
}

LogicalPoint X11Window::logical(float device_x, float device_y) const
{
    return { px(device_x / m_scale), px(device_y / m_scale) };
}

WindowBounds X11Window::window_bounds() const
{
    auto* connection = m_platform.connection();
    auto cookie = xcb_translate_coordinates(connection, m_window, m_platform.root(), 0, 0);
    std::int32_t x = m_x, y = m_y;
    if (auto* reply = xcb_translate_coordinates_reply(connection, cookie, nullptr)) {
        x = reply->dst_x;
        y = reply->dst_y;
        std::free(reply);
    }
    WindowBounds bounds;
    bounds.state = m_fullscreen ? WindowBounds::State::Fullscreen : m_maximized ? WindowBounds::State::Maximized
                                                                                : WindowBounds::State::Windowed;
    bounds.bounds = { logical(float(x), float(y)), content_size() };
    return bounds;
}

LogicalSize X11Window::content_size() const
{
    return { px(float(m_device_size.width) / m_scale), px(float(m_device_size.height) / m_scale) };
}

std::optional<std::shared_ptr<Display const>> X11Window::display() const
{
    return m_platform.primary_display();
}

Modifiers X11Window::modifiers() const
{
    return m_platform.keyboard().modifiers();
}

bool X11Window::capslock() const
{
    return m_platform.keyboard().capslock();
}

void X11Window::set_title(std::string const& title)
{
    auto* connection = m_platform.connection();
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, m_window, m_platform.atom(Atom::_NET_WM_NAME), m_platform.atom(Atom::UTF8_STRING), 8, std::uint32_t(title.size()), title.data());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, std::uint32_t(title.size()), title.data());
    xcb_flush(connection);
}

void X11Window::set_app_id(std::string const& app_id)
{
    // WM_CLASS holds the instance and the class name, each ending in a NUL.
    std::string value = app_id + '\0' + app_id + '\0';
    xcb_change_property(m_platform.connection(), XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, std::uint32_t(value.size()), value.data());
    xcb_flush(m_platform.connection());
}

base::Result<void> X11Window::map()
{
    auto* connection = m_platform.connection();
    if (auto* error = xcb_request_check(connection, xcb_map_window_checked(connection, m_window))) {
        auto code = error->error_code;
        std::free(error);
        return base::Error::other(fmt::format("the X server refuses to map the window (error {})", code));
    }
    return {};
}

void X11Window::activate()
{
    send_to_root(m_platform, m_window, m_platform.atom(Atom::_NET_ACTIVE_WINDOW), { 1, XCB_CURRENT_TIME, 0, 0, 0 });
}

void X11Window::send_wm_state(std::uint32_t action, std::uint32_t first, std::uint32_t second)
{
    send_to_root(m_platform, m_window, m_platform.atom(Atom::_NET_WM_STATE), { action, first, second, 1, 0 });
}

void X11Window::minimize()
{
    send_to_root(m_platform, m_window, m_platform.atom(Atom::WM_CHANGE_STATE), { XCB_ICCCM_WM_STATE_ICONIC, 0, 0, 0, 0 });
}

void X11Window::zoom()
{
    send_wm_state(NET_WM_STATE_TOGGLE, m_platform.atom(Atom::_NET_WM_STATE_MAXIMIZED_VERT), m_platform.atom(Atom::_NET_WM_STATE_MAXIMIZED_HORZ));
}

void X11Window::toggle_fullscreen()
{
    send_wm_state(NET_WM_STATE_TOGGLE, m_platform.atom(Atom::_NET_WM_STATE_FULLSCREEN), 0);
}

void X11Window::request_decorations(Decorations decorations)
{
    m_decorations = decorations;
    // Motif hints: flags (decorations given), functions, decorations, input mode, status.
    std::uint32_t hints[5] = { 2, 0, decorations == Decorations::Client ? 0u : 1u, 0, 0 };
    auto atom = m_platform.atom(Atom::_MOTIF_WM_HINTS);
    xcb_change_property(m_platform.connection(), XCB_PROP_MODE_REPLACE, m_window, atom, atom, 32, 5, hints);
    set_client_inset(m_client_inset);
}

void X11Window::set_client_inset(float inset)
{
    m_client_inset = inset;
    auto* connection = m_platform.connection();
    auto atom = m_platform.atom(Atom::_GTK_FRAME_EXTENTS);
    // The inset is shadow and resize border drawn by us; it counts only while we draw the frame,
    // and a frame without one (a maximised window's) says so with zero extents.
    if (m_decorations != Decorations::Client) {
        xcb_delete_property(connection, m_window, atom);
    } else {
        auto device = std::uint32_t(std::lround(std::max(inset, 0.0f) * m_scale));
        std::uint32_t extents[4] = { device, device, device, device };
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, m_window, atom, XCB_ATOM_CARDINAL, 32, 4, extents);
    }
    xcb_flush(connection);
}

void X11Window::move_resize(std::uint32_t direction)
{
    auto* connection = m_platform.connection();
    // The press that started this holds an implicit grab; the window manager needs the pointer.
    xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
    xcb_input_xi_ungrab_device(connection, XCB_CURRENT_TIME, m_platform.master_pointer());
    // Pointer position, direction, button 1, and a normal application as the source.
    // From where the button went down: the window then follows the whole drag, as under the
    // manager's own frame, and not only what is left of it after the first motion.
    float x = m_pressed.contains(1) ? m_press_root_x : m_root_x;
    float y = m_pressed.contains(1) ? m_press_root_y : m_root_y;
    send_to_root(m_platform, m_window, m_platform.atom(Atom::_NET_WM_MOVERESIZE), { std::uint32_t(std::lround(x)), std::uint32_t(std::lround(y)), direction, 1, 1 });
    m_pressed.erase(1);
}

void X11Window::start_window_move()
{
    move_resize(NET_WM_MOVERESIZE_MOVE);
}

void X11Window::start_window_resize(ResizeEdge edge)
{
    if (!m_resizable)
        return;
    // _NET_WM_MOVERESIZE counts directions clockwise from the top-left corner.
    static constexpr std::uint32_t directions[] = { 1, 2, 3, 4, 5, 6, 7, 0 };
    move_resize(directions[std::size_t(edge)]);
}

std::shared_ptr<PlatformAtlas> X11Window::sprite_atlas() const
{
    return m_platform.atlas();
}

base::Result<void> X11Window::draw(Scene const& scene)
{
    m_renderer->resize(m_device_size);
    // A frame that changes nothing is not sent: the X server sees no damage for it.
    auto changed = m_renderer->render_changes(scene);
    if (!changed) {
        m_renderer->forget_frame();
        return changed.error();
    }
    if (!changed->empty()) {
        if (auto shown = show(*changed); !shown) {
            m_renderer->forget_frame();
            return shown;
        }
        auto whole = double(m_device_size.width) * double(m_device_size.height);
        if (whole > 0)
            for (auto const& area : *changed)
                m_drawn_share += double(area.width) * double(area.height) / whole;
    }
    // The field answers where its caret is only once the App's update that drew this frame ends.
    // An input method that is not connected yet keeps the spot for the context it will make.
    if (m_input_handler && !m_candidate_queued && m_platform.input_method()) {
        m_candidate_queued = true;
        std::weak_ptr<X11Window*> self = m_self;
        m_platform.loop().dispatch_on_main_thread([self] {
            auto alive = self.lock();
            if (!alive || !*alive)
                return;
            (*alive)->m_candidate_queued = false;
            (*alive)->place_candidate_window();
        },
            Priority::High);
    }
    return {};
}

base::Result<void> X11Window::show(std::span<gles::PixelRect const> areas)
{
    ++m_presented;
    if (!m_takes_images)
        return m_renderer->present(areas);
    auto* connection = m_platform.connection();
    if (!m_shared_tried) {
        m_shared_tried = true;
        m_shared = SharedBands::create(connection, BAND_BYTES);
    }
    for (auto const& area : areas)
        TRY(send(area));
    xcb_flush(connection);
    return {};
}

base::Result<void> X11Window::send(gles::PixelRect area)
{
    auto* connection = m_platform.connection();
    // The area goes in bands of rows, each read back and sent before the next: a buffer of the
    // whole window would be kept at its largest for good, and through the socket requests have a
    // size limit.
    auto row_bytes = std::size_t(area.width) * 4;
    bool sharing = m_shared && row_bytes * std::size_t(area.height) > SOCKET_BYTES;
    auto limit = sharing ? m_shared->band_bytes() : std::min(std::size_t(xcb_get_maximum_request_length(connection)) * 4 - 32, BAND_BYTES);
    auto rows_per_band = std::max<std::size_t>(1, limit / row_bytes);
    // A row wider than a band's memory goes through the socket.
    bool shared = sharing && rows_per_band * row_bytes <= m_shared->band_bytes();
    for (std::size_t row = 0; row < std::size_t(area.height); row += rows_per_band) {
        auto rows = std::min(rows_per_band, std::size_t(area.height) - row);
        gles::PixelRect band { area.x, area.y + std::int32_t(row), area.width, std::int32_t(rows) };
        if (shared) {
            auto memory = m_shared->next();
            TRY(m_renderer->read_area(band, memory.bytes));
            xcb_shm_put_image(connection, m_window, m_gc, std::uint16_t(band.width), std::uint16_t(band.height), 0, 0, std::uint16_t(band.width),
                std::uint16_t(band.height), std::int16_t(band.x), std::int16_t(band.y), 24, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, memory.segment, 0);
            m_shared->sent();
            // The server copies this band while the next one is read back.
            xcb_flush(connection);
            continue;
        }
        TRY(m_renderer->read_area(band, m_image));
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_window, m_gc, std::uint16_t(band.width), std::uint16_t(band.height), std::int16_t(band.x),
            std::int16_t(band.y), 0, 24, std::uint32_t(rows * row_bytes), m_image.data());
    }
    return {};
}

void X11Window::place_candidate_window()
{
    auto* input_method = m_platform.input_method();
    if (!m_input_handler || !input_method)
        return;
    auto bounds = m_input_handler->ime_cursor_bounds();
    if (!bounds)
        return;
    // The spot is the baseline under the caret, in window device pixels.
    input_method->set_spot(m_window, std::int16_t(std::lround(bounds->origin.x.value * m_scale)),
        std::int16_t(std::lround((bounds->origin.y.value + bounds->size.height.value) * m_scale)));
}

void X11Window::update_text_input_hints(TextInputHints hints)
{
    // A password field takes no composition: its keys never reach the input method.
    bool secret = hints[0] == PASSWORD_PURPOSE || hints[0] == PIN_PURPOSE;
    if (auto* input_method = m_platform.input_method()) {
        input_method->set_enabled(m_window, !secret);
        if (secret)
            m_composing = false;
    }
}

void X11Window::reset_input_method()
{
    auto* input_method = m_platform.input_method();
    if (!m_composing || !input_method)
        return;
    m_composing = false;
    input_method->reset(m_window);
}

void X11Window::handle_input_method_commit(std::string const& text)
{
    m_composing = false;
    if (!m_input_handler)
        return;
    m_input_handler->replace_text_in_range(m_input_handler->marked_text_range(), text);
}

void X11Window::handle_input_method_preedit(std::string const& text, std::uint32_t caret)
{
    m_composing = !text.empty();
    if (!m_input_handler)
        return;
    // The input method counts characters; the text ranges count UTF-16 units.
    std::size_t units = 0;
    std::uint32_t characters = 0;
    for (std::size_t i = 0; i < text.size() && characters < caret; ++characters) {
        auto lead = static_cast<unsigned char>(text[i]);
        auto length = lead < 0x80 ? 1 : lead < 0xe0 ? 2
            : lead < 0xf0                           ? 3
                                                    : 4;
        units += length == 4 ? 2 : 1;
        i += std::size_t(length);
    }
    auto marked = m_input_handler->marked_text_range();
    if (text.empty()) {
        m_input_handler->replace_and_mark_text_in_range(marked, text, std::nullopt);
        return;
    }
    // The caret, relative to the composition.
    m_input_handler->replace_and_mark_text_in_range(marked, text, TextRange { units, units });
}

void X11Window::handle_input_method_preedit_done()
{
    m_composing = false;
    if (m_input_handler)
        m_input_handler->unmark_text();
}

void X11Window::schedule_frame(bool require_presentation)
{
    m_presentation_required |= require_presentation;
    if (m_frame_scheduled)
        return;
    m_frame_scheduled = true;
    auto delay = m_pacer.delay(std::chrono::steady_clock::now());
    std::weak_ptr<X11Window*> self = m_self;
    m_platform.loop().dispatch_after(std::chrono::duration_cast<Duration>(delay), [self] {
        auto alive = self.lock();
        if (!alive || !*alive)
            return;
        auto& window = **alive;
        window.m_frame_scheduled = false;
        window.m_pacer.started(std::chrono::steady_clock::now());
        RequestFrameOptions options { std::exchange(window.m_presentation_required, false), false };
        window.m_drawn_share = 0;
        if (window.m_on_frame)
            window.m_on_frame(options);
        // The frame may have closed the window; one that asks for another keeps to the pace, so
        // an animation, however little its frames draw, still waits its turn.
        if (*alive && !window.m_frame_scheduled)
            window.m_pacer.drew(window.m_drawn_share);
    });
}

void X11Window::deliver(PlatformInput input)
{
    if (m_on_input)
        m_on_input(std::move(input));
}

void X11Window::handle_expose()
{
    m_renderer->forget_frame();
    schedule_frame(true);
}

void X11Window::handle_configure(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
{
    bool moved = x != m_x || y != m_y;
    bool resized = width != m_device_size.width || height != m_device_size.height;
    m_x = x;
    m_y = y;
    if (resized) {
        m_device_size = { width, height };
        if (m_on_resize)
            m_on_resize(content_size(), m_scale);
        schedule_frame(true);
    }
    if (moved && m_on_moved)
        m_on_moved();
}

void X11Window::handle_focus(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    if (m_accessibility)
        m_accessibility->set_active(active);
    if (m_on_active)
        m_on_active(active);
}

void X11Window::handle_hover(bool hovered, LogicalPoint position)
{
    if (!hovered)
        deliver(MouseExitedEvent { position, m_pressed.contains(1) ? std::optional(MouseButton::Left) : std::nullopt, modifiers() });
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    if (m_on_hover)
        m_on_hover(hovered);
}

void X11Window::handle_state_change()
{
    auto* connection = m_platform.connection();
    auto cookie = xcb_get_property(connection, 0, m_window, m_platform.atom(Atom::_NET_WM_STATE), XCB_ATOM_ATOM, 0, 64);
    auto* reply = xcb_get_property_reply(connection, cookie, nullptr);
    bool vertical = false, horizontal = false, fullscreen = false;
    if (reply) {
        auto const* atoms = static_cast<std::uint32_t const*>(xcb_get_property_value(reply));
        auto count = xcb_get_property_value_length(reply) / 4;
        for (int i = 0; i < count; ++i) {
            vertical |= atoms[i] == m_platform.atom(Atom::_NET_WM_STATE_MAXIMIZED_VERT);
            horizontal |= atoms[i] == m_platform.atom(Atom::_NET_WM_STATE_MAXIMIZED_HORZ);
            fullscreen |= atoms[i] == m_platform.atom(Atom::_NET_WM_STATE_FULLSCREEN);
        }
        std::free(reply);
    }
    m_maximized = vertical && horizontal;
    m_fullscreen = fullscreen;
}

void X11Window::handle_close_request()
{
    if (m_on_should_close && !m_on_should_close())
        return;
    if (auto close = std::exchange(m_on_close, {}))
        close();
}

void X11Window::handle_key(bool press, std::uint32_t keycode, std::optional<std::uint16_t> sent_state)
{
    auto& keyboard = const_cast<X11Keyboard&>(m_platform.keyboard());
    auto event = sent_state ? keyboard.as_sent(press, keycode, *sent_state) : press ? keyboard.press(keycode)
                                                                                    : keyboard.release(keycode);
    if (!event)
        return;
    if (!press) {
        deliver(KeyUpEvent { std::move(event->keystroke) });
        return;
    }
    bool prefer_text = event->keystroke.produced_text.has_value();
    deliver(KeyDownEvent { std::move(event->keystroke), event->is_held, prefer_text });
}

void X11Window::handle_modifiers_changed()
{
    deliver(ModifiersChangedEvent { modifiers(), capslock() });
}

void X11Window::handle_button(bool press, std::uint32_t button, float device_x, float device_y, float root_x, float root_y, std::uint32_t time)
{
    m_mouse = logical(device_x, device_y);
    m_root_x = root_x;
    m_root_y = root_y;
    auto mapped = mouse_button(button);
    if (!mapped)
        return;
    if (!press) {
        m_pressed.erase(button);
        deliver(MouseUpEvent { m_mouse, m_last_click.count ? m_last_click.count : 1, *mapped, modifiers() });
        return;
    }
    m_pressed.insert(button);
    if (button == 1) {
        m_press_root_x = root_x;
        m_press_root_y = root_y;
    }
    bool repeat = m_last_click.count > 0 && m_last_click.button == button && time - m_last_click.time <= DOUBLE_CLICK_MS
        && std::fabs(device_x - m_last_click.x) <= DOUBLE_CLICK_DISTANCE && std::fabs(device_y - m_last_click.y) <= DOUBLE_CLICK_DISTANCE;
    m_last_click = { button, time, device_x, device_y, repeat ? m_last_click.count + 1 : 1 };
    deliver(MouseDownEvent { m_mouse, m_last_click.count, *mapped, modifiers(), false });
}

void X11Window::handle_motion(float device_x, float device_y, float root_x, float root_y)
{
    auto position = logical(device_x, device_y);
    m_root_x = root_x;
    m_root_y = root_y;
    if (position == m_mouse)
        return;
    m_mouse = position;
    // A pointer that left the last click's spot ends its series: coming back and clicking within
    // the double-click time is a new first click, not a double click of the one before.
    if (m_pressed.empty() && (std::fabs(device_x - m_last_click.x) > DOUBLE_CLICK_DISTANCE || std::fabs(device_y - m_last_click.y) > DOUBLE_CLICK_DISTANCE))
        m_last_click.count = 0;
    std::optional<MouseButton> pressed;
    for (auto button : { 1u, 3u, 2u })
        if (m_pressed.contains(button)) {
            pressed = mouse_button(button);
            break;
        }
    deliver(MouseMoveEvent { m_mouse, pressed, modifiers() });
}

void X11Window::handle_scroll(ScrollDelta delta)
{
    deliver(ScrollWheelEvent { delta, m_mouse, modifiers(), 0 });
}

void X11Window::set_cursor(std::uint32_t cursor)
{
    xcb_change_window_attributes(m_platform.connection(), m_window, XCB_CW_CURSOR, &cursor);
}

}
