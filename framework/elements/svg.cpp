/*
 * Paints one SVG as an alpha mask in the style's text colour. Layout and prepaint merely pass
 * through the interactivity, as there is no child; paint picks the first source that is set and
 * gives the window a callback that renders the mask at the size it asks for. What is known about
 * missing assets and logged file failures is kept outside the element, in the renderer and in the
 * shared failure.
 */
#include "framework/elements/svg.h"

#include <cmath>
#include <filesystem>

#include "base/log.h"
#include "framework/core/asset_source.h"
#include "framework/image/svg_renderer.h"
#include "framework/window/loaded_asset.h"

namespace ivra {

namespace {

// The path is taken by value so that the coroutine owns it; a reference could dangle once the
// caller has returned.
Task<SvgFileBytes> read_svg_file(SharedString path)
{
    auto bytes = read_whole_file(std::filesystem::path(path.to_string()), SvgRenderer::MAX_DOCUMENT_BYTES);
    // The failure is shared rather than copied, so setting its logged flag is seen by each later
    // draw that gets the same result.
    if (!bytes)
        co_return std::make_shared<SvgFileFailure>(SvgFileFailure { std::move(bytes).error() });
    co_return std::make_shared<std::vector<std::uint8_t> const>(std::move(*bytes));
}

}

std::uint64_t SvgFileLoader::hash(SharedString const& path)
{
    return std::hash<std::string_view> {}(path.view());
}

Task<SvgFileBytes> SvgFileLoader::load(SharedString const& path, App&)
{
    return read_svg_file(path);
}

}

namespace ivra::elements::svg {

namespace {

constexpr char const* LOG_TARGET = "ivra::elements::svg";

}

// Works in device pixels, so centre and translation are scaled while the rotation and scale part
// is not. A quarter turn about (50, 50) has a = 0, b = -1, c = 1, d = 0 and translation (100, 0):
// the centre maps to itself and (100, 50) to (50, 100). Without a transformation the default
// matrix is returned untouched.
scene::TransformationMatrix transformation_matrix(std::optional<Transformation> const& transformation, Bounds<Pixels> bounds, float scale_factor)
{
    scene::TransformationMatrix matrix;
    if (!transformation)
        return matrix;
    auto const& t = *transformation;
    float cx = (bounds.origin.x.value + bounds.size.width.value / 2) * scale_factor;
    float cy = (bounds.origin.y.value + bounds.size.height.value / 2) * scale_factor;
    float cos = std::cos(t.rotate), sin = std::sin(t.rotate);
    // R · S, then the centre moved back and the translation added: p' = c + t + R·S·(p − c).
    float a = cos * t.scale_x, b = -sin * t.scale_y, c = sin * t.scale_x, d = cos * t.scale_y;
    matrix.rotation_scale[0][0] = a;
    matrix.rotation_scale[0][1] = b;
    matrix.rotation_scale[1][0] = c;
    matrix.rotation_scale[1][1] = d;
    matrix.translation[0] = cx + t.translate.x.value * scale_factor - (a * cx + b * cy);
    matrix.translation[1] = cy + t.translate.y.value * scale_factor - (c * cx + d * cy);
    return matrix;
}

std::pair<LayoutId, Svg::RequestLayoutState> Svg::request_layout(GlobalElementId const* id, Window& window, App& app)
{
    LayoutId layout_id = m_interactivity.request_layout(id, window, app,
        [](Style const& style, Window& w, App&) { return w.request_layout(style, std::optional<LayoutId> {}); });
    return { layout_id, {} };
}

Svg::PrepaintState Svg::prepaint(GlobalElementId const* id, Bounds<Pixels> bounds, RequestLayoutState&, Window& window, App& app)
{
    return m_interactivity.prepaint(id, bounds, {}, window, app, [](Point<Pixels>, Window&, App&) {});
}

void Svg::paint(GlobalElementId const* id, Bounds<Pixels> bounds, RequestLayoutState&, PrepaintState& hitbox, Window& window, App& app)
{
    m_interactivity.paint(id, bounds, hitbox, window, app, [&](Style const& style, Window& w, App& a) {
        // Without a text colour nothing is painted, and no file load is started either.
        if (style.text.color)
            paint_mask(bounds, *style.text.color, w, a);
    });
}

void Svg::paint_mask(Bounds<Pixels> bounds, Hsla color, Window& window, App& app)
{
    auto matrix = transformation_matrix(m_transformation, bounds, window.scale_factor());
    auto const& renderer = app.svg_renderer();
    auto draw = [&](SharedString const& key, std::shared_ptr<std::vector<std::uint8_t> const> const& bytes) {
        // Skips an asset already known to be missing; bytes given by the caller are tried
        // regardless.
        if (!bytes && renderer->is_missing(key))
            return;
        bool missing = false;
        // The callback refers to locals of this call, so it may run only while paint_svg does.
        VectorImageSource source = [&](platform::DeviceSize size) -> base::Result<std::optional<AtlasRaster>> {
            std::optional<std::span<std::uint8_t const>> given;
            if (bytes)
                given = std::span<std::uint8_t const>(*bytes);
            auto mask = TRY(renderer->render_alpha_mask(RenderSvgParams { key, size.width, size.height }, given));
            // No mask and no error means there is no such asset; the flag carries that out of the
            // callback to the warning below.
            if (!mask) {
                missing = true;
                return std::nullopt;
            }
            return AtlasRaster { { std::int32_t(mask->width), std::int32_t(mask->height) }, std::move(mask->alpha) };
        };
        auto painted = window.paint_svg(bounds, key, source, matrix, color);
        if (missing && renderer->note_missing(key))
            LOG_WARN(LOG_TARGET, "no SVG asset at {}", key.view());
        if (!painted)
            LOG_ERROR(LOG_TARGET, "{}", painted.error());
    };

    // Bytes without a key, or a key without bytes, fall through to the file and then the asset.
    if (m_data && m_data_key) {
        draw(*m_data_key, m_data);
        return;
    }
    if (m_external_path) {
        auto file = use_loaded_asset<SvgFileLoader>(window, *m_external_path, app);
        // Still loading: this draw shows nothing.
        if (!file)
            return;
        if (!*file) {
            auto& failure = *file->error();
            if (!failure.logged)
                LOG_ERROR(LOG_TARGET, "{}", failure.error);
            failure.logged = true;
            return;
        }
        // The path doubles as the key of the mask.
        draw(*m_external_path, **file);
        return;
    }
    if (m_path)
        draw(*m_path, nullptr);
}

}
