/*
 * Connects a platform window's callbacks to the App and the Window behind them. Apart from the
 * should-close check, the callbacks installed by register_platform_callbacks hold an async context
 * and a window id instead of a reference, and look the window up when they fire. The two close
 * helpers work on the App cell and put their work off while the App is borrowed. The frame
 * callback shares the invalidator, the next-frame callbacks and the input rate with the window;
 * per tick it holds back, draws, presents or does nothing, then asks for another tick if work is
 * left.
 */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/log.h"
#include "framework/app/app.h"
#include "framework/app/window_tabs.h"
#include "framework/window/window.h"

namespace ivra {

namespace {

constexpr std::string_view LOG_TARGET = "ivra::window";
constexpr auto PACED_FRAME_INTERVAL = std::chrono::nanoseconds(16'667'000);

// For updates whose result nobody waits for: the error goes to the log and the platform callback
// carries on.
template<typename T>
void log_failure(base::Result<T> const& result)
{
    if (!result)
        LOG_ERROR(LOG_TARGET, "{}", result.error().text());
}

// Whether every frame's duration goes to standard error, read once per process.
bool measuring_frames()
{
    static bool const on = [] {
        char const* value = std::getenv("NULO_MEASUREMENTS");
        // The match is exact, so "TRUE" or "yes" leaves measuring off, as does an unset variable.
        return value && (std::string_view(value) == "1" || std::string_view(value) == "true");
    }();
    return on;
}

}

// A duration in the largest unit whose whole part is at least 1, with as many decimals as it needs:
// "16.5ms", "250µs", "1.000000001s".
std::string format_frame_duration(std::chrono::nanoseconds elapsed)
{
    // A negative duration counts as 0; without the clamp the unsigned cast would turn it into a
    // huge number.
    auto nanos = std::uint64_t(std::max<std::int64_t>(elapsed.count(), 0));
    struct Unit {
        std::uint64_t size;
        int digits;
        char const* name;
    };
    // Ordered from largest to smallest, since the loop takes the first unit that fits. digits is
    // the width of the largest remainder below size, for example 6 for 999'999 in "ms".
    static constexpr Unit units[] = { { 1'000'000'000, 9, "s" }, { 1'000'000, 6, "ms" }, { 1'000, 3, "µs" }, { 1, 0, "ns" } };
    for (auto const& unit : units) {
        // The unit of size 1 is never skipped, so a duration of 0 ends there and gives "0ns".
        if (nanos < unit.size && unit.size != 1)
            continue;
        auto whole = nanos / unit.size;
        auto fraction = nanos % unit.size;
        if (fraction == 0)
            return fmt::format("{}{}", whole, unit.name);
        // Padding keeps the zeros after the point: 1'000'050 ns leaves the remainder 50, which
        // becomes "000050", then "00005", and the result is "1.00005ms". The trimming loop stops
        // in time because a remainder other than 0 has a digit other than 0.
        auto digits = fmt::format("{:0{}}", fraction, unit.digits);
        while (digits.back() == '0')
            digits.pop_back();
        return fmt::format("{}.{}{}", whole, digits, unit.name);
    }
    return "0ns";
}

namespace {

// Marks the window removed, then takes its tab out once the window has left the App.
void close_window(App& app, WindowId window)
{
    app.update_window(window, [](Window& window, App&) { window.remove_window(); });
    SystemWindowTabController::remove_window_tab(app, window);
}

}

std::move_only_function<void()> window_close_callback(AsyncContext context, WindowId window)
{
    return [context = std::move(context), window] {
        auto cell = context.app().lock();
        if (!cell)
            return;
        // The platform closes the window only once: a busy App must not lose the close, or the
        // window would stay on screen for good.
        cell->run_when_free([window](App& app) { close_window(app, window); });
    };
}

// The returned callback answers whether the platform may close the window now. With the App gone
// or quitting it says yes without asking the handler; with the App borrowed it says no and settles
// the matter later; otherwise the handler decides.
CloseRequestCallback close_request_callback(AsyncWindowContext context, CloseRouteHandler handler)
{
    // Shared by every call: a request that waits for a busy App keeps later ones from queueing.
    auto waiting = std::make_shared<bool>(false);
    return [context = std::move(context), handler = std::move(handler), waiting]() -> bool {
        auto cell = context.context.app().lock();
        if (!cell)
            return true;
        if (cell->is_borrowed()) {
            // Closing now would skip the route, and with it any prompt for unsaved work: keep the
            // window and ask the route as soon as the App is free.
            if (*waiting)
                return false;
            *waiting = true;
            // The waiting flag is cleared before the handler runs, so a request that comes in from
            // then on can queue a question of its own.
            cell->run_when_free([window = context.handle.id, handler, waiting](App& app) {
                *waiting = false;
                // Stays false when update_window does not run the lambda, and then close_window is
                // not called.
                bool close = false;
                app.update_window(window, [&](Window& window, App& app) { close = app.quitting() || handler(window, app); });
                if (close)
                    close_window(app, window);
            });
            // The platform is told to keep the window; if the handler agrees later, the queued
            // work removes the window itself.
            return false;
        }
        auto app = cell->borrow_mut();
        if (app->quitting())
            return true;
        auto answer = app->update_window(context.handle.id, [&](Window& window, App& app) { return handler(window, app); });
        // An update that failed gives no answer and counts as permission to close.
        return !answer || *answer;
    };
}

// An empty inactive_frame_interval turns off the holding back of frames in the request-frame
// callback.
void Window::register_platform_callbacks(App& app, std::optional<platform::Duration> inactive_frame_interval)
{
    auto context = app.to_async();
    auto id = m_handle.id;
    auto& platform = *m_platform_window;

    platform.on_close(window_close_callback(context, id));
    // The request is looked up through its holder at each call; with none set, the window may
    // close.
    platform.on_should_close([request = m_close_request] { return !*request || (*request)(); });

    // Kept between ticks behind a shared pointer. pending_force carries a forced render over from
    // a tick that did not draw; last_frame_time is the time of the last tick that was not held
    // back.
    struct FrameState {
        bool pending_force { false };
        std::optional<platform::Instant> last_frame_time;
    };
    platform.on_request_frame([context, id, inactive_frame_interval, state = std::make_shared<FrameState>(), invalidator = m_invalidator,
                                  callbacks = m_next_frame_callbacks, active = m_active, input_rate = m_input_rate,
                                  needs_present = m_needs_present](platform::RequestFrameOptions options) {
        // A current element arena means a draw is under way further up the stack. The request is
        // not served inside it; its force flag is added to the pending one, so a later tick
        // without force cannot erase it.
        if (current_element_arena()) {
            LOG_DEBUG(LOG_TARGET, "deferring re-entrant window draw request");
            state->pending_force |= options.force_render;
            return;
        }
        // The exchange stands first so that it runs even when force_render is set. The other way
        // round, || would skip it and the old flag would force one more frame.
        bool force = std::exchange(state->pending_force, false) || options.force_render;
        auto now = context.foreground_executor().now();

        // Ticks that must present are not held back, nor are those where the window is merely
        // dirty, with no force and no callbacks waiting.
        if (!options.require_presentation && (force || !callbacks->empty())) {
            std::optional<platform::Duration> least;
            if (!*active && now >= input_rate->sustain_until)
                least = inactive_frame_interval;
            // With an interval of 100 ms and the last frame 40 ms ago, this tick stops here, keeps
            // its force flag and asks for another. The first tick has no last_frame_time and goes
            // through.
            if (least && state->last_frame_time && now - *state->last_frame_time < *least) {
                state->pending_force |= force;
                log_failure(context.update_window(id, [](Window& window, App&) { window.platform_window().request_another_frame(); }));
                invalidator.request_frame();
                return;
            }
        }
        state->last_frame_time = now;

        if (!callbacks->empty()) {
            // Taken out before they run, so a callback that registers another adds it to the
            // emptied list; the check at the end of this handler then asks for a new tick.
            auto taken = std::exchange(*callbacks, {});
            log_failure(context.update_window(id, [&](Window& window, App& app) {
                for (auto& callback : taken)
                    std::move(callback)(window, app);
            }));
        }

        // Covers frames with nothing to redraw: the present is repeated when it was asked for, is
        // still owed, or a burst of input is being sustained.
        bool presentation_due = options.require_presentation || *needs_present || now < input_rate->sustain_until;
        if (invalidator.is_dirty() || force) {
            auto draw = [&] {
                log_failure(context.update_window(id, [&](Window& window, App& app) {
                    if (force && window.invalidator().not_drawing())
                        window.refresh();
                    window.draw_and_present(app);
                }));
            };
            if (!measuring_frames()) {
                draw();
            } else {
                // The measured time covers drawing and presenting together, on a clock that does
                // not jump when the system time is set.
                auto start = std::chrono::steady_clock::now();
                draw();
                auto line = "frame duration: " + format_frame_duration(std::chrono::steady_clock::now() - start) + "\n";
                std::fwrite(line.data(), 1, line.size(), stderr);
            }
        } else if (presentation_due) {
            log_failure(context.update_window(id, [](Window& window, App&) { window.present(); }));
        }

        // Only a window with work left asks for the next frame: the platform ticks only when asked.
        if (invalidator.is_dirty() || !callbacks->empty()) {
            log_failure(context.update_window(id, [](Window& window, App&) { window.platform_window().request_another_frame(); }));
            invalidator.request_frame();
        }
    });
    // Installed after the frame callback, so that a frame asked for through the hook finds its
    // handler. A window that was already dirty makes its request right after.
    m_invalidator.set_frame_request_hook(platform.frame_request_hook());
    if (m_invalidator.is_dirty() && m_invalidator.has_frame_request_hook())
        m_invalidator.request_frame();

    // The size and scale passed in are not used; resizing and moving share bounds_changed.
    platform.on_resize([context, id](Size<Pixels>, float) { log_failure(context.update_window(id, [](Window& window, App& app) { window.bounds_changed(app); })); });
    platform.on_moved([context, id] { log_failure(context.update_window(id, [](Window& window, App& app) { window.bounds_changed(app); })); });
    // The update runs in a foreground task of its own and not inside the platform's call; detach
    // lets it finish with nobody holding it.
    platform.on_appearance_changed([context, id] {
        context.foreground_executor()
            .spawn([context, id]() -> Task<void> {
                log_failure(context.update_window(id, [](Window& window, App& app) { window.appearance_changed(app); }));
                co_return;
            })
            .detach();
    });
    platform.on_active_status_change([context, id](bool active) {
        log_failure(context.update_window(id, [active](Window& window, App& app) { window.active_status_changed(active, app); }));
    });
    platform.on_hover_status_change(
        [context, id](bool hovered) { log_failure(context.update_window(id, [hovered](Window& window, App&) { window.hover_status_changed(hovered); })); });
    platform.on_input([context, id](PlatformInput input) -> DispatchEventResult {
        auto result = context.update_window(id, [&](Window& window, App& app) { return window.dispatch_event(input, app); });
        if (!result) {
            LOG_ERROR(LOG_TARGET, "{}", result.error().text());
            // An event whose window could not be updated is answered with the default result.
            return {};
        }
        return *result;
    });
}

}
