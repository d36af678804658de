#include <set>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "lok/protocol/file_url.h"
#include "lok/tests/worker_process.h"

namespace ulvo_lok::test {
namespace {

namespace fs = std::filesystem;

// The rows only a presentation's view serves. The engine here has no presentation module (no
// libsdlo.so, see docs/engine.md), so no view can be asked about them.
std::set<std::string> const PRESENTATION_ONLY {
    "animation.add",
    "animation.change",
    "draw.connector",
    "draw.text",
    "guide.add",
    "guide.delete",
    "guide.move",
    "master.close",
    "master.edit",
    "master.insert",
    "notes.set",
    "object.spread_across",
    "object.spread_down",
    "remark.delete",
    "slide.delete",
    "slide.down",
    "slide.duplicate",
    "slide.first",
    "slide.hide",
    "slide.insert",
    "slide.last",
    "slide.layout",
    "slide.master",
    "slide.show",
    "slide.size",
    "slide.transition",
    "slide.up",
    "text.fit",
    "view.snap_guides",
};

// Every command the table sends is one that a sheet's or a text document's view dispatches: a
// misspelt or retired name would otherwise fail only when someone runs it.
TEST(CommandTable, NamesOnlyCommandsTheEngineKnows)
{
    TempDir scratch;
    auto profile = scratch.path() / "profile";
    fs::create_directories(profile / "tmp");
    std::vector<std::string> args { ENGINE_DIR, protocol::path_to_file_url(profile.native()) };
    for (auto fixture : { "one-cell.fods", "one-line.fodt" })
        args.push_back(protocol::path_to_file_url(testing::fixture(fixture).native()));
    auto process = WorkerProcess::start(fs::path(ULVO_TEST_PROGRAMS) / "engine_commands", args, scratch.path(), profile);
    auto printed = process.printed_lines();
    auto status = process.wait();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << process.error_text();

    std::set<std::string> unknown;
    bool checked = false;
    for (auto const& [name, text] : printed) {
        if (name == "unknown")
            unknown.insert(text.substr(0, text.find(' ')));
        checked = checked || name == "checked";
    }
    ASSERT_TRUE(checked) << process.error_text();
    EXPECT_EQ(unknown, PRESENTATION_ONLY);
}

}
}
