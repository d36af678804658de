#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "table/tests/table_program.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace ulvo_table::program;

// A password unlike any text of the window, so that four of its characters in a row are its own.
constexpr char const* SECRET = "Zq7xW9kPv";

testing::AssertionResult prompt(std::vector<std::string> const& env, std::vector<std::string> const& step)
{
    return screen_reader(env, "table/tests/password_field.py", step);
}

// A password document handed to the running window asks for its password with the keyboard in
// the masked field; typed there with real keys, the password shows to a screen reader nowhere, the
// field offering no text, and Return opens the document into a new tab, the password in no log.
TEST(PasswordPrompt, TypedKeysStayMaskedFromTheScreenReaderAndOpenTheDocument)
{
    Scratch scratch;
    auto source = scratch.root / "plain.fods";
    fs::copy_file(GRID, source);
    auto stored = ulvo_platform::process::capture({ "/usr/bin/python3", (fs::path(ULVO_SOURCE_DIR) / "lok/tests/headless_office.py").string(), "encrypt",
                                                      (scratch.root / "office").string(), source.string(), (scratch.root / "locked.ods").string(), SECRET },
        120s);
    ASSERT_TRUE(stored && stored->status == 0) << (stored ? stored->err : stored.error().text());

    Desktop desktop(scratch);
    ASSERT_TRUE(desktop.server);
    auto const& server = desktop.server;
    auto const& env = desktop.env;
    App app(scratch, server->display(), source, PROGRAM, { desktop.bus_address() });
    ASSERT_TRUE(eventually([&] { return app.log().find("lok: first tile drawn") != std::string::npos; }, 60s)) << app.err() << app.log();
    auto again = launch_again(scratch, server->display(), { "locked.ods" });
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 0) << again->err;

    ASSERT_TRUE(prompt(env, { "shown", "locked.ods is locked" })) << app.log();
    ASSERT_TRUE(xdotool(server->display(), { "type", "--delay", "30", SECRET }));
    EXPECT_TRUE(prompt(env, { "hides", SECRET }));
    ASSERT_TRUE(xdotool(server->display(), { "key", "Return" }));
    ASSERT_TRUE(eventually([&] { return app.log().find("opened locked.ods as tab") != std::string::npos; }, 60s)) << app.log();
    EXPECT_EQ(app.log().find(SECRET), std::string::npos) << app.log();
    EXPECT_EQ(app.err().find(SECRET), std::string::npos) << app.err();
}

}
