#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "components/primitives/icon_kind.h"
#include "framework/element/element_id.h"
#include "framework/element/view.h"
#include "framework/elements/div.h"

namespace ulvo_ivra_component::settings::section {

constexpr std::string_view LOG_TARGET = "ulvo_ivra_component::settings::section";

struct SectionEntry {
    ivra::SharedString id;
    ivra::SharedString label;
    primitives::icon::IconKind icon;
};

using OpenFn = std::shared_ptr<std::function<void(ivra::SharedString const&, ivra::Window&, ivra::App&)> const>;

// What the section list's change callback does: the first picked section opens; an empty pick
// opens nothing.
void open_first(std::vector<ivra::SharedString> const& keys, OpenFn const& on_select, ivra::Window& window, ivra::App& app);

// A settings page: the sections listed beside the open one's content, which moves under the list
// when the window is narrow.
class SettingsLayout {
public:
    SettingsLayout(ivra::ElementId id, std::vector<SectionEntry> sections, std::optional<ivra::SharedString> open, OpenFn on_select);
    SettingsLayout&& child(ivra::ElementBox element) &&
    {
        m_content.push_back(std::move(element));
        return std::move(*this);
    }

    ivra::elements::div::Div render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::ElementId m_id;
    std::vector<SectionEntry> m_sections;
    std::optional<ivra::SharedString> m_open;
    OpenFn m_on_select;
    std::vector<ivra::ElementBox> m_content;
};

// A titled group of setting rows.
class SettingsSection {
public:
    explicit SettingsSection(ivra::SharedString title)
        : m_title(std::move(title))
    {
    }
    SettingsSection&& description(ivra::SharedString text) &&
    {
        m_description = std::move(text);
        return std::move(*this);
    }
    template<typename E>
    SettingsSection&& row(E element) &&
    {
        m_rows.push_back(ivra::into_element(std::move(element)));
        return std::move(*this);
    }

    ivra::elements::div::Div render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::SharedString m_title;
    std::optional<ivra::SharedString> m_description;
    std::vector<ivra::ElementBox> m_rows;
};

// One setting: its title and description, and its control at the right, under them when narrow.
class SettingsRow {
public:
    template<typename E>
    SettingsRow(ivra::SharedString title, E control)
        : m_title(std::move(title))
        , m_control(ivra::into_element(std::move(control)))
    {
    }
    SettingsRow&& description(ivra::SharedString text) &&
    {
        m_description = std::move(text);
        return std::move(*this);
    }

    ivra::elements::div::Div render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::SharedString m_title;
    std::optional<ivra::SharedString> m_description;
    ivra::ElementBox m_control;
};

}
