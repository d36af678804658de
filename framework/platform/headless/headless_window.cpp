/*
 * Keeps a window's state in plain members and plays the part of the window system through the
 * simulate calls. These generally store the new state first and then run the registered callback,
 * so a callback that queries the window sees the new values. Drawing keeps the scene and, with a
 * renderer attached, also reads back its pixels. The window refers to its platform for the primary
 * display and to unregister itself on destruction.
 */
#include "framework/platform/headless/headless_window.h"

#include "framework/platform/headless/headless_platform.h"
#include "framework/platform/memory_atlas.h"

namespace ivra::platform::headless {

HeadlessWindow::HeadlessWindow(HeadlessPlatform& platform, WindowParams const& params, float scale)
    : m_platform(platform)
    , m_scale(scale)
    , m_resizable(params.resizable)
    , m_title(params.title)
    , m_app_id(params.app_id)
    , m_decorations(params.decorations)
    , m_atlas(std::make_shared<MemoryAtlas>())
{
    m_bounds.bounds = params.bounds;
    m_restored = params.bounds;
}

HeadlessWindow::~HeadlessWindow()
{
    m_platform.forget(this);
}

std::optional<std::shared_ptr<Display const>> HeadlessWindow::display() const
{
    return m_platform.primary_display();
}

void HeadlessWindow::zoom()
{
    if (m_bounds.state == WindowBounds::State::Maximized) {
        m_bounds = { WindowBounds::State::Windowed, m_restored };
    } else {
        // Saved before the bounds are overwritten, since the next zoom returns to it: a windowed
        // 1100x720 becomes 1920x1080 on such a display, then 1100x720 again. Without a display the
        // state changes but the bounds stay.
        m_restored = m_bounds.bounds;
        auto display = m_platform.primary_display();
        m_bounds = { WindowBounds::State::Maximized, display ? (*display)->bounds : m_bounds.bounds };
    }
    if (m_on_resize)
        m_on_resize(m_bounds.bounds.size, m_scale);
}

void HeadlessWindow::toggle_fullscreen()
{
    if (m_bounds.state == WindowBounds::State::Fullscreen) {
        m_bounds = { WindowBounds::State::Windowed, m_restored };
    } else {
        m_restored = m_bounds.bounds;
        auto display = m_platform.primary_display();
        m_bounds = { WindowBounds::State::Fullscreen, display ? (*display)->bounds : m_bounds.bounds };
    }
    if (m_on_resize)
        m_on_resize(m_bounds.bounds.size, m_scale);
}

base::Result<void> HeadlessWindow::draw(Scene const& scene)
{
    // Counted and stored before rendering, so a frame whose rendering fails still shows up in
    // frames_drawn and last_scene, while last_pixels keeps the earlier frame.
    ++m_frames_drawn;
    m_last_scene = scene;
    if (!m_renderer)
        return {};
    // Logical size times scale, cut to whole pixels: 101 wide at scale 1.25 is 126.25 and becomes
    // 126.
    m_renderer->resize({ int(m_bounds.bounds.size.width.value * m_scale), int(m_bounds.bounds.size.height.value * m_scale) });
    TRY(m_renderer->draw(scene));
    m_last_pixels = TRY(m_renderer->read_pixels());
    return {};
}

void HeadlessWindow::start_window_resize(ResizeEdge edge)
{
    // A fixed-size window leaves no trace of the request; otherwise the entry ends in the edge's
    // enum value as a number.
    if (!m_resizable)
        return;
    m_window_requests.push_back("resize " + std::to_string(int(edge)));
}

base::Result<void> HeadlessWindow::map()
{
    m_mapped = true;
    return {};
}

DispatchEventResult HeadlessWindow::simulate_input(PlatformInput input)
{
    // The window keeps what the platform would report when asked later.
    std::visit([this](auto const& event) {
        using Event = std::decay_t<decltype(event)>;
        // Picks the fields each event type has at compile time. Exit and file-drop events do not
        // move the remembered mouse position.
        if constexpr (requires { event.position; })
            if constexpr (!std::is_same_v<Event, MouseExitedEvent> && !std::is_same_v<Event, FileDropEvent>)
                m_mouse = event.position;
        if constexpr (requires { event.modifiers; })
            m_modifiers = event.modifiers;
        if constexpr (std::is_same_v<Event, ModifiersChangedEvent>)
            m_capslock = event.capslock;
    },
        input);
    if (!m_on_input)
        return {};
    return m_on_input(std::move(input));
}

bool HeadlessWindow::simulate_frame(RequestFrameOptions options)
{
    // Cleared before the callback, so a request_another_frame made while handling this frame stays
    // pending.
    m_frame_requested = false;
    if (!m_on_frame)
        return false;
    m_on_frame(options);
    return true;
}

void HeadlessWindow::simulate_resize(LogicalSize size, std::optional<float> scale)
{
    // Changes only the size and, if given, the scale; the maximized or fullscreen state stays, and
    // listeners are told even when nothing differs.
    m_bounds.bounds.size = size;
    if (scale)
        m_scale = *scale;
    if (m_on_resize)
        m_on_resize(size, m_scale);
}

void HeadlessWindow::simulate_move(LogicalPoint origin)
{
    m_bounds.bounds.origin = origin;
    if (m_on_moved)
        m_on_moved();
}

void HeadlessWindow::simulate_active_status_change(bool active)
{
    // A repeated status is not reported. Since activate() also comes through here, activating an
    // active window is silent.
    if (m_active == active)
        return;
    m_active = active;
    if (m_on_active)
        m_on_active(active);
}

void HeadlessWindow::simulate_hover(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    if (m_on_hover)
        m_on_hover(hovered);
}

bool HeadlessWindow::simulate_close_request()
{
    // With no callback set, the answer counts as yes.
    if (m_on_should_close && !m_on_should_close())
        return false;
    // Moved out of the member before the call, so it runs at most once per registration and may
    // destroy this window while running; no member is touched afterwards.
    if (auto close = std::exchange(m_on_close, {}))
        close();
    return true;
}

void HeadlessWindow::attach_renderer(std::unique_ptr<gles::GlesRenderer> renderer)
{
    // Must not be null, as its atlas is fetched at once. Code that took the previous atlas earlier
    // keeps holding that one, so attach before anything paints.
    m_renderer = std::move(renderer);
    m_atlas = m_renderer->sprite_atlas();
}

std::optional<accessibility::TreeUpdate> HeadlessWindow::simulate_a11y_activation()
{
    if (!m_a11y_handlers.activated)
        return std::nullopt;
    return m_a11y_handlers.activated();
}

bool HeadlessWindow::simulate_a11y_deactivation()
{
    if (!m_a11y_handlers.deactivated)
        return false;
    m_a11y_handlers.deactivated();
    return true;
}

bool HeadlessWindow::simulate_a11y_action(accessibility::ActionRequest request)
{
    if (!m_a11y_handlers.action)
        return false;
    m_a11y_handlers.action(std::move(request));
    return true;
}

}
