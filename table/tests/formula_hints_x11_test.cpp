#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/x_server.h"
#include "platform/process.h"
#include "table/tests/table_program.h"

extern char** environ;

// `ulvo-table FILE` on a private X server with real keys: a formula typed in a cell shows the
// engine's completions under the cell, and once its function is open, the function's signature,
// also for a function that takes no parameters.
namespace ulvo_table {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace program;

constexpr int WIDTH = 640, HEIGHT = 480;
// The window's header above the document: the title bar, the menu bar, the document tabs, the
// name box and formula bar and the column headers; the row headers left of it.
constexpr int TOP = 152;
constexpr int LEFT = 48;
// The status bar under the document, whose zoom buttons wear the same greys.
constexpr int STATUS = 24;

// Screen pixels of the document area between the cell cursor's row and the status bar, left of the
// format panel, that `holds` says yes to; -1 without a screenshot.
int count_below(std::string const& display, int top, std::function<bool(std::uint8_t, std::uint8_t, std::uint8_t)> const& holds)
{
    auto taken = ulvo_platform::process::capture({ "import", "-display", display, "-window", "root", "-depth", "8", "rgb:-" }, 30s);
    if (!taken || taken->status != 0 || taken->out.size() != std::size_t(WIDTH) * HEIGHT * 3)
        return -1;
    int count = 0;
    for (int y = top; y < HEIGHT - STATUS; ++y)
        for (int x = LEFT; x < document_right(WIDTH); ++x) {
            auto const* p = reinterpret_cast<std::uint8_t const*>(taken->out.data()) + (std::size_t(y) * WIDTH + x) * 3;
            count += holds(p[0], p[1], p[2]);
        }
    return count;
}

TEST(FormulaHints, TypedFunctionLettersShowTheCompletionsUnderTheCellAndAnOpenCallItsSignature)
{
    Scratch scratch;
    auto server = base::testing::XServer::start();
    ASSERT_TRUE(server);
    auto sheet = scratch.root / "numbers.fods";
    fs::copy_file(fs::path(ULVO_SOURCE_DIR) / "table" / "tests" / "fixtures" / "numbers.fods", sheet);
    App app(scratch, server->display(), sheet);
    ASSERT_TRUE(eventually([&] { return app.log().find("lok: first tile drawn") != std::string::npos; }, 60s)) << app.err() << app.log();

    // B2 spans about (95, 26) to (189, 48) of the document at zoom 1, with room below it for a page
    // of completions above the status bar and left of the format panel (a cell lower down has them
    // above it); what lies below it is grid, white cells and black numbers only.
    ASSERT_TRUE(xdotool(server->display(), { "mousemove", std::to_string(LEFT + 140), std::to_string(TOP + 38) }));
    ASSERT_TRUE(xdotool(server->display(), { "click", "1" }));
    int const below = TOP + 50;
    // The selected completion's row is filled in the theme's light "active" grey.
    auto active = [](std::uint8_t r, std::uint8_t g, std::uint8_t b) { return r == 0xE9 && g == 0xE7 && b == 0xE5; };
    // The signature's function name and the completions' icons are in the syntax's blue.
    auto blue = [](std::uint8_t r, std::uint8_t, std::uint8_t b) { return int(b) - int(r) > 60; };
    EXPECT_EQ(count_below(server->display(), TOP, active), 0);
    EXPECT_EQ(count_below(server->display(), below, blue), 0);

    ASSERT_TRUE(xdotool(server->display(), { "type", "--delay", "60", "=SU" }));
    int selected = 0;
    EXPECT_TRUE(eventually([&] { return (selected = count_below(server->display(), TOP, active)) > 2000; }, 20s))
        << "the completion menu with its first function selected: " << selected << " pixels";

    ASSERT_TRUE(xdotool(server->display(), { "type", "--delay", "60", "M(" }));
    EXPECT_TRUE(eventually([&] { return count_below(server->display(), below, active) == 0 && count_below(server->display(), below, blue) > 10; }, 20s))
        << "the signature help alone";

    // A function without parameters shows its signature too, with no parameter to make bold.
    ASSERT_TRUE(xdotool(server->display(), { "key", "Escape" }));
    EXPECT_TRUE(eventually([&] { return count_below(server->display(), below, blue) == 0; }, 20s)) << "the edit cancelled";
    ASSERT_TRUE(xdotool(server->display(), { "type", "--delay", "60", "=PI(" }));
    EXPECT_TRUE(eventually([&] { return count_below(server->display(), below, active) == 0 && count_below(server->display(), below, blue) > 10; }, 20s))
        << "the signature help of PI()";
}

}
}
