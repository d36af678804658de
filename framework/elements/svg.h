#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/error.h"
#include "framework/elements/div.h"
#include "framework/executor/task.h"

namespace ivra {

// A file read whole for the vector-image element: its bytes, or why it could not be read. The
// failure remembers whether it was logged, so that it is logged once however often it is drawn.
struct SvgFileFailure {
    base::Error error;
    bool logged = false;
};
using SvgFileBytes = base::Result<std::shared_ptr<std::vector<std::uint8_t> const>, std::shared_ptr<SvgFileFailure>>;

// The asset kind that reads SVG files from the file system.
struct SvgFileLoader {
    using Source = SharedString;
    using Output = SvgFileBytes;
    static std::uint64_t hash(SharedString const& path);
    static Task<Output> load(SharedString const& path, App& app);
};

}

namespace ivra::elements::svg {

using div::InteractiveElement;
using div::Interactivity;

// How the painted mask is turned around the element's centre: scaled, rotated (radians), then moved.
struct Transformation {
    float scale_x = 1;
    float scale_y = 1;
    Point<Pixels> translate {};
    float rotate = 0;
};

// The device-pixel matrix of `transformation` about the centre of `bounds` at `scale_factor`.
scene::TransformationMatrix transformation_matrix(std::optional<Transformation> const& transformation, Bounds<Pixels> bounds, float scale_factor);

// A childless styled box that paints one SVG as a mask tinted with its text colour: from bytes in
// memory, else a file, else an asset of the App.
class Svg : public InteractiveElement<Svg> {
public:
    using InteractiveElement<Svg>::id;
    Svg() = default;
    Svg(Svg&&) noexcept = default;
    Svg& operator=(Svg&&) noexcept = default;

    Interactivity& interactivity() { return m_interactivity; }
    Interactivity const& interactivity() const { return m_interactivity; }
    std::optional<ElementId> id() const { return m_interactivity.element_id; }

    Svg&& path(SharedString asset) &&
    {
        m_path = std::move(asset);
        return std::move(*this);
    }
    Svg&& external_path(SharedString file) &&
    {
        m_external_path = std::move(file);
        return std::move(*this);
    }
    // `key` names the bytes among the window's cached masks.
    Svg&& data(SharedString key, std::shared_ptr<std::vector<std::uint8_t> const> bytes) &&
    {
        m_data_key = std::move(key);
        m_data = std::move(bytes);
        return std::move(*this);
    }
    Svg&& with_transformation(Transformation transformation) &&
    {
        m_transformation = transformation;
        return std::move(*this);
    }

    struct RequestLayoutState { };
    using PrepaintState = std::optional<Hitbox>;

    std::pair<LayoutId, RequestLayoutState> request_layout(GlobalElementId const* id, Window& window, App& app);
    // A turned or scaled picture may reach past the box, so only one drawn as it stands is quiet.
    std::optional<Bounds<Pixels>> quiet_extent(Bounds<Pixels> bounds, RequestLayoutState&, Window&) const
    {
        if (m_transformation || !m_interactivity.draws_only())
            return std::nullopt;
        return bounds;
    }
    std::optional<QuietReach> quiet_reach(RequestLayoutState&, Window&) const
    {
        if (m_transformation || !m_interactivity.draws_only())
            return std::nullopt;
        return QuietReach {};
    }
    PrepaintState prepaint(GlobalElementId const* id, Bounds<Pixels> bounds, RequestLayoutState& state, Window& window, App& app);
    void paint(GlobalElementId const* id, Bounds<Pixels> bounds, RequestLayoutState& state, PrepaintState& hitbox, Window& window, App& app);

private:
    void paint_mask(Bounds<Pixels> bounds, Hsla color, Window& window, App& app);

    Interactivity m_interactivity;
    std::optional<Transformation> m_transformation;
    std::optional<SharedString> m_path;
    std::optional<SharedString> m_external_path;
    std::shared_ptr<std::vector<std::uint8_t> const> m_data;
    std::optional<SharedString> m_data_key;
};

inline Svg svg()
{
    return Svg {};
}

}
