/*
 * Runs the segmented control and the theme selector built on it in a fixture window, and checks
 * the sliding thumb, the collapse to icons, clicks, keys, log lines and accessibility roles.
 * ControlStage plays the owner: a reported key is stored as the selection and the window
 * refreshed, which feeds it back into the next draw. The thumb and the strip are found in the
 * scene by their palette colours. The control lays itself out from measurements of an earlier
 * frame, so tests let the fixture settle before they read positions at rest.
 */
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/buttons/segmented.h"
#include "components/motion/easing.h"
#include "components/navigation/measure_label.h"
#include "components/primitives/tests/component_fixture.h"
#include "components/settings/appearance.h"
#include "framework/window/entity_bindings.h"

namespace ulvo_ivra_component::buttons::segmented {
namespace {

using namespace std::chrono_literals;
using ivra::App;
using ivra::ElementId;
using ivra::SharedString;
using ivra::Window;
using ivra::elements::div::div;
using primitives::icon::IconKind;
using testing::ComponentFixture;

// Log lines are read back by this target; the theme selector logs under a target of its own.
constexpr std::string_view LOG_TARGET = "ulvo_ivra_component::buttons::segmented";

// A damped spring from 0 to 1 that starts without speed. It gives about 0.79 at t = 0.25 and about
// 1.028 at t = 0.5, so it overshoots before coming back. The formula alone would end just short of
// 1, so from t = 1 on the result is cut to exactly 1.
double spring(double t)
{
    if (t >= 1)
        return 1;
    return 1 - (1.1338934 * std::sin(6.094047 * t) + std::cos(6.094047 * t)) * std::exp(-6.91 * t);
}

// A control of three segments in a box the test sets the width of; the owner takes every key the
// control reports.
struct ControlState {
    std::string selected = "left";
    // Width of the surrounding box in pixels, which includes the 1 px marker: the control itself
    // gets one pixel less.
    float width = 360;
    bool icons = false;
    // The builder reads entries 0 to 2, so a test that replaces the list must supply three labels.
    std::vector<std::string> labels { "Left", "Centre", "Right" };
    std::vector<std::string> reported;
    std::optional<ivra::elements::div::ScrollHandle> scroll;
};

ControlState state(std::string selected = "left", float width = 360, bool icons = false)
{
    ControlState made;
    made.selected = std::move(selected);
    made.width = width;
    made.icons = icons;
    return made;
}

// ControlState is the first base because the fixture's builder reads it through `this`, and the
// constructor already needs a drawn control.
struct ControlStage : ControlState, ComponentFixture {
    explicit ControlStage(ControlState state = {})
        : ControlState(std::move(state))
        , ComponentFixture(
              [this](Window& window, App& app) {
                  // All three segments get the icon or none does. That matters because the control
                  // collapses only when every segment has one.
                  std::optional<IconKind> icon;
                  if (icons)
                      icon = IconKind::X;
                  auto control = SegmentedControl(ElementId::name(SharedString::from_static("align")), SharedString(selected))
                                     .segment(SharedString::from_static("left"), labels[0], icon)
                                     .segment(SharedString::from_static("centre"), labels[1], icon)
                                     .segment(SharedString::from_static("right"), labels[2], icon)
                                     .on_change(change_callback([this](SharedString const& key, Window& window, App&) {
                                         // The control only reports the key; the selection moves
                                         // because the owner stores it here. The refresh asks for
                                         // the draw in which the new choice appears.
                                         reported.emplace_back(key.view());
                                         selected = std::string(key.view());
                                         window.refresh();
                                     }));
                  auto drawn = std::move(control).render(window, app);
                  auto key = ElementId::named_child(ElementId::name(SharedString::from_static("align")), SharedString::from_static("scroll"));
                  scroll = app.read(ivra::use_keyed_state(window, key, app, ivra::elements::div::ScrollHandle {}));
                  return div()
                      .style([this](ivra::StyleRefinement& s) {
                          s.display = ivra::Display::Flex;
                          s.size.width = ivra::Length::pixels(width);
                          s.align_items = ivra::AlignItems::FlexStart;
                      })
                      .child(std::move(drawn))
                      .child(testing::block(1, 1, MARK));
              },
              { ivra::px(600), ivra::px(200) })
    {
        // Parks the pointer in the far corner of the 600 by 200 window so no segment is hovered,
        // then waits until the first measurements have led to a thumb.
        move(590, 190);
        settle();
    }
    static constexpr ivra::Hsla MARK { 0.0f, 1.0f, 0.5f, 1.0f };
    // ASSERT_TRUE returns from the function it stands in and so can't be used in a constructor,
    // which is why it is wrapped here. A failure marks the test as failed but leaves only this
    // function, not the caller.
    void settle() { ASSERT_TRUE(settles()); }
    // Finds the first quad in the surface colour. It returns a copy, so a test can hold on to a
    // start position across later redraws. Empty when no thumb is drawn.
    std::optional<ivra::scene::Quad> thumb()
    {
        auto surface = theme().palette.surface;
        for (auto const& quad : scene().quads())
            if (quad.background.solid == surface)
                return quad;
        return std::nullopt;
    }
    // Where the strip's sunken fill ends.
    float strip_end()
    {
        // The thumb has another colour, so only the strip matches. The -1 for a missing strip
        // can't be mistaken for a real position.
        auto sunken = theme().palette.sunken;
        for (auto const& quad : scene().quads())
            if (quad.background.solid == sunken)
                return quad.bounds.origin.x + quad.bounds.size.width;
        return -1;
    }
    // The control's own width: where the marker after it starts.
    float control_width()
    {
        for (auto const& quad : scene().quads())
            if (quad.background.solid == MARK)
                return quad.bounds.origin.x;
        return -1;
    }
    std::size_t glyph_count() { return scene().monochrome_sprites().size() + scene().subpixel_sprites().size(); }
    std::size_t icon_count() { return scene().polychrome_sprites().size(); }
    // Changes the selection from the owner's side, so nothing is added to `reported`. The redraw
    // starts the glide with no time passed yet.
    void select(std::string key)
    {
        selected = std::move(key);
        redraw();
    }
    // What the labels need, from their measured widths and the control's paddings, borders, icons
    // and gaps, at a 16 px rem and Medium size.
    float labels_need()
    {
        return with_window([&](Window& window, App& app) {
            // The strip's padding and border take 3 px on each side, 6 in all. Each segment adds
            // 26 px for its own, its label's width and, with icons, 20 px for the icon and the
            // gap. Three segments with icons thus need 144 px plus their labels.
            float need = (2 + 1) * 2;
            for (auto const& label : labels)
                need += (12 + 1) * 2 + navigation::measure_label(SharedString(label), 2, window, app, 600) + (icons ? 14 + 6 : 0);
            return need;
        });
    }
};

TEST(SegmentedControl, NoThumbIsDrawnOnItsFirstFrame)
{
    // The control is left out at first so that the fixture can settle without it. The frame after
    // the flag changes is then really the control's first one.
    bool shown = false;
    ComponentFixture fx([&](Window& window, App& app) {
        auto root = div().flex();
        if (!shown)
            return root;
        return std::move(root).child(SegmentedControl(ElementId::name(SharedString::from_static("fresh")), SharedString::from_static("a"))
                                         .segment(SharedString::from_static("a"), "A")
                                         .segment(SharedString::from_static("b"), "B")
                                         .render(window, app));
    });
    ASSERT_TRUE(fx.settles());
    shown = true;
    fx.redraw();
    auto surface = fx.theme().palette.surface;
    // Reads the scene again on each call, so the same lambda serves before and after settling.
    auto thumbs = [&] { return std::ranges::count_if(fx.scene().quads(), [&](auto const& quad) { return quad.background.solid == surface; }); };
    EXPECT_EQ(thumbs(), 0) << "nothing measured yet";
    ASSERT_TRUE(fx.settles());
    EXPECT_EQ(thumbs(), 1);
}

TEST(SegmentedControl, TheThumbMovesBySpringOfTheWayBetweenItsSpans)
{
    // The way is 117 px for the left edge and 24 px for the width. At t = 0.5 the spring is past
    // 1, so the left edge stands at about 123.3, beyond its target of 120; clamping the value
    // would fail here.
    ThumbSpan from { 3, 40 }, to { 120, 64 };
    for (double t : { 0.0, 0.25, 0.5, 1.0 }) {
        auto at = thumb_at(from, to, motion::spring(float(t)));
        EXPECT_NEAR(at.left, 3 + spring(t) * 117, 1e-4) << t;
        EXPECT_NEAR(at.width, 40 + spring(t) * 24, 1e-4) << t;
    }
}

TEST(SegmentedControl, TheThumbGlidesToTheNewSegmentOnTheSpringCurve)
{
    // A second stage that starts with the last segment selected gives the resting place the glide
    // has to reach.
    ControlStage target(state("right"));
    float to = target.thumb()->bounds.origin.x;
    float to_width = target.thumb()->bounds.size.width;

    ControlStage fx(state("left"));
    auto start = *fx.thumb();
    float from = start.bounds.origin.x;
    float from_width = start.bounds.size.width;
    // The way must be long enough for the 1 px tolerance below to tell the points of the curve
    // apart.
    ASSERT_GT(to, from + 100);
    fx.select("right");
    EXPECT_EQ(fx.thumb()->bounds.origin.x, from) << "t = 0";
    EXPECT_EQ(fx.thumb()->bounds.size.width, from_width) << "t = 0";
    // On the screen, within the whole pixels the layout places boxes on.
    for (auto [elapsed, t] : { std::pair { 80ms, 0.25 }, std::pair { 80ms, 0.5 }, std::pair { 160ms, 1.0 } }) {
        // The times are steps since the previous sample: 80, 160 and 320 ms in total, which makes
        // the full glide 320 ms long.
        fx.tick(elapsed);
        auto thumb = fx.thumb();
        ASSERT_TRUE(thumb);
        EXPECT_NEAR(thumb->bounds.origin.x, from + spring(t) * (to - from), 1) << "t = " << t;
        EXPECT_NEAR(thumb->bounds.size.width, from_width + spring(t) * (to_width - from_width), 1) << "t = " << t;
    }
    EXPECT_TRUE(fx.settles());
}

TEST(SegmentedControl, WithReducedMotionTheThumbJumpsWithinAMillisecond)
{
    ControlStage fx;
    fx.reduce_motion();
    float from = fx.thumb()->bounds.origin.x;
    fx.select("centre");
    // Two ticks of 1 ms are all the time the thumb gets. Settling afterwards must not move it any
    // further.
    fx.tick(1ms);
    fx.tick(1ms);
    float at = fx.thumb()->bounds.origin.x;
    EXPECT_GT(at, from);
    fx.settle();
    EXPECT_EQ(fx.thumb()->bounds.origin.x, at) << "already at its target";
}

TEST(SegmentedControl, ClickingTheSelectedSegmentDoesNothingAndAnotherIsReported)
{
    ControlStage fx;
    // This point lies in the first segment, which is already selected, so neither a report nor a
    // log line may follow.
    fx.click(20, 10);
    EXPECT_TRUE(fx.reported.empty());
    EXPECT_TRUE(ComponentFixture::logs(std::string(LOG_TARGET)).empty());
    // Ten pixels in from the strip's end is inside the last segment, whatever widths the labels
    // have.
    fx.click(fx.strip_end() - 10, 10);
    EXPECT_EQ(fx.reported, (std::vector<std::string> { "right" }));
    EXPECT_EQ(ComponentFixture::logs(std::string(LOG_TARGET)), (std::vector<std::string> { "INFO segmented control: right" }));
}

TEST(SegmentedControl, EachSegmentIsATabStopThatSpaceAndEnterChoose)
{
    ControlStage fx;
    // Moves the focus one stop on and draws a frame, so the next key goes to the newly focused
    // segment.
    auto step = [&] {
        fx.with_window([](Window& window, App& app) { window.focus_next(app); });
        fx.frame();
    };
    // The first stop is the selected segment, where Space must do nothing. The next two are chosen
    // with Space and with Enter, and the focus keeps its place in the order while the selection
    // changes.
    step();
    fx.press("space");
    EXPECT_TRUE(fx.reported.empty()) << "the selected one";
    step();
    fx.press("space");
    step();
    fx.press("enter");
    EXPECT_EQ(fx.reported, (std::vector<std::string> { "centre", "right" }));
}

TEST(SegmentedControl, ItCollapsesToIconsBelowTheWidthItsLabelsNeedAndShowsThemAsTooltips)
{
    ControlStage fx(state("left", 360, true));
    float need = fx.labels_need();
    // Icons draw as glyphs too: three of them, and the labels' letters.
    std::size_t const icons = 3;
    // Left, Centre and Right have 15 letters, so 18 glyphs are expected with the icons and 3 once
    // collapsed.
    std::size_t const letters = 4 + 6 + 5;
    EXPECT_EQ(fx.glyph_count(), icons + letters);
    // The box holds the control and a 1 px marker.
    for (auto [width, collapsed] : { std::pair { std::ceil(need) + 1, false }, std::pair { std::floor(need), true }, std::pair { std::ceil(need) + 20, false } }) {
        // If the labels need 250.4 px, the control gets 252, then 250, then 271: labels, icons
        // alone, labels again. The last step shows that a collapsed control still knows the width
        // its hidden labels need.
        fx.width = width + 1;
        fx.redraw();
        fx.settle();
        // Confirms that the control really took the width under test; without this the glyph count
        // could be right for the wrong width.
        ASSERT_EQ(fx.control_width(), width);
        EXPECT_EQ(fx.glyph_count(), collapsed ? icons : icons + letters) << width << " against " << need;
    }
    fx.width = std::floor(need) + 1;
    fx.redraw();
    fx.settle();
    // Hovers the first segment and waits for its tooltip, whose four letters for Left come on top
    // of the three icons.
    fx.move(20, 12);
    fx.wait(500ms);
    fx.settle();
    EXPECT_EQ(fx.glyph_count(), icons + 4) << "the hovered segment's label as its tooltip";

    // Without an icon on every segment it never collapses: its labels are cut instead, and it stays
    // two control heights a segment wide.
    ControlStage plain(state("left", 40));
    // More glyphs than the three icons would give, so parts of the labels are still drawn.
    EXPECT_GT(plain.glyph_count(), 3u);
    // With a control height of 28 px that is 168 px, far wider than the 40 px box: the minimum
    // wins over the room available.
    EXPECT_EQ(plain.control_width(), 3 * 2 * 28);
}

TEST(SegmentedControl, ItsMinimumWidthFallsFromTwoToOneControlHeightPerSegmentWhenCollapsed)
{
    // Ten pixels is below both minimums, and the long labels need far more than either, so the
    // measured width is the minimum itself.
    auto narrow = state("left", 10, true);
    narrow.labels = { "A rather long label", "Another long label", "A third long label" };
    ControlStage fx(narrow);
    EXPECT_EQ(fx.control_width(), 3 * 28) << "collapsed";
    // The first stage holds its own copy of the state, so this change affects only the second one:
    // 84 px collapsed against 168 px with labels.
    narrow.icons = false;
    ControlStage gx(narrow);
    EXPECT_EQ(gx.control_width(), 3 * 2 * 28);
}

TEST(SegmentedControl, AtRestItAsksForNoFrame)
{
    ControlStage fx(state("left", 360, true));
    fx.redraw();
    // A second is well past the 320 ms of a glide, so a frame still asked for here would mean that
    // the control keeps the window drawing while nothing moves.
    fx.advance(1s);
    EXPECT_FALSE(fx.wants_frame());
}

TEST(SegmentedControl, AKeyThatMatchesNoSegmentSelectsNoneAndShowsNoThumb)
{
    ControlStage fx(state("nowhere"));
    // The key is not replaced by the first segment: with no match there is no span for a thumb to
    // stand on.
    EXPECT_FALSE(fx.thumb());
}

struct A11yControl : ControlStage {
    // Switches accessibility on before drawing, so that the redraw sends a tree, then takes the
    // latest one.
    ivra::platform::accessibility::TreeUpdate tree()
    {
        platform_window().simulate_a11y_activation();
        redraw();
        return platform_window().a11y_updates().back();
    }
};

TEST(SegmentedControl, AssistiveTechnologiesSeeARadioGroupOfRadioButtonsWithTheSelectedOneChecked)
{
    A11yControl fx;
    auto tree = fx.tree();
    std::vector<std::pair<std::string, bool>> radios;
    bool group = false;
    for (auto const& [id, node] : tree.nodes) {
        group |= node.role == ivra::a11y::Role::RadioGroup;
        // The radio buttons are gathered in tree order, so the comparison below also checks their
        // order. A missing label becomes an empty string and fails there, without an empty
        // optional being read.
        if (node.role == ivra::a11y::Role::RadioButton)
            radios.emplace_back(node.label.value_or(""), node.toggled == ivra::a11y::Toggled::On);
    }
    EXPECT_TRUE(group);
    EXPECT_EQ(radios, (std::vector<std::pair<std::string, bool>> { { "Left", true }, { "Centre", false }, { "Right", false } }));
}

}
}

