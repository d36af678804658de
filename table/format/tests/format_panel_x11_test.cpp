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
#include "table/tests/window_reader.h"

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
    auto read = read_window(scratch, display->name(), "format_on_screen.py", { book.string() });
    EXPECT_EQ(read.status, 0) << read.said << read.logged;
    // Its last check said, so that a reader ending early cannot pass.
    EXPECT_NE(read.said.find("ok row 3 is saved 2.5 cm high"), std::string::npos) << read.said << read.logged;
}

}
}
