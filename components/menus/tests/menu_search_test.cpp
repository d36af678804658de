/*
 * Draws a menu with a search field as an overlay and presses keys to see which ones the field
 * keeps and which ones steer the menu. The constructor builds the rows, draws once so that the
 * menu's state exists, opens the menu and gives the focus to the field. The test then compares the
 * open path, the field's caret and text, and the names of the rows that ran.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/menus/view.h"
#include "components/overlays/tests/overlay_fixture.h"
#include "components/primitives/layer.h"
#include "framework/window/entity_bindings.h"

namespace ulvo_ivra_component::menus {
namespace {

using ivra::App;
using ivra::ElementId;
using ivra::SharedString;
using ivra::Window;
using model::Items;
using model::MenuItem;

struct SearchData {
    std::vector<std::string> ran;
};

// A menu opened at (40, 60) with a search field, which holds the focus: rows "Alpha", a stepped
// row of "Cut" and "Copy", and "Beta".
struct SearchFixture : SearchData, overlays::testing::OverlayFixture {
    // The menu's state is keyed under this id as the child "menu", so repeated draws find the same
    // `Open` again.
    ElementId id = ElementId::name(SharedString::from_static("find"));
    std::optional<overlays::testing::Field> query;
    std::optional<ivra::Entity<menu::Open>> opened;
    menu::Model model;

    SearchFixture()
        : OverlayFixture({ ivra::px(600), ivra::px(400) })
    {
        auto note = [this](char const* what) {
            return std::make_shared<std::function<void(Window&, App&)> const>([this, what](Window&, App&) { ran.push_back(what); });
        };
        Items items;
        items.push_back(MenuItem::make_row(SharedString("Alpha")).on_activate(note("alpha")));
        items.push_back(MenuItem::stepped({ MenuItem::make_row(SharedString("Cut")).icon(1).on_activate(note("cut")), MenuItem::make_row(SharedString("Copy")).icon(2).on_activate(note("copy")) }));
        items.push_back(MenuItem::make_row(SharedString("Beta")).on_activate(note("beta")));
        model = std::make_shared<Items const>(std::move(items));
        query = field();
        // Runs while drawing. It dereferences `query`, which is therefore filled first, and it is
        // what fills `opened`.
        overlays = [this](ivra::elements::div::Div& root, Window& window, App& app) {
            opened = ivra::use_keyed_state<menu::Open>(window, ElementId::named_child(id, SharedString::from_static("menu")), app, menu::Open {});
            auto layer = ivra::elements::div::div();
            if (auto shown = menu::render_menu(id, model, *opened, window, app, *query))
                layer = std::move(layer).child(std::move(*shown));
            root = ivra::elements::div::Div(std::move(root).child(ivra::ElementBox::make(primitives::layer::Layer(ivra::ElementBox::make(std::move(layer))))));
        };
        // The first draw gives `opened` its entity, which the next line dereferences. The menu
        // itself is still closed, so `render_menu` returns nothing here.
        redraw();
        update([this](App& app) { menu::Open::open(*opened, *model, menu::Placement::at_point({ ivra::px(40), ivra::px(60) }), false, app); });
        frame();
        // `render_menu` closes a menu once the focus is neither in it nor in its search field, so
        // the focus goes straight to the field it was given.
        focus(handle_of(*query));
        frame();
    }
    std::string path()
    {
        return update([this](App& app) {
            std::string out;
            // Step 1 of row 1 reads "1:1", and open levels are parted by spaces.
            for (auto const& level : app.read(*opened).path)
                out += (out.empty() ? "" : " ") + (level.highlight ? std::to_string(*level.highlight) + ":" + std::to_string(level.step) : std::string("-"));
            return app.read(*opened).is_open() ? out : std::string("closed");
        });
    }
    std::size_t caret()
    {
        return update([this](App& app) { return app.read(*query).selection().end; });
    }
};

TEST(MenuSearch, TheFieldTypesSpacesWhileItsArrowsAndEnterSteerTheMenu)
{
    SearchFixture fx;
    for (char const* key : { "a", "space", "b" })
        fx.press(key);
    EXPECT_EQ(fx.text(*fx.query), "a b") << "Space types into the field";
    EXPECT_EQ(fx.path(), "-");
    fx.press("down");
    EXPECT_EQ(fx.path(), "0:0") << "Down in the field moves the highlight, once";
    fx.press("down");
    EXPECT_EQ(fx.path(), "1:0");
    std::size_t at = fx.caret();
    fx.press("right");
    EXPECT_EQ(fx.path(), "1:1") << "over a stepped row Right moves the step";
    EXPECT_EQ(fx.caret(), at) << "and not the caret";
    // "Beta" has no steps, so Left is not taken by the menu here and goes on to the field.
    fx.press("down");
    fx.press("left");
    EXPECT_EQ(fx.path(), "2:0");
    EXPECT_EQ(fx.caret(), at - 1) << "elsewhere Left moves the caret";
    // Coming back to the stepped row lands on its step 0, not on the step 1 it was left at.
    fx.press("up");
    EXPECT_EQ(fx.path(), "1:0");
    fx.press("down");
    // Press and release are sent apart, because the menu swallows the press of Enter and runs the
    // row on its release.
    fx.key_down("enter");
    fx.frame();
    EXPECT_TRUE(fx.ran.empty()) << "nothing acts while Enter is down";
    fx.key_up("enter");
    fx.frame();
    EXPECT_EQ(fx.ran, std::vector<std::string> { "beta" });
    EXPECT_EQ(fx.path(), "closed");
    EXPECT_EQ(fx.text(*fx.query), "a b");
}

}
}
