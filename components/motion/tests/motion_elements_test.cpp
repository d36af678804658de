/*
 * Drives the progress bar, spinner, flip list and reorder list through a test window and checks
 * what they paint. Each fixture pairs plain state with a render callback that reads it, so a test
 * changes the state, redraws, advances the clock with tick and then inspects the scene's quads and
 * paths or the positions the rows recorded. The settles checks make sure that an element which has
 * come to rest stops asking for frames. Reorder tests also send pointer events and read the log
 * and the list's element state.
 */
#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/motion/list.h"
#include "components/motion/progress.h"
#include "components/motion/reorder.h"
#include "components/motion/spinner.h"
#include "components/primitives/tests/component_fixture.h"

namespace ulvo_ivra_component::motion {
namespace {

using namespace std::chrono_literals;
using ivra::App;
using ivra::ElementBox;
using ivra::ElementId;
using ivra::Length;
using ivra::SharedString;
using ivra::Window;
using ivra::elements::div::div;
using ivra::testing::Block;
using ivra::testing::sized;
using testing::ComponentFixture;

ElementId named(char const* name)
{
    return ElementId::name(SharedString::from_static(name));
}

// A progress bar 212 px wide at the window's corner.
struct BarState {
    // Left unset, the bar has no fraction to show and draws the running sweep instead.
    std::optional<float> value;
    std::optional<float> secondary;
    std::uint32_t segments = 1;
};

// The state is the first base, so it is constructed before the base that takes the render callback
// and destroyed after it; the callback therefore never reads members that do not exist yet.
struct BarFixture : BarState, ComponentFixture {
    BarFixture()
        : ComponentFixture([this](Window&, App&) {
            auto bar = progress::ProgressBar(named("bar")).segments(segments);
            // The cast builds a separate object before the assignment, so bar is not move-assigned
            // from itself when a setter returns a reference to its own object.
            if (value)
                bar = decltype(bar)(std::move(bar).value(*value));
            if (secondary)
                bar = decltype(bar)(std::move(bar).secondary(*secondary));
            return div().size(Length::pixels(212), Length::pixels(10)).child(ivra::into_element(std::move(bar)));
        })
    {
    }
    // Widths of the quads drawn in a colour, left to right.
    std::vector<float> widths(ivra::Hsla color)
    {
        // Pairs sort by x first, so the result runs left to right whatever order the quads were
        // painted in.
        std::vector<std::pair<float, float>> found;
        for (auto const& quad : scene().quads())
            if (quad.background.solid == color)
                found.emplace_back(quad.bounds.origin.x, quad.bounds.size.width);
        std::ranges::sort(found);
        std::vector<float> out;
        for (auto [x, w] : found)
            out.push_back(w);
        return out;
    }
    // Meaningful for a single segment only, since it takes the leftmost quad; at() throws when no
    // fill was painted.
    float shown() { return widths(theme().palette.fg).at(0) / 212; }
};

TEST(ProgressBar, AFirstValueShowsAtOnceAndANewOneGlidesFromThePreviousTarget)
{
    BarFixture fx;
    fx.value = 0.4f;
    fx.redraw();
    EXPECT_NEAR(fx.shown(), 0.4f, 1 / 212.0f) << "no glide for a first value";
    EXPECT_TRUE(fx.settles());
    // The redraw alone passes no time, so the glide is still at its start and shows the old 0.4.
    fx.value = 0.7f;
    fx.redraw();
    EXPECT_NEAR(fx.shown(), 0.4f, 1 / 212.0f);
    // Half of the 200 ms glide eases to 0.875, so the bar shows 0.4 + 0.3 * 0.875 = 0.6625.
    fx.tick(100ms);
    EXPECT_NEAR(fx.shown(), 0.4f + 0.3f * 0.875f, 1 / 212.0f) << "ease-out cubic half way";
    // The screen is at 0.6625 here, far enough from 0.7 for the next check to tell the two
    // possible starting points apart.
    fx.value = 0.2f;
    fx.redraw();
    EXPECT_NEAR(fx.shown(), 0.7f, 1 / 212.0f) << "a new value glides from the previous target, not from the screen";
    fx.tick(200ms);
    EXPECT_NEAR(fx.shown(), 0.2f, 1 / 212.0f) << "0.7 to 0.2 took 200 ms";
    fx.redraw();
    EXPECT_TRUE(fx.settles()) << "the same value again starts nothing";
}

TEST(ProgressBar, SegmentsShareTheFractionAndTheFaintFillLiesUnder)
{
    BarFixture fx;
    // 0.6 over 4 segments is 2.4 segments: two full ones, 0.4 * 50 = 20 px in the third, and no
    // quad at all for the empty fourth.
    fx.value = 0.6f;
    fx.segments = 4;
    fx.redraw();
    // 4 segments of 50 px with 4 px gaps.
    auto tracks = fx.widths(fx.theme().palette.border);
    EXPECT_EQ(tracks, (std::vector<float> { 50, 50, 50, 50 }));
    EXPECT_EQ(fx.widths(fx.theme().palette.fg), (std::vector<float> { 50, 50, 20 })) << "full, full, 40 %, empty";

    BarFixture gx;
    gx.value = 0.5f;
    gx.segments = 3;
    gx.secondary = 0.9f;
    gx.redraw();
    // Two 4 px gaps leave 204 px, so each segment is 68 px wide.
    float third = (212 - 8) / 3.0f;
    // The faint fill differs from the main one only in opacity, which is enough for widths to keep
    // the two apart.
    auto faint = gx.widths(gx.theme().palette.fg.opacity(0.25f));
    ASSERT_EQ(faint.size(), 3u);
    EXPECT_NEAR(faint[2], third * 0.7f, 0.5f) << "the third segment's faint fill to 70 %";
    // 0.5 over 3 segments is 1.5 segments, so the second quad is 34 px wide and the third segment
    // has none.
    auto main = gx.widths(gx.theme().palette.fg);
    ASSERT_EQ(main.size(), 2u);
    EXPECT_NEAR(main[1], third / 2, 0.5f);
}

TEST(ProgressBar, TheSweepRunsFromMinus30PercentAndStandsStillWithReducedMotion)
{
    BarFixture fx;
    fx.redraw();
    // Gives the sweep's left edge as a fraction of the track. The fallback of -1 cannot be
    // mistaken for a position, because the sweep starts at -0.3.
    auto left = [&] {
        for (auto const& quad : fx.scene().quads())
            if (quad.background.solid == fx.theme().palette.fg)
                return quad.bounds.origin.x / 212;
        return -1.0f;
    };
    EXPECT_EQ(left(), -1.0f) << "at the start the bar lies wholly left of the track, clipped away";
    // The full cycle is 1280 ms. A quarter of it eases to 0.0625, which puts the left edge at 1.3
    // * 0.0625 - 0.3 = -0.21875; the quad keeps its unclipped origin, so the negative value is
    // visible here.
    fx.tick(320ms);
    EXPECT_NEAR(left(), 1.3f * 0.0625f - 0.3f, 1 / 212.0f) << "a quarter of the cycle, eased in";
    fx.tick(320ms);
    EXPECT_NEAR(left(), 0.35f, 1 / 212.0f) << "the middle of the run at half time";
    EXPECT_TRUE(fx.tick(16ms)) << "the sweep keeps going";
    // The 16 ms tick has already carried the sweep past the middle, so finding 0.35 again shows
    // that the still position is used rather than the last animated one.
    fx.reduce_motion();
    EXPECT_NEAR(left(), 0.35f, 1 / 212.0f);
    fx.frame();
    EXPECT_TRUE(fx.settles()) << "a still sweep asks for no frame";
}

TEST(Spinner, FollowsTheTextScalePaintsItsKindAndFreezesWithReducedMotion)
{
    // Captured by reference, so assigning another kind later takes effect at the next render.
    spinner::Kind kind = spinner::Kind::Dots;
    ComponentFixture fx([&](Window&, App&) {
        return div().child(ivra::into_element(spinner::Spinner(named("spin")).kind(kind).size(2)));
    });
    // Step 2 is 16 px, and a text scale of 1.25 makes it 20 px, which the centre and radius below
    // rely on.
    fx.edit_theme([](theme::Theme& theme) { theme.text_scale = 1.25f; });
    fx.redraw();
    auto dots = fx.scene().quads();
    ASSERT_EQ(dots.size(), 3u);
    float r = 20.0f / 9;
    EXPECT_NEAR(dots[1].bounds.origin.x + dots[1].bounds.size.width / 2, 10, 0.5f) << "a 20 px square: the middle dot at its centre";
    EXPECT_NEAR(dots[1].bounds.size.width, 2 * r, 0.5f) << "quads lie on whole device pixels";
    EXPECT_TRUE(fx.tick(16ms)) << "it keeps turning";

    kind = spinner::Kind::Ring;
    fx.reduce_motion();
    fx.frame();
    // Arcs are painted as paths, not quads, and keep their painting order: the faint full circle
    // first, the head over it.
    auto const& paths = fx.scene().paths();
    ASSERT_EQ(paths.size(), 2u) << "the faint circle and the head";
    EXPECT_EQ(paths[0].color.solid, fx.theme().palette.fg_muted.opacity(0.2f));
    EXPECT_EQ(paths[1].color.solid, fx.theme().palette.fg_muted);
    for (auto const& path : paths)
        for (auto const& vertex : path.vertices)
            ASSERT_EQ(vertex.content_mask, path.content_mask) << "the renderer clips by each vertex's mask";
    EXPECT_TRUE(fx.settles()) << "frozen at phase 0.3: no frames";
}

// Rows of given heights keyed by name; each reports the top it was drawn at.
struct ListState {
    // The vector's order is the order in which the rows are handed to the list.
    std::vector<std::pair<std::string, float>> rows;
    bool reorder = false;
    // Written when a row is painted and not cleared between frames, so a row that left the list
    // keeps its last entry.
    std::map<std::string, float> tops;
    // Each pair holds the row's old index and the slot it was dropped in.
    std::vector<std::pair<std::size_t, std::size_t>> moves;
};

struct ListFixture : ListState, ComponentFixture {
    explicit ListFixture(std::vector<std::pair<std::string, float>> initial, bool reorderable = false)
        : ListState { std::move(initial), reorderable, {}, {} }
        , ComponentFixture([this](Window&, App&) { return tree(); })
    {
        // Two draws come before a test begins, so the rows have been measured and stand at their
        // places.
        redraw();
        frame();
    }

