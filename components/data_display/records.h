#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/element/element_id.h"
#include "framework/element/view.h"
#include "framework/elements/div.h"

namespace ulvo_ivra_component::data_display::records {

struct PropertyRow {
    ivra::SharedString label;
    ivra::ElementBox control;
};

struct PropertySection {
    ivra::SharedString title;
    // How the section starts the first time it is drawn; later the user's folding holds.
    bool folded = false;
    std::vector<PropertyRow> rows;
};

// Fields in titled sections that fold at a click on their header; a section's fold state lasts
// while the grid is drawn.
class PropertyGrid {
public:
    explicit PropertyGrid(ivra::ElementId id)
        : m_id(std::move(id))
    {
    }
    PropertyGrid&& section(ivra::SharedString title, bool folded = false) &&
    {
        m_sections.push_back(PropertySection { std::move(title), folded, {} });
        return std::move(*this);
    }
    // Appends a row to the section added last.
    template<typename E>
    PropertyGrid&& row(ivra::SharedString label, E control) &&
    {
        return std::move(*this).add(std::move(label), ivra::into_element(std::move(control)));
    }
    template<typename E>
    PropertyGrid&& row(std::string label, E control) &&
    {
        return std::move(*this).add(ivra::SharedString(std::move(label)), ivra::into_element(std::move(control)));
    }

    ivra::elements::div::Div render(ivra::Window& window, ivra::App& app) &&;

private:
    PropertyGrid&& add(ivra::SharedString label, ivra::ElementBox control) &&;

    ivra::ElementId m_id;
    std::vector<PropertySection> m_sections;
};

struct DescriptionRow {
    ivra::SharedString label;
    ivra::ElementBox control;
    std::optional<ivra::SharedString> key;
};

// Label and value rows, side by side or stacked, with optional lines between them.
class DescriptionList {
public:
    DescriptionList() = default;
    DescriptionList&& stacked(bool on) &&
    {
        m_stacked = on;
        return std::move(*this);
    }
    DescriptionList&& dividers(bool on) &&
    {
        m_dividers = on;
        return std::move(*this);
    }
    template<typename E>
    DescriptionList&& row(ivra::SharedString label, E control) &&
    {
        m_rows.push_back(DescriptionRow { std::move(label), ivra::into_element(std::move(control)), std::nullopt });
        return std::move(*this);
    }
    template<typename E>
    DescriptionList&& row(std::string label, E control) &&
    {
        return std::move(*this).row(ivra::SharedString(std::move(label)), std::move(control));
    }
    // A row whose element id is named by its key, for a caller that finds it again.
    template<typename E>
    DescriptionList&& keyed_row(ivra::SharedString key, ivra::SharedString label, E control) &&
    {
        m_rows.push_back(DescriptionRow { std::move(label), ivra::into_element(std::move(control)), std::move(key) });
        return std::move(*this);
    }

    ivra::elements::div::Div render(ivra::Window& window, ivra::App& app) &&;

private:
    std::vector<DescriptionRow> m_rows;
    bool m_stacked = false;
    bool m_dividers = false;
};

}
