// The figures of the fling models are given to the last bit: every expression keeps the precision
// and grouping written, and the build contracts no multiply-add (-ffp-contract=off).
#include "framework/window/touch_gestures.h"

#include <algorithm>
#include <cmath>

namespace ivra {

namespace {

using namespace std::chrono_literals;

constexpr double GRAVITY_INCHES = 386.0878105;
constexpr double SPLINE_DURATION_DIVISOR = 1.3582018154259448;
// Numerically this is 1 + 1 / SPLINE_DURATION_DIVISOR, so a spline fling's total distance equals
// 0.35 * speed * duration. Changing one of the two constants alone breaks that relation.
constexpr double SPLINE_DISTANCE_EXPONENT = 1.736267606656372;
constexpr float MAX_FLING_SPEED = 8000.0f;
constexpr float EXPONENTIAL_STOP_SPEED = 10.0f;
constexpr auto RELEASE_FRESHNESS = 40ms;
constexpr auto SAMPLE_HORIZON = 100ms;
constexpr auto SAMPLE_GAP = 40ms;

// The whole seconds are split off first, and the rest is taken as a nanosecond count: 1.5 s
// becomes 1 + 500000000 / 1e9.
double seconds_of(platform::Duration duration)
{
    auto whole = std::chrono::duration_cast<std::chrono::seconds>(duration);
    auto nanos = (duration - whole).count();
    return double(whole.count()) + double(nanos) / 1e9;
}

platform::Duration nanoseconds_of(double seconds)
{
    // Nearest, ties to even: the rounding mode the program runs with.
    return platform::Duration(std::int64_t(std::nearbyint(seconds * 1e9)));
}

double spline_coefficient(FlingModel const& model)
{
    return double(model.second) * GRAVITY_INCHES * 0.84 * double(model.first);
}

// The float 0.35f widened to double differs in its last bits from the double literal 0.35, so the
// suffix matters to the results.
double inflexion()
{
    return double(0.35f);
}

// Interpolates between neighbouring table entries: progress 0.255 scales to about 25.5, picks
// index 25 and lands halfway between entries 25 and 26. Capping the index at 99 keeps index + 1
// within the 101 entries.
float lerp_table(float progress, float total)
{
    auto const& table = fling_easing_table();
    float scaled = progress * 100.0f;
    int index = scaled < 0 ? 0 : int(scaled);
    index = std::min(index, 99);
    float x0 = float(index) / 100.0f;
    float x1 = float(index + 1) / 100.0f;
    auto i = std::size_t(index);
    return total * (table[i] + (progress - x0) * (table[i + 1] - table[i]) / (x1 - x0));
}

float length(Point<Pixels> a, Point<Pixels> b)
{
    float dx = b.x.value - a.x.value;
    float dy = b.y.value - a.y.value;
    float squares = dx * dx + dy * dy;
    return float(std::sqrt(double(squares)));
}

Point<float> difference(Point<Pixels> to, Point<Pixels> from)
{
    return { to.x.value - from.x.value, to.y.value - from.y.value };
}

Point<float> on_axis(Point<float> value, bool horizontal)
{
    return horizontal ? Point<float> { value.x, 0 } : Point<float> { 0, value.y };
}

float dot(Point<float> a, Point<float> b)
{
    return a.x * b.x + a.y * b.y;
}

GestureEvent scroll(Point<Pixels> at, Point<float> delta, std::uint8_t phase)
{
    GestureEvent event;
    event.kind = GestureEvent::Kind::Scroll;
    event.position = at;
    event.delta = delta;
    event.phase = phase;
    return event;
}

GestureEvent held(GestureEvent::Kind kind, Point<Pixels> start, Point<Pixels> current, std::uint8_t phase)
{
    GestureEvent event;
    event.kind = kind;
    event.position = start;
    event.current = current;
    event.phase = phase;
    return event;
}

}

// The exponential formulas divide by log(first), which is zero at 1, hence the open interval. A
// NaN fails these comparisons and so counts as invalid.
bool FlingModel::valid() const
{
    if (kind == Kind::Exponential)
        return first > 0.0f && first < 1.0f;
    return first > 0.0f && second > 0.0f;
}

platform::Duration FlingModel::duration(float speed) const
{
    if (kind == Kind::Exponential) {
        if (speed <= EXPONENTIAL_STOP_SPEED)
            return {};
        // Solves speed * first^ms = EXPONENTIAL_STOP_SPEED for ms. At 1000 px/s and a decay of
        // 0.998 that is ln(0.01) / ln(0.998), about 2300 ms, or 2.3 s.
        float seconds = std::log(EXPONENTIAL_STOP_SPEED / speed) / std::log(first) / 1000.0f;
        return nanoseconds_of(double(seconds));
    }
    if (speed <= 0.0f)
        return {};
    double seconds = std::exp(std::log(inflexion() * double(speed) / spline_coefficient(*this)) / SPLINE_DURATION_DIVISOR);
    return nanoseconds_of(seconds);
}

float FlingModel::distance(platform::Duration elapsed, float speed) const
{
    auto total_time = duration(speed);
    if (total_time == platform::Duration::zero())
        return 0.0f;
    // Time past the end counts as the end, so a late frame still gets exactly the total distance.
    elapsed = std::min(elapsed, total_time);
    if (kind == Kind::Exponential) {
        auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
        auto nanos = (elapsed - whole).count();
        float ms = (float(whole.count()) + float(nanos) / 1e9f) * 1000.0f;
        // The integral of the decaying speed from 0 to ms, with the speed in px per ms. For 1000
        // px/s and 0.998 over the full 2300 ms it gives about 0.99 / 0.002002, or 494 px.
        return (std::pow(first, ms) - 1.0f) * (speed / 1000.0f) / std::log(first);
    }
    double c = spline_coefficient(*this);
    float total = float(c * std::exp(SPLINE_DISTANCE_EXPONENT * std::log(inflexion() * double(speed) / c)));
    float progress = float(seconds_of(elapsed) / seconds_of(total_time));
    if (progress >= 1.0f)
        return total;
    return lerp_table(progress, total);
}

// Built once on first use, by solving x_of(t) = i / 100 by bisection and storing y_of(t). The
// curve's slope at the start is 1.5 / 0.525 = 1 / 0.35, which makes a spline fling set off at the
// release speed; the 0.35 here and in inflexion() must therefore agree.
std::array<float, 101> const& fling_easing_table()
{
    static std::array<float, 101> const table = [] {
        std::array<float, 101> out {};
        float const p1 = 0.5f * 0.35f;
        float const p2 = 1.0f - 1.0f * (1.0f - 0.35f);
        auto x_of = [&](float t) { return 3.0f * t * (1.0f - t) * ((1.0f - t) * p1 + t * p2) + t * t * t; };
        auto y_of = [](float t) { return 3.0f * t * (1.0f - t) * ((1.0f - t) * 0.5f + t) + t * t * t; };
        // Kept across the entries: x_of grows with t, so a lower bound found for one entry also
        // holds for the next. Only the upper bound starts again at 1.
        float low = 0.0f;
        for (int i = 0; i < 100; ++i) {
            float x = float(i) / 100.0f;
            float high = 1.0f;
            float t = 0;
            for (;;) {
                t = (high - low) * 0.5f + low;
                float at = x_of(t);
                // The solution is accepted within 1e-5, so entry 0 is a tiny positive number
                // (about 2.3e-5) and not exactly zero.
                if (std::abs(at - x) < 1e-5f)
                    break;
                if (at > x)
                    high = t;
                else
                    low = t;
            }
            out[std::size_t(i)] = y_of(t);
        }
        out[100] = 1.0f;
        return out;
    }();
    return table;
}

// Fits a parabola to each coordinate over time by least squares and takes its slope at the newest
// sample. Samples must be ordered oldest first; they are read from the back.
Point<float> release_velocity(std::span<TouchSample const> samples)
{
    if (samples.empty())
        return { 0, 0 };
    std::array<double, 20> times {};
    std::array<double, 20> xs {};
    std::array<double, 20> ys {};
    std::size_t n = 0;
    auto newest = samples.back().at;
    auto previous = newest;
    for (auto it = samples.rbegin(); it != samples.rend() && n < times.size(); ++it) {
        auto age = std::max(newest - it->at, platform::Duration::zero());
        auto gap = std::max(previous - it->at, platform::Duration::zero());
        // The walk stops at the first sample that is too old or follows too long a pause. With
        // samples at 0, 10, 60 and 70 ms, only 70 and 60 are used, since the step back to 10 is 50
        // ms.
        if (age > SAMPLE_HORIZON || gap > SAMPLE_GAP)
            break;
        // Times are zero at the newest sample and negative before it, so the slope wanted is
        // simply the parabola's linear coefficient.
        times[n] = -seconds_of(age);
        xs[n] = double(it->position.x.value);
        ys[n] = double(it->position.y.value);
        ++n;
        previous = it->at;
    }
    auto axis = [&](std::array<double, 20> const& values) {
        auto two_point = [&] {
            // Index 0 is the newest sample and n - 1 the oldest. A single sample, or samples at
            // one instant, give velocity 0 instead of a division by zero.
            double oldest = times[n - 1];
            if (oldest >= -2.220446049250313e-16)
                return 0.0;
            return (values[0] - values[n - 1]) / -oldest;
        };
        if (n < 3)
            return two_point();
        double s1 = 0, s2 = 0, s3 = 0, s4 = 0, x0 = 0, x1 = 0, x2 = 0;
        for (std::size_t i = 0; i < n; ++i) {
            double t = times[i];
            double t2 = t * t;
            s1 += t;
            s2 += t2;
            s3 += t2 * t;
            s4 += t2 * t2;
            x0 += values[i];
            x1 += t * values[i];
            x2 += t2 * values[i];
        }
        double count = double(n);
        double det = count * (s2 * s4 - s3 * s3) - s1 * (s1 * s4 - s2 * s3) + s2 * (s1 * s3 - s2 * s2);
        // A tiny determinant means the times lie too close for a stable parabola. Three samples 8
        // ms apart give about 1.05e-12 and are fitted; 7 ms apart they give about 4.7e-13 and use
        // the two end points.
        if (std::abs(det) < 1e-12)
            return two_point();
        // Cramer's rule on the normal equations, solved for the linear coefficient alone.
        return (count * (x1 * s4 - s3 * x2) - x0 * (s1 * s4 - s2 * s3) + s2 * (s1 * x2 - s2 * x1)) / det;
    };
    return { float(axis(xs)), float(axis(ys)) };
}

GestureSettings GestureSettings::checked() const
{
    GestureSettings defaults;
    GestureSettings out = *this;
    if (!model.valid())
        out.model = defaults.model;
    // Written as a negated comparison so that NaN is replaced too; zero is accepted.
    if (!(pan_slop >= 0.0f) || !std::isfinite(pan_slop))
        out.pan_slop = defaults.pan_slop;
    if (!(double_tap_distance >= 0.0f) || !std::isfinite(double_tap_distance))
        out.double_tap_distance = defaults.double_tap_distance;
    if (!(min_fling_speed >= 0.0f) || !std::isfinite(min_fling_speed))
        out.min_fling_speed = defaults.min_fling_speed;
    if (double_tap_interval < platform::Duration::zero())
        out.double_tap_interval = defaults.double_tap_interval;
    if (long_press_delay < platform::Duration::zero())
        out.long_press_delay = defaults.long_press_delay;
    return out;
}

Point<float> start_fling(FlingState& fling, GestureSettings const& settings, std::span<TouchSample const> samples, bool horizontal, Point<Pixels> anchor,
    Point<float> final_step, platform::Instant now)
{
    Point<float> velocity { 0, 0 };
    // A finger that rested more than 40 ms before lifting has velocity zero, however fast it moved
    // earlier.
    if (!samples.empty() && std::max(now - samples.back().at, platform::Duration::zero()) <= RELEASE_FRESHNESS)
        velocity = release_velocity(samples);
    velocity = on_axis(velocity, horizontal);
    float speed = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y);
    if (speed < settings.min_fling_speed)
        return final_step;
    float v = std::min(speed, MAX_FLING_SPEED);
    // This exit also covers a speed of zero when min_fling_speed is 0, which would otherwise
    // divide by zero in the direction below.
    auto duration = settings.model.duration(v);
    if (duration == platform::Duration::zero())
        return final_step;
    float total = settings.model.distance(duration, v);
    // Divided by the uncapped speed to get a unit vector; the cap applies only to the speed given
    // to the model.
    Point<float> direction { velocity.x / speed, velocity.y / speed };
    float along = dot(direction, final_step);
    float covered = 0;
    // A last movement against the fling is not applied: the fling's first pixels absorb it.
    if (along < 0 && -along < total) {
        // With a fling towards +x and a final step of -5, the step becomes 0 and covered becomes
        // 5, so the fling moves nothing until it has passed 5 px.
        final_step = { final_step.x - along * direction.x, final_step.y - along * direction.y };
        covered = -along;
    }
    fling = FlingState { now, duration, anchor, direction, v, covered, horizontal };
    return final_step;
}

