#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "framework/element/element_id.h"
#include "framework/elements/div.h"
#include "framework/image/image_source.h"
#include "framework/window/paint.h"

namespace ulvo_ivra_component::primitives::image {

// A raster image clipped to its container's corners, with a breathing placeholder while it loads
// and a placeholder icon when there is no source or loading failed.
class Image {
public:
    explicit Image(ivra::ElementId id)
        : m_id(std::move(id))
    {
    }
    Image&& source(ivra::ImageSource source) &&
    {
        m_source = decltype(source)(std::move(source));
        return std::move(*this);
    }
    // What shows when the source fails to load, in place of the broken-picture icon.
    Image&& fallback(std::function<ivra::ElementBox()> build) &&
    {
        m_fallback = std::move(build);
        return std::move(*this);
    }
    Image&& fit(ivra::ObjectFit fit) &&
    {
        m_fit = fit;
        return std::move(*this);
    }
    template<typename F>
    Image&& style(F&& edit) &&
    {
        m_container = decltype(m_container)(std::move(m_container).style(std::forward<F>(edit)));
        return std::move(*this);
    }

    ivra::elements::div::Div render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::ElementId m_id;
    ivra::elements::div::Div m_container;
    std::optional<ivra::ImageSource> m_source;
    std::function<ivra::ElementBox()> m_fallback;
    ivra::ObjectFit m_fit = ivra::ObjectFit::Contain;
};

// The placeholder's opacity at progress t of its 1.6 s cycle: between 0.55 and 1.
float breathing(float t);

}
