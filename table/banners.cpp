/*
 * Builds the banners of a table window from its facts, at most two of them. The first tells of a
 * stopped engine or, failing that, of a mode other than plain, so a stop hides the mode banner.
 * The second lists stale link sources and appears independently of the first.
 */
#include "table/banners.h"

#include <ctime>

#include <fmt/format.h>

#include "components/feedback/messages.h"
#include "table/marks.h"
#include "ui/i18n/catalog.h"

namespace ulvo_table::banners {

namespace {

using ulvo_ivra_component::feedback::Tone;
using ulvo_ivra_component::feedback::messages::Banner;

// Puts the separator before a part once there is text: "a", "b" with "/" give "a/b". Empty parts
// at the start add nothing, but a later one does: "a", "", "b" give "a//b".
std::string joined(auto const& parts, std::string_view separator)
{
    std::string text;
    for (auto const& part : parts) {
        if (!text.empty())
            text += separator;
        text += part;
    }
    return text;
}

ivra::ElementBox boxed(char const* id, ivra::elements::div::Div banner)
{
    return ulvo_table::marks::marked(id, ivra::a11y::Role::Group, std::nullopt, ivra::ElementBox::make(std::move(banner)));
}

}

// Gives local time to the minute, 16 characters for a four-digit year, or an empty string if the
// conversion fails.
std::string point_time(std::chrono::system_clock::time_point at)
{
    std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::tm local {};
    if (!::localtime_r(&seconds, &local))
        return {};
    char text[32];
    auto length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return std::string(text, length);
}

std::vector<ivra::ElementBox> render(Facts const& facts, ulvo_ivra_component::feedback::Handler reopen, ivra::Window& window, ivra::App& app)
{
    using ulvo_ui::i18n::t;
    std::vector<ivra::ElementBox> banners;
    if (facts.stopped) {
        auto at = facts.stopped->last_point ? point_time(*facts.stopped->last_point) : t(app, "office.stopped.never").to_string();
        Banner stopped(ivra::ElementId::name(ivra::SharedString::from_static("office-stopped")), t(app, "office.stopped", { { "why", facts.stopped->reason }, { "at", at } }), Tone::Danger);
        // While a restart is under way the banner has no reopen action, and `reopen` goes unused.
        if (!facts.stopped->restarting)
            stopped = Banner(std::move(stopped).action(t(app, "office.stopped.reopen"), std::move(reopen)));
        banners.push_back(boxed("office-stopped", std::move(stopped).render(window, app)));
    } else if (facts.mode != Mode::Plain) {
        // The non-plain modes share one id and the warning tone; only the text differs, and a mode
        // that is neither risk nor signed gets the repaired text.
        ivra::SharedString text;
        if (facts.mode == Mode::Risk)
            text = t(app, "office.risk", { { "name", facts.title }, { "formats", joined(facts.save_as_formats, "/") } });
        else if (facts.mode == Mode::Signed)
            text = t(app, "office.signed", { { "name", facts.title } });
        else
            text = t(app, "office.repaired", { { "name", facts.title } });
        banners.push_back(boxed("office-risk", Banner(ivra::ElementId::name(ivra::SharedString::from_static("office-risk")), std::move(text), Tone::Warning).render(window, app)));
    }
    if (!facts.link_sources.empty()) {
        auto text = t(app, "table.links.stale", { { "sources", joined(facts.link_sources, ", ") } });
        banners.push_back(boxed("table-links", Banner(ivra::ElementId::name(ivra::SharedString::from_static("table-links")), std::move(text), Tone::Info).render(window, app)));
    }
    return banners;
}

}
