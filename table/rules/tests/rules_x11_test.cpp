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

// Data ▸ Validation… and Format ▸ Conditional Format… as a user works them, under openbox with the
// real pointer and keys, read back as a screen reader reads them (table/tests/rules_on_screen.py
// says each step): a list rule of red and blue with input help written to B6, whose help and choice
// button show as the cursor comes back onto it and whose "blue" picked from the list is what the
// engine then reads there; a cell rule "greater than 20" in the Bad style added over C2:E4 is what
// Format ▸ Conditional Formats… then lists from the engine; a red, yellow, green colour scale over
// B8:H8 shows its ends in the engine's tiles.
TEST(RulesOnScreen, AListRuleGivesInputHelpAndAChoiceAndACellRuleAndAColourScaleShowFromTheEngine)
{
    Scratch scratch;
    auto display = ivra::platform::testing::PrivateDisplay::start(1600, 1000);
    ASSERT_TRUE(display);
    ASSERT_TRUE(display->start_window_manager());
    auto book = scratch.root / "numbers.fods";
    fs::copy_file(fs::path(ULVO_SOURCE_DIR) / "table/tests/fixtures/numbers.fods", book);
    auto read = read_window(scratch, display->name(), "rules_on_screen.py", { book.string() });
    EXPECT_EQ(read.status, 0) << read.said << read.logged;
}

}
}
