/*
 * Exercises the menu bar by key and pointer in a small window, from converting application menus
 * to dispatching the chosen row's action. BarFixture renders the bar, then looks up the bar's own
 * keyed state under the same ids, so the tests can read the open path, the current title and the
 * title bounds directly. Those values are compared with the quads painted in the scene. The button
 * below the bar starts with the focus and receives the actions, which shows where focus goes when
 * a menu closes. Tests edit `menus` and redraw to change the bar while it runs.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/menus/bar.h"
#include "components/primitives/focus.h"
#include "components/primitives/layer.h"
#include "components/primitives/tests/component_fixture.h"
#include "framework/window/entity_bindings.h"

namespace ulvo_ivra_component::menus {
namespace {

using namespace std::chrono_literals;
using ivra::App;
using ivra::ElementId;
using ivra::SharedString;
using ivra::Window;
using ivra::elements::div::div;
using ivra::testing::at;
using model::MenuItem;
using testing::ComponentFixture;

// The fixture binds Save to one keystroke and SaveAll to a sequence of two.
struct Save : ivra::UnitAction<Save> {
    static constexpr std::string_view NAME = "bar_test::Save";
};
struct SaveAll : ivra::UnitAction<SaveAll> {
    static constexpr std::string_view NAME = "bar_test::SaveAll";
};
// Left without a binding, so that its row has to come out with no shortcut.
struct Close : ivra::UnitAction<Close> {
    static constexpr std::string_view NAME = "bar_test::Close";
};

ivra::Menu menu(char const* name, std::vector<ivra::MenuItem> items)
{
    return ivra::Menu { SharedString(name), std::move(items) };
}

// Three titles: "File" with bound and unbound commands, a rule and a submenu of system places;
// "Edit" starting with a rule; "View" with one command.
std::vector<ivra::Menu> three()
{
    // The order matters to the key tests. File has Save at 0, a rule at 2, the submenu at 3 and
    // Close at 4, while Edit's rule at 0 makes 1 its first selectable row.
    return {
        menu("File", { ivra::MenuItem::command(SharedString("Save"), Save {}), ivra::MenuItem::command(SharedString("Save all"), SaveAll {}), ivra::MenuItem::separator(), ivra::MenuItem::nested(menu("Recent", { ivra::MenuItem::system_menu(SharedString("Services")), ivra::MenuItem::system_menu(SharedString("Hide")) })), ivra::MenuItem::command(SharedString("Close"), Close {}) }),
        menu("Edit", { ivra::MenuItem::separator(), ivra::MenuItem::command(SharedString("Undo"), Close {}) }),
        menu("View", { ivra::MenuItem::command(SharedString("Zoom"), Save {}) }),
    };
}

// What the tree reads, made before the fixture's first frame.
struct BarData {
    // Read in every frame, so a change shows after the next redraw.
    std::vector<ivra::Menu> menus = three();
    std::optional<ivra::FocusHandle> button;
    // Handles to state that the bar itself keeps; tree() fills them in each frame.
    std::optional<ivra::Entity<menu::Open>> opened;
    std::optional<ivra::Entity<bar::Titles>> titles;
    std::vector<std::string> actions;
};

// A bar along the top of a 600 x 300 window with a focusable button below it, which starts focused
// and notes the actions that reach it.
struct BarFixture : BarData, ComponentFixture {

    // BarData is the first base, so these fields exist before the ComponentFixture constructor
    // draws and calls tree().
    BarFixture()
        : ComponentFixture([this](Window& window, App& app) { return tree(window, app); }, { ivra::px(600), ivra::px(300) })
    {
        // The bindings go in after the first frame, hence the redraw below before a test looks at
        // the bar.
        update([](App& app) {
            app.keymap()->write()->add_bindings({ ivra::KeyBinding::make("ctrl-s", Save {}), ivra::KeyBinding::make("ctrl-k ctrl-s", SaveAll {}) });
            primitives::focus::bind_focus_keys(app);
        });
        // Focus starts on the button, so that each test can tell whether a closed menu gave it
        // back.
        with_window([this](Window& window, App& app) { window.focus(*button, app); });
        redraw();
        logs("");
    }
    ivra::elements::div::Div tree(Window& window, App& app)
    {
        // Kept across frames so that the button's focus id stays the same.
        if (!button)
            button = app.new_focus_handle().tab_stop(true);
        ElementId id = ElementId::name(SharedString::from_static("bar"));
        auto shown = bar::MenuBar(id, menus).render(window, app);
        // The id must be built just as the bar builds it, "bar" with the child "menu". With any
        // other id this would yield a separate default state, and the tests would read a menu that
        // never opens. The same holds for "titles" below.
        opened = ivra::use_keyed_state<menu::Open>(window, ElementId::named_child(id, SharedString::from_static("menu")), app, menu::Open {});
        titles = ivra::use_keyed_state<bar::Titles>(window, ElementId::named_child(id, SharedString::from_static("titles")), app, bar::Titles {});
        auto target = at(20, 200, 40, 40).id(ElementId::name(SharedString::from_static("button"))).track_focus(*button);
        // Listeners are added straight to the element's list, one per action type, and all of them
        // write to the shared `actions`.
        auto& listeners = target.interactivity().reactions().action_listeners;
        for (auto [type, name] : { std::pair { ivra::type_id<Save>(), "save" }, { ivra::type_id<SaveAll>(), "save all" }, { ivra::type_id<Close>(), "close" } })
            listeners.emplace_back(type, std::make_shared<std::function<void(ivra::Action const&, ivra::DispatchPhase, Window&, App&)> const>([this, name](ivra::Action const&, ivra::DispatchPhase phase, Window&, App&) {
                // Noting one phase keeps a single dispatch from being counted more than once.
                if (phase == ivra::DispatchPhase::Bubble)
                    actions.push_back(name);
            }));
        auto page = primitives::focus::FocusScope(app.new_focus_handle()).root().child(std::move(shown)).child(ivra::ElementBox::make(std::move(target)));
        return div().size(ivra::Length::pixels(600), ivra::Length::pixels(300)).child(ivra::ElementBox::make(primitives::layer::Layer(ivra::ElementBox::make(std::move(page).render(window, app)))));
    }
    // Refers to the live state and not to a copy, so read it again after each event.
    menu::Open const& state()
    {
        // The written return type matters: without it the lambda would return a copy, and state()
        // would hand out a reference to a dead temporary.
        return update([this](App& app) -> menu::Open const& { return app.read(*opened); });
    }
    std::size_t current()
    {
        return update([this](App& app) { return app.read(*titles).current; });
    }
    ivra::Bounds<float> title(std::size_t i)
    {
        // Turned into plain floats so that it can be compared with the bounds of drawn quads.
        auto b = update([&](App& app) { return app.read(*titles).bounds.at(i); });
        return { { b.origin.x.value, b.origin.y.value }, { b.size.width.value, b.size.height.value } };
    }
    // The open root panel's left edge, or none while closed.
    std::optional<float> panel_x()
    {
        // Panels are told apart from other quads by the overlay colour with an 8 px corner. The
        // first match is taken, as the root is drawn before its submenus.
        for (auto const& quad : scene().quads())
            if (quad.background.solid == theme().palette.overlay && quad.corner_radii.top_left == 8)
                return quad.bounds.origin.x;
        return std::nullopt;
    }
    // Each level as "row" or "-" for no highlight.
    std::string path()
    {
        // Levels are joined by spaces: a root with row 3 highlighted and a submenu with none gives
        // "3 -". A closed menu has no levels and gives "".
        std::string out;
        for (auto const& level : state().path)
            out += (out.empty() ? "" : " ") + (level.highlight ? std::to_string(*level.highlight) : std::string("-"));
        return out;
    }
    void settle()
    {
        // 160 ms of frames, enough for a menu to open or close and for the focus to move.
        for (int i = 0; i < 10; ++i)
            tick(16ms);
    }
    bool button_focused()
    {
        return with_window([this](Window& window, App&) { return window.focused() == button->id(); });
    }
    // Tab moves the focus off the button and onto the bar, so call this while the button has it.
    void focus_bar()
    {
        press("tab");
        settle();
    }
};

// Uses the window only to look up bindings; no menu is opened.
TEST(MenuBar, ConvertsApplicationMenusWithTheirKeyBindings)
{
    BarFixture fx;
    auto models = fx.with_window([&](Window& window, App&) { return model::MenuModel::from_app_menus(fx.menus, window); });
    ASSERT_EQ(models.size(), 3u);
    auto const& file = models[0].items;
    ASSERT_EQ(file.size(), 5u);
    struct Case {
        std::size_t index;
        char const* label;
        std::optional<std::string> shortcut;
        bool disabled;
    };
    // Index 2 is the rule, checked on its own below. "Save all" shows both keystrokes of its
    // sequence, and "Close" has no binding and so no shortcut.
    for (auto const& [index, label, shortcut, disabled] : std::initializer_list<Case> {
             { 0, "Save", "ctrl-s", false },
             { 1, "Save all", "ctrl-k ctrl-s", false },
             { 3, "Recent", std::nullopt, false },
             { 4, "Close", std::nullopt, false },
         }) {
        auto const& row = file[index].row;
        EXPECT_EQ(row.label.view(), label);
        EXPECT_EQ(row.shortcut ? std::optional<std::string>(std::string(row.shortcut->view())) : std::nullopt, shortcut) << label;
        EXPECT_EQ(row.disabled, disabled) << label;
        // Recent opens a nested menu and has nothing to run itself, so it is the one row here
        // without a callback.
        EXPECT_EQ(bool(row.on_activate), index != 3) << label;
    }
    EXPECT_EQ(file[2].kind, MenuItem::Kind::Separator);
    ASSERT_TRUE(file[3].is_submenu());
    auto const& places = *file[3].row.kind.children;
    ASSERT_EQ(places.size(), 2u);
    EXPECT_TRUE(places[0].row.disabled && places[1].row.disabled) << "system places show as disabled rows";
    EXPECT_EQ(places[1].row.label.view(), "Hide");
}

// Titles wrap at both ends. Enter and Space open a menu with no highlight, while Down opens it on
// the first selectable row, and Up does nothing on a closed bar.
TEST(MenuBar, KeysWalkTheTitlesAndOpenTheirMenus)
{
    // From current title `from`, with a menu open or not, one key: the current title after, the path
    // of the open menu ("" closed), and whether the bar took the key.
    struct Case {
        std::size_t from;
        bool opened;
        char const* key;
        std::size_t to;
        char const* path;
    };
    // With a menu open, Left and Right switch titles and highlight the new menu's first selectable
    // row. From File, Right gives path "1", since Edit's row 0 is a rule.
    for (auto const& [from, opened, key, to, path] : std::initializer_list<Case> {
             { 2, false, "right", 0, "" },
             { 0, false, "left", 2, "" },
             { 1, false, "right", 2, "" },
             { 0, false, "enter", 0, "-" },
             { 0, false, "space", 0, "-" },
             { 0, false, "down", 0, "0" },
             { 1, false, "down", 1, "1" },
             { 0, false, "up", 0, "" },
             { 0, true, "right", 1, "1" },
             { 2, true, "right", 0, "0" },
             { 0, true, "left", 2, "0" },
             { 1, true, "down", 1, "1" },
         }) {
        std::string what = std::string(key) + " from " + std::to_string(from) + (opened ? " open" : "");
        // A new fixture for each case starts from a closed bar at title 0, so nothing carries
        // over.
        BarFixture fx;
        fx.focus_bar();
        ASSERT_FALSE(fx.button_focused());
        // Right moves one title per press while the bar is closed, so `from` presses reach title
        // `from`.
        for (std::size_t i = 0; i < from; ++i)
            fx.press("right");
        if (opened) {
            // Enter opens without a highlight, which is why Down from an open Edit menu goes from
            // "-" to "1".
            fx.press("enter");
            fx.settle();
            ASSERT_TRUE(fx.state().is_open());
        }
        fx.press(key);
        fx.settle();
        EXPECT_EQ(fx.current(), to) << what;
        EXPECT_EQ(fx.path(), path) << what;
        // Cases that end closed have no panel to place; for the rest, its left edge must equal the
        // title's.
        if (fx.state().is_open()) {
            ASSERT_TRUE(fx.panel_x()) << what;
            EXPECT_EQ(*fx.panel_x(), fx.title(to).origin.x) << what << ": the menu hangs from its title";
        }
    }
}

// One fixture runs through the whole sequence, so each step depends on the state left by the one
// before.
TEST(MenuBar, ThePointerOpensSwitchesAndClosesTitles)
{
    BarFixture fx;
    // The middle of a title, worked out from its bounds at the time of the call.
    auto centre = [&](std::size_t i) {
        auto b = fx.title(i);
        return std::pair { b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2 };
    };
    auto [x1, y1] = centre(1);
    fx.move(x1, y1);
    fx.settle();
    EXPECT_FALSE(fx.state().is_open()) << "pointing at a title with no menu open opens nothing";
    fx.click(x1, y1);
    fx.settle();
    ASSERT_TRUE(fx.state().is_open());
    EXPECT_EQ(fx.path(), "-") << "a click highlights nothing";
    EXPECT_EQ(fx.panel_x(), fx.title(1).origin.x);
    EXPECT_FALSE(fx.button_focused()) << "the open menu holds the focus";
    auto [x2, y2] = centre(2);
    // No click is needed here: once one menu is open, hovering is enough to change title.
    fx.move(x2, y2);
    fx.settle();
    EXPECT_EQ(fx.current(), 2u) << "hovering another title switches at once";
    EXPECT_EQ(fx.panel_x(), fx.title(2).origin.x);
    fx.click(x2, y2);
    fx.settle();
    EXPECT_FALSE(fx.state().is_open()) << "a click on the open title closes it";
    EXPECT_TRUE(fx.button_focused()) << "and hands the focus back";
    auto [x0, y0] = centre(0);
    fx.click(x0, y0);
    fx.settle();
    EXPECT_EQ(fx.panel_x(), fx.title(0).origin.x);
    // Below both the bar and the button, which ends at y 240, so the press lands on neither.
    fx.click(300, 280);
    fx.settle();
    EXPECT_FALSE(fx.state().is_open()) << "a press outside closes";
}

// The action goes to the element that has the focus, so the menu must give the focus back before
// it dispatches. Otherwise the button would not note "save".
TEST(MenuBar, ARowActivatedFromTheKeyboardReachesWhatHadTheFocus)
{
    BarFixture fx;
    auto b = fx.title(0);
    fx.click(b.origin.x + 4, b.origin.y + 4);
    fx.settle();
    fx.press("down");
    // Key-down and key-up are sent apart to show that the press alone runs nothing.
    fx.key_down("enter");
    fx.settle();
    EXPECT_TRUE(fx.actions.empty()) << "the row acts when Enter comes up";
    fx.key_up("enter");
    fx.settle();
    EXPECT_FALSE(fx.state().is_open());
    EXPECT_TRUE(fx.button_focused());
    EXPECT_EQ(fx.actions, std::vector<std::string> { "save" });
    // Escape from a keyboard-opened menu returns to the bar.
    fx.focus_bar();
    // This time the bar had the focus before the menu opened, so Escape must not send it to the
    // button as the pointer-opened menu did.
    fx.press("down");
    fx.settle();
    ComponentFixture::logs("");
    fx.press("escape");
    fx.settle();
    EXPECT_FALSE(fx.state().is_open());
    EXPECT_FALSE(fx.button_focused());
    EXPECT_EQ(ComponentFixture::logs("ulvo_ivra_component::menus::menu"), std::vector<std::string> { "INFO menu Name(\"bar\"): closed" });
}

// The edge and the hover wash take turns: a closed bar outlines its current title, and an open one
// fills it instead.
TEST(MenuBar, TheCurrentTitleShowsTheFocusEdgeOnlyWhileNoMenuIsOpen)
{
    BarFixture fx;
    // The places of the focus-coloured edges drawn.
    auto edges = [&] {
        std::vector<ivra::Bounds<float>> out;
        // The same bounds are kept once, so an edge drawn by several quads still counts as one
        // place.
        for (auto const& quad : fx.scene().quads())
            if (quad.border_color == fx.theme().palette.focus && quad.border_widths.top == 1 && std::ranges::find(out, quad.bounds) == out.end())
                out.push_back(quad.bounds);
        return out;
    };
    // Compares whole bounds, so a highlighted row inside the menu is not taken for the title.
    auto washed = [&](std::size_t i) {
        auto t = fx.title(i);
        for (auto const& quad : fx.scene().quads())
            if (quad.background.solid == fx.theme().palette.hover && quad.bounds == t)
                return true;
        return false;
    };
    EXPECT_TRUE(edges().empty());
    fx.focus_bar();
    fx.press("right");
    fx.settle();
    EXPECT_EQ(edges(), std::vector { fx.title(1) });
    EXPECT_FALSE(washed(1));
    fx.press("enter");
    fx.settle();
    EXPECT_TRUE(edges().empty());
    EXPECT_TRUE(washed(1));
}

// Shrinks the list under a bar whose current title is the last one, then empties it.
TEST(MenuBar, FollowsTheNumberOfTitlesAndDrawsNothingWithout)
{
    BarFixture fx;
    fx.focus_bar();
    // Left from title 0 wraps round to 2, which the next step removes.
    fx.press("left");
    fx.settle();
    EXPECT_EQ(fx.current(), 2u);
    fx.menus.resize(2);
    fx.redraw();
    fx.settle();
    EXPECT_EQ(fx.update([&](App& app) { return app.read(*fx.titles).bounds.size(); }), 2u);
    // The current title was 2 and only 0 and 1 remain, so Down must open Edit at index 1.
    fx.press("down");
    fx.settle();
    EXPECT_EQ(fx.panel_x(), fx.title(1).origin.x) << "the current title is held to the last";
    fx.menus.clear();
    fx.redraw();
    fx.settle();
    EXPECT_FALSE(fx.state().is_open()) << "a bar that loses its menus closes what it showed";
    // With no titles left, none of these keys may open a menu or reach for a title that is gone.
    for (char const* key : { "tab", "right", "left", "down", "enter" })
        fx.press(key);
    fx.settle();
    EXPECT_FALSE(fx.state().is_open());
    EXPECT_EQ(fx.panel_x(), std::nullopt);
}

// Looked at first right after opening, then again once a key and a pointer move have changed the
// menu; it must come to rest both times and stay open.
TEST(MenuBar, AnOpenMenuAtRestAsksForNoFrames)
{
    BarFixture fx;
    auto b = fx.title(0);
    fx.click(b.origin.x + 4, b.origin.y + 4);
    EXPECT_TRUE(fx.settles());
    fx.press("down");
    fx.move(b.origin.x + 20, b.origin.y + 40);
    EXPECT_TRUE(fx.settles());
    EXPECT_TRUE(fx.state().is_open());
}

}
}
