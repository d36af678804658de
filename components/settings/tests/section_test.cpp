/*
 * Draws the settings layout and row in a test window and checks the result through painted
 * positions, quad colours and log lines. A canvas of fixed size stands in for content or control
 * and records the bounds it is given. The build functions read outside state by reference, so a
 * test changes a variable, calls redraw() and sees a newly built tree.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/primitives/tests/component_fixture.h"
#include "components/settings/section.h"
#include "framework/elements/canvas.h"

namespace ulvo_ivra_component::settings::section {
namespace {

using ivra::App;
using ivra::ElementId;
using ivra::SharedString;
using ivra::Window;
using ivra::elements::div::div;
using primitives::icon::IconKind;
using testing::ComponentFixture;

// Kept as a separate base so that it can be listed before ComponentFixture and is therefore
// constructed first. The build function reads and writes these fields, and the tests expect
// `content` to be filled as soon as the fixture exists.
struct LayoutState {
    float width = 600;
    std::optional<SharedString> open_id;
    std::vector<std::string> opened;
    std::optional<ivra::Bounds<ivra::Pixels>> content;
};

struct LayoutFixture : LayoutState, ComponentFixture {
    explicit LayoutFixture(std::optional<SharedString> initial)
        : LayoutState { 600, std::move(initial), {}, {} }
        , ComponentFixture([this](Window&, App&) {
            auto mark = ivra::elements::canvas::canvas([this](ivra::Bounds<ivra::Pixels> bounds, Window&, App&) { content = bounds; }, nullptr);
            mark.style().size = { ivra::Length::pixels(20), ivra::Length::pixels(20) };
            auto layout = SettingsLayout(ElementId::name(SharedString::from_static("settings")),
                { { SharedString("general"), SharedString("General"), IconKind::Settings }, { SharedString("editing"), SharedString("Editing"), IconKind::Pencil } }, open_id,
                std::make_shared<std::function<void(SharedString const&, Window&, App&)> const>([this](SharedString const& id, Window&, App&) {
                    opened.push_back(id.to_string());
                    open_id = id;
                }))
                              .child(ivra::ElementBox::make(std::move(mark)));
            return div().size(ivra::Length::pixels(width), ivra::Length::pixels(400)).child(ivra::into_element(std::move(layout)));
        },
              { ivra::px(600), ivra::px(400) })
    {
    }
    // Counts quads filled with the theme's active colour, adding 1 for each match. It equals the
    // number of selected rows only while nothing else in the scene uses that colour.
    std::size_t selected_rows()
    {
        std::size_t count = 0;
        for (auto const& quad : scene().quads())
            count += quad.background.solid == theme().palette.active;
        return count;
    }
};

TEST(SettingsLayout, AnOpenIdThatNamesNoSectionIsLoggedAndSelectsNothing)
{
    LayoutFixture fx(SharedString("git"));
    fx.redraw();
    EXPECT_EQ(ComponentFixture::logs(std::string(LOG_TARGET)), std::vector<std::string> { "ERROR settings layout: no section git; none open" });
    EXPECT_EQ(fx.selected_rows(), 0u);
    // The layout cleared only its own copy of the id, so the fixture still holds "git" until this
    // line. A known id must then mark exactly one row.
    fx.open_id = SharedString("editing");
    fx.redraw();
    EXPECT_EQ(fx.selected_rows(), 1u);
}

TEST(SettingsLayout, PickingASectionOpensTheFirstPickedOnly)
{
    LayoutFixture fx(SharedString("general"));
    ComponentFixture::logs("");
    fx.with_window([&](Window& window, App& app) {
        // Both calls append to the same list, so the single entry expected below shows that the
        // empty pick reported nothing and the second key was ignored.
        open_first({}, std::make_shared<std::function<void(SharedString const&, Window&, App&)> const>([&](SharedString const& id, Window&, App&) { fx.opened.push_back(id.to_string()); }), window, app);
        open_first({ SharedString("editing"), SharedString("general") },
            std::make_shared<std::function<void(SharedString const&, Window&, App&)> const>([&](SharedString const& id, Window&, App&) { fx.opened.push_back(id.to_string()); }), window, app);
    });
    EXPECT_EQ(fx.opened, std::vector<std::string> { "editing" });
    EXPECT_EQ(ComponentFixture::logs(std::string(LOG_TARGET)), std::vector<std::string> { "INFO settings: open editing" });
}

TEST(SettingsLayout, ANarrowWindowPutsTheContentUnderTheSections)
{
    LayoutFixture fx(SharedString("general"));
    ASSERT_TRUE(fx.content);
    // 160 is the list pane's 10rem minimum and 24 the 1.5rem gap, at 16px per rem; the pane may be
    // wider, hence a lower bound.
    EXPECT_GE(fx.content->origin.x.value, 160 + 24) << "beside the navigation";
    EXPECT_EQ(fx.content->origin.y.value, 0);
    // Two minimum widths and the gap need 160 + 24 + 160 = 344px, so 300 forces the wrap.
    fx.width = 300;
    fx.redraw();
    EXPECT_EQ(fx.content->origin.x.value, 0);
    EXPECT_GT(fx.content->origin.y.value, 60) << "under both sections";
}

TEST(SettingsRow, ANarrowRowPutsItsControlUnderItsText)
{
    // Captured by reference in the build function, so both are declared before the fixture and
    // outlive it.
    std::optional<ivra::Bounds<ivra::Pixels>> control;
    float width = 400;
    ComponentFixture fx([&](Window&, App&) {
        auto mark = ivra::elements::canvas::canvas([&](ivra::Bounds<ivra::Pixels> bounds, Window&, App&) { control = bounds; }, nullptr);
        mark.style().size = { ivra::Length::pixels(120), ivra::Length::pixels(20) };
        auto section = SettingsSection(SharedString("Saving")).row(SettingsRow(SharedString("Autosave"), std::move(mark)).description(SharedString("Every ten minutes")));
        return div().size(ivra::Length::pixels(width), ivra::Length::pixels(300)).child(ivra::into_element(std::move(section)));
    });
    ASSERT_TRUE(control);
    // The growing text takes the spare width, which puts the 120px control flush with the right
    // edge, at 280.
    EXPECT_EQ(control->origin.x.value, 400 - 120);
    float beside = control->origin.y.value;
    // The text's 160px minimum and the 120px control already need 280px, so the control moves to
    // its own line and starts at the left.
    width = 200;
    fx.redraw();
    EXPECT_EQ(control->origin.x.value, 0);
    EXPECT_GT(control->origin.y.value, beside);
}

}
}
