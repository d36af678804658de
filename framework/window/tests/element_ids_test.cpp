// The global ids a window hands out for the paths of element ids, from one frame to the next.
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "framework/window/tests/window_fixture.h"

namespace ivra {
namespace {

using testing::Block;
using testing::sized;
using testing::TestView;
using testing::WindowFixture;

// One id on the stack: pushed, which makes or finds a global id for the path up to it, or entered
// for the descendants only, as a component's type name or an element's own id after its layout.
struct Step {
    bool push;
    ElementId id;
};
Step push(char const* name) { return { true, ElementId::name(SharedString::from_static(name)) }; }
Step enter(char const* name) { return { false, ElementId::name(SharedString::from_static(name)) }; }

// The global id of the last step of `steps`, taken in a frame's prepaint.
struct Script {
    std::vector<Step> steps;
    // Written by push steps only. Every script in the table below ends with a push, so there it is
    // the id of the whole path.
    std::optional<GlobalElementId> last;
    std::vector<ElementId> stack;
};

// The block keeps a reference to the script, so a test can swap the steps between frames and the
// next prepaint plays the new ones.
ElementBox scripted(Script& script)
{
    Block block { sized(10, 10) };
    block.on_prepaint = [&script](Bounds<Pixels>, Window& window, App&) {
        for (auto const& step : script.steps) {
            if (step.push)
                script.last = window.push_element_id(step.id);
            else
                window.enter_element_id(step.id);
        }
        // Copied before the pops below, which take these levels off again.
        auto stack = window.element_id_stack();
        script.stack.assign(stack.begin(), stack.end());
        // Pushed and entered levels alike are popped, one for each step, so the window's stack
        // ends as it was found.
        for (std::size_t i = 0; i < script.steps.size(); ++i)
            window.pop_element_id();
    };
    return ElementBox::make(std::move(block));
}

// Only the sequence of ids decides; whether a level above the last was pushed or entered makes no
// difference. With root, A, B, row in one frame and root, A, row in the next, the last element id
// is equal but the path is not, so row gets another global id.
TEST(ElementIds, APathKeptFromOneFrameToTheNextGetsItsIdAgainAndAnyOtherPathItsOwn)
{
    struct Case {
        char const* what;
        std::vector<Step> before;
        std::vector<Step> after;
        bool same;
    };
    for (auto const& [what, before, after, same] : std::initializer_list<Case> {
             { "the same path", { push("root"), push("list"), push("row") }, { push("root"), push("list"), push("row") }, true },
             { "a parent renamed", { push("root"), push("list"), push("row") }, { push("root"), push("other"), push("row") }, false },
             { "the root renamed", { push("root"), push("list"), push("row") }, { push("top"), push("list"), push("row") }, false },
             { "an entered level renamed", { push("root"), enter("A"), push("row") }, { push("root"), enter("B"), push("row") }, false },
             { "an entered level added", { push("root"), push("row") }, { push("root"), enter("A"), push("row") }, false },
             { "an entered level removed", { push("root"), enter("A"), enter("B"), push("row") }, { push("root"), enter("A"), push("row") }, false },
             { "a pushed level entered instead", { push("root"), push("list"), push("row") }, { push("root"), enter("list"), push("row") }, true },
             { "an entered level pushed instead", { push("root"), enter("list"), push("row") }, { push("root"), push("list"), push("row") }, true },
             { "nothing pushed below", { enter("root"), enter("list"), push("row") }, { enter("root"), enter("list"), push("row") }, true },
             { "nothing pushed below, renamed", { enter("root"), enter("list"), push("row") }, { enter("root"), enter("other"), push("row") }, false },
         }) {
        WindowFixture fx;
        Script script { before, {}, {} };
        auto [handle, root] = fx.open([&](Window&, Context<TestView>&) { return scripted(script); });
        fx.frame();
        ASSERT_TRUE(script.last) << what;
        // Kept by value, as the next prepaint overwrites script.last.
        auto first = *script.last;

        script.steps = after;
        // Changing the steps redraws nothing by itself. Without this notify the next frame would
        // leave script.last as it was, and the cases that expect the same id would pass for no
        // reason.
        fx.update([&](App& app) { app.notify(root.entity_id()); });
        fx.frame();
        ASSERT_TRUE(script.last) << what;
        auto path = script.last->path();
        EXPECT_TRUE(std::ranges::equal(path, script.stack)) << what << ": the id is the path the frame pushed";
        // Equal addresses show that the path's storage was reused, which says more than an equal
        // path in new storage.
        EXPECT_EQ(path.data() == first.path().data(), same) << what;
        EXPECT_EQ(*script.last == first, same) << what;
    }
}

}
}
