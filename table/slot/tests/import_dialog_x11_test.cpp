#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/bus.h"
#include "base/testing/x_server.h"
#include "platform/process.h"
#include "table/tests/table_program.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace ulvo_table::program;

std::size_t count(std::string const& text, std::string const& part)
{
    std::size_t found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

// The dialog's lists driven from the keyboard by the screen reader's helper, each key waited on.
testing::AssertionResult keys(std::vector<std::string> const& env, std::vector<std::string> const& steps)
{
    return screen_reader(env, "table/slot/tests/dialog_keys.py", steps);
}

// A semicolon file comes up in its dialog with its separator guessed, each list named by its row
// for a screen reader. A spreadsheet and a second text file opened meanwhile: the spreadsheet's
// tab opens behind the dialog, which keeps the keyboard, so the picks below are the dialog's and
// not keys for the sheet. Picked from the keyboard, Comma reads the preview again as one column,
// Semicolon as two, and Windows-1252 decodes the UTF-8 "ë" as two letters. The second text file
// waits behind the dialog and comes up once the first is opened, with its own guess and the
// keyboard on Open, so that Return opens it.
TEST(ImportDialogX11, KeysPickTheSeparatorAndTheEncodingAndAFileOpenedMeanwhileComesNext)
{
    Scratch scratch;
    Desktop desktop(scratch);
    ASSERT_TRUE(desktop.server);
    auto const& server = desktop.server;
    auto const& env = desktop.env;
    auto first = scratch.root / "semi.csv";
    std::ofstream(first) << "name;city\nZo\xC3\xAB;Oslo\nAnn;Rome\n";
    std::ofstream(scratch.root / "later.csv") << "a,b,c\n1,2,3\n";
    App app(scratch, server->display(), first, PROGRAM, desktop.program_env());
    ASSERT_TRUE(eventually([&] { return app.log().find("table: import scan: 2 columns, broken false") != std::string::npos; }, 60s)) << app.err() << app.log();

    fs::copy_file(GRID, scratch.root / "grid.fods");
    ASSERT_TRUE(eventually([&] { return app.log().find("accessibility: listed by the registry") != std::string::npos; }, 60s)) << app.log();
    ASSERT_TRUE(keys(env, { "listed:Encoding=UTF-8", "listed:Separator=Semicolon", "listed:Quote=\"" })) << app.log();
    auto again = launch_again(scratch, server->display(), { "later.csv", "grid.fods" });
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 0) << again->err;
    ASSERT_TRUE(eventually([&] { return count(app.log(), "table: import asks for") == 2; }, 60s)) << app.log();
    ASSERT_TRUE(eventually([&] { return app.log().find("opened grid.fods as tab") != std::string::npos; }, 60s)) << app.log();

    ASSERT_TRUE(keys(env, { "shown:Semicolon", "focus:Semicolon", "pick:Comma" })) << app.log();
    ASSERT_TRUE(eventually([&] { return app.log().find("table: import scan: 1 columns, broken false") != std::string::npos; }, 20s)) << app.log();
    ASSERT_TRUE(keys(env, { "pick:Semicolon", "back:UTF-8", "pick:Windows-1252" }));
    ASSERT_TRUE(eventually([&] { return count(app.log(), "table: import scan: 2 columns, broken false") == 3; }, 20s)) << app.log();
    keep_screen(server->display(), scratch.root, "import-windows-1252");
    EXPECT_EQ(count(app.log(), "table: import scan: 3 columns"), 0u) << "the later file still waits\n"
                                                                     << app.log();

    ASSERT_TRUE(keys(env, { "press:Open" }));
    ASSERT_TRUE(eventually([&] { return app.log().find("table: import scan: 3 columns, broken false") != std::string::npos; }, 20s)) << app.log();
    auto log = app.log();
    auto confirmed = log.find("table: imports as Windows1252, ;, quote \"");
    ASSERT_NE(confirmed, std::string::npos) << log;
    EXPECT_LT(confirmed, log.find("table: import scan: 3 columns")) << "the later file came up after the first was opened";
    EXPECT_TRUE(keys(env, { "shown:Comma" })) << "the later file shows its own guess";
    keep_screen(server->display(), scratch.root, "import-later");
    EXPECT_TRUE(eventually([&] { return app.log().find("opened semi.csv as tab") != std::string::npos; }, 60s)) << app.log();
    EXPECT_TRUE(keys(env, { "enter:Open" }));
    EXPECT_TRUE(eventually([&] { return app.log().find("opened later.csv as tab") != std::string::npos; }, 60s)) << app.log();

    app.send(SIGTERM);
    EXPECT_EQ(app.wait(60s), 0) << app.err() << app.log();
}

