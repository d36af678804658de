/*
 * Checks that the View menu's rows and the zoom key chords lead to the same three actions, and
 * that those actions carry no data. The fixture draws a focused root element whose listeners
 * append action names to a list. A pressed chord goes through the key bindings to that root, so
 * the list can be compared with the names read from the menu rows.
 */
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "components/primitives/tests/component_fixture.h"
#include "office/zoom/menu.h"
#include "table/i18n/tables.h"
#include "table/menus.h"
#include "ui/i18n/catalog.h"

namespace ulvo_table::menus {
namespace {

using ivra::App;
using ivra::Window;

// Announced before the fixture's App is made, as the program does before its own.
struct Announced {
    Announced() { ulvo_office::zoom::register_actions(); }
};

// A base placed ahead of ComponentFixture, so the list and the handle are constructed before
// anything can call tree() and are destroyed after the window's fixture.
struct ViewState : Announced {
    std::vector<std::string> reached;
    std::optional<ivra::FocusHandle> focus;
};

// A window whose root, in context "office", notes the names of the actions that reach it.
struct ViewFixture : ViewState, ulvo_ivra_component::testing::ComponentFixture {
    ViewFixture()
        : ComponentFixture([this](Window&, App&) { return tree(); })
    {
        // The catalog gives the rows the English labels the test compares, and the bindings turn
        // chords into actions.
        update([this](App& app) {
            ulvo_ui::i18n::build_catalog("en-US", app, { i18n::en_us(), i18n::zh_cn() });
            ulvo_office::zoom::bind_zoom_keys(app);
            focus = app.new_focus_handle();
        });
        // The redraw runs tree() again, now with the handle set, so that the focused handle
        // belongs to a drawn element.
        with_window([this](Window& window, App& app) { window.focus(*focus, app); });
        redraw();
    }

    ivra::elements::div::Div tree()
    {
        auto root = ivra::elements::div::div().size(ivra::Length::fraction(1), ivra::Length::fraction(1)).key_context("office");
        // Still empty when the tree is built before the constructor's body has made the handle.
        if (focus)
            root = std::move(root).track_focus(*focus);
        auto& listeners = root.interactivity().reactions().action_listeners;
        // Noting the bubble phase alone keeps one press from counting twice when a listener also
        // runs in the capture phase.
        auto note = [this](ivra::Action const& action, ivra::DispatchPhase phase, Window&, App&) {
            if (phase == ivra::DispatchPhase::Bubble)
                reached.emplace_back(action.name());
        };
        for (auto type : { ivra::type_id<office::ZoomIn>(), ivra::type_id<office::ZoomOut>(), ivra::type_id<office::ActualSize>() })
            listeners.emplace_back(type, std::make_shared<std::function<void(ivra::Action const&, ivra::DispatchPhase, Window&, App&)> const>(note));
        return root;
    }
};

TEST(ViewMenu, HoldsExactlyTheThreeZoomRowsAndTheirKeysReachTheWindow)
{
    ViewFixture fx;
    auto menu = fx.update([](App& app) { return view_menu(app); });
    EXPECT_EQ(menu.name.to_string(), "View");
    std::vector<std::string> labels, actions;
    for (auto const& item : menu.items) {
        // Stops the test before the action pointer of another kind of row is dereferenced below.
        ASSERT_EQ(item.kind, ivra::MenuItem::Kind::Action);
        EXPECT_FALSE(item.system_role);
        EXPECT_FALSE(item.checked);
        labels.push_back(item.name.to_string());
        actions.emplace_back(item.action->name());
    }
    EXPECT_EQ(labels, (std::vector<std::string> { "Zoom In", "Zoom Out", "Actual Size" }));
    EXPECT_EQ(actions, (std::vector<std::string> { "office::ZoomIn", "office::ZoomOut", "office::ActualSize" }));
    auto fit = fx.update([](App& app) { return ulvo_office::zoom::zoom_menu_rows(true, app); });
    EXPECT_EQ(fit.at(2).name.to_string(), "Fit Slide");

    // The last character is the key, so "ctrl--" is Ctrl with minus. The order matches the rows.
    for (auto chord : { "ctrl-=", "ctrl--", "ctrl-0" })
        fx.press(chord);
    EXPECT_EQ(fx.reached, (std::vector<std::string> { "office::ZoomIn", "office::ZoomOut", "office::ActualSize" }));
}

TEST(ViewMenu, AZoomActionBuiltWithDataIsThePlainAction)
{
    ViewFixture fx;
    for (auto name : { "office::ZoomIn", "office::ZoomOut", "office::ActualSize", "office::FindReplace" }) {
        auto built = fx.update([&](App& app) { return app.actions().build(name, nlohmann::json { { "x", 1 } }); });
        ASSERT_TRUE(built) << name;
        auto plain = fx.update([&](App& app) { return app.actions().build(name, nlohmann::json()); });
        ASSERT_TRUE(plain) << name;
        // Passing {"x": 1} must make no difference: the result equals the one built from null, and
        // so does its clone.
        EXPECT_TRUE((*built)->equals(**plain)) << name;
        EXPECT_TRUE((*built)->boxed_clone()->equals(**plain)) << name;
        EXPECT_EQ((*built)->name(), name);
    }
    EXPECT_TRUE(fx.update([](App& app) { return app.actions().build("office::ZoomIn", {}); }).value()->equals(office::ZoomIn {}));
    // Shows that equals tells types apart, so the equalities above mean something.
    EXPECT_FALSE(office::ZoomIn {}.equals(office::ZoomOut {}));
}

}
}
