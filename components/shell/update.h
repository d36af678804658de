#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <variant>

#include "framework/element/element.h"
#include "framework/element/element_id.h"
#include "framework/elements/div.h"
#include "framework/value/shared_string.h"

namespace ulvo_ivra_component::shell::update {

struct Available { };
struct Downloading {
    // The fraction downloaded, 0 to 1.
    float progress = 0;
};
struct Ready { };
using UpdateBannerState = std::variant<Available, Downloading, Ready>;

// A download's progress as the banner shows it: held to 0–1, not-a-number as nothing yet.
float shown_progress(float progress);
// The whole percent of a shown progress, halves away from zero.
std::uint32_t shown_percent(float progress);

using BannerClick = std::shared_ptr<std::function<void(ivra::elements::div::ClickEvent const&, ivra::Window&, ivra::App&)> const>;

// The strip under the title bar about an update of the app: available, downloading with its
// progress, or ready after a restart. It offers its owner's download, restart and dismiss and does
// no update work itself.
class UpdateBanner {
public:
    UpdateBanner(UpdateBannerState state, ivra::ElementId id, ivra::SharedString version)
        : m_state(state)
        , m_id(std::move(id))
        , m_version(std::move(version))
    {
    }
    UpdateBanner&& on_download(BannerClick handler) &&
    {
        m_on_download = std::move(handler);
        return std::move(*this);
    }
    UpdateBanner&& on_restart(BannerClick handler) &&
    {
        m_on_restart = std::move(handler);
        return std::move(*this);
    }
    UpdateBanner&& on_dismiss(BannerClick handler) &&
    {
        m_on_dismiss = std::move(handler);
        return std::move(*this);
    }

    // The banner's message in the current language.
    ivra::SharedString message(ivra::App& app) const;

    ivra::ElementBox render(ivra::Window& window, ivra::App& app) &&;

private:
    UpdateBannerState m_state;
    ivra::ElementId m_id;
    ivra::SharedString m_version;
    BannerClick m_on_download;
    BannerClick m_on_restart;
    BannerClick m_on_dismiss;
};

}