std::optional<FlingStep> fling_tick(FlingState& fling, FlingModel const& model, platform::Instant now)
{
    if (!fling.start)
        return std::nullopt;
    auto elapsed = now - *fling.start;
    float distance = model.distance(elapsed, fling.speed);
    // With 5 px covered, a distance of 3 gives step 0 and leaves covered at 5; a later distance of
    // 12 then gives step 7. The model must be the one the fling was started with, as the distance
    // is computed afresh from it.
    float step = std::max(distance - fling.covered, 0.0f);
    fling.covered = std::max(fling.covered, distance);
    FlingStep out { { step * fling.direction.x, step * fling.direction.y }, fling.anchor, 1 };
    if (elapsed >= fling.duration) {
        fling.start.reset();
        out.phase = 2;
    }
    return out;
}

TouchGestures::TouchGestures(GestureSettings settings)
    : m_settings(settings.checked())
{
}

void TouchGestures::add_sample(std::vector<TouchSample>& samples, TouchSample sample)
{
    samples.push_back(sample);
    if (samples.size() > MAX_SAMPLES)
        samples.erase(samples.begin());
}

GestureEvents TouchGestures::handle_touch(TouchInput const& touch, platform::Instant now)
{
    GestureEvents out;
    switch (touch.phase) {
    case 0: started(touch, now, out); break;
    case 1: moved(touch, now, out); break;
    case 2: ended(touch, now, out); break;
    default: cancelled(touch, out); break;
    }
    return out;
}

