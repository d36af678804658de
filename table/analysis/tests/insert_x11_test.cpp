#include <chrono>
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

// Insert ▸ Chart… and Insert ▸ Pivot Table… as a user works them, under openbox with the real
// pointer and keys, read back as a screen reader reads them (table/tests/charts_pivots.py says
// each step): a column chart over A1:C9 with a title, drawn in the engine's tiles, reads back in
// the edit dialog, which turns it into a line chart with a y title that reads back too; a pivot
// table with Region in rows and Price summed comes on a sheet of its own before Sales, its cells
// holding python's sums of the fixture; its cells open it edited with that layout, and averages
// chosen there fill them with python's averages; a price edited on Sales reaches them once Refresh
// Pivot Table is chosen.
TEST(InsertMenuOnScreen, AChartAndAPivotTableAreMadeFromTheirDialogsAndReadBackFromTheEngine)
{
    Scratch scratch;
    auto display = ivra::platform::testing::PrivateDisplay::start(1600, 1000);
    ASSERT_TRUE(display);
    ASSERT_TRUE(display->start_window_manager());
    auto book = scratch.root / "sales.fods";
    fs::copy_file(fs::path(ULVO_SOURCE_DIR) / "lok/tests/fixtures/sales.fods", book);
    auto env = scratch_environment(scratch, display->name());
    std::erase_if(env, [](std::string const& entry) { return entry.starts_with("DBUS_SESSION_BUS_ADDRESS="); });
    env.push_back("ULVO_NO_DIALOG=1");
    env.push_back("ULVO_APPEARANCE=light");
    env.push_back(std::string("ULVO_LOK_DIR=") + ulvo_engine_identity::INSTALL_DIR);
    env.push_back("ULVO_LOK_WORKER=" + WORKER.string());
    std::vector<std::string> argv { "env", "-i" };
    argv.insert(argv.end(), env.begin(), env.end());
    auto log = scratch.root / "home" / ".local" / "share" / "UlvoOffice" / "ulvo-table" / "ulvo.log";
    for (std::string word : { std::string("dbus-run-session"), std::string("--"), std::string("/usr/bin/python3"), std::string(ULVO_SOURCE_DIR) + "/table/tests/charts_pivots.py",
             PROGRAM.string(), log.string(), book.string(), scratch.root.string() })
        argv.push_back(word);
    auto reader = ivra::platform::testing::Process::start(argv, display->name(), true);
    ASSERT_TRUE(reader);
    // The reader bounds each of its own waits; this only ends one that hangs outright.
    auto said = reader->read_all(280s);
    std::ifstream in(log);
    EXPECT_EQ(reader->wait(60s), 0) << said << std::string(std::istreambuf_iterator<char>(in), {});
}

}
}
