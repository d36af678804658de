/*
 * Turns a zoom factor into a whole percent and builds the status bar from the facts it is given. A
 * fact that is empty, false or missing adds no item, so the bar can come out empty. Each item is
 * marked under the id it is named by, with the Status role.
 */
#include "table/status.h"

#include <cmath>
#include <limits>

#include "framework/element/view.h"
#include "table/marks.h"
#include "ui/i18n/catalog.h"

namespace ulvo_table::status {

namespace {

using ulvo_ivra_component::shell::bars::StatusBarItem;

ivra::ElementId named(char const* name)
{
    return ivra::ElementId::name(ivra_shared_string::SharedString::from_static(name));
}

ivra::ElementBox text_item(char const* id, ivra_shared_string::SharedString text)
{
    return marks::marked(id, ivra::a11y::Role::Status, text, ivra::into_element(StatusBarItem(named(id)).label(text)));
}

}

std::uint32_t zoom_percent(double factor)
{
    double percent = std::round(factor * 100);
    // Written as a negation so that NaN, which fails every comparison, lands here too. A factor of
    // 0.004 rounds to 0 and also ends here.
    if (!(percent > 0))
        return 0;
    constexpr double most = double(std::numeric_limits<std::uint32_t>::max());
    // Converting a double beyond the target's range is undefined, so infinity and huge factors
    // must return before the cast.
    if (percent >= most)
        return std::numeric_limits<std::uint32_t>::max();
    return std::uint32_t(percent);
}

ulvo_ivra_component::shell::bars::StatusBar bar(Facts facts, ulvo_ivra_component::shell::status::ZoomChange on_zoom, ivra::App& app)
{
    ulvo_ivra_component::shell::bars::StatusBar status;
    if (!facts.state.view().empty())
        status = ulvo_ivra_component::shell::bars::StatusBar(std::move(status).start(text_item("table-state", std::move(facts.state))));
    if (facts.manual)
        status = ulvo_ivra_component::shell::bars::StatusBar(std::move(status).start(text_item("table-manual", ulvo_ui::i18n::t(app, "table.calc.manual"))));
    if (facts.figures)
        status = ulvo_ivra_component::shell::bars::StatusBar(std::move(status).start(text_item("table-figures", ivra_shared_string::SharedString(std::move(*facts.figures)))));
    if (facts.zoom) {
        auto control = ivra::into_element(ulvo_ivra_component::shell::status::ZoomControl(named("office-zoom")).percent(*facts.zoom).on_change(std::move(on_zoom)));
        // The zoom's mark has no label and carries the bare number as its value: 125, without a
        // percent sign.
        auto percent = std::to_string(*facts.zoom);
        status = ulvo_ivra_component::shell::bars::StatusBar(std::move(status).end(marks::marked("office-zoom", ivra::a11y::Role::Status, std::nullopt, std::move(control), ivra_shared_string::SharedString(std::move(percent)))));
    }
    return status;
}

}