void TouchGestures::started(TouchInput const& touch, platform::Instant now, GestureEvents& out)
{
    std::optional<bool> fling_axis;
    if (m_fling.start) {
        m_fling.start.reset();
        // The old fling's scroll is closed at its own anchor before the new touch opens another,
        // so listeners see an end before the next start.
        out.push_back(scroll(m_fling.anchor, { 0, 0 }, 2));
        fling_axis = m_fling.horizontal;
    }
    // A further finger during a gesture is ignored.
    if (!std::holds_alternative<Idle>(m_state))
        return;
    std::vector<TouchSample> samples;
    samples.push_back({ now, touch.position });
    if (fling_axis) {
        // The touch carries the fling's scrolling on, without slop or tap.
        out.push_back(scroll(touch.position, { 0, 0 }, 0));
        m_state = Panning { std::move(samples), touch.id, touch.position, touch.position, touch.position, { 0, 0 }, *fling_axis };
        return;
    }
    // The timer in the window reads this deadline; nothing in the recogniser itself fires when it
    // passes.
    m_state = Pressed { std::move(samples), touch.id, touch.position, touch.position, now + m_settings.long_press_delay, false, false };
}

void TouchGestures::moved(TouchInput const& touch, platform::Instant now, GestureEvents& out)
{
    if (auto* pressed = std::get_if<Pressed>(&m_state)) {
        if (pressed->id != touch.id)
            return;
        // Sampled before the slop test, so movement made while still pressed counts towards the
        // release velocity.
        add_sample(pressed->samples, { now, touch.position });
        pressed->last = touch.position;
        if (!(length(pressed->start, touch.position) > m_settings.pan_slop))
            return;
        Point<float> d = difference(touch.position, pressed->start);
        Point<Pixels> p = touch.secondary.value_or(touch.position);
        // Fixes the axis for the whole pan. A tie goes to vertical: a move of (6, 6) is about 8.5
        // px long, passes the default slop and pans vertically.
        bool horizontal = std::abs(d.x) > std::abs(d.y);
        Point<float> last_step;
        Point<float> first;
        Point<Pixels> emitted;
        float along_finger = horizontal ? d.x : d.y;
        float along_p = horizontal ? p.x.value - pressed->start.x.value : p.y.value - pressed->start.y.value;
        // The secondary position is used unless it lies on the other side of the start from the
        // finger. With the finger at +10 and the secondary at -2 the product is -20, so the
        // finger's 10 px are sent.
        if (along_finger * along_p < 0) {
            first = on_axis(d, horizontal);
            emitted = touch.position;
        } else {
            first = on_axis(difference(p, pressed->start), horizontal);
            emitted = p;
        }
        last_step = on_axis(d, horizontal);
        out.push_back(scroll(pressed->start, first, 0));
        // The new state is complete before the assignment destroys the Pressed it is built from;
        // `pressed` must not be used after this line.
        m_state = Panning { std::move(pressed->samples), pressed->id, pressed->start, pressed->last, emitted, last_step, horizontal };
        return;
    }
    if (auto* pan = std::get_if<Panning>(&m_state)) {
        if (pan->id != touch.id)
            return;
        // Only a nonzero finger step replaces last_step, so a finger that pauses keeps its
        // direction for the test below.
        Point<float> raw = on_axis(difference(touch.position, pan->last), pan->horizontal);
        if (raw.x != 0 || raw.y != 0)
            pan->last_step = raw;
        add_sample(pan->samples, { now, touch.position });
        pan->last = touch.position;
        Point<Pixels> p = touch.secondary.value_or(touch.position);
        Point<float> step = on_axis(difference(p, pan->emitted), pan->horizontal);
        // A step against the finger's direction is not sent. With 100 emitted, the finger moving
        // from 100 to 104 and the secondary at 98, the step of -2 is replaced by the finger's +4.
        // If that also points backwards, zero is sent and `emitted` stays, so the difference is
        // settled by later steps.
        if (dot(step, pan->last_step) < 0) {
            step = on_axis(difference(touch.position, pan->emitted), pan->horizontal);
            if (dot(step, pan->last_step) < 0)
                step = { 0, 0 };
            else
                pan->emitted = touch.position;
        } else {
            pan->emitted = p;
        }
        out.push_back(scroll(pan->start, step, 1));
        return;
    }
    if (auto* hold = std::get_if<LongPressing>(&m_state)) {
        if (hold->id != touch.id)
            return;
        out.push_back(held(GestureEvent::Kind::LongPress, hold->start, touch.position, 1));
        hold->current = touch.position;
        return;
    }
    if (auto* drag = std::get_if<TouchDragging>(&m_state)) {
        if (drag->id != touch.id)
            return;
        out.push_back(held(GestureEvent::Kind::TouchDrag, drag->start, touch.position, 1));
        drag->current = touch.position;
    }
}

