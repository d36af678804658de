#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "table/tests/headless_window.h"

// The dialogs' selects and buttons as the screen reader shows them, worked as a hand would: a
// click on a select opens its list, a click on a row picks it.
namespace ulvo_table::analysis::testing {

using Node = ivra::platform::accessibility::Node;

inline void press_on(ulvo_table::testing::HeadlessWindow& fx, Node const& node)
{
    auto bounds = node.bounds.value();
    fx.click(float((bounds[0] + bounds[2]) / 2), float((bounds[1] + bounds[3]) / 2));
    fx.app.dispatcher->run_until_parked();
    fx.redraw();
}

// The select inside the control; none while the control is not shown.
inline std::optional<Node> select_of(ulvo_table::testing::HeadlessWindow& fx, std::string const& control)
{
    auto found = fx.nodes();
    if (!found.contains(control))
        return std::nullopt;
    for (auto const& node : fx.below(found[control]))
        if (node.role == ivra::a11y::Role::ComboBox)
            return node;
    return std::nullopt;
}

// The chosen option's label; "(none)" while the control is not shown.
inline std::string selected(ulvo_table::testing::HeadlessWindow& fx, std::string const& control)
{
    auto select = select_of(fx, control);
    return select ? select->value.value_or("") : std::string("(none)");
}

// The labels of the select's options in their order, the list closed again.
inline std::vector<std::string> options(ulvo_table::testing::HeadlessWindow& fx, std::string const& control)
{
    auto select = select_of(fx, control);
    if (!select)
        return {};
    press_on(fx, *select);
    std::vector<std::string> labels;
    for (auto const& [id, node] : fx.platform_window().a11y_updates().back().nodes)
        if (node.role == ivra::a11y::Role::ListBox) {
            auto rows = fx.below(node);
            std::ranges::reverse(rows);
            for (auto const& row : rows)
                if (row.role == ivra::a11y::Role::ListItem && row.label)
                    labels.push_back(*row.label);
        }
    fx.press("escape");
    fx.app.dispatcher->run_until_parked();
    fx.redraw();
    return labels;
}

inline void pick(ulvo_table::testing::HeadlessWindow& fx, std::string const& control, std::string const& label)
{
    auto select = select_of(fx, control);
    ASSERT_TRUE(select) << control << " is not shown";
    press_on(fx, *select);
    for (auto const& [id, node] : fx.platform_window().a11y_updates().back().nodes)
        if (node.role == ivra::a11y::Role::ListItem && node.label == label) {
            press_on(fx, node);
            return;
        }
    FAIL() << control << " offers no " << label;
}

// A disabled button tells the screen reader it is unavailable.
inline bool disabled(ulvo_table::testing::HeadlessWindow& fx, std::string const& button)
{
    auto found = fx.nodes();
    if (!found.contains(button))
        return false;
    return std::ranges::any_of(fx.below(found[button]), [](Node const& node) { return node.description == "Unavailable"; });
}

}
