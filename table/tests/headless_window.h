#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "components/actions/actions.h"
#include "components/primitives/tests/component_fixture.h"
#include "lok/view/actions.h"
#include "table/actions/actions.h"
#include "table/book.h"
#include "ui/commands/actions.h"

namespace ulvo_table::testing {

// Every action the window's menus and keys name, registered before a window is built.
struct Announced {
    Announced()
    {
        ulvo_ui::commands::register_actions();
        actions::register_actions();
        ulvo_ivra_component::register_actions();
        ulvo_lok::view::register_actions();
    }
};

// The spreadsheet window on the headless platform, 1100 × 720: it draws the window that
// `window` holds once the fixture has built it, over the whole area, and is read back by the
// element ids its accessibility tree carries.
struct HeadlessWindow : ulvo_ivra_component::testing::ComponentFixture {
    explicit HeadlessWindow(std::optional<book::Built> const& window)
        : ComponentFixture(
            [&window](ivra::Window&, ivra::App&) {
                auto root = ivra::elements::div::div().size(ivra::Length::fraction(1), ivra::Length::fraction(1)).flex();
                if (window)
                    root = std::move(root).child(ivra::into_element(window->root));
                return root;
            },
            { ivra::px(1100), ivra::px(720) })
    {
    }

    // The nodes that carry an element id, by that id.
    std::map<std::string, ivra::platform::accessibility::Node> nodes()
    {
        platform_window().simulate_a11y_activation();
        redraw();
        std::map<std::string, ivra::platform::accessibility::Node> found;
        for (auto const& [id, node] : platform_window().a11y_updates().back().nodes)
            if (node.author_id && !node.author_id->empty())
                found.emplace(*node.author_id, node);
        return found;
    }
    // Every node below `parent` in the last tree sent, depth first from its last child.
    std::vector<ivra::platform::accessibility::Node> below(ivra::platform::accessibility::Node const& parent)
    {
        std::map<ivra::platform::accessibility::NodeId, ivra::platform::accessibility::Node> all;
        for (auto const& [id, node] : platform_window().a11y_updates().back().nodes)
            all.emplace(id, node);
        std::vector<ivra::platform::accessibility::Node> found;
        std::vector<ivra::platform::accessibility::NodeId> walk(parent.children.begin(), parent.children.end());
        while (!walk.empty()) {
            auto at = all.find(walk.back());
            walk.pop_back();
            if (at == all.end())
                continue;
            found.push_back(at->second);
            walk.insert(walk.end(), at->second.children.begin(), at->second.children.end());
        }
        return found;
    }
};

}
