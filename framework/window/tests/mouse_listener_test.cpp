// The body of a frame's pointer listener: where it lives, how often it dies, and what a frame that
// makes as many listeners as the one before asks of the allocator.
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "framework/value/tests/allocation_counter.h"
#include "framework/window/tests/window_fixture.h"

namespace ivra {
namespace {

// Counts its own ends and the calls that reach it; `PAD` bytes make it one size or another.
template<std::size_t PAD, std::size_t ALIGN = alignof(void*)>
struct alignas(ALIGN) Body {
    int* ended;
    int* heard;
    std::array<std::uint8_t, PAD> pad {};
    Body(int* ended, int* heard)
        : ended(ended)
        , heard(heard)
    {
    }
    // Takes `ended` with an exchange, so the source is left holding null and its destructor counts
    // nothing. However often a body moves, just its last holder adds one. `heard` is copied, as a
    // body must be able to count calls wherever it lands.
    Body(Body&& other) noexcept
        : ended(std::exchange(other.ended, nullptr))
        , heard(other.heard)
        , pad(other.pad)
    {
    }
    ~Body()
    {
        if (ended)
            ++*ended;
    }
    void operator()(void const* event, TypeId, DispatchPhase, Window&, App&)
    {
        ++*heard;
        // Reads one byte through `event`, so callers must pass a pointer to readable memory, and
        // `PAD` must be at least 1. The write touches the body's own storage after its moves.
        pad[0] = *static_cast<std::uint8_t const*>(event);
    }
};

struct ListenerFixture : ::testing::Test {
    testing::AppFixture fixture;
    std::unique_ptr<Window> window;
    ListenerFixture()
    {
        fixture.update([&](App& app) { window = testing::open_detached_window(fixture, app); });
    }
    // Ends the window inside an update, while the application is at hand and before the `fixture`
    // member is destroyed.
    ~ListenerFixture() override
    {
        fixture.update([&](App&) { window.reset(); });
    }
};

template<typename B>
void check_lifetime(ListenerFixture& f, char const* what)
{
    int ended = 0, heard = 0;
    std::uint8_t event = 7;
    f.fixture.update([&](App& app) {
        std::vector<std::optional<MouseListener>> frame;
        for (int i = 0; i < 3; ++i)
            frame.emplace_back(MouseListener(B(&ended, &heard)));
        EXPECT_EQ(ended, 0) << what << ": the moved-from bodies end without counting";
        for (auto& listener : frame)
            (*listener)(&event, type_id<int>(), DispatchPhase::Bubble, *f.window, app);
        EXPECT_EQ(heard, 3) << what;

        // Carried into the next frame the way a reused view's listeners are.
        std::vector<std::optional<MouseListener>> next;
        // The exchange leaves slot 1 without a value, so clearing `frame` destroys two listeners
        // with bodies and the count goes from 0 to 2.
        next.push_back(std::exchange(frame[1], std::nullopt));
        frame.clear();
        EXPECT_EQ(ended, 2) << what << ": the two left behind end with their frame";
        (*next.front())(&event, type_id<int>(), DispatchPhase::Capture, *f.window, app);
        EXPECT_EQ(heard, 4) << what << ": the carried body still answers";

        // Moving out of the optional keeps it engaged around an emptied listener. Clearing `next`
        // therefore runs that listener's destructor, which must leave the count at 2.
        MouseListener moved = std::move(*next.front());
        next.clear();
        EXPECT_EQ(ended, 2) << what << ": an emptied listener ends nothing";
        moved = MouseListener(B(&ended, &heard));
        EXPECT_EQ(ended, 3) << what << ": assigning over a listener ends its body";
    });
    // Read after the update because `moved` lives until the lambda returns: three first bodies and
    // one replacement make 4.
    EXPECT_EQ(ended, 4) << what;
}

TEST_F(ListenerFixture, EachBodyAnswersWhereverItIsMovedAndEndsExactlyOnce)
{
    check_lifetime<Body<8>>(*this, "small");
    check_lifetime<Body<200>>(*this, "a click's size");
    check_lifetime<Body<3000>>(*this, "large");
    check_lifetime<Body<8, 64>>(*this, "over-aligned");
}

TEST_F(ListenerFixture, OverAlignedBodiesGetTheirAlignment)
{
    struct alignas(128) Wide {
        std::uintptr_t* at;
        void operator()(void const*, TypeId, DispatchPhase, Window&, App&) { *at = reinterpret_cast<std::uintptr_t>(this); }
    };
    // Starts at 1, which is no multiple of 128, so a call that never reached the body would fail
    // the check.
    std::uintptr_t at = 1;
    fixture.update([&](App& app) {
        std::vector<MouseListener> kept;
        // Takes four listeners, since a single address could be a multiple of 128 by chance.
        for (int i = 0; i < 4; ++i) {
            kept.emplace_back(Wide { &at });
            kept.back()(nullptr, type_id<int>(), DispatchPhase::Bubble, *window, app);
            EXPECT_EQ(at % 128, 0u) << i;
        }
    });
}

TEST_F(ListenerFixture, AFrameOfAsManyListenersAsTheLastAllocatesNothingForThem)
{
    if (!ivra_test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted in this build";
    int ended = 0, heard = 0;
    std::vector<std::optional<MouseListener>> frame;
    // Room for 1000 rounds of three, so the vector itself never grows while allocations are
    // counted; clearing it keeps the capacity.
    frame.reserve(3000);
    auto fill = [&] {
        for (int i = 0; i < 1000; ++i) {
            frame.emplace_back(MouseListener(Body<8>(&ended, &heard)));
            frame.emplace_back(MouseListener(Body<150>(&ended, &heard)));
            frame.emplace_back(MouseListener(Body<300>(&ended, &heard)));
        }
        frame.clear();
    };
    // The first fill runs before the counter exists, so storage obtained for the first frame is
    // not counted against the second.
    fill();
    ivra_test::AllocationCounter counter;
    fill();
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_EQ(counter.frees(), 0u);
    // Two fills of 3000 bodies each; the moved-from temporaries add nothing.
    EXPECT_EQ(ended, 6000);
}

}
}