// Two text files named on one command line: both are read at once, but only one dialog stands in
// the slot; the other comes up once the first is opened, with its own guess, and each becomes a
// tab. Which comes first is the order their reads end.
TEST(ImportDialogX11, TwoFilesNamedAtLaunchComeUpOneAfterTheOther)
{
    Scratch scratch;
    Desktop desktop(scratch);
    ASSERT_TRUE(desktop.server);
    auto const& server = desktop.server;
    auto const& env = desktop.env;
    struct File {
        std::string name;
        std::string scan;
        std::string guess;
    };
    std::vector<File> files { { "semi.csv", "table: import scan: 2 columns, broken false", "Semicolon" }, { "comma.csv", "table: import scan: 3 columns, broken false", "Comma" } };
    std::ofstream(scratch.root / files[0].name) << "name;code\nAnn;007\n";
    std::ofstream(scratch.root / files[1].name) << "a,b,c\n1,2,3\n";
    App app(scratch, server->display(), std::vector<fs::path> { scratch.root / files[0].name, scratch.root / files[1].name }, PROGRAM, desktop.program_env());
    ASSERT_TRUE(eventually([&] { return count(app.log(), "table: import asks for") == 2; }, 60s)) << app.err() << app.log();
    ASSERT_TRUE(eventually([&] { return count(app.log(), "table: import scan: ") >= 1; }, 60s)) << app.log();
    if (app.log().find(files[0].scan) == std::string::npos)
        std::swap(files[0], files[1]);
    ASSERT_TRUE(keys(env, { "named:Open " + files[0].name, "shown:" + files[0].guess })) << app.log();
    EXPECT_EQ(app.log().find(files[1].scan), std::string::npos) << "the second file waits behind the first dialog\n"
                                                                << app.log();
    keep_screen(server->display(), scratch.root, "import-first-of-two");

    ASSERT_TRUE(keys(env, { "press:Open" })) << app.log();
    ASSERT_TRUE(eventually([&] { return app.log().find(files[1].scan) != std::string::npos; }, 20s)) << app.log();
    auto log = app.log();
    auto confirmed = log.find("table: imports as ");
    ASSERT_NE(confirmed, std::string::npos) << log;
    EXPECT_LT(confirmed, log.find(files[1].scan)) << "the second dialog came up after the first was opened";
    ASSERT_TRUE(keys(env, { "named:Open " + files[1].name, "shown:" + files[1].guess, "enter:Open" })) << app.log();
    keep_screen(server->display(), scratch.root, "import-second-of-two");
    for (auto const& file : files)
        EXPECT_TRUE(eventually([&] { return app.log().find("opened " + file.name + " as tab") != std::string::npos; }, 60s)) << file.name << "\n"
                                                                                                                             << app.log();

    app.send(SIGTERM);
    EXPECT_EQ(app.wait(60s), 0) << app.err() << app.log();
}

// In a Chinese interface, with the pointer, each click sent as soon as the window has drawn its
// target, the first while the dialog's first preview may still run. A file that is not UTF-8
// comes up as GB18030 with its texts in Chinese; the separator's list opens and 逗号 (comma) reads
// the preview as one column, 分号 (semicolon) as three again, and 打开 (Open) makes a new tab in
// which the Chinese header reads back decoded and the column the scan made text keeps its zeros.
TEST(ImportDialogX11, InChineseClicksRightAfterTheDialogShowsPickTheSeparatorAndOpenTheFile)
{
    Scratch scratch;
    Desktop desktop(scratch);
    ASSERT_TRUE(desktop.server);
    auto const& server = desktop.server;
    auto const& env = desktop.env;
    auto file = scratch.root / "semi.csv";
    // "名称;代码;城市", then 安 007 奥斯陆 and 博 012 罗马, in GB18030.
    std::ofstream(file, std::ios::binary) << "\xC3\xFB\xB3\xC6;\xB4\xFA\xC2\xEB;\xB3\xC7\xCA\xD0\n\xB0\xB2;007;\xB0\xC2\xCB\xB9\xC2\xBD\n\xB2\xA9;012;\xC2\xDE\xC2\xED\n";
    App app(scratch, server->display(), file, PROGRAM, { desktop.bus_address(), "ULVO_LOCALE=zh-CN" });

    ASSERT_TRUE(keys(env, { "click:分号", "choose:逗号" })) << app.err() << app.log();
    ASSERT_TRUE(eventually([&] { return app.log().find("table: import scan: 1 columns") != std::string::npos; }, 20s)) << app.log();
    ASSERT_TRUE(keys(env, { "click:逗号", "choose:分号", "shown:GB18030", "shown:文本", "named:打开 semi.csv", "named:第 3 列", "named:取消", "press:打开" }));
    ASSERT_TRUE(eventually([&] { return app.log().find("opened semi.csv as tab 0") != std::string::npos; }, 60s)) << app.log();
    auto log = app.log();
    EXPECT_NE(log.find("table: imports as Gb18030, ;, quote \""), std::string::npos) << log;
    EXPECT_GE(count(log, "table: import scan: 3 columns, broken false"), 2u) << log;
    ASSERT_TRUE(eventually([&] { return app.log().find("lok: first tile drawn") != std::string::npos; }, 60s)) << app.log();

    // Each cell through the name box, left in the bar above the document, and the engine's copy.
    auto found = ulvo_platform::process::capture({ "env", "DISPLAY=" + server->display(), "xdotool", "search", "--onlyvisible", "--name", "UlvoTable" }, 30s);
    ASSERT_TRUE(found && found->status == 0);
    auto window = found->out.substr(0, found->out.find('\n'));
    for (auto [cell, holds] : { std::pair { "A1", "名称" }, { "B2", "007" } }) {
        ASSERT_TRUE(xdotool(server->display(), { "mousemove", "--window", window, "70", "111", "click", "1" }));
        ASSERT_TRUE(xdotool(server->display(), { "key", "ctrl+a" }));
        ASSERT_TRUE(xdotool(server->display(), { "type", "--delay", "30", cell }));
        ASSERT_TRUE(xdotool(server->display(), { "key", "Return" }));
        std::string copied;
        bool offered = eventually(
            [&] {
                if (!xdotool(server->display(), { "key", "ctrl+c" }))
                    return false;
                auto read = ulvo_platform::process::capture({ "xclip", "-display", server->display(), "-selection", "clipboard", "-o" }, 30s);
                copied = read && read->status == 0 ? read->out : std::string();
                return copied.starts_with(holds);
            },
            20s);
        EXPECT_TRUE(offered) << cell << " holds " << copied << "\n"
                             << app.log();
    }
    // The whole window in Chinese, the new tab's B2 the cursor cell.
    keep_screen(server->display(), scratch.root, "window-zh-CN");
}

}