namespace {

// A lift or a cancel ends the gesture of its own touch: the state is taken out, leaving the
// recogniser idle, and handed to `act`. Another touch's end puts it back untouched; idle ignores it.
template<typename State, typename Act>
void end_gesture(State& current, std::uint64_t id, Act&& act)
{
    State state = std::exchange(current, State {});
    std::visit(
        [&](auto& s) {
            // Idle has no id, so this branch is compiled out for it and nothing happens.
            if constexpr (requires { s.id; }) {
                if (s.id != id) {
                    // `s` refers into the state being moved back, so it must not be read after
                    // this.
                    current = std::move(state);
                    return;
                }
                act(s);
            }
        },
        state);
}

}

void TouchGestures::ended(TouchInput const& touch, platform::Instant now, GestureEvents& out)
{
    end_gesture(m_state, touch.id, [&](auto& s) {
        using S = std::decay_t<decltype(s)>;
        // A touch whose long press was announced but not claimed is still Pressed and ends as a
        // tap.
        if constexpr (std::is_same_v<S, Pressed>) {
            std::uint64_t count = 1;
            // Time is measured from lift to lift and distance from the previous tap, not the first
            // of the run. Three quick taps in place count 1, 2, 3; a tap later than the interval
            // starts again at 1.
            if (m_last_tap && now - *m_last_tap <= m_settings.double_tap_interval
                && length(m_last_tap_position, touch.position) <= m_settings.double_tap_distance)
                count = m_last_tap_count + 1;
            m_last_tap_position = touch.position;
            m_last_tap_count = count;
            m_last_tap = now;
            GestureEvent tap;
            tap.kind = GestureEvent::Kind::Tap;
            tap.position = touch.position;
            tap.click_count = count;
            out.push_back(tap);
        } else if constexpr (std::is_same_v<S, Panning>) {
            // Measured from what was emitted, not from the last finger position, so the pan's
            // scrolls add up to the lift point before any fling correction.
            Point<float> final_step = on_axis(difference(touch.position, s.emitted), s.horizontal);
            final_step = start_fling(m_fling, m_settings, s.samples, s.horizontal, s.start, final_step, now);
            // This end is sent even when a fling has just started; the fling's steps then follow
            // with phase 1 and a closing phase 2 of their own.
            out.push_back(scroll(s.start, final_step, 2));
        } else if constexpr (std::is_same_v<S, LongPressing>) {
            out.push_back(held(GestureEvent::Kind::LongPress, s.start, touch.position, 2));
        } else {
            out.push_back(held(GestureEvent::Kind::TouchDrag, s.start, touch.position, 2));
        }
    });
}

