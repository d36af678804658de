#include <gtest/gtest.h>

#include "base/testing/files.h"
#include "framework/platform/tests/x11_harness.h"
#include "table/tests/table_program.h"
#include "ui/updates/global.h"

// The real program's settings window under openbox on a private X server, read and clicked through
// the desktop's screen reader library on a session bus of the test's own, with a stand-in for the
// desktop's file chooser.
namespace ulvo_table {
namespace {

using namespace program;
using ivra::platform::testing::PrivateDisplay;
using ivra::platform::testing::Process;

// Ctrl+, opens the window; its section list, switches and the author field carry their names and
// states; the Dark segment writes "appearance": "dark" and turns the main window dark; the
// diagnostics export through the chooser holds the build's header and no home path; Clear and
// Delete empty the log, which goes on from its start.
TEST(SettingsX11, TheSettingsWindowReadsAsItShowsAndItsControlsReachTheFilesAndTheMainWindow)
{
    Scratch scratch;
    auto display = PrivateDisplay::start();
    ASSERT_TRUE(display);
    ASSERT_TRUE(display->start_window_manager());
    auto data = scratch.root / "home" / ".local" / "share" / "UlvoOffice";
    fs::create_directories(data);
    auto exported = scratch.root / "export";
    fs::create_directories(exported);

    auto env = scratch_environment(scratch, display->name());
    std::erase_if(env, [](std::string const& entry) { return entry.starts_with("DBUS_SESSION_BUS_ADDRESS="); });
    env.push_back("ULVO_NO_DIALOG=1");
    env.push_back(std::string("ULVO_LOK_DIR=") + ulvo_engine_identity::INSTALL_DIR);
    env.push_back("ULVO_LOK_WORKER=" + WORKER.string());
    std::vector<std::string> argv { "env", "-i" };
    argv.insert(argv.end(), env.begin(), env.end());
    auto log = data / "ulvo-table" / "ulvo.log";
    for (std::string word : { std::string("dbus-run-session"), std::string("--"), std::string("/usr/bin/python3"), std::string(ULVO_SOURCE_DIR) + "/table/tests/settings_window.py",
             PROGRAM.string(), log.string(), (data / "settings.json").string(), exported.string(), std::string(ulvo_ui::updates::BUILD_VERSION) })
        argv.push_back(word);
    auto client = Process::start(argv, display->name(), true);
    ASSERT_TRUE(client);
    // The client bounds each of its own waits; this only ends a client that hangs outright.
    auto said = client->read_all(280s);
    EXPECT_EQ(client->wait(60s), 0) << said << base::testing::read_file(log);
}

}
}
