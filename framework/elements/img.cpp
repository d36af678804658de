/*
 * Resolves an image source during layout and again during paint, sizes the box from the picture
 * and draws one frame of it. Layout settles what is shown: it either moves the ImgState on and
 * records a frame index, or builds a replacement element for a slow or failed load, and prepaint
 * and paint carry that RequestLayoutState on. Waiting is done by tasks that notify the view;
 * ImgState owns them, so resetting a field there also drops its wake-up. Where no element state is
 * available, the image stays on frame 0 and no loading placeholder appears.
 */
#include "framework/elements/img.h"

#include <algorithm>

#include "base/log.h"
#include "framework/app/async_context.h"
#include "framework/window/loaded_asset.h"

namespace ivra::elements::img {

namespace {

constexpr char const* LOG_TARGET = "ivra::elements::img";

// Resolves the kinds of length that need no parent size: 2 rems in a window with a rem size of 16
// give 32 pixels. Any other kind yields nothing, and the caller then uses the image's own size for
// the other axis.
std::optional<Pixels> absolute(Length length, Window& window)
{
    if (length.kind == geometry::LengthKind::Pixels)
        return Pixels(length.value);
    if (length.kind == geometry::LengthKind::Rems)
        return Pixels(length.value * window.rem_size().value);
    return std::nullopt;
}

// The asset kinds that load images: resources by path, URI or asset name, and encoded bytes.
struct ImageResourceLoader {
    using Source = ImageResource;
    using Output = ImageLoadResult;
    static std::uint64_t hash(ImageResource const& resource)
    {
        // Adding the kind after the multiplication keeps the same text apart when it is used as a
        // path and as an asset name.
        return std::hash<std::string_view> {}(resource.value.view()) * 31 + std::uint64_t(resource.kind);
    }
    static Task<Output> load(ImageResource const& resource, App& app)
    {
        return load_image(resource, app.http_client(), app.asset_source(), app.svg_renderer());
    }
};

struct EncodedImageDecoder {
    using Source = std::shared_ptr<EncodedImage const>;
    using Output = ImageLoadResult;
    // Hash and key are both the image's id; the encoded bytes play no part in telling images
    // apart.
    static std::uint64_t hash(Source const& image) { return image->id; }
    static std::uint64_t key(Source const& image) { return image->id; }
    static Task<Output> load(Source const& image, App& app) { return decode_encoded_image(image, app.svg_renderer()); }
};

// Nothing while the image loads; the resolution runs in every layout and paint of the element.
std::optional<ImageLoadResult> resolve(ImageSource const& source, ImageCacheHandle const* cache, Window& window, App& app)
{
    if (auto const* resource = std::get_if<ImageResource>(&source.value)) {
        // A cache handle without a load function counts as no cache, and the resource falls
        // through to the window's loaded assets.
        if (cache && cache->load)
            return (*cache->load)(*resource, window, app);
        return use_loaded_asset<ImageResourceLoader>(window, *resource, app);
    }
    // Already decoded, so it is ready on the first call and never passes through the loading
    // state.
    if (auto const* decoded = std::get_if<SharedImage>(&source.value))
        return ImageLoadResult(*decoded);
    if (auto const* encoded = std::get_if<std::shared_ptr<EncodedImage const>>(&source.value))
        return use_loaded_asset<EncodedImageDecoder>(window, *encoded, app);
    // The remaining alternative: std::get throws on a mismatch, so a new kind of source needs its
    // own branch above.
    auto const& custom = std::get<ImageSource::Custom>(source.value);
    return (*custom)(window, app);
}

// Notifies the view being rendered once `delay` has passed, unless the task is dropped first. A
// gone, quitting or busy App and a closed window just end the wait.
Task<void> notify_after(platform::Duration delay, std::shared_ptr<bool> fired, Window& window, App& app)
{
    AsyncContext context = app.to_async();
    // Taken now, because the view being rendered is known only during this call; the task finds
    // the window again by its id.
    WindowId window_id = window.handle().id;
    EntityId view = window.current_view();
    return app.foreground_executor().spawn([context, window_id, view, delay, fired]() -> Task<void> {
        co_await context.background_executor().timer(delay);
        // Set before the notification, so the draw it causes already sees this timer as spent.
        if (fired)
            *fired = true;
        auto done = context.update_window(window_id, [view](Window&, App& app) { app.notify(view); });
        (void)done;
    });
}

}

// Needs at least one frame and an index within the frames, since it divides by the frame count.
// With 100 ms frames and a last time of 0, a call at 130 ms moves on one frame and sets the last
// time to 100, so the next frame ends at 200.
void advance_frame(ImgState& state, DecodedImage const& image, platform::Instant now)
{
    // The first call only starts the clock; the shown frame gets its full delay from here.
    if (!state.last_frame_time) {
        state.last_frame_time = now;
        return;
    }
    // A clock reading before the last frame time counts as no time passed.
    auto elapsed = std::max<platform::Duration>(now - *state.last_frame_time, platform::Duration::zero());
    auto duration = std::chrono::duration_cast<platform::Duration>(frame_delay(image, state.frame_index));
    if (elapsed < duration)
        return;
    state.frame_index = (state.frame_index + 1) % image.frames.size();
    state.last_frame_time = now - (elapsed - duration);
}

// The element's own cache wins over the window's. The pointer refers to storage of one of them, so
// it is used at once and not kept.
ImageCacheHandle const* Img::selected_cache(Window& window) const
{
    if (m_image_cache)
        return &*m_image_cache;
    return window.image_cache();
}

void Img::lay_out_ready(DecodedImage const& image, ImgState* state, Style& style, RequestLayoutState& out, Window& window, App& app)
{
    std::size_t count = image.frames.size();
    bool animating = false;
    if (state) {
        // The source may now give an image with fewer frames than before: index 5 of 3 frames
        // becomes 2.
        state->frame_index = count == 0 ? 0 : std::min(state->frame_index, count - 1);
        animating = count >= 2 && !app.reduce_motion() && window.is_window_active();
        if (animating) {
            advance_frame(*state, image, app.foreground_executor().now());
        } else {
            // Forgetting the time lets the shown frame start its delay afresh when animation
            // resumes, instead of counting the pause; dropping the timer ends the wake-ups
            // meanwhile.
            state->last_frame_time.reset();
            state->frame_timer.reset();
        }
        // The image is here, so a later load counts its placeholder delay from its own start.
        state->started_loading.reset();
        out.frame_index = state->frame_index;
    }

    auto [device_w, device_h] = frame_size(image, out.frame_index);
    float w = float(device_w) / image.scale_factor;
    float h = float(device_h) / image.scale_factor;
    // A ratio set by the style stays, and an empty image sets none, which avoids a division by
    // zero.
    if (!style.aspect_ratio && w > 0 && h > 0)
        style.aspect_ratio = w / h;
    // A 200 by 100 image in a box 50 high becomes 200 * 50 / 100 = 100 wide.
    if (style.size.width.is_auto()) {
        auto height = absolute(style.size.height, window);
        style.size.width = Length::pixels(height && h > 0 ? w * height->value / h : w);
    }
    // Runs after the width and so sees the value just set: with both axes automatic, 200 by 100
    // gives width 200, then height 100 * 200 / 200 = 100.
    if (style.size.height.is_auto()) {
        auto width = absolute(style.size.width, window);
        style.size.height = Length::pixels(width && w > 0 ? h * width->value / w : h);
    }

    // Wakes the view when the shown frame ends, instead of drawing every display frame meanwhile.
    if (animating) {
        // advance_frame has set the last time on every path, so it can be read here.
        auto due = *state->last_frame_time + std::chrono::duration_cast<platform::Duration>(frame_delay(image, state->frame_index));
        // Layout may run many times within one frame; the waiting timer is kept unless it fired or
        // the end of the frame moved. The flag is created together with the timer, so it is
        // non-null once a timer exists.
        if (!state->frame_timer || state->frame_due != due || *state->frame_timer_fired) {
            auto wait = std::max<platform::Duration>(due - app.foreground_executor().now(), platform::Duration::zero());
            // Each timer gets its own flag, so one that was replaced cannot mark its successor as
            // fired.
            state->frame_timer_fired = std::make_shared<bool>(false);
            state->frame_timer = notify_after(wait, state->frame_timer_fired, window, app);
            state->frame_due = due;
        }
    }
}

std::pair<LayoutId, Img::RequestLayoutState> Img::request_layout(GlobalElementId const* id, Window& window, App& app)
{
    RequestLayoutState out;
    LayoutId layout_id = m_interactivity.request_layout(id, window, app, [&](Style const& effective, Window& w, App& a) {
        Style style = effective;
        w.with_element_state<ImgState>(id, [&](Window& w, ElementStateInput<ImgState> input) {
            // Absent leaves the state empty, which the branches below allow for; a slot with no
            // value yet starts from a default ImgState.
            std::optional<ImgState> state;
            if (input.kind != ElementStateInput<ImgState>::Kind::Absent)
                state = input.state ? std::move(*input.state) : ImgState {};
            auto resolved = resolve(m_source, selected_cache(w), w, a);
            // Two layers: an empty outer value means still loading, a false inner one means the
            // load failed.
            if (!resolved) {
                if (state) {
                    auto now = a.foreground_executor().now();
                    // The placeholder waits for strictly more than the delay; the wake-up comes just
                    // after it, so the draw it causes shows the placeholder even on a clock that
                    // lands on the instant exactly.
                    if (!state->started_loading)
                        state->started_loading.emplace(now, notify_after(LOADING_DELAY + platform::Duration(1), nullptr, w, a));
                    else if (now - state->started_loading->first > LOADING_DELAY && m_loading)
                        out.replacement = (*m_loading)();
                }
            } else if (!*resolved) {
                if (m_fallback)
                    out.replacement = (*m_fallback)();
                if (state)
                    state->started_loading.reset();
            } else {
                lay_out_ready(***resolved, state ? &*state : nullptr, style, out, w, a);
            }
            return std::pair { 0, std::move(state) };
        });
        // The replacement is built inside the state callback but laid out only after it has
        // returned, so its own layout does not run within this element's state access.
        if (out.replacement)
            out.replacement_layout = out.replacement->request_layout(w, a);
        return w.request_layout(style, out.replacement_layout);
    });
    return { layout_id, std::move(out) };
}

Img::PrepaintState Img::prepaint(GlobalElementId const* id, Bounds<Pixels> bounds, RequestLayoutState& state, Window& window, App& app)
{
    std::vector<Bounds<Pixels>> child_bounds;
    if (state.replacement_layout)
        child_bounds.push_back(window.layout_bounds(*state.replacement_layout));
    return m_interactivity.prepaint(id, bounds, child_bounds, window, app, [&](Point<Pixels>, Window& w, App& a) {
        if (state.replacement)
            state.replacement->prepaint(w, a);
    });
}

void Img::paint(GlobalElementId const* id, Bounds<Pixels> bounds, RequestLayoutState& state, PrepaintState& hitbox, Window& window, App& app)
{
    m_interactivity.paint(id, bounds, hitbox, window, app, [&](Style const& style, Window& w, App& a) {
        // Resolved anew, so an image that became ready since layout is drawn at once, in the box
        // laid out without it and with frame index 0.
        auto resolved = resolve(m_source, selected_cache(w), w, a);
        if (resolved && *resolved) {
            auto const& image = **resolved;
            // Without frames nothing is drawn, and the size minus one below would wrap around.
            if (image->frames.empty())
                return;
            // A custom source may answer differently than it did in layout; stay inside the frames.
            std::size_t frame = std::min(state.frame_index, image->frames.size() - 1);
            auto [fw, fh] = frame_size(*image, frame);
            auto fitted = object_fit_bounds(m_object_fit, bounds, fw, fh);
            Pixels rem = w.rem_size();
            Corners<Pixels> radii { style.corner_radii.top_left.to_pixels(rem), style.corner_radii.top_right.to_pixels(rem),
                style.corner_radii.bottom_right.to_pixels(rem), style.corner_radii.bottom_left.to_pixels(rem) };
            auto painted = w.paint_image(bounds, fitted, radii, image, frame, m_grayscale);
            if (!painted)
                LOG_ERROR(LOG_TARGET, "{}", painted.error());
            // A failed draw is logged but does not bring up the replacement, which stands in only
            // for an image that is not ready.
            return;
        }
        if (state.replacement)
            state.replacement->paint(w, a);
    });
}

}
