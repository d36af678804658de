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
#include "table/tests/window_reader.h"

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
    auto read = read_window(scratch, display->name(), "charts_pivots.py", { book.string() });
    EXPECT_EQ(read.status, 0) << read.said << read.logged;
}

}
}