    ivra::elements::div::Div tree()
    {
        auto root = div().size(Length::pixels(400), Length::pixels(300));
        // The paint callback holds its own copy of the key, because it runs after this function
        // has returned, when the block's bounds are known.
        auto make = [this](std::string const& key, float height) {
            return ElementBox::make(Block { sized(100, height), std::nullopt, {}, {}, [this, key](ivra::Bounds<ivra::Pixels> bounds, Window&, App&) {
                                               tops[key] = bounds.origin.y.value;
                                           } });
        };
        if (reorder) {
            // The callback records the move and leaves rows alone, so a drop does not change the
            // order the fixture renders.
            auto list = reorder::Reorder(named("list")).on_reorder(std::make_shared<std::function<void(std::size_t, std::size_t, Window&, App&)> const>([this](std::size_t from, std::size_t to, Window&, App&) { moves.emplace_back(from, to); }));
            for (auto const& [key, height] : rows)
                list = decltype(list)(std::move(list).row(SharedString(key), make(key, height)));
            return std::move(root).child(ivra::into_element(std::move(list)));
        }
        auto list = list::Flip(named("list"));
        for (auto const& [key, height] : rows)
            list = decltype(list)(std::move(list).row(SharedString(key), make(key, height)));
        return std::move(root).child(ivra::into_element(std::move(list)));
    }
    void set(std::vector<std::pair<std::string, float>> now)
    {
        rows = std::move(now);
        redraw();
    }
};

TEST(Flip, AFirstRenderStandsStillAndASwapGlidesEasedInAndOut)
{
    ListFixture fx({ { "a", 40 }, { "b", 40 }, { "c", 40 } });
    EXPECT_EQ(fx.tops["a"], 0);
    EXPECT_EQ(fx.tops["b"], 40);
    EXPECT_EQ(fx.tops["c"], 80) << "measured rows stand at their places";
    EXPECT_TRUE(fx.settles()) << "nothing glides on a first render";

    // Row a now belongs at 40 but was last drawn at 0, and row b the other way round.
    fx.set({ { "b", 40 }, { "a", 40 }, { "c", 40 } });
    EXPECT_EQ(fx.tops["a"], 0) << "the glide starts where the row was drawn";
    // A quarter of the 200 ms glide eases to 4 * 0.25³ = 0.0625, so a has moved 2.5 px. The
    // tolerance of just over half a pixel allows for rounding to whole pixels.
    fx.tick(50ms);
    EXPECT_NEAR(fx.tops["a"], 40 * 4 * 0.25f * 0.25f * 0.25f, 0.51f) << "on whole pixels";
    EXPECT_NEAR(fx.tops["b"], 40 - 40 * 4 * 0.25f * 0.25f * 0.25f, 0.51f);
    fx.tick(50ms);
    EXPECT_NEAR(fx.tops["a"], 20, 1e-3);

    // Moving again mid-glide continues from where the row is drawn (20), not from its old target.
    fx.set({ { "a", 40 }, { "b", 40 }, { "c", 40 } });
    EXPECT_NEAR(fx.tops["a"], 20, 1e-3);
    // Half of a new full-length glide from 20 to 0 leaves the row at 10.
    fx.tick(100ms);
    EXPECT_NEAR(fx.tops["a"], 10, 1e-3);
    fx.tick(100ms);
    EXPECT_EQ(fx.tops["a"], 0);
    fx.frame();
    EXPECT_TRUE(fx.settles()) << "no frames once every glide ended";
}

TEST(Flip, AGrowingRowPushesTheRestAndAReturningKeyStartsAnew)
{
    ListFixture fx({ { "a", 40 }, { "b", 40 } });
    fx.set({ { "a", 60 }, { "b", 40 } });
    // The new height has to be measured by one draw before the row below can start gliding from 40
    // to 60.
    fx.frame();
    fx.tick(100ms);
    EXPECT_NEAR(fx.tops["b"], 50, 1e-3) << "the row below glides down by the growth";
    fx.tick(100ms);
    EXPECT_EQ(fx.tops["b"], 60);

    fx.set({ { "b", 40 } });
    // A whole glide passes while a is absent, so b has come to rest at the top before a returns.
    fx.tick(200ms);
    fx.set({ { "a", 60 }, { "b", 40 } });
    fx.frame();
    EXPECT_EQ(fx.tops["a"], 0) << "a key that left and came back starts anew, without a glide";

    fx.reduce_motion();
    // Row a belongs at 40 under b, and 1 ms is far too short for a glide to get it there.
    fx.set({ { "b", 40 }, { "a", 60 } });
    fx.tick(1ms);
    EXPECT_EQ(fx.tops["a"], 40) << "with reduced motion rows jump";
}

TEST(Reorder, DroppingTheFirstOfThreeRowsReportsTheSlotItsCentreReached)
{
    struct Case {
        float top;
        std::vector<std::pair<std::size_t, std::size_t>> moves;
    };
    // The other rows' centres lie at 20 and 60; the lifted row's centre is its top + 20.
    Case const cases[] = { { 0, {} }, { 1, { { 0, 1 } } }, { 40, { { 0, 1 } } }, { 41, { { 0, 2 } } }, { 200, { { 0, 2 } } } };
    // The lifted centre must pass another row's centre, not merely reach it: top 0 puts it at 20
    // and nothing moves, top 1 puts it at 21 and gives slot 1. Likewise top 40 (centre 60) stays
    // in slot 1 and top 41 reaches slot 2. A new fixture per case keeps one drag from affecting
    // the next.
    for (auto const& c : cases) {
        ListFixture fx({ { "a", 40 }, { "b", 40 }, { "c", 40 } }, true);
        fx.move(50, 10);
        fx.down(50, 10);
        // The 4 px move with the button held lifts the row, and its top then follows the pointer
        // minus 14.
        fx.move(50, 14, ivra::MouseButton::Left);
        float y = 14 + c.top;
        fx.move(50, y, ivra::MouseButton::Left);
        EXPECT_EQ(fx.tops["a"], std::min(c.top, 80.0f)) << "the lifted row follows the pointer within 0 … 80";
        // The list is 120 px high. Capping the release at 110 keeps it inside, since a release
        // outside would cancel the drop.
        fx.up(50, std::min(y, 110.0f));
        EXPECT_EQ(fx.moves, c.moves) << "dropped at top " << c.top;
    }
    auto logs = ComponentFixture::logs("ulvo_ivra_component::motion::reorder");
    EXPECT_NE(std::ranges::find(logs, "INFO reorder: row a lifted"), logs.end());
    EXPECT_NE(std::ranges::find(logs, "INFO reorder: row 0 to 2"), logs.end());
}

// The keys whose heights the reorder list keeps in the last frame's element state.
std::vector<std::string> measured_keys(ComponentFixture& fx)
{
    return fx.with_window([](Window& window, App& app) {
        std::vector<std::string> keys;
        // Element states of different types share one map, so the type has to be compared before
        // the cast to the concrete box.
        for (auto const& [key, box] : window.rendered_frame().element_states)
            if (box->type() == ivra::type_id<ivra::Entity<reorder::Heights>>())
                for (auto const& [name, height] : app.read(*static_cast<ivra::ElementStateBox<ivra::Entity<reorder::Heights>> const&>(*box).value).by_key)
                    keys.push_back(name);
        std::ranges::sort(keys);
        return keys;
    });
}

TEST(Reorder, ForgetsTheHeightsOfRowsThatLeftTheList)
{
    ListFixture fx({ { "a", 40 }, { "b", 40 }, { "c", 40 } }, true);
    EXPECT_EQ(measured_keys(fx), (std::vector<std::string> { "a", "b", "c" }));
    fx.set({ { "a", 40 }, { "c", 40 } });
    fx.frame();
    EXPECT_EQ(measured_keys(fx), (std::vector<std::string> { "a", "c" }));
    // Row b comes back with another height, so c lands at 40 + 60 = 100 only if the old 40 was
    // forgotten.
    fx.set({ { "a", 40 }, { "b", 60 }, { "c", 40 } });
    fx.frame();
    EXPECT_EQ(measured_keys(fx), (std::vector<std::string> { "a", "b", "c" })) << "a returning row is measured anew";
    EXPECT_EQ(fx.tops["c"], 100);
}

TEST(Reorder, AReleaseOutsideTheListDropsTheLiftedLook)
{
    ListFixture fx({ { "a", 40 }, { "b", 40 }, { "c", 40 } }, true);
    ComponentFixture::logs("ulvo_ivra_component::motion::reorder");
    fx.move(50, 10);
    fx.down(50, 10);
    fx.move(50, 14, ivra::MouseButton::Left);
    fx.move(50, 60, ivra::MouseButton::Left);
    // This point lies below the 120 px of rows, so the drop reports no move.
    fx.up(300, 250);
    fx.redraw();
    EXPECT_TRUE(fx.moves.empty());
    auto logs = ComponentFixture::logs("ulvo_ivra_component::motion::reorder");
    EXPECT_NE(std::ranges::find(logs, "DEBUG reorder Name(\"list\"): the drag ended elsewhere"), logs.end()) << ::testing::PrintToString(logs);
    fx.tick(200ms);
    EXPECT_EQ(fx.tops["a"], 0) << "the row glides back to its own place";
}

}
}
