#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "components/buttons/segmented.h"

namespace ulvo_ivra_component::settings::appearance {

enum class Appearance : std::uint8_t { Light = 0,
    Dark = 1,
    System = 2 };

std::string_view name(Appearance appearance);

using AppearanceCallback = std::shared_ptr<std::function<void(Appearance, ivra::Window&, ivra::App&)> const>;

// The light, dark and system segments of the settings' appearance choice.
class ThemeSelector {
public:
    ThemeSelector(ivra::ElementId id, Appearance selected)
        : m_id(std::move(id))
        , m_selected(selected)
    {
    }
    ThemeSelector&& on_change(AppearanceCallback callback) &&
    {
        m_on_change = std::move(callback);
        return std::move(*this);
    }

    ivra::elements::div::Div render(ivra::Window& window, ivra::App& app) &&;

    // A segment's key as the appearance it stands for, reported to the owner.
    static void on_segment(ivra::SharedString const& key, AppearanceCallback const& callback, ivra::Window& window, ivra::App& app);

private:
    ivra::ElementId m_id;
    Appearance m_selected;
    AppearanceCallback m_on_change;
};

}
