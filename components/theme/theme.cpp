/*
 * Holds the theme as an app global and moves its palette when the mode or an override changes.
 * Setters store their value first and then call refresh, which spawns a crossfade towards
 * target_palette, or they write the target at once. The shared revision decides who may write:
 * each refresh or immediate switch raises it, and an older task stops at its next wake.
 */
#include "components/theme/theme.h"

#include <algorithm>
#include <cmath>

#include "base/log.h"
#include "components/motion/easing.h"
#include "framework/app/async_context.h"

namespace ulvo_ivra_component::theme {

namespace {

constexpr char const* TARGET = "ulvo_ivra_component::theme";

// Whole seconds and the remainder are converted apart, so the fraction keeps its precision before
// the sum: 2.5 s becomes 2 + 500000000 / 1e9.
float seconds(ivra::platform::Duration d)
{
    auto whole = std::chrono::duration_cast<std::chrono::seconds>(d);
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(d - whole);
    return static_cast<float>(whole.count()) + static_cast<float>(nanos.count()) / 1e9f;
}

// Undoes the sRGB transfer curve, which is linear near black and a power above; luminance has to
// be summed from linear light.
float linearise(float c)
{
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float luminance(ivra::Hsla color)
{
    auto c = color.to_rgba();
    // The weights add up to 1, so white gives 1 and black 0.
    return 0.2126f * linearise(c.r) + 0.7152f * linearise(c.g) + 0.0722f * linearise(c.b);
}

}

void Theme::init(ivra::App& app)
{
    app.set_global(Theme {});
}

Palette Theme::target_palette() const
{
    // An override is returned as it stands; the contrast and alternative colour flags do not alter
    // it.
    if (auto const& chosen = overrides[static_cast<std::size_t>(mode)])
        return *chosen;
    bool dark = mode == Mode::Dark;
    Palette target = dark ? palette::dark(high_contrast) : palette::light(high_contrast);
    if (alternative_colors)
        set_categorical_colors(target, palette::alternative_categorical(dark));
    return target;
}

void Theme::set_mode(Mode mode, ivra::App& app)
{
    LOG_INFO(TARGET, "theme: mode -> {}", mode);
    app.global_mut<Theme>().mode = mode;
    refresh(app);
}

void Theme::set_mode_at_once(Mode mode, ivra::App& app)
{
    LOG_INFO(TARGET, "theme: mode -> {}, at once", mode);
    auto& theme = app.global_mut<Theme>();
    theme.mode = mode;
    // Without the raise a running crossfade would overwrite this palette at its next step.
    ++theme.revision;
    theme.palette = theme.target_palette();
    app.refresh_windows();
}

void Theme::set_palette(Mode mode, std::optional<Palette> palette, ivra::App& app)
{
    LOG_INFO(TARGET, "theme: {} palette -> {}", mode, palette ? "the owner's" : "Ulvo's");
    app.global_mut<Theme>().overrides[static_cast<std::size_t>(mode)] = std::move(palette);
    refresh(app);
}

void Theme::set_reduce_motion(bool reduce, ivra::App& app)
{
    // The revision stays, so a fade already running keeps the duration it started with; the flag
    // counts from the next refresh.
    app.global_mut<Theme>().reduce_motion = reduce;
    app.refresh_windows();
}

void Theme::refresh(ivra::App& app)
{
    // The duration is a divisor in crossfade_task, so it has to stay above zero.
    ivra::platform::Duration duration = app.global<Theme>().reduce_motion ? ivra::platform::Duration(std::chrono::milliseconds(1)) : ivra::platform::Duration(CROSSFADE);
    auto& theme = app.global_mut<Theme>();
    auto revision = ++theme.revision;
    // Mid-fade this is the partly blended palette, which lets a new fade start without a jump.
    Palette from = theme.palette;
    Palette to = theme.target_palette();
    auto start = app.foreground_executor().now();
    app.foreground_executor()
        .spawn(crossfade_task(app.to_async(), from, to, revision, start, duration))
        .detach();
}

// The parameters are taken by value because the coroutine outlives the refresh call that spawned
// it.
ivra::Task<void> crossfade_task(ivra::AsyncContext context, Palette from, Palette to, std::uint64_t revision,
    ivra::platform::Instant start, ivra::platform::Duration duration)
{
    PaletteBlend blend(from, to);
    for (;;) {
        co_await context.background_executor().timer(Theme::CROSSFADE_STEP);
        // Progress follows the clock and not a count of steps, so late timers drop steps instead
        // of stretching the fade.
        float elapsed = seconds(context.foreground_executor().now() - start);
        float total = seconds(duration);
        bool more = context.update([&](ivra::App& app) {
            auto& theme = app.global_mut<Theme>();
            if (theme.revision != revision)
                return false;
            // At 140 of 280 ms t is 0.5; a step at 284 ms is clamped to 1, which also ends the
            // loop.
            float t = std::min(elapsed / total, 1.0f);
            theme.palette = blend.at(motion::ease_in_out_cubic(t));
            app.refresh_windows();
            return t < 1.0f;
        });
        if (!more)
            co_return;
    }
}

std::vector<ivra::BoxShadow> Theme::elevation_shadows(std::uint32_t level) const
{
    struct Entry {
        float offset;
        float blur;
        float alpha;
    };
    // Indexed by level, mode and shadow; the empty entries of level 0 are skipped by the loop
    // below.
    static constexpr Entry LEVELS[3][2][2] = {
        { { { 1, 2, 0.06f }, {} }, { { 1, 2, 0.4f }, {} } },
        { { { 1, 2, 0.04f }, { 6, 16, 0.08f } }, { { 2, 4, 0.3f }, { 8, 24, 0.45f } } },
        { { { 2, 4, 0.04f }, { 16, 40, 0.14f } }, { { 4, 8, 0.3f }, { 20, 48, 0.55f } } },
    };
    auto const& entries = LEVELS[std::min<std::uint32_t>(level, 2)][static_cast<std::size_t>(mode)];
    std::vector<ivra::BoxShadow> shadows;
    for (std::size_t i = 0; i < (level == 0 ? 1u : 2u); ++i) {
        shadows.push_back(ivra::BoxShadow {
            .color = palette.shadow.with_alpha(entries[i].alpha),
            .offset = { ivra::px(0), ivra::px(entries[i].offset) },
            .blur_radius = ivra::px(entries[i].blur),
            .spread_radius = ivra::px(0),
            .inset = false,
        });
    }
    return shadows;
}

float contrast_ratio(ivra::Hsla a, ivra::Hsla b)
{
    float la = luminance(a);
    float lb = luminance(b);
    // Putting the lighter colour on top makes the order irrelevant, and the 0.05 keeps the divisor
    // above zero for black.
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

}
