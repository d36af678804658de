#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_identity.h"
#include "framework/platform/tests/x11_harness.h"
#include "table/tests/table_program.h"

namespace ulvo_table {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace program;

// The format panel and Cells ▸ Row Height… as a user works them, under openbox with the real
// pointer and keys, read back as a screen reader reads them and from the file the engine saves
// (table/tests/format_on_screen.py says each step): the panel stands beside the grid from the
// start; Center on B3 shows pressed once the engine reports the cell centred, and light green
// picked from the fill popover names the swatch once the engine reports that fill, both up and
// empty again on another cell and back on B3; the engine's tiles paint B3 light green; Row Height…
// with "2,5" makes row 3 as tall as 2.5 cm in the headers drawn from the sheet's geometry; and
// Ctrl+S writes B3 centred, filled and 2.5 cm high.
TEST(FormatPanelOnScreen, CenterAndAFillReadBackFromTheEngineAndRowHeightSizesTheRow)
{
    Scratch scratch;
    auto display = ivra::platform::testing::PrivateDisplay::start(1600, 1000);
    ASSERT_TRUE(display);
    ASSERT_TRUE(display->start_window_manager());
    auto book = scratch.root / "numbers.fods";
    fs::copy_file(fs::path(ULVO_SOURCE_DIR) / "table/tests/fixtures/numbers.fods", book);
    auto env = scratch_environment(scratch, display->name());
    std::erase_if(env, [](std::string const& entry) { return entry.starts_with("DBUS_SESSION_BUS_ADDRESS="); });
    env.push_back("ULVO_NO_DIALOG=1");
    env.push_back("ULVO_APPEARANCE=light");
    env.push_back(std::string("ULVO_LOK_DIR=") + ulvo_engine_identity::INSTALL_DIR);
    env.push_back("ULVO_LOK_WORKER=" + WORKER.string());
    if (auto const* kept = std::getenv("ULVO_TEST_SHOTS"))
        env.push_back(std::string("ULVO_TEST_SHOTS=") + kept);
    std::vector<std::string> argv { "env", "-i" };
    argv.insert(argv.end(), env.begin(), env.end());
    auto log = scratch.root / "home" / ".local" / "share" / "UlvoOffice" / "ulvo-table" / "ulvo.log";
    for (std::string word : { std::string("dbus-run-session"), std::string("--"), std::string("/usr/bin/python3"), std::string(ULVO_SOURCE_DIR) + "/table/tests/format_on_screen.py",
             PROGRAM.string(), log.string(), book.string(), scratch.root.string() })
        argv.push_back(word);
    auto reader = ivra::platform::testing::Process::start(argv, display->name(), true);
    ASSERT_TRUE(reader);
    // The reader bounds each of its own waits; this only ends one that hangs outright.
    auto said = reader->read_all(280s);
    std::ifstream in(log);
    auto logged = std::string(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(reader->wait(60s), 0) << said << logged;
    // Its last check said, so that a reader ending early cannot pass.
    EXPECT_NE(said.find("ok row 3 is saved 2.5 cm high"), std::string::npos) << said << logged;
}

}
}
