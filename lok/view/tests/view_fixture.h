#pragma once

#include <any>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/app/tests/app_fixture.h"
#include "lok/client/feed.h"
#include "lok/client/tile_pool.h"
#include "lok/view/lok_view.h"

// A document view on a headless App whose engine is a stand-in that records what the lane asks of
// it; the feed is the real one, filled by the test.
namespace ulvo_lok::view::testing {

// Answers tiles of the asked size painted at `invalidations`, or what the test sets; records every
// call as one line. A held engine keeps its current call waiting until released.
class FakeEngine final : public ViewEngine {
public:
    base::Result<client::Tile> paint_tile(TileKey key, std::uint32_t side) override;
    InputOutcome apply_input(ViewInput const& input) override;
    std::vector<InputOutcome> apply_inputs(std::span<ViewInput const> inputs) override;
    base::Result<SizeRead> read_size() override;

    std::vector<std::string> calls() const;
    void clear_calls();
    // Calls wait in the engine until released; `wait_for_calls` waits until so many were made.
    void hold();
    void release();
    void wait_for_calls(std::size_t count);

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> made;
    // Every input served, in order, and how many came in each call.
    std::vector<ViewInput> served;
    std::vector<std::size_t> runs;
    bool held { false };
    std::uint64_t invalidations { 0 };
    std::uint64_t revision { 0 };
    // Bytes fewer (negative) or more than a whole tile.
    std::int64_t size_error { 0 };
    std::optional<std::string> tile_error;
    // Where tiles are painted when set, as the client's shared memory: a slot each.
    std::shared_ptr<client::TilePool> pool;
    SizeRead size { { 100000, 200000, 256, 3840, std::nullopt }, {} };
};

// Pointer events at a window point, with what their fields default to otherwise.
inline ivra::MouseDownEvent mouse_down(ivra::Point<ivra::Pixels> at, std::uint64_t count, ivra::MouseButton button, ivra::Modifiers held = {})
{
    ivra::MouseDownEvent event;
    event.position = at;
    event.click_count = count;
    event.button = button;
    event.modifiers = held;
    return event;
}
inline ivra::MouseUpEvent mouse_up(ivra::Point<ivra::Pixels> at, std::uint64_t count, ivra::MouseButton button, ivra::Modifiers held = {})
{
    ivra::MouseUpEvent event;
    event.position = at;
    event.click_count = count;
    event.button = button;
    event.modifiers = held;
    return event;
}
inline ivra::MouseMoveEvent mouse_move(ivra::Point<ivra::Pixels> at, std::optional<ivra::MouseButton> pressed, ivra::Modifiers held = {})
{
    ivra::MouseMoveEvent event;
    event.position = at;
    event.pressed_button = pressed;
    event.modifiers = held;
    return event;
}

// A spreadsheet's view of `document` (100000 x 200000 twips) on a stand-in engine of its own, kept in
// `engines`, its snapshots from `feed`: what a test's tab shows.
struct StandIn {
    client::LokDoc doc;
    ivra::Entity<LokView> view;
};
StandIn stand_in_spreadsheet(std::uint64_t document, std::vector<std::shared_ptr<FakeEngine>>& engines, std::shared_ptr<client::Feed> const& feed, ivra::App& app);

struct ViewFixture {
    explicit ViewFixture(client::DocumentKind kind = client::DocumentKind::Spreadsheet, std::uint64_t width = 100000, std::uint64_t height = 200000,
        std::optional<std::uint64_t> size_changes = std::nullopt);
    ~ViewFixture();

    // Runs the main thread's work until nothing is left to do, the lane's included.
    void settle();
    // Plans one frame of a canvas of this size at the window's origin.
    PaintPlan frame(float width = 768, float height = 512);
    template<typename F>
    decltype(auto) with_view(F&& work)
    {
        return app.update([&](ivra::App& a) { return a.update_entity(*view, [&](LokView& state, ivra::Context<LokView>& cx) { return work(state, cx); }); });
    }
    LokView const& state();
    // Hands the view a snapshot through the feed.
    void send(protocol::DocSnapshot snapshot);
    std::vector<std::string> notices() const { return *heard; }

    ivra::testing::AppFixture app;
    std::shared_ptr<FakeEngine> engine { std::make_shared<FakeEngine>() };
    std::shared_ptr<client::Feed> feed { std::make_shared<client::Feed>() };
    std::optional<ivra::Entity<LokView>> view;
    std::shared_ptr<std::vector<std::string>> heard { std::make_shared<std::vector<std::string>>() };
    std::optional<ivra::Subscription> listening;
    std::shared_ptr<std::any> keep_listener;
    std::uint64_t seq { 0 };
    static constexpr std::uint64_t DOC = 7;
};

}
