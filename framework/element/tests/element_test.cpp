/*
 * Checks the protocol an element goes through in a frame: request layout, an optional measure,
 * prepaint and paint. Probes placed alone or in a row note the id stack, dispatch node and bounds
 * they see at each step, and the tests compare those notes across steps. Further tests cover the
 * focus handed back by a root, the lifetime of elements and their states in the arena, and the
 * window's stack of ids. Each test or case makes its own fixture, so no layout, focus or id
 * carries over.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "framework/element/tests/element_fixture.h"
#include "framework/value/tests/allocation_counter.h"

namespace ivra {
namespace {

using testing::definite;
using testing::ElementFixture;
using testing::Probe;
using testing::ProbeVisit;
using testing::Row;

TEST(ElementProtocol, MeasuringAFreshElementRequestsItsLayoutFirst)
{
    ElementFixture fx;
    int measured = 0;
    std::vector<ProbeVisit> visits;
    auto element = ElementBox::make(Probe { .content = { px(40), px(10) }, .measured = &measured, .visits = &visits });
    auto size = element.measure(definite(300, 200), fx.window, fx.app);
    EXPECT_EQ(visits.size(), 1u) << "request layout ran once";
    // Only growth is checked, because the layout may call the measure function more than once in
    // one computation.
    EXPECT_GT(measured, 0);
    // The root fills the definite width of 300 instead of keeping its content's 40, while the
    // height comes from the content.
    EXPECT_EQ(size.width, px(300));
    EXPECT_EQ(size.height, px(10));
}

TEST(ElementProtocol, MeasuresAgainOnlyWhenTheAvailableSpaceChanges)
{
    // NaN compares unequal even to itself, so a remembered NaN width never matches and the layout
    // is computed each time.
    float const nan = std::numeric_limits<float>::quiet_NaN();
    auto min_content = [](float value) { return AvailableSpace { AvailableSpace::Kind::MinContent, px(value) }; };
    auto max_content = [](float value) { return AvailableSpace { AvailableSpace::Kind::MaxContent, px(value) }; };
    struct Step {
        AvailableSize space;
        bool computes;
    };
    struct Case {
        char const* what;
        std::vector<Step> steps;
    };
    auto d = [](float v) { return AvailableSpace::definite(px(v)); };
    // Each step is compared with the space of the step before. The kind has to match first, so a
    // definite 5 and a max-content 5 differ. Values count between definite spaces, while
    // min-content 1 and min-content 7 are the same. Zero and negative zero are equal as floats, so
    // changing between them computes nothing.
    for (auto const& c : std::vector<Case> {
             { "same definite space", { { definite(300, 200), true }, { definite(300, 200), false } } },
             { "a wider definite space", { { definite(300, 200), true }, { definite(320, 200), true }, { definite(320, 200), false } } },
             { "a taller definite space", { { definite(300, 200), true }, { definite(300, 210), true } } },
             { "min-content values are not compared", { { { min_content(1), d(200) }, true }, { { min_content(7), d(200) }, false } } },
             { "definite to max-content with equal values", { { { d(5), d(200) }, true }, { { max_content(5), d(200) }, true } } },
             { "min-content after a definite width", { { definite(300, 200), true }, { { min_content(300), d(200) }, true } } },
             { "negative zero equals zero", { { definite(0, 200), true }, { definite(-0.0f, 200), false }, { definite(0, 200), false } } },
             { "a width that is not a number never equals", { { definite(nan, 200), true }, { definite(nan, 200), true } } },
         }) {
        // A new element for each case has no remembered space, which is why every first step is
        // expected to compute.
        ElementFixture fx;
        int measured = 0;
        auto element = ElementBox::make(Probe { .measured = &measured });
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            int before = measured;
            element.measure(c.steps[i].space, fx.window, fx.app);
            // The element does not report whether it computed; a rise in the probe's counter shows
            // it.
            EXPECT_EQ(measured > before, c.steps[i].computes) << c.what << ", step " << i;
        }
    }
}

TEST(ElementProtocol, MeasureIgnoresTheElementOffset)
{
    ElementFixture fx;
    auto plain = ElementBox::make(Probe {});
    auto offset = ElementBox::make(Probe {});
    auto expected = plain.measure(definite(300, 200), fx.window, fx.app);
    // The offset is in force only while the closure runs. Measuring gives a size and no place, so
    // 13 and 17 must not show in the result.
    auto size = fx.window.with_element_offset({ px(13), px(17) }, [&] { return offset.measure(definite(300, 200), fx.window, fx.app); });
    EXPECT_EQ(size, expected);
}

TEST(ElementProtocol, AnElementWithAnIdPushesItForEachStepAndLeavesTheStackAsItWas)
{
    ElementFixture fx;
    std::vector<ProbeVisit> with_id;
    std::vector<ProbeVisit> without_id;
    auto element = ElementBox::make(Probe { .own_id = ElementId::name("cell"), .visits = &with_id });
    auto plain = ElementBox::make(Probe { .visits = &without_id });
    // Stands for an enclosing element. It stays on the stack throughout, so the depth is 1 between
    // steps and 2 inside a step of the element with an id.
    fx.window.push_element_id(ElementId::name("sheet"));
    element.measure(definite(100, 100), fx.window, fx.app);
    plain.measure(definite(100, 100), fx.window, fx.app);
    // Measuring ran request layout with the element's id pushed; the id has to be gone before the
    // plain element's turn, or it would become part of other paths.
    EXPECT_EQ(fx.window.element_id_stack().size(), 1u);
    element.prepaint(fx.window, fx.app);
    plain.prepaint(fx.window, fx.app);
    element.paint(fx.window, fx.app);
    plain.paint(fx.window, fx.app);
    EXPECT_EQ(fx.window.element_id_stack().size(), 1u);

    ASSERT_EQ(with_id.size(), 3u);
    for (auto const& visit : with_id) {
        // The depth is noted from inside the step, so this shows that the id is pushed before the
        // element's own code runs.
        EXPECT_EQ(visit.id_depth, 2u);
        ASSERT_TRUE(visit.global_id);
        EXPECT_EQ(visit.global_id->path().size(), 2u);
        EXPECT_EQ(visit.global_id->path()[0], ElementId::name("sheet"));
        EXPECT_EQ(visit.global_id->path()[1], ElementId::name("cell"));
    }
    ASSERT_EQ(without_id.size(), 3u);
    for (auto const& visit : without_id) {
        EXPECT_EQ(visit.id_depth, 1u);
        // Without an id of its own an element gets no global id, even though the stack holds its
        // ancestor's.
        EXPECT_FALSE(visit.global_id);
    }
}

TEST(ElementProtocol, PaintListensOnTheNodeThatPrepaintOpened)
{
    ElementFixture fx;
    std::vector<ProbeVisit> first;
    std::vector<ProbeVisit> second;
    std::vector<ElementBox> children;
    children.push_back(ElementBox::make(Probe { .content = { px(40), px(10) }, .visits = &first }));
    children.push_back(ElementBox::make(Probe { .content = { px(60), px(10) }, .visits = &second }));
    auto row = ElementBox::make(Row { .children = std::move(children) });
    // No layout was requested before, so this call does it too; with prepaint and paint that makes
    // the three visits checked below.
    row.prepaint_as_root({ px(5), px(7) }, definite(300, 200), fx.window, fx.app);
    row.paint(fx.window, fx.app);

    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(first[1].bounds, (Bounds<Pixels> { { px(5), px(7) }, { px(40), px(10) } }));
    // The second child starts where the first ends: 5 + 40 = 45.
    EXPECT_EQ(second[1].bounds, (Bounds<Pixels> { { px(45), px(7) }, { px(60), px(10) } }));
    // Each child gets a node of its own in prepaint, and paint makes that same node active again.
    // What a child registers while painting therefore lands on its own node and not on its
    // sibling's.
    EXPECT_NE(first[1].dispatch_node, second[1].dispatch_node);
    EXPECT_EQ(first[2].dispatch_node, first[1].dispatch_node);
    EXPECT_EQ(second[2].dispatch_node, second[1].dispatch_node);
    auto& dispatch = fx.window.next_frame().dispatch;
    EXPECT_EQ(dispatch.node(*first[1].dispatch_node).parent, dispatch.node(*second[1].dispatch_node).parent);
    // The root was placed at (5, 7) through the window's offset, which has to be back at zero
    // afterwards or later elements would be shifted.
    EXPECT_EQ(fx.window.element_offset(), (Point<Pixels> { px(0), px(0) }));
}

TEST(ElementProtocol, PrepaintingARootUnderAnIdPushesItAroundTheWork)
{
    ElementFixture fx;
    std::vector<ProbeVisit> visits;
    auto element = ElementBox::make(Probe { .own_id = ElementId::integer(2), .visits = &visits });
    prepaint_root_with_id(fx.window, ElementId::name("raised"), element, { px(1), px(2) }, definite(50, 50), fx.app);
    EXPECT_TRUE(fx.window.element_id_stack().empty());
    // Request layout and prepaint only; painting is left to the caller.
    ASSERT_EQ(visits.size(), 2u);
    EXPECT_EQ(visits[1].global_id->path()[0], ElementId::name("raised"));
    EXPECT_EQ(visits[1].bounds.origin, (Point<Pixels> { px(1), px(2) }));
}

TEST(ElementProtocol, PrepaintingARootUnderAnIdHandsBackTheFocusItClaimedInAFrameThatHadNone)
{
    struct Case {
        char const* what;
        bool frame_had_focus;
        bool claims;
        bool claimed_still_held;
        bool handed_back;
    };
    // A handle comes back only when three things hold together: the frame had no focus before, the
    // element claimed one, and the claimed focus still has a handle. Each later case breaks one of
    // them.
    for (auto const& c : std::initializer_list<Case> {
             { "claims a focus", false, true, true, true },
             { "the frame had a focus before", true, true, true, false },
             { "claims none", false, false, true, false },
             { "claims a focus whose last handle is gone", false, true, false, false },
         }) {
        ElementFixture fx;
        std::optional<FocusHandle> claimed = fx.app.new_focus_handle();
        auto earlier = fx.app.new_focus_handle();
        // The id is taken before the handle may be dropped, so the probe can still claim a focus
        // whose last handle is gone.
        auto id = claimed->id();
        if (!c.claimed_still_held)
            claimed.reset();
        // Set before the prepaint, so the probe's claim replaces a focus instead of filling an
        // empty place.
        if (c.frame_had_focus)
            fx.window.next_frame().focus = earlier.id();
        auto element = ElementBox::make(Probe { .claims_focus = c.claims ? std::optional(id) : std::nullopt });
        auto handed = prepaint_root_with_id(fx.window, ElementId::name("raised"), element, { px(1), px(2) }, definite(50, 50), fx.app);
        EXPECT_EQ(handed.has_value(), c.handed_back) << c.what;
        if (!handed)
            continue;
        EXPECT_EQ(handed->id(), id) << c.what;
        // A strong handle: the slot lives on after the element's own goes.
        claimed.reset();
        EXPECT_TRUE(FocusHandle::for_id(id, fx.app.focus_handles())) << c.what;
    }
}

TEST(ElementProtocol, TheEmptyElementTakesNoSpace)
{
    ElementFixture fx;
    std::vector<ElementBox> children;
    children.push_back(ElementBox::make(Probe { .content = { px(40), px(10) } }));
    children.push_back(ElementBox::make(Empty {}));
    children.push_back(ElementBox::make(Probe { .content = { px(40), px(10) } }));
    auto row = ElementBox::make(Row { .children = std::move(children) });
    // Max-content leaves the row no spare width to fill, so the result is the sum of its children:
    // 40 + 0 + 40.
    auto size = row.measure({ AvailableSpace::max_content(), AvailableSpace::max_content() }, fx.window, fx.app);
    EXPECT_EQ(size.width, px(80));
}

TEST(ElementProtocol, AsAnyReachesTheElementNotItsWrapper)
{
    ElementFixture fx;
    auto element = ElementBox::make(Probe { .content = { px(3), px(4) } });
    auto any = element.as_any();
    // The type is that of the element passed to make, so a caller can get back to its fields;
    // asking for another type gives null, as the last check shows.
    EXPECT_EQ(any.type, type_id<Probe>());
    ASSERT_NE(any.downcast<Probe>(), nullptr);
    EXPECT_EQ(any.downcast<Probe>()->content.width, px(3));
    EXPECT_EQ(any.downcast<Empty>(), nullptr);
}

TEST(ElementProtocol, ReleasingAHandleLeavesTheElementUntilTheClear)
{
    ElementFixture fx;
    // The count is taken first because only the change matters, not what the fixture already
    // holds.
    auto shares = fx.arena.live().share_count();
    {
        auto element = ElementBox::make(Empty {});
        EXPECT_EQ(fx.arena.live().share_count(), shares + 1);
    }
    EXPECT_EQ(fx.arena.live().share_count(), shares);
    // The handle's share is gone, yet the arena still has one object to drop: the element itself
    // waits for the clear.
    EXPECT_EQ(fx.arena.drop_count(), 1u);
}

// An element whose states write their names to a list when they are released.
struct StatefulLeaf {
    // Writes its name to the list when destroyed. A move empties the source's pointer, so a state
    // that passes through several temporaries is noted once, by its last holder.
    struct Noted {
        std::vector<std::string>* released;
        std::string name;
        Noted(std::vector<std::string>* released, std::string name)
            : released(released)
            , name(std::move(name))
        {
        }
        Noted(Noted&& other) noexcept
            : released(std::exchange(other.released, nullptr))
            , name(std::move(other.name))
        {
        }
        // Takes over the duty to note from the other; the name held until now is replaced without
        // being noted.
        Noted& operator=(Noted&& other) noexcept
        {
            released = std::exchange(other.released, nullptr);
            name = std::move(other.name);
            return *this;
        }
        ~Noted()
        {
            if (released)
                released->push_back(name);
        }
    };
    using RequestLayoutState = Noted;
    using PrepaintState = Noted;
    std::vector<std::string>* released;

    std::pair<LayoutId, RequestLayoutState> request_layout(GlobalElementId const*, Window& window, App&)
    {
        return { window.request_layout(Style {}, std::span<LayoutId const>()), Noted(released, "layout state") };
    }
    PrepaintState prepaint(GlobalElementId const*, Bounds<Pixels>, RequestLayoutState&, Window&, App&) { return Noted(released, "prepaint state"); }
    void paint(GlobalElementId const*, Bounds<Pixels>, RequestLayoutState&, PrepaintState&, Window&, App&)
    {
        // Both states are still alive here, being passed by reference, so this entry must come
        // before theirs.
        released->push_back("painted");
    }
};

TEST(ElementProtocol, PaintReleasesTheLayoutStateAndThenThePrepaintState)
{
    ElementFixture fx;
    std::vector<std::string> released;
    auto element = ElementBox::make(StatefulLeaf { &released });
    element.prepaint_as_root({}, definite(10, 10), fx.window, fx.app);
    // The states were moved into the element's keeping on the way here. An entry now would mean
    // that a moved-from state noted itself or that a state was dropped before paint.
    EXPECT_TRUE(released.empty());
    element.paint(fx.window, fx.app);
    EXPECT_EQ(released, (std::vector<std::string> { "painted", "layout state", "prepaint state" }));
}

TEST(ElementProtocol, ASteadyFrameOfFiveThousandElementsAllocatesNothing)
{
    ElementFixture fx;
    // The handles are dropped at once, but the elements stay in the arena until the clear, so all
    // 5000 are there together. The clear is part of the frame and its allocations count as well.
    auto frame = [&] {
        for (int i = 0; i < 5000; ++i)
            ElementBox::make(Probe {});
        fx.arena.clear();
    };
    // The first frame lets the arena and its lists grow to their working size. The counter starts
    // after it, so only the second frame, which reuses that room, is measured.
    frame();
    ivra_test::AllocationCounter counter;
    frame();
    EXPECT_EQ(counter.allocations(), 0u);
}

TEST(ElementIdStack, ThirtyThreeIdsPopInReverseOrderAndLeaveTheStackAsItWas)
{
    ElementFixture fx;
    auto& window = fx.window;
    window.push_element_id(ElementId::name("root"));
    GlobalElementId deepest = window.push_element_id(ElementId::integer(1));
    for (std::uint64_t i = 2; i <= 33; ++i)
        deepest = window.push_element_id(ElementId::integer(i));
    // The root and the integers 1 to 33 make 34 ids, with integer i at index i of the path.
    EXPECT_EQ(deepest.path().size(), 34u);
    // The index is unsigned, and the loop may run down to 1 safely because it ends when i reaches
    // 0, before it could wrap.
    for (std::uint64_t i = 33; i >= 1; --i) {
        // Looked at before each pop, so an id popped out of order fails at its own step and not
        // only in the final size.
        ASSERT_EQ(window.element_id_stack().back(), ElementId::integer(i));
        window.pop_element_id();
    }
    ASSERT_EQ(window.element_id_stack().size(), 1u);
    EXPECT_EQ(window.element_id_stack().back(), ElementId::name("root"));
    window.pop_element_id();
    window.pop_element_id();
    EXPECT_TRUE(window.element_id_stack().empty()) << "popping an empty stack changes nothing";
    EXPECT_EQ(deepest.path()[33], ElementId::integer(33)) << "the global id is a copy";
}

}
}