// A cancelled press emits nothing and leaves the tap history alone, and a cancelled pan starts no
// fling.
void TouchGestures::cancelled(TouchInput const& touch, GestureEvents& out)
{
    end_gesture(m_state, touch.id, [&](auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, Panning>)
            out.push_back(scroll(s.start, { 0, 0 }, 3));
        else if constexpr (std::is_same_v<S, LongPressing>)
            out.push_back(held(GestureEvent::Kind::LongPress, s.start, touch.position, 3));
        else if constexpr (std::is_same_v<S, TouchDragging>)
            out.push_back(held(GestureEvent::Kind::TouchDrag, s.start, touch.position, 3));
    });
}

// Does nothing unless the touch is still pressed and was announced. Once claimed, its moves are
// reported without slop and can no longer become a pan or a tap.
void TouchGestures::claim_long_press()
{
    if (auto* pressed = std::get_if<Pressed>(&m_state); pressed && pressed->long_press_announced)
        m_state = LongPressing { pressed->id, pressed->start, pressed->last };
}

void TouchGestures::claim_touch_drag()
{
    if (auto* pressed = std::get_if<Pressed>(&m_state); pressed && pressed->touch_drag_announced)
        m_state = TouchDragging { pressed->id, pressed->start, pressed->last };
}

}
