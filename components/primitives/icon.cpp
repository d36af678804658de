/*
 * Turns an icon description into an SVG element, swapping in a substitute when the asset is not
 * there. Rendering asks available() first, which keeps its answers in an app-wide global, so
 * repeated draws of a path cost one map lookup instead of a load.
 */
#include "components/primitives/icon.h"

#include "base/log.h"
#include "components/theme/theme.h"
#include "framework/app/app.h"

namespace ulvo_ivra_component::primitives::icon {

namespace {

constexpr std::string_view LOG_TARGET = "ulvo_ivra_component::primitives::icon";

}

bool available(std::string_view path, ivra::App& app)
{
    if (app.has_global<Availability>()) {
        auto const& known = app.global<Availability>().paths;
        if (auto found = known.find(path); found != known.end())
            return found->second;
    }
    bool good = false;
    // Two failures are told apart: the load itself may report an error, or succeed with nothing
    // found. Both are stored as false below, so neither is retried or logged again on the next
    // draw.
    auto loaded = app.asset_source()->load(path);
    if (!loaded)
        LOG_ERROR(LOG_TARGET, "ulvo: icon {} failed to load: {}", path, loaded.error().message());
    else if (!*loaded)
        LOG_ERROR(LOG_TARGET, "ulvo: icon {} is not in the app's asset source", path);
    else
        good = true;
    app.default_global<Availability>().paths.emplace(std::string(path), good);
    return good;
}

ivra::elements::svg::Svg Icon::render(ivra::Window&, ivra::App& app) &&
{
    auto const& theme = app.global<theme::Theme>();
    ivra::Hsla color = m_color.value_or(theme.palette.fg);
    ivra::SharedString shown = m_path;
    auto hover = std::move(m_hover);
    if (!m_unchecked && !available(m_path.view(), app)) {
        shown = ivra::SharedString::from_static(path(IconKind::ImageOff));
        color = theme.palette.danger;
        // Without this the group's hover colour would replace the danger colour.
        hover.reset();
    }
    // Step 2 at text scale 1 gives 16 * 1 / 16 = 1 rem; step 5 gives 2 rem.
    auto side = ivra::Length::rems(SIZE_STEPS[m_size] * theme.text_scale / 16);
    auto element = ivra::elements::svg::svg().path(std::move(shown)).size(side, side).text_color(color).style([](ivra::StyleRefinement& s) {
        s.flex_grow = 0;
        s.flex_shrink = 0;
    });
    if (hover) {
        ivra::Hsla over = hover->second;
        element = decltype(element)(std::move(element).group_hover(std::move(hover->first), [over](ivra::StyleRefinement& s) { s.text().color = over; }));
    }
    if (m_rotation || m_scale != 1)
        element = decltype(element)(std::move(element).with_transformation({ .scale_x = m_scale, .scale_y = m_scale, .translate = {}, .rotate = m_rotation.value_or(0) }));
    return element;
}

}
