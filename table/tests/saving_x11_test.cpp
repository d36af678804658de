#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "base/testing/x_server.h"
#include "engine_identity.h"
#include "framework/platform/tests/x11_harness.h"
#include "lok/client/lok_client.h"
#include "platform/process.h"
#include "table/tests/table_program.h"

// What the whole program keeps of the user's work: saving and the close questions as a screen
// reader meets them, a password file saved with its password, a crash, a full recovery folder, a
// file rewritten behind its back, and autosave around typing.
namespace ulvo_table {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace program;

fs::path const FLAT = fs::path(ULVO_SOURCE_DIR) / "table" / "tests" / "fixtures" / "uneven.fods";

fs::path data_folder(Scratch const& scratch)
{
    return scratch.root / "home" / ".local" / "share" / "UlvoOffice" / "ulvo-table";
}

std::string bytes_of(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

std::size_t count_of(std::string const& text, std::string const& line)
{
    std::size_t found = 0;
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++found;
    return found;
}

// The regular files under `folder`, by their path below it.
std::vector<std::string> files_below(fs::path const& folder)
{
    std::vector<std::string> found;
    std::error_code failed;
    for (auto it = fs::recursive_directory_iterator(folder, failed); !failed && it != fs::recursive_directory_iterator(); it.increment(failed))
        if (it->is_regular_file())
            found.push_back(fs::relative(it->path(), folder).string());
    std::ranges::sort(found);
    return found;
}

// A small tmpfs over a folder, unmounted with the test; none where this machine lets no test mount.
class SmallDisk {
public:
    SmallDisk(fs::path folder, char const* size)
        : m_folder(std::move(folder))
    {
        fs::create_directories(m_folder);
        auto mounted = ulvo_platform::process::capture({ "mount", "-t", "tmpfs", "-o", fmt::format("size={},mode=0700", size), "tmpfs", m_folder.string() }, 30s);
        m_mounted = mounted && mounted->status == 0;
        if (!m_mounted)
            m_why = mounted ? mounted->err : mounted.error().text();
    }
    ~SmallDisk()
    {
        if (m_mounted)
            (void)ulvo_platform::process::capture({ "umount", "-l", m_folder.string() }, 30s);
    }
    bool mounted() const { return m_mounted; }
    std::string const& why() const { return m_why; }
    // Writes `name` until the disk has no room left.
    void fill(char const* name) const
    {
        std::ofstream out(m_folder / name, std::ios::binary);
        std::string block(4096, 'x');
        while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) { }
    }

private:
    fs::path m_folder;
    bool m_mounted { false };
    std::string m_why;
};

// The recovery folder on a full disk, mounted once the start has read it: the index of a second
// document and its point fail, and the program runs on with the user's file untouched and no
// partial point; once there is room the next step writes both. Then the program is killed: the
// next start says the run crashed and brings the edit back from that point, and only that, removes
// the lock the dead engine left beside the file, and leaves no worker and nothing of the old work
// folder.
TEST(Recovery, AKilledRunsEditComesBackAtTheNextStartAndAFullRecoveryFolderLosesNothing)
{
    Scratch scratch;
    auto recovery = data_folder(scratch) / "recovery";
    auto server = base::testing::XServer::start();
    ASSERT_TRUE(server);
    auto sheet = scratch.root / "a.fods";
    fs::copy_file(FLAT, sheet);
    auto const before = bytes_of(sheet);
    std::string const edit = R"(office:value="4242")";
    ASSERT_EQ(before.find(edit), std::string::npos);
    std::optional<SmallDisk> disk;
    {
        App app(scratch, server->display(), fs::path());
        ASSERT_TRUE(eventually([&] { return app.log().find("lok: first tile drawn") != std::string::npos; }, 60s)) << app.err() << app.log();
        // The untitled sheet's entry: the start has cleared the folder and writes into it.
        ASSERT_TRUE(eventually([&] { return fs::exists(recovery / "index.json"); }, 30s)) << app.log();
        disk.emplace(recovery, "512k");
        if (!disk->mounted())
            GTEST_SKIP() << "no tmpfs can be mounted here: " << disk->why();
        disk->fill("filler");
        auto handed = launch_again(scratch, server->display(), { sheet.string() });
        ASSERT_TRUE(handed && handed->status == 0) << (handed ? handed->err : handed.error().text());
        ASSERT_TRUE(eventually([&] { return app.log().find("recovery: the index is not saved: ") != std::string::npos; }, 60s)) << app.log();
        ASSERT_TRUE(eventually([&] { return count_of(app.log(), "lok: first tile drawn") >= 2; }, 60s)) << app.log();
        ASSERT_TRUE(xdotool(server->display(), { "key", "--delay", "30", "4", "2", "4", "2", "Return" }));
        ASSERT_TRUE(eventually([&] { return app.log().find("recovery: tab 1 point failed (") != std::string::npos; }, 40s)) << app.log();
        EXPECT_EQ(app.wait(0ms), std::nullopt) << "the program runs on";
        EXPECT_EQ(files_below(recovery), std::vector<std::string> { "filler" }) << "no partial point or index";
        EXPECT_EQ(bytes_of(sheet), before);

        fs::remove(recovery / "filler");
        std::vector<std::string> points;
        ASSERT_TRUE(eventually(
            [&] {
                points.clear();
                for (auto const& file : files_below(recovery))
                    if (file.ends_with(".bin"))
                        points.push_back(file);
                return points.size() == 1 && bytes_of(recovery / "index.json").find("a.fods") != std::string::npos;
            },
            40s))
            << fmt::format("{}", fmt::join(files_below(recovery), ", ")) << "\n"
            << app.log();
        EXPECT_NE(bytes_of(recovery / points.front()).find(edit), std::string::npos) << "the point holds the edit";

        app.send(SIGKILL);
        ASSERT_EQ(app.wait(30s), 128 + SIGKILL);
    }
    // The killed window's worker follows it.
    EXPECT_TRUE(eventually(
        [&] {
            auto left = ulvo_platform::process::capture({ "pgrep", "-f", WORKER.filename().string() + ".*" + scratch.root.string() }, 10s);
            return left && left->status != 0;
        },
        30s));
    EXPECT_TRUE(fs::exists(scratch.root / ".~lock.a.fods#")) << "the dead engine's lock is what the next start must clear";
    std::ofstream(data_folder(scratch) / "work" / "left-by-the-killed-run") << "plain";
    fs::rename(data_folder(scratch) / "ulvo.log", scratch.root / "killed.log");

    App next(scratch, server->display(), fs::path());
    ASSERT_TRUE(eventually([&] { return next.log().find("recovery: unsaved content of a.fods from ") != std::string::npos; }, 60s)) << next.err() << next.log();
    EXPECT_NE(next.log().find("recovery: the last run ended Crashed"), std::string::npos) << next.log();
    // The work alone comes back: no empty document opened before it, beside it in the strip.
    EXPECT_EQ(count_of(next.log(), " as tab "), 1u) << next.log();
    EXPECT_TRUE(eventually([&] { return !fs::exists(scratch.root / ".~lock.a.fods#"); }, 30s)) << next.log();
    EXPECT_TRUE(eventually([&] { return !fs::exists(data_folder(scratch) / "work" / "left-by-the-killed-run"); }, 30s));
    EXPECT_EQ(bytes_of(sheet), before) << "the user's file is as it was";
}
// Autosave on: ten seconds of typing write nothing, while every key lands; the file is written
// once the typing rests and holds all of it. A file rewritten behind the program's back meanwhile
// is not overwritten: the next autosave meets the change and asks.
TEST(Recovery, AutosaveWaitsOutTenSecondsOfTypingAndLeavesAFileRewrittenMeanwhile)
{
    Scratch scratch;
    auto server = base::testing::XServer::start();
    ASSERT_TRUE(server);
    auto book = packaged(scratch, GRID, "grid.ods");
    auto const first = bytes_of(book);
    fs::create_directories(data_folder(scratch));
    std::ofstream(data_folder(scratch) / "settings.json") << R"({"autosave": true})";
    App app(scratch, server->display(), book);
    ASSERT_TRUE(eventually([&] { return app.log().find("lok: first tile drawn") != std::string::npos; }, 60s)) << app.err() << app.log();

    // 33 values of three digits and Return, 75 ms apart: ten seconds of keys, each Return moving
    // down a row.
    std::vector<std::string> keys { "key", "--delay", "75" };
    std::vector<std::string> expected;
    for (int value = 101; value <= 133; ++value) {
        for (char digit : std::to_string(value))
            keys.emplace_back(1, digit);
        keys.emplace_back("Return");
        expected.push_back(fmt::format("A{}\t{}", value - 100, value));
    }
    ASSERT_TRUE(xdotool(server->display(), keys));
    EXPECT_EQ(count_of(app.log(), "office: autosaving tab"), 0u) << app.log();
    EXPECT_EQ(bytes_of(book), first) << "nothing was written while keys came";

    ASSERT_TRUE(eventually([&] { return saved(app, 1); }, 30s)) << app.log();
    EXPECT_EQ(count_of(app.log(), "office: autosaving tab 0"), 1u) << app.log();
    auto written = cells(book);
    for (auto const& cell : expected)
        EXPECT_NE(std::ranges::find(written, cell), written.end()) << cell << " is not in the file:\n"
                                                                   << fmt::format("{}", fmt::join(written, "\n")) << app.log();

    // Another program replaces the file; the next rest's autosave leaves it and asks.
    auto const outside = first;
    {
        auto swap = scratch.root / "swap.ods";
        std::ofstream(swap, std::ios::binary) << outside;
        fs::rename(swap, book);
    }
    ASSERT_TRUE(xdotool(server->display(), { "key", "--delay", "30", "7", "Return" }));
    ASSERT_TRUE(eventually([&] { return app.log().find("meets an external change") != std::string::npos; }, 30s)) << app.log();
    EXPECT_EQ(count_of(app.log(), "office: autosaving tab 0"), 2u) << app.log();
    EXPECT_EQ(bytes_of(book), outside) << "the other program's file stays";
    EXPECT_EQ(app.wait(0ms), std::nullopt);
}

// A password file opened through its prompt, edited and saved with Ctrl+S stays locked: the engine
// opens it with no password not at all and with its password with the edit. Saved As .xlsx through
// the desktop's save panel, whose keys its load did not leave, it is refused with the reason and
// nothing is written, neither the new file nor over the old one; the tab keeps its file and its
// edit, which the next Ctrl+S writes under the password.
TEST(Saving, APasswordFileSavedWithControlSKeepsItsPasswordAndTheEdit)
{
    Scratch scratch;
    auto source = scratch.root / "plain.fods";
    fs::copy_file(FLAT, source);
    auto locked = scratch.root / "locked.ods";
    auto stored = ulvo_platform::process::capture({ "/usr/bin/python3", (fs::path(ULVO_SOURCE_DIR) / "lok/tests/headless_office.py").string(), "encrypt",
                                                      (scratch.root / "office").string(), source.string(), locked.string(), "secret" },
        120s);
    ASSERT_TRUE(stored && stored->status == 0) << (stored ? stored->err : stored.error().text());
    auto server = base::testing::XServer::start();
    ASSERT_TRUE(server);
    // The desktop's own save panel (xdg-desktop-portal with its GTK back end) on a session bus of
    // the program's own that starts it on demand.
    auto wrapper = scratch.root / "on-a-desktop-bus";
    std::ofstream(wrapper) << fmt::format("#!/bin/sh\nexport XDG_CURRENT_DESKTOP=GNOME\nexec dbus-run-session -- sh -c "
                                          "'dbus-update-activation-environment DISPLAY XDG_CURRENT_DESKTOP HOME && exec {} \"$@\"' sh \"$@\"\n",
        PROGRAM.string());
    fs::permissions(wrapper, fs::perms::owner_all);
    // A file named at launch that needs its password is refused; a later launch hands it over.
    App app(scratch, server->display(), fs::path(), wrapper, { "DBUS_SESSION_BUS_ADDRESS" });
    ASSERT_TRUE(eventually([&] { return app.log().find("lok: first tile drawn") != std::string::npos; }, 60s)) << app.err() << app.log();
    auto handed = launch_again(scratch, server->display(), { locked.string() });
    ASSERT_TRUE(handed && handed->status == 0) << (handed ? handed->err : handed.error().text());
    ASSERT_TRUE(eventually([&] { return app.log().find("locked.ods is locked, a password failed: false") != std::string::npos; }, 60s)) << app.log();
    ASSERT_TRUE(xdotool(server->display(), { "type", "--delay", "30", "secret" }));
    ASSERT_TRUE(xdotool(server->display(), { "key", "Return" }));
    ASSERT_TRUE(eventually([&] { return app.log().find("opened locked.ods as tab") != std::string::npos; }, 60s)) << app.log();
    EXPECT_EQ(app.log().find("secret"), std::string::npos) << "the password is not logged";
    ASSERT_TRUE(eventually([&] { return count_of(app.log(), "lok: first tile drawn") >= 2; }, 60s)) << app.log();
    ASSERT_TRUE(xdotool(server->display(), { "type", "--delay", "30", "4242" }));
    ASSERT_TRUE(xdotool(server->display(), { "key", "Return", "ctrl+s" }));
    ASSERT_TRUE(eventually([&] { return saved(app, 1); }, 60s)) << app.log();

    setenv("ULVO_LOK_WORKER", WORKER.c_str(), 1);
    auto spawned = ulvo_lok::client::LokClient::spawn(ulvo_engine_identity::INSTALL_DIR, scratch.root / "reader");
    ASSERT_TRUE(spawned) << spawned.error().text();
    auto locked_with = [&](char const* value) {
        auto client = (*spawned)->lock();
        auto bare = client->open(locked, "");
        EXPECT_FALSE(bare);
        if (!bare) {
            EXPECT_NE(bare.error().text().find("the document needs its password"), std::string::npos) << bare.error().text();
        }
        auto opened = client->open(locked, "secret");
        if (!opened)
            return testing::AssertionFailure() << opened.error().text();
        auto csv = scratch.root / "read.csv";
        auto exported = opened->save_csv(*client, csv, U',');
        (void)opened->close(*client);
        if (!exported)
            return testing::AssertionFailure() << exported.error().text();
        if (bytes_of(csv).find(value) == std::string::npos)
            return testing::AssertionFailure() << "the file lacks " << value << ": " << bytes_of(csv);
        return testing::AssertionSuccess();
    };
    EXPECT_TRUE(locked_with("4242"));

    // Another edit, then Save As .xlsx: an .xlsx's password needs keys the .ods load did not leave.
    ASSERT_TRUE(xdotool(server->display(), { "type", "--delay", "30", "7777" }));
    ASSERT_TRUE(xdotool(server->display(), { "key", "Return" }));
    auto const after_first_save = bytes_of(locked);
    auto find_window = [&](char const* title) { return visible_window(server->display(), title); };
    auto keys = [&](std::string const& window, std::vector<std::string> const& what) { return panel_keys(server->display(), window, what); };
    auto shown_window = find_window("UlvoTable");
    ASSERT_FALSE(shown_window.empty());
    ASSERT_TRUE(keys(shown_window, { "key", "ctrl+shift+s" }));
    auto panel = find_window("Save File");
    ASSERT_FALSE(panel.empty()) << app.err() << app.log();
    ASSERT_TRUE(keys(panel, { "key", "ctrl+a" }));
    ASSERT_TRUE(keys(panel, { "type", "--delay", "20", "locked.xlsx" }));
    ASSERT_TRUE(keys(panel, { "key", "Return" }));
    ASSERT_TRUE(eventually([&] { return app.log().find("locked.ods was not saved: the document's password protection cannot be kept; nothing was written") != std::string::npos; }, 60s))
        << app.err() << app.log();
    EXPECT_FALSE(fs::exists(scratch.root / "locked.xlsx")) << "nothing written in the clear";
    for (auto const& file : files_below(data_folder(scratch) / "work"))
        EXPECT_FALSE(file.ends_with(".xlsx")) << file << " was written in the work folder";
    EXPECT_EQ(bytes_of(locked), after_first_save) << "the old file is as the first save left it";
    EXPECT_EQ(count_of(app.log(), "office: saved "), 1u) << app.log();

    // The tab stayed on its file with the edit: Ctrl+S writes it there, still locked.
    ASSERT_TRUE(keys(shown_window, { "key", "ctrl+s" }));
    ASSERT_TRUE(eventually([&] { return saved(app, 2); }, 60s)) << app.log();
    EXPECT_NE(app.log().find("office: saved " + locked.string()), std::string::npos) << app.log();
    EXPECT_TRUE(locked_with("7777"));
    EXPECT_FALSE(fs::exists(scratch.root / "locked.xlsx"));
    EXPECT_TRUE((*spawned)->lock()->shutdown());
    app.send_to_group(SIGTERM);
    (void)app.wait(60s);
}

// The file's folder on a 1 MiB disk of the program's own (a tmpfs in a mount namespace only it
// and what the test runs inside it see), filled: Ctrl+S says in the window that the file was not
// saved, with the system's words; the file stays byte for byte, no temporary sibling stays, and
// the tab stays edited, so a quit asks first. Once there is room the next Ctrl+S writes the edit.
// The folder made read-only: the same, the file as last saved.
TEST(Saving, AFullOrReadOnlyFolderFailsCtrlSInTheWindowAndLosesNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a disk of its own needs root";
    Scratch scratch;
    auto server = base::testing::XServer::start();
    ASSERT_TRUE(server);
    auto disk = scratch.root / "disk";
    fs::create_directories(disk);
    auto probe = ulvo_platform::process::capture({ "unshare", "--mount", "--propagation", "private", "mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", disk.string() }, 30s);
    if (!probe || probe->status != 0)
        GTEST_SKIP() << "no mount namespace with a tmpfs here: " << (probe ? probe->err : probe.error().text());
    auto original = scratch.root / "original.fods";
    fs::copy_file(FLAT, original);
    auto const before = bytes_of(original);
    auto sheet = disk / "a.fods";
    auto wrapper = scratch.root / "on-a-small-disk";
    std::ofstream(wrapper) << fmt::format("#!/bin/sh\nexec unshare --mount --propagation private sh -c "
                                          "'mount -t tmpfs -o size=1m tmpfs \"$0\" && cp \"$1\" \"$0/a.fods\" && exec \"$2\" \"$0/a.fods\"' '{}' '{}' '{}'\n",
        disk.string(), original.string(), PROGRAM.string());
    fs::permissions(wrapper, fs::perms::owner_all);
    App app(scratch, server->display(), fs::path(), wrapper);
    // What the test does on the program's disk, inside its namespace.
    auto inside = [&](std::string const& command) {
        auto ran = ulvo_platform::process::capture({ "nsenter", "-t", std::to_string(app.pid()), "-m", "sh", "-c", command }, 60s);
        return ran && ran->status == 0 ? std::optional(ran->out) : std::nullopt;
    };
    ASSERT_TRUE(eventually([&] { return app.log().find("lok: first tile drawn") != std::string::npos; }, 60s)) << app.err() << app.log();
    ASSERT_EQ(inside("cat " + sheet.string()), before) << "the program's disk holds the file";
    ASSERT_EQ(bytes_of(sheet), "") << "the disk is the program's alone";
    // Besides the file, its filler and the engine's lock, nothing.
    auto strays = [&] {
        auto listed = inside("ls -A " + disk.string());
        if (!listed)
            return std::string("no listing");
        std::string left;
        for (std::size_t at = 0, end; (end = listed->find('\n', at)) != std::string::npos; at = end + 1) {
            auto name = listed->substr(at, end - at);
            if (name != "a.fods" && name != "filler" && name != ".~lock.a.fods#")
                left += name + " ";
        }
        return left;
    };
    auto not_saved = [&] { return count_of(app.log(), "a.fods was not saved: "); };

    ASSERT_TRUE(xdotool(server->display(), { "type", "--delay", "30", "4242" }));
    ASSERT_TRUE(xdotool(server->display(), { "key", "Return" }));
    ASSERT_TRUE(inside("dd if=/dev/zero of=" + (disk / "filler").string() + " bs=4096 2>/dev/null; test -s " + (disk / "filler").string()));
    ASSERT_TRUE(xdotool(server->display(), { "key", "ctrl+s" }));
    ASSERT_TRUE(eventually([&] { return not_saved() == 1; }, 60s)) << app.log();
    auto said = app.log().substr(app.log().find("a.fods was not saved: "));
    EXPECT_NE(said.substr(0, said.find('\n')).find("No space left on device"), std::string::npos) << said;
    EXPECT_EQ(inside("cat " + sheet.string()), before) << "the file is as it was";
    EXPECT_EQ(strays(), "");
    EXPECT_EQ(count_of(app.log(), "office: saved "), 0u);
    // Still edited: a quit asks, and leaving the question keeps the program and the edit.
    ASSERT_TRUE(xdotool(server->display(), { "key", "ctrl+q" }));
    ASSERT_TRUE(eventually([&] { return app.log().find("office: closing tab 0 asked, then Quit") != std::string::npos; }, 30s)) << app.log();
    ASSERT_TRUE(xdotool(server->display(), { "key", "Escape" }));
    ASSERT_TRUE(eventually([&] { return app.log().find("office: the quit stopped") != std::string::npos; }, 30s)) << app.log();
    EXPECT_EQ(app.wait(300ms), std::nullopt) << "the program runs on";

    ASSERT_TRUE(inside("rm " + (disk / "filler").string()));
    ASSERT_TRUE(xdotool(server->display(), { "key", "ctrl+s" }));
    ASSERT_TRUE(eventually([&] { return saved(app, 1); }, 60s)) << app.log();
    auto written = inside("cat " + sheet.string());
    ASSERT_TRUE(written);
    EXPECT_NE(written->find(R"(office:value="4242")"), std::string::npos) << "the freed disk holds the edit";
    EXPECT_EQ(strays(), "");

    ASSERT_TRUE(inside("mount -o remount,ro " + disk.string())) << "the disk could not be made read-only";
    ASSERT_TRUE(xdotool(server->display(), { "type", "--delay", "30", "77" }));
    ASSERT_TRUE(xdotool(server->display(), { "key", "Return", "ctrl+s" }));
    ASSERT_TRUE(eventually([&] { return not_saved() == 2; }, 60s)) << app.log();
    said = app.log().substr(app.log().rfind("a.fods was not saved: "));
    EXPECT_NE(said.substr(0, said.find('\n')).find("Read-only file system"), std::string::npos) << said;
    EXPECT_EQ(inside("cat " + sheet.string()), written) << "the file is as last saved";
    EXPECT_EQ(strays(), "");
    EXPECT_EQ(count_of(app.log(), "office: saved "), 1u);
    EXPECT_EQ(app.wait(0ms), std::nullopt);
}

// Under openbox, as a screen reader reads it: the status turns from Saved to Edited and back on
// Ctrl+S; Ctrl+W on the edited tab asks "Save changes to b.fods?" with its three answers, and
// Cancel keeps both tabs; with both tabs edited, the desktop's close asks about each in turn and
// Don't Save twice ends the program, the files as last saved.
TEST(Saving, AScreenReaderFollowsTheSaveAndEachCloseQuestion)
{
    Scratch scratch;
    auto display = ivra::platform::testing::PrivateDisplay::start(1600, 1000);
    ASSERT_TRUE(display);
    ASSERT_TRUE(display->start_window_manager());
    auto first = scratch.root / "a.fods";
    auto second = scratch.root / "b.fods";
    fs::copy_file(FLAT, first);
    fs::copy_file(FLAT, second);
    auto const before = bytes_of(first);

    auto env = scratch_environment(scratch, display->name());
    std::erase_if(env, [](std::string const& entry) { return entry.starts_with("DBUS_SESSION_BUS_ADDRESS="); });
    env.push_back("ULVO_NO_DIALOG=1");
    env.push_back(std::string("ULVO_LOK_DIR=") + ulvo_engine_identity::INSTALL_DIR);
    env.push_back("ULVO_LOK_WORKER=" + WORKER.string());
    std::vector<std::string> argv { "env", "-i" };
    argv.insert(argv.end(), env.begin(), env.end());
    auto log = data_folder(scratch) / "ulvo.log";
    for (std::string word : { std::string("dbus-run-session"), std::string("--"), std::string("/usr/bin/python3"), std::string(ULVO_SOURCE_DIR) + "/table/tests/save_dialog.py",
             PROGRAM.string(), log.string(), first.string(), second.string(), (scratch.root / "question.png").string() })
        argv.push_back(word);
    auto reader = ivra::platform::testing::Process::start(argv, display->name(), true);
    ASSERT_TRUE(reader);
    // The reader bounds each of its own waits; this only ends one that hangs outright.
    auto said = reader->read_all(280s);
    EXPECT_EQ(reader->wait(60s), 0) << said << bytes_of(log);
    EXPECT_EQ(bytes_of(first), before) << "the first file's edit was not saved";
    auto written = bytes_of(second);
    EXPECT_NE(written.find(R"(office:value="5")"), std::string::npos) << "the saved edit is in the file";
    EXPECT_EQ(written.find(R"(office:value="7")"), std::string::npos) << "the edit answered Don't Save is not";
}

}
}