namespace ulvo_ivra_component::settings::appearance {
namespace {

TEST(ThemeSelector, MapsEachSegmentToItsAppearanceAndLogsItsName)
{
    std::vector<Appearance> chosen;
    ivra::SharedString selected = ivra::SharedString::from_static("theme.light");
    testing::ComponentFixture fx([&](ivra::Window& window, ivra::App& app) {
        (void)selected;
        // The selector is built with Light on every draw, whatever is reported. The dark segment
        // therefore stays unselected, and the later click on it counts as a change.
        return ivra::elements::div::div().flex().child(ThemeSelector(ivra::ElementId::name(ivra::SharedString::from_static("theme")), Appearance::Light)
                                                           .on_change(std::make_shared<std::function<void(Appearance, ivra::Window&, ivra::App&)> const>([&](Appearance a, ivra::Window&, ivra::App&) { chosen.push_back(a); }))
                                                           .render(window, app));
    });
    for (auto key : { "theme.light", "theme.dark", "theme.system" })
        fx.with_window([&](ivra::Window& window, ivra::App& app) {
            // Calls the mapping directly, so the key of the selected segment is covered too; a
            // click on that one would not be reported.
            ThemeSelector::on_segment(ivra::SharedString::from_static(key), std::make_shared<std::function<void(Appearance, ivra::Window&, ivra::App&)> const>([&](Appearance a, ivra::Window&, ivra::App&) { chosen.push_back(a); }), window, app);
        });
    EXPECT_EQ(chosen, (std::vector<Appearance> { Appearance::Light, Appearance::Dark, Appearance::System }));
    EXPECT_EQ(testing::ComponentFixture::logs("ulvo_ivra_component::settings::appearance"),
        (std::vector<std::string> { "INFO theme selector: Light", "INFO theme selector: Dark", "INFO theme selector: System" }));
    // Drops the three direct calls, so that only the click can fill the list again.
    chosen.clear();
    ASSERT_TRUE(fx.settles());
    // Through the control itself: the middle of the strip is the dark segment.
    auto sunken = fx.theme().palette.sunken;
    // With three segments side by side, the centre of the strip falls in the second one.
    std::optional<ivra::Point<float>> middle;
    for (auto const& quad : fx.scene().quads())
        if (quad.background.solid == sunken)
            middle = ivra::Point<float> { quad.bounds.origin.x + quad.bounds.size.width / 2, quad.bounds.origin.y + quad.bounds.size.height / 2 };
    ASSERT_TRUE(middle);
    fx.click(middle->x, middle->y);
    EXPECT_EQ(chosen, (std::vector<Appearance> { Appearance::Dark }));
    // Expects only the new line, so it counts on the earlier read having taken the first three out
    // of the log.
    EXPECT_EQ(testing::ComponentFixture::logs("ulvo_ivra_component::settings::appearance"), (std::vector<std::string> { "INFO theme selector: Dark" }));
}

TEST(ThemeSelectorDeathTest, AKeyItDoesNotOfferStops)
{
    testing::ComponentFixture fx([](ivra::Window&, ivra::App&) { return ivra::elements::div::div(); });
    // EXPECT_DEATH runs the call in a child process and looks for the text in its error output, so
    // the test process goes on. The callback can be null because an unknown key must stop the
    // program before there is an appearance to report.
    EXPECT_DEATH(fx.with_window([](ivra::Window& window, ivra::App& app) { ThemeSelector::on_segment(ivra::SharedString::from_static("theme.sepia"), nullptr, window, app); }),
        "an appearance the control offers");
}

}
}
