#include "framework/elements/animation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "framework/app/app.h"
#include "framework/app/async_context.h"
#include "framework/executor/task.h"

namespace ivra::elements::animation {

namespace {

// Whole seconds and the nanoseconds below them, each as a float, as the progress is measured.
float seconds(platform::Duration d)
{
    auto count = d.count();
    return float(count / 1'000'000'000) + float(count % 1'000'000'000) / 1e9f;
}

}

Animation::Animation(platform::Duration duration)
    : duration(duration)
{
}

Animation const& AnimationChain::operator[](std::size_t index) const
{
    if (index == 0)
        return m_first;
    if (index > m_rest.size())
        base::fatal(fmt::format("the index {} lies within the chain's {} animations", index, size()));
    return m_rest[index - 1];
}

Step advance(AnimationChain const& chain, AnimationState& state, platform::Instant now, platform::Instant app_start, bool reduce_motion)
{
    if (reduce_motion) {
        std::size_t last = chain.size() - 1;
        return { last, chain[last].oneshot ? 1.0f : 0.0f, true };
    }
    std::size_t index = state.animation_ix;
    Animation const& a = chain[index];
    platform::Duration zero {};
    // An animation of no length has nothing to show between its ends: a one-shot is over at once
    // and a repeating one rests at its start, rather than dividing by zero into its styles.
    bool empty = a.duration <= zero;
    if (empty && !a.oneshot)
        return { index, 0.0f, true };

    platform::Duration elapsed;
    if (a.phase_locked && !empty)
        elapsed = std::max(now - app_start, zero) % a.duration;
    else
        elapsed = std::max(now - state.start, zero);
    float progress = empty ? 2.0f : seconds(elapsed) / seconds(a.duration);
    bool finished = false;
    if (progress > 1.0f) {
        if (a.oneshot) {
            progress = 1.0f;
            finished = true;
            if (index + 1 < chain.size()) {
                state.start = now;
                state.animation_ix = index + 1;
                finished = false;
            }
        } else {
            progress = std::fmod(progress, 1.0f);
        }
    }
    return { index, progress, finished };
}

platform::Instant app_start_instant(App const& app)
{
    return app.start_instant();
}

platform::Instant app_now(App const& app)
{
    return app.foreground_executor().now();
}

bool app_reduce_motion(App const& app)
{
    return app.reduce_motion();
}

void request_next_frame(Animation const& animation, AnimationState const& state, Window& window, App& app)
{
    if (!animation.frame_rate || !std::isfinite(*animation.frame_rate) || !(*animation.frame_rate > 0)) {
        window.request_animation_frame();
        return;
    }
    // One timer per element at a time; while it waits the element asks for no frames either.
    if (*state.timer_pending)
        return;
    double nanos = std::round(double(1.0f / *animation.frame_rate) * 1e9);
    if (!(nanos < double(std::numeric_limits<platform::Duration::rep>::max())))
        base::fatal("the interval of an animation's frame rate fits in a duration");
    platform::Duration interval { static_cast<platform::Duration::rep>(nanos) };
    *state.timer_pending = true;

    AsyncContext context = app.to_async();
    WindowId window_id = window.handle().id;
    EntityId view = window.current_view();
    std::shared_ptr<bool> pending = state.timer_pending;
    app.foreground_executor()
        .spawn([context, window_id, view, pending, interval]() -> Task<void> {
            co_await context.background_executor().timer(interval);
            *pending = false;
            // A gone, quitting or busy App and a closed window all just end the wait.
            auto done = context.update_window(window_id, [view](Window&, App& app) { app.notify(view); });
            (void)done;
        })
        .detach();
}

}
