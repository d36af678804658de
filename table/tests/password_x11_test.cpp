#include <filesystem>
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

// A password unlike any text of the window, so that four of its characters in a row are its own.
constexpr char const* SECRET = "Zq7xW9kPv";

testing::AssertionResult prompt(std::vector<std::string> const& env, std::vector<std::string> const& step)
{
    std::vector<std::string> argv { "/usr/bin/env", "-i" };
    argv.insert(argv.end(), env.begin(), env.end());
    argv.insert(argv.end(), { "/usr/bin/python3", std::string(ULVO_SOURCE_DIR) + "/table/tests/password_field.py" });
    argv.insert(argv.end(), step.begin(), step.end());
    auto ran = ulvo_platform::process::capture(argv, 120s);
    if (!ran)
        return testing::AssertionFailure() << ran.error().text();
    if (ran->status != 0)
        return testing::AssertionFailure() << ran->out << ran->err;
    return testing::AssertionSuccess();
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

    auto server = base::testing::XServer::start("1280x800x24");
    ASSERT_TRUE(server);
    base::testing::PrivateBus bus;
    auto env = scratch_environment(scratch, server->display());
    std::erase_if(env, [](std::string const& entry) { return entry.starts_with("DBUS_SESSION_BUS_ADDRESS="); });
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.address());
    App app(scratch, server->display(), source, PROGRAM, { "DBUS_SESSION_BUS_ADDRESS=" + bus.address() });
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
