#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "framework/app/tests/log_capture.h"
#include "lok/view/tests/view_fixture.h"
#include "office/menu/context_menu.h"

namespace ulvo_office::menu {
namespace {

using ulvo_lok::protocol::DocSnapshot;
using ulvo_lok::view::testing::mouse_down;
using ulvo_lok::view::testing::ViewFixture;

// A cell menu as the engine describes one: it holds Insert Cells.
std::string const CELL_MENU = R"({"menu":[{"type":"command","command":".uno:Cut","enabled":"true"},)"
                              R"({"type":"command","command":".uno:InsertCell","enabled":"true"}]})";

DocSnapshot asking(std::string menu, std::optional<ulvo_lok::protocol::Rect> cursor = std::nullopt, bool visible = false,
    std::optional<std::string> states = std::nullopt)
{
    DocSnapshot snapshot;
    snapshot.context_menu = std::move(menu);
    snapshot.menu_states = std::move(states);
    snapshot.cursor = cursor;
    snapshot.cursor_visible = visible;
    return snapshot;
}

base::Result<std::optional<PlacedMenu>> take(ViewFixture& fx)
{
    return fx.app.update([&](ivra::App& app) { return handle_context_menu(*fx.view, app); });
}

// A menu opens at the right click that asked for it, once, with the states that came with it; the
// click and the states are spent with it, so the next menu, which comes without either, hangs
// under the text cursor and has no states; with no cursor shown it is dropped.
TEST(ContextMenu, OpensAtItsClickOnceThenUnderTheCaretAndWithNeitherNotAtAll)
{
    ViewFixture fx;
    ivra::testing::capture_logs();
    EXPECT_EQ(take(fx).value(), std::nullopt) << "nothing asked, nothing shown";

    fx.with_view([](auto& view, auto& cx) { view.on_mouse_down(mouse_down({ ivra::px(120), ivra::px(80) }, 1, ivra::MouseButton::Right), cx); });
    std::string const states = R"({"commandStates":{".uno:Cut":true}})";
    fx.send(asking(CELL_MENU, std::nullopt, false, states));
    auto first = take(fx);
    ASSERT_TRUE(first && *first) << (first ? "no menu" : first.error().text());
    EXPECT_EQ((*first)->menu.kind, ulvo_lok::client::MenuKind::Cell);
    EXPECT_EQ((*first)->x, 120);
    EXPECT_EQ((*first)->y, 80);
    EXPECT_EQ((*first)->states, states);
    EXPECT_EQ(take(fx).value(), std::nullopt) << "taken once";

    ulvo_lok::protocol::Rect caret { 1440, 720, 20, 300 };
    fx.send(asking(CELL_MENU, caret, true));
    auto second = take(fx);
    ASSERT_TRUE(second && *second);
    auto drawn = fx.state().engine_rect_to_window(caret);
    EXPECT_FLOAT_EQ((*second)->x, drawn.origin.x.value);
    EXPECT_FLOAT_EQ((*second)->y, drawn.origin.y.value + drawn.size.height.value) << "under the caret, not at the spent click";
    EXPECT_EQ((*second)->states, std::nullopt) << "not the states of the menu before";

    fx.send(asking(CELL_MENU, caret, false));
    EXPECT_EQ(take(fx).value(), std::nullopt);
    bool warned = false;
    for (auto const& line : ivra::testing::take_logs())
        warned |= line.find("office: a menu with no click and no caret") != std::string::npos;
    EXPECT_TRUE(warned);
    EXPECT_FALSE(fx.state().context_menu) << "the dropped menu is not asked again";
}

TEST(ContextMenu, AMenuTheReaderCannotReadIsItsError)
{
    ViewFixture fx;
    fx.send(asking(R"({"menu":"none"})"));
    auto taken = take(fx);
    ASSERT_FALSE(taken);
    EXPECT_FALSE(taken.error().text().empty());
    EXPECT_EQ(take(fx).value(), std::nullopt) << "and it is gone from the view";
}

}
}
