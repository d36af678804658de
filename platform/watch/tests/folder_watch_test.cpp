/*
 * Runs FolderWatcher against real temporary folders and checks what its handler is told. listen()
 * makes a handler that forwards each result into a channel, so the test thread can wait for what
 * the watcher's thread produces, and the closing of the channel shows that the handler was
 * dropped. The tests cover the kinds of change, a kernel queue that ran over, the folder going
 * away, a start that fails and a stop while idle.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <latch>
#include <memory>
#include <string>
#include <vector>

#include "base/channel.h"
#include "base/testing/files.h"
#include "platform/watch/folder_watch.h"

namespace ulvo_platform::watch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The longest single wait before a test counts an event as missing.
constexpr auto PATIENCE = 30s;

// The handler's side of a watch: what it was handed, in order, and whether it was dropped (its
// channel then closes).
struct Heard {
    base::Receiver<base::Result<Event>> events;
    Handler handler;

    // The next event, or none when nothing came in time or the handler is gone.
    std::optional<base::Result<Event>> next(std::chrono::milliseconds within = PATIENCE) { return events.recv_for(within); }
};

// The handler owns the only sender, so the channel closes when the handler is destroyed. A test
// must move the handler into start(), since one kept here would hold the channel open.
Heard listen()
{
    auto [sender, receiver] = base::channel<base::Result<Event>>();
    return { std::move(receiver), [sender = std::move(sender)](base::Result<Event> event) { sender.send(std::move(event)); } };
}

// Only the file name goes into the text, because the temporary folder's path is not known to the
// expected strings, such as "created a".
std::string describe(base::Result<Event> const& event)
{
    if (!event)
        return "error: " + event.error().text();
    return std::string(change_name(event->change)) + " " + event->path.filename().string();
}

void write(fs::path const& file, std::string const& text)
{
    std::ofstream(file) << text;
}

// The entries made before start() give no events. A step that expects none is checked by the one
// after it: an event from inside "below" would be read in place of "attributes changed a" and fail
// there.
TEST(FolderWatcher, ReportsEachKindOfChangeOfTheFolderOwnEntriesAndNothingBelowThem)
{
    base::testing::TempDir dir;
    fs::create_directories(dir / "below");
    write(dir / "kept", "x");
    auto heard = listen();
    auto watcher = FolderWatcher::start(dir.path(), std::move(heard.handler));
    ASSERT_TRUE(watcher) << watcher.error().text();

    // Each step and the events it must give, in order; a write inside "below" gives none.
    struct Step {
        char const* what;
        std::function<void()> act;
        std::vector<std::string> expected;
    };
    std::vector<Step> steps = {
        { "create and write", [&] { write(dir / "a", "1"); }, { "created a", "modified a", "closed after writing a" } },
        { "a file below", [&] { write(dir / "below" / "settings.json", "{}"); }, {} },
        { "chmod", [&] { ::chmod((dir / "a").c_str(), 0600); }, { "attributes changed a" } },
        { "rename within", [&] { fs::rename(dir / "a", dir / "b"); }, { "moved out a", "moved in b" } },
        { "move away", [&] { fs::rename(dir / "b", dir / "below" / "b"); }, { "moved out b" } },
        { "move in", [&] { fs::rename(dir / "below" / "b", dir / "c"); }, { "moved in c" } },
        { "remove", [&] { fs::remove(dir / "c"); }, { "removed c" } },
        // Opening for reading only, and reading, tell nothing.
        { "read", [&] { std::ifstream in(dir / "kept"); std::string text; in >> text; }, {} },
    };
    for (auto const& step : steps) {
        step.act();
        for (auto const& expected : step.expected) {
            auto event = heard.next();
            ASSERT_TRUE(event) << step.what << ": nothing came, " << expected << " expected";
            EXPECT_EQ(describe(*event), expected) << step.what;
            if (*event) {
                EXPECT_EQ((*event)->path.parent_path(), dir.path()) << step.what;
            }
        }
    }
    // A marker closes the run: nothing came between the last step and it.
    write(dir / "marker", "");
    auto after = heard.next();
    ASSERT_TRUE(after);
    EXPECT_EQ(describe(*after), "created marker");
}

TEST(FolderWatcher, AQueueThatRanOverIsReportedAsAnOverflowAndWatchingGoesOn)
{
    base::testing::TempDir dir;
    // The handler holds the watcher's thread at its first event while 20 000 more, about files of
    // distinct names (so that none are merged), pile up in the kernel's queue, which holds 16 384 by
    // default.
    std::latch release(1);
    auto [sender, receiver] = base::channel<base::Result<Event>>();
    // The flag is touched only by the handler, on the watcher's thread. It and the latch are
    // declared before the watcher, so they outlive it: its destructor joins the thread first.
    bool first = true;
    auto watcher = FolderWatcher::start(dir.path(), [&release, &first, sender = std::move(sender)](base::Result<Event> event) {
        if (std::exchange(first, false))
            release.wait();
        sender.send(std::move(event));
    });
    ASSERT_TRUE(watcher) << watcher.error().text();
    write(dir / "start", "");
    // An empty new file gives two events, created and closed after writing, so 10 000 files make
    // the 20 000.
    for (int i = 0; i < 10000; ++i)
        std::ofstream(dir / ("churn-" + std::to_string(i)));
    release.count_down();
    bool overflowed = false;
    while (auto event = receiver.recv_for(PATIENCE)) {
        // The overflow must come as an event; an error here would mean that watching had ended.
        ASSERT_TRUE(*event) << event->error().text();
        if ((*event)->change == Change::Overflow) {
            overflowed = true;
            EXPECT_TRUE((*event)->path.empty());
            break;
        }
    }
    ASSERT_TRUE(overflowed);
    // Still watching: a later change comes after whatever was left in the queue.
    write(dir / "after", "");
    bool seen = false;
    while (auto event = receiver.recv_for(PATIENCE)) {
        if (*event && (*event)->path.filename() == "after") {
            seen = true;
            break;
        }
    }
    EXPECT_TRUE(seen);
}

TEST(FolderWatcher, TheFolderGoingAwayEndsWatchingWithAnErrorAndDropsTheHandler)
{
    struct Case {
        char const* what;
        std::function<void(fs::path const&)> end;
        std::string error;
    };
    for (auto const& c : std::initializer_list<Case> {
             { "removed", [](fs::path const& folder) { fs::remove_all(folder); }, "was removed" },
             { "moved", [](fs::path const& folder) { fs::rename(folder, folder.string() + "-moved"); }, "was moved away" },
         }) {
        base::testing::TempDir dir;
        // A folder inside the temporary one, so that "watched-moved" also stays within it.
        auto folder = dir / "watched";
        fs::create_directories(folder);
        auto heard = listen();
        auto watcher = FolderWatcher::start(folder, std::move(heard.handler));
        ASSERT_TRUE(watcher) << watcher.error().text();
        c.end(folder);
        std::optional<base::Error> error;
        // Events ahead of the error are skipped; if no error comes in time, the variable stays
        // empty and the assertion below fails.
        while (auto event = heard.next()) {
            if (!*event) {
                error = event->error();
                break;
            }
        }
        ASSERT_TRUE(error) << c.what;
        EXPECT_NE(error->text().find(c.error), std::string::npos) << c.what << ": " << error->text();
        // The error is sent before the thread drops the handler, so closed() asked at once could
        // be too early. This call waits for the channel to close, or for PATIENCE, and only then
        // is closed() checked.
        EXPECT_FALSE(heard.next()) << c.what << ": nothing after the error";
        EXPECT_TRUE(heard.events.closed()) << c.what << ": the handler is dropped";
    }
}

TEST(FolderWatcher, StartingOnWhatIsNoFolderFailsAndStoppingAnIdleWatchEndsItsThread)
{
    base::testing::TempDir dir;
    write(dir / "file", "");
    // The missing path fails because there is nothing to watch, the plain file because of
    // IN_ONLYDIR; both messages carry the path.
    for (auto const& path : { dir / "missing", dir / "file" }) {
        auto watcher = FolderWatcher::start(path, [](base::Result<Event>) {});
        ASSERT_FALSE(watcher) << path;
        EXPECT_NE(watcher.error().text().find(path.string()), std::string::npos) << watcher.error().text();
    }
    auto heard = listen();
    auto watcher = FolderWatcher::start(dir.path(), std::move(heard.handler));
    ASSERT_TRUE(watcher);
    // Destroys the watcher, which joins the thread, so the handler is gone on return and the check
    // below needs no wait.
    watcher->reset();
    EXPECT_TRUE(heard.events.closed()) << "the handler goes with the thread";
}

}
}
