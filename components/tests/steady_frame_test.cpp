// Once a window of components stands still, drawing it again makes nothing new: every entity and
// every element state it keeps is the one it had.
#include <unordered_map>

#include <gtest/gtest.h>

#include "components/primitives/tests/component_fixture.h"
#include "components/tests/shell_rows.h"
#include "framework/app/entity_census.h"

namespace ulvo_ivra_component {
namespace {

using ivra::App;
using ivra::Window;

using States = std::unordered_map<ivra::ElementStateKey, ivra::AnyElementState const*, ivra::ElementStateKeyHash>;

// Each element state of the last frame and the box that holds it.
States states(testing::ComponentFixture& fx)
{
    return fx.with_window([](Window& window, App&) {
        States boxes;
        for (auto const& [key, box] : window.rendered_frame().element_states)
            boxes.emplace(key, box.get());
        return boxes;
    });
}

TEST(SteadyFrame, ThePageShellAroundAThousandRowsCreatesNoEntityAndNoElementStateBox)
{
    ivra::elements::div::ScrollHandle handle;
    testing::ComponentFixture fx([&](Window&, App& app) { return testing::window_root(app).child(testing::shell_of_rows(handle, app)); },
        { ivra::px(1100), ivra::px(720) });
    struct Step {
        char const* what;
        std::function<void()> before;
    };
    // Still, then with the pointer over the rows, whose bar shows while it rests there.
    for (auto const& [what, before] : { Step { "still", [] {} }, Step { "hovered", [&] { fx.move(600, 300); } } }) {
        before();
        ASSERT_TRUE(fx.settles()) << what;
        auto kept = states(fx);
        ASSERT_FALSE(kept.empty());
        auto reserved = ivra::entities_reserved();
        for (int frame = 0; frame < 3; ++frame)
            fx.redraw();
        EXPECT_EQ(ivra::entities_reserved(), reserved) << what << ": no entity made";
        EXPECT_EQ(states(fx), kept) << what << ": the same state in the same box";
    }
}

}
}
