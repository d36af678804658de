/*
 * Shows the appearance choice as a segmented control and maps the picked segment back to an
 * Appearance. render() builds the segments from CHOICES, and on_segment() searches the same table
 * for the key that comes back, so the two directions cannot disagree.
 */
#include "components/settings/appearance.h"

#include "base/fatal.h"
#include "base/log.h"
#include "components/i18n/i18n.h"

namespace ulvo_ivra_component::settings::appearance {

namespace {

constexpr std::string_view LOG_TARGET = "ulvo_ivra_component::settings::appearance";

struct Choice {
    std::string_view key;
    Appearance appearance;
};

// Each key is both the segment's identity and its i18n lookup key. Table order is segment order,
// and an Appearance without a row would leave nothing marked as selected.
constexpr Choice CHOICES[] = {
    { "theme.light", Appearance::Light },
    { "theme.dark", Appearance::Dark },
    { "theme.system", Appearance::System },
};

}

std::string_view name(Appearance appearance)
{
    switch (appearance) {
    case Appearance::Dark:
        return "Dark";
    case Appearance::System:
        return "System";
    case Appearance::Light:
        break;
    }
    return "Light";
}

void ThemeSelector::on_segment(ivra::SharedString const& key, AppearanceCallback const& callback, ivra::Window& window, ivra::App& app)
{
    for (auto const& choice : CHOICES) {
        if (choice.key != key.view())
            continue;
        LOG_INFO(LOG_TARGET, "theme selector: {}", name(choice.appearance));
        // A null callback only skips the report; the pick is still logged and counts as handled.
        if (callback)
            (*callback)(choice.appearance, window, app);
        return;
    }
    base::fatal("an appearance the control offers");
}

ivra::elements::div::Div ThemeSelector::render(ivra::Window& window, ivra::App& app) &&
{
    ivra::SharedString selected;
    for (auto const& choice : CHOICES)
        if (choice.appearance == m_selected)
            selected = ivra::SharedString::from_static(choice.key);
    auto control = buttons::segmented::SegmentedControl(m_id, selected);
    for (auto const& choice : CHOICES)
        control = buttons::segmented::SegmentedControl(std::move(control).segment(ivra::SharedString::from_static(choice.key), i18n::text(app, choice.key).view()));
    // The callback copies m_on_change instead of capturing the selector, which render() consumes;
    // on_segment() is static and needs no instance.
    return std::move(control)
        .on_change(buttons::segmented::change_callback([callback = m_on_change](ivra::SharedString const& key, ivra::Window& window, ivra::App& app) {
            on_segment(key, callback, window, app);
        }))
        .render(window, app);
}

}
