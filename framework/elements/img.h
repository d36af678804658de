#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>

#include "framework/elements/div.h"
#include "framework/image/image_source.h"

namespace ivra::elements::img {

using div::InteractiveElement;
using div::Interactivity;

// What an image element with an id keeps from frame to frame.
struct ImgState {
    std::size_t frame_index = 0;
    // When the shown frame became current, moved back by how late it came.
    std::optional<platform::Instant> last_frame_time;
    // When the image was first found not ready, and the task that draws again after the delay.
    std::optional<std::pair<platform::Instant, Task<void>>> started_loading;
    // The wake-up for the end of the shown frame, and the instant it waits for.
    std::optional<Task<void>> frame_timer;
    platform::Instant frame_due {};
    std::shared_ptr<bool> frame_timer_fired;
};

// The placeholder shows only once an image has loaded for longer than this.
inline constexpr platform::Duration LOADING_DELAY = std::chrono::milliseconds(200);

// A styled, interactive box that shows an image: sized from the image where its style leaves an
// axis automatic, animated frame by frame, with a placeholder while it loads and a fallback when
// it failed.
class Img : public InteractiveElement<Img> {
public:
    using InteractiveElement<Img>::id;
    using Builder = std::function<ElementBox()>;

    explicit Img(ImageSource source)
        : m_source(std::move(source))
    {
    }
    Img(Img&&) noexcept = default;
    Img& operator=(Img&&) noexcept = default;

    Interactivity& interactivity() { return m_interactivity; }
    Interactivity const& interactivity() const { return m_interactivity; }
    std::optional<ElementId> id() const { return m_interactivity.element_id; }

    Img&& object_fit(ObjectFit fit) &&
    {
        m_object_fit = fit;
        return std::move(*this);
    }
    Img&& grayscale(bool on) &&
    {
        m_grayscale = on;
        return std::move(*this);
    }
    Img&& with_loading(Builder build) &&
    {
        m_loading = std::move(build);
        return std::move(*this);
    }
    Img&& with_fallback(Builder build) &&
    {
        m_fallback = std::move(build);
        return std::move(*this);
    }
    Img&& image_cache(ImageCacheHandle cache) &&
    {
        m_image_cache = std::move(cache);
        return std::move(*this);
    }

    struct RequestLayoutState {
        std::size_t frame_index = 0;
        std::optional<ElementBox> replacement;
        std::optional<LayoutId> replacement_layout;
    };
    using PrepaintState = std::optional<Hitbox>;

    std::pair<LayoutId, RequestLayoutState> request_layout(GlobalElementId const* id, Window& window, App& app);
    PrepaintState prepaint(GlobalElementId const* id, Bounds<Pixels> bounds, RequestLayoutState& state, Window& window, App& app);
    void paint(GlobalElementId const* id, Bounds<Pixels> bounds, RequestLayoutState& state, PrepaintState& hitbox, Window& window, App& app);

private:
    ImageCacheHandle const* selected_cache(Window& window) const;
    void lay_out_ready(DecodedImage const& image, ImgState* state, Style& style, RequestLayoutState& out, Window& window, App& app);

    Interactivity m_interactivity;
    ImageSource m_source;
    std::optional<Builder> m_loading;
    std::optional<Builder> m_fallback;
    ObjectFit m_object_fit = ObjectFit::Contain;
    bool m_grayscale = false;
    std::optional<ImageCacheHandle> m_image_cache;
};

inline Img img(ImageSource source)
{
    return Img(std::move(source));
}

// The next instant at which the shown frame has ended; moves `state` on by at most one frame.
// Exposed for its arithmetic: lateness carries into the next frame.
void advance_frame(ImgState& state, DecodedImage const& image, platform::Instant now);

}
