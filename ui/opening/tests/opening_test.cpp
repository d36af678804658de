/*
 * Runs the open queue from end to end with real threads. The Queue fixture sets up the listener, a
 * window and an entity that notes each opened path; callers then knock on a real door or call
 * accept_hand_over directly. The test's thread is the main thread, so hand-overs are claimed only
 * while it runs the dispatcher. Callers therefore work on threads of their own, except where a
 * busy main thread is the point. The remaining tests use bare channels without the fixture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include <thread>

#include "base/testing/files.h"
#include "framework/app/application.h"
#include "framework/app/tests/log_capture.h"
#include "framework/window/tests/window_fixture.h"
#include "ui/opening/opening.h"

namespace ulvo_ui::opening {
namespace {

using namespace std::chrono_literals;
namespace door = ulvo_platform::instance::door;
namespace fs = std::filesystem;

// What the document window would be: it notes each path it is asked to open.
struct Opened {
    std::vector<Path> paths;
};

// A window and the document window's side of the open queue; the hand-overs come through a real
// door in a folder of the test's own, or straight through `hand_overs`.
struct Queue : ivra::testing::WindowFixture {
    base::testing::TempDir folder;
    std::optional<Listener> listener;
    std::optional<ivra::AnyWindowHandle> window;
    std::optional<ivra::Entity<Opened>> opened;
    std::vector<Path> launched;
    // Filled only when the fixture is made without a door.
    std::optional<base::Sender<HandOverRequest>> hand_overs;

    // Follows the order the code needs: start the listener, open a window, store the receiver in
    // Asked, read the launch files, then register the handler.
    explicit Queue(bool through_door, std::vector<Path> launch = {})
    {
        auto made = [&]() -> std::optional<door::Door> {
            if (!through_door)
                return std::nullopt;
            auto opened_door = door::open_door(folder.path());
            EXPECT_TRUE(opened_door) << opened_door.error().text();
            return std::move(*opened_door);
        }();
        auto started = start_open_listener(std::move(launch), std::move(made));
        EXPECT_TRUE(started) << started.error().text();
        listener = std::move(*started);
        if (!through_door) {
            auto [sender, receiver] = base::channel<HandOverRequest>();
            hand_overs = std::move(sender);
            // Without a door nothing keeps a sender for the listener's own request queue, so it is
            // replaced by a channel whose sender the test holds.
            listener->hand_overs = std::move(receiver);
        }
        auto [handle, root] = open([](ivra::Window&, ivra::Context<ivra::testing::TestView>&) { return ivra::ElementBox::make(ivra::testing::Block { ivra::testing::sized(10, 10) }); });
        window = handle;
        app.update([&](ivra::App& app) {
            app.set_global(Asked { std::move(listener->open_receiver) });
            // Must come before on_open, which takes the receiver out of Asked; after that
            // launch_files stops the program.
            launched = launch_files(app);
            opened = app.new_entity<Opened>([](auto&) { return Opened {}; });
            on_open<Opened>(app, *opened, [](Opened& state, Path path, ivra::Context<Opened>&) { state.paths.push_back(std::move(path)); });
        });
    }

    void pump()
    {
        // Moves the request receiver out of the listener, so a test calls this once per fixture.
        // Until then requests stay queued and unanswered.
        app.update([&](ivra::App& app) { pump_hand_overs(std::move(listener->hand_overs), listener->open_sender, *window, app); });
    }

    // A caller thread's end, which the main thread sleeping in `run_until` must see.
    void wake()
    {
        app.dispatcher->dispatch_on_main_thread([] {}, ivra::platform::Priority::High);
    }

    std::vector<Path> paths()
    {
        // Lets the pump and the on_open task work off what is queued before the entity is read.
        app.dispatcher->run_until_parked();
        return app.update([&](ivra::App& app) { return app.read(*opened).paths; });
    }
};

TEST(OpenQueue, LaunchFilesComeFirstAndEachHandOverStaysWholeAndInOrder)
{
    Queue queue(true, { "/launch/a.ods", "/launch/b.ods" });
    EXPECT_EQ(queue.launched, (std::vector<Path> { "/launch/a.ods", "/launch/b.ods" }));
    queue.pump();
    std::atomic<int> answered { 0 };
    std::vector<std::thread> callers;
    // Sized in advance, so each thread writes its own element and the vector never moves.
    std::vector<base::Result<void>> results(8);
    for (int caller = 0; caller < 8; ++caller)
        callers.emplace_back([&, caller] {
            door::Paths paths;
            for (int i = 0; i < 3; ++i)
                paths.push_back(fmt::format("/handed/{}/{}.ods", caller, i));
            // The 20 seconds outlast the five that accept_hand_over waits by default, so the
            // knocker is not the first to stop.
            results[caller] = door::knock_door(queue.folder.path(), paths, 20s);
            // Counted before the wake, so the main thread finds the new number when it looks at
            // its condition again.
            ++answered;
            queue.wake();
        });
    // The main thread has to run here for the requests to be claimed. Joining the callers first
    // would leave them all waiting until they give up.
    queue.app.dispatcher->run_until([&] { return answered == 8; });
    for (auto& caller : callers)
        caller.join();
    for (auto const& result : results)
        EXPECT_TRUE(result) << result.error().text();
    auto paths = queue.paths();
    ASSERT_EQ(paths.size(), 24u);
    std::set<std::string> callers_seen;
    // Each hand-over's three paths one after another, in their order.
    for (std::size_t at = 0; at < paths.size(); at += 3) {
        // "/handed/3/0.ods" gives "/handed/3", the part that all three paths of one caller share.
        auto caller = paths[at].substr(0, paths[at].rfind('/'));
        callers_seen.insert(caller);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(paths[at + i], fmt::format("{}/{}.ods", caller, i)) << ::testing::PrintToString(paths);
    }
    // With 24 paths in whole groups of three, eight different callers mean that none is missing or
    // doubled.
    EXPECT_EQ(callers_seen.size(), 8u);
}

TEST(OpenQueue, AHandOverWithoutTheMainWindowIsRefusedAtOnce)
{
    ASSERT_TRUE(ivra::testing::capture_logs());
    Queue queue(false);
    // The window is removed and the dispatcher run before the pump starts, so the pump's update of
    // that window fails on the first request.
    queue.app.update([&](ivra::App& app) { (void)app.update_window(queue.window->id, [](ivra::Window& window, ivra::App&) { window.remove_window(); }); });
    queue.app.dispatcher->run_until_parked();
    queue.pump();
    ivra::testing::take_logs();
    // A wait longer than any test: only an answer at once ends it.
    std::atomic<bool> answered { false };
    // Starts as true, so the false expected below can only come from the call.
    bool taken = true;
    std::thread caller([&] {
        taken = accept_hand_over(*queue.hand_overs, { "/a.ods" }, 1h);
        answered = true;
        queue.wake();
    });
    queue.app.dispatcher->run_until([&] { return answered.load(); });
    // The join also makes the plain bool `taken` fit to read here.
    caller.join();
    EXPECT_FALSE(taken);
    EXPECT_TRUE(queue.paths().empty());
    auto logs = ivra::testing::take_logs();
    EXPECT_NE(std::find(logs.begin(), logs.end(), "WARN ulvo_ui::opening: run: the main window is gone, so a hand-over is refused: window not found"), logs.end())
        << ::testing::PrintToString(logs);
}

// The main thread busy past the caller's five seconds: the caller is told "not taken", and the
// files never open, though the request is still in the queue when the main thread comes back.
TEST(OpenQueue, AHandOverGivenUpIsNeverOpened)
{
    ASSERT_TRUE(ivra::testing::capture_logs());
    Queue queue(true);
    queue.pump();
    // The knock blocks the main thread itself, so the pump cannot run. The door's side gives up
    // after five seconds, well inside these 20, and the request stays in the queue.
    auto knocked = door::knock_door(queue.folder.path(), { "/late.ods" }, 20s);
    ASSERT_FALSE(knocked);
    EXPECT_EQ(knocked.error().text(), "the other copy hung up");
    // Cleared before paths() runs the dispatcher, since only then does the pump meet the stale
    // request and log its warning.
    ivra::testing::take_logs();
    EXPECT_TRUE(queue.paths().empty());
    auto logs = ivra::testing::take_logs();
    EXPECT_NE(std::find(logs.begin(), logs.end(), "WARN ulvo_ui::opening: run: a hand-over came after its caller stopped waiting, so its files are not opened"),
        logs.end())
        << ::testing::PrintToString(logs);
    // The next one, with the main thread running, opens.
    std::atomic<bool> done { false };
    // This knock needs a thread of its own, because the main thread must be running to claim it.
    std::thread caller([&] {
        EXPECT_TRUE(door::knock_door(queue.folder.path(), { "/next.ods" }, 20s));
        done = true;
        queue.wake();
    });
    queue.app.dispatcher->run_until([&] { return done.load(); });
    caller.join();
    EXPECT_EQ(queue.paths(), std::vector<Path> { "/next.ods" });
}

// Whichever comes first, the caller's giving up or the main thread's claim, decides: a caller is
// told "taken" exactly when its files went into the queue.
TEST(OpenQueue, TheCallersTimeOutAndTheClaimNeverBothHappen)
{
    auto [requests, received] = base::channel<HandOverRequest>();
    auto [open, queued] = base::channel<Path>();
    // A fixed seed repeats the same waits and delays in every run; the scheduling of the threads
    // still varies.
    std::mt19937 random(58);
    int taken_count = 0;
    for (int round = 0; round < 1000; ++round) {
        // Both times lie between 0 and 299 microseconds. A wait of 250 with a delay of 20 mostly
        // ends in a claim, a wait of 20 with a delay of 250 mostly in giving up.
        auto wait = std::chrono::microseconds(random() % 300);
        auto delay = std::chrono::microseconds(random() % 300);
        bool taken = false;
        std::thread caller([&] { taken = accept_hand_over(requests, { fmt::format("/{}.ods", round) }, wait); });
        std::optional<HandOverRequest> request;
        // Spins until the caller's request is there, so that the delay counts from its arrival.
        while (!(request = received.try_recv()))
            std::this_thread::yield();
        std::this_thread::sleep_for(delay);
        forward_hand_over(std::move(*request), open);
        caller.join();
        // The caller has been joined and the forwarding ran on this thread, so the queue is
        // settled: it holds this round's path or nothing. Reading it also empties it for the next
        // round.
        auto path = queued.try_recv();
        EXPECT_EQ(taken, path.has_value()) << round;
        if (path) {
            EXPECT_EQ(*path, fmt::format("/{}.ods", round));
        }
        taken_count += taken;
    }
    // Both outcomes came up.
    EXPECT_GT(taken_count, 0);
    EXPECT_LT(taken_count, 1000);
}

TEST(OpenQueue, HandedOverPathsThatAreNotAbsoluteOrHoldANulAreDropped)
{
    ASSERT_TRUE(ivra::testing::capture_logs());
    ivra::testing::take_logs();
    // The length 8 keeps the NUL inside the string. Without it the text would end at "/c", a
    // usable path. The relative, the NUL and the empty path make the three warnings counted below.
    auto usable = usable_paths({ "/a.ods", "b.ods", std::string("/c\0d.ods", 8), "", "/e.ods" });
    EXPECT_EQ(usable, (std::vector<Path> { "/a.ods", "/e.ods" }));
    EXPECT_EQ(ivra::testing::take_logs().size(), 3u);
}

TEST(OpenQueue, TheDesktopsRequestsComeThroughTheApplicationsHook)
{
    auto dispatcher = std::make_shared<ivra::platform::HeadlessDispatcher>(2);
    auto platform = std::make_shared<ivra::platform::headless::HeadlessPlatform>(dispatcher);
    ivra::Application application(platform);
    auto [open, queued] = base::channel<Path>();
    // The hook keeps its own copy of the sender for as long as it may be called.
    application.on_open_urls([open = open](std::vector<std::string> urls) { open_system_urls(open, urls); });
    platform->open_urls({ "file:///tmp/x.ods", "file:///tmp/y.ods" });
    // Nothing runs the dispatcher in between, so the paths must be queued by the time open_urls
    // returns.
    EXPECT_EQ(queued.try_recv(), "/tmp/x.ods");
    EXPECT_EQ(queued.try_recv(), "/tmp/y.ods");
}

TEST(OpenQueue, TheSystemsFileUrlsAreQueuedInOrderAndTheRestIgnored)
{
    ASSERT_TRUE(ivra::testing::capture_logs());
    ivra::testing::take_logs();
    auto [open, queued] = base::channel<Path>();
    // Two of the four are refused: one for its scheme, one for its escaped NUL. The refusals do
    // not stop the loop, so the third URL still arrives.
    open_system_urls(open, { "file:///tmp/a.ods", "https://example.com/b.ods", "file://localhost/tmp/c%20d.ods", "file:///tmp/%00" });
    EXPECT_EQ(queued.try_recv(), "/tmp/a.ods");
    EXPECT_EQ(queued.try_recv(), "/tmp/c d.ods");
    EXPECT_EQ(queued.try_recv(), std::nullopt);
    // One line for each URL, in order, and none of them shows the path or the URL.
    EXPECT_EQ(ivra::testing::take_logs(),
        (std::vector<std::string> { "INFO ulvo_ui::opening: run: the system asks to open a file", "WARN ulvo_ui::opening: run: not a file URL, ignored",
            "INFO ulvo_ui::opening: run: the system asks to open a file", "WARN ulvo_ui::opening: run: not a file URL, ignored" }));
}

}
}
