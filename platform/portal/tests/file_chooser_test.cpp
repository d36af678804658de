#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <fmt/format.h>

#include "base/testing/bus.h"
#include "platform/portal/file_chooser.h"
#include "platform/portal/tests/stand_in.h"
#include "platform/tests/support.h"

namespace ulvo_platform::portal {
namespace {

using namespace std::chrono_literals;
using base::testing::PrivateBus;
using nlohmann::json;
using ulvo_platform::testing::ScopedEnv;
using ulvo_platform::testing::TempDir;
namespace fs = std::filesystem;

using StandIn = ulvo_platform::testing::StandInPortal;

// The limit turns a conversation that hangs into a failure. An error is returned after it, so the
// caller can go on and report what the portal saw.
template<typename T>
T await(base::OneShotReceiver<T> receiver)
{
    auto answer = receiver.recv_for(60s);
    if (!answer) {
        ADD_FAILURE() << "no answer within a minute";
        return base::Error::timed_out("no answer");
    }
    return std::move(*answer);
}

// Flattens the three outcomes into one text that a table can hold. The outer check is for an error
// and the inner one for a cancel; several paths are joined by a space.
std::string describe(base::PathsAnswer const& answer)
{
    if (!answer)
        return "error: " + answer.error().message();
    if (!*answer)
        return "cancelled";
    std::string out;
    for (auto const& path : **answer)
        out += (out.empty() ? "" : " ") + path.string();
    return out;
}

TEST(FileChooser, OpenFileAsksThePortalAndTakesOnlyItsLocalAbsoluteAnswers)
{
    struct Case {
        char const* name;
        json scenario;
        bool several;
        std::string expected;
    };
    std::vector<Case> cases {
        { "one file", json::object(), false, "/chosen/Book.ods" },
        { "escapes decoded", { { "uris", { "file:///home/u/My%20Book%C3%A9.xlsx" } } }, false, "/home/u/My Booké.xlsx" },
        { "several, the foreign left out", { { "uris", { "file:///a.ods", "https://example.com/b.ods", "file://host/c.ods", "file:///d.ods" } } }, true, "/a.ods /d.ods" },
        { "one asked, one kept", { { "uris", { "file:///a.ods", "file:///b.ods" } } }, false, "/a.ods" },
        { "localhost", { { "uris", { "file://localhost/srv/x.fods" } } }, false, "/srv/x.fods" },
        { "a cancel", { { "code", 1 } }, false, "cancelled" },
        { "closed another way", { { "code", 2 } }, false, "cancelled" },
        { "an unknown end", { { "code", 3 } }, false, "error: the portal ended OpenFile (3)" },
        { "nothing local", { { "uris", { "sftp://h/x.ods", "file:relative.ods", "file:///nul%00.ods", "file:///cut%4" } } }, false,
            "error: the file panel chose no local file" },
        { "no uris", { { "uris", nullptr } }, false, "error: the file panel gave no uris" },
        { "uris of another type", { { "uris_type", "s" } }, false, "error: the file panel's uris are of type s" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new portal for each case, so its list of calls holds this question's call alone.
        StandIn portal(c.scenario);
        auto chooser = file_chooser();
        auto answer = await(chooser->choose_paths({ .files = true, .folders = false, .several = c.several, .prompt = std::nullopt }));
        EXPECT_EQ(describe(answer), c.expected) << portal.err();
        auto calls = portal.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0]["method"], "OpenFile");
        EXPECT_EQ(calls[0]["parent"], "");
        EXPECT_EQ(calls[0]["title"], "Open File");
        auto const& options = calls[0]["options"];
        EXPECT_EQ(options["multiple"], c.several);
        EXPECT_EQ(options["directory"], false);
        EXPECT_EQ(options["modal"], true);
        EXPECT_FALSE(options.contains("accept_label"));
        std::string token = options["handle_token"];
        // Only the prefix is compared: the number after it counts the requests of the whole
        // process and grows from case to case.
        EXPECT_TRUE(token.starts_with(fmt::format("ulvo{}_", ::getpid()))) << token;
    }
}

TEST(FileChooser, FolderQuestionsAndAcceptLabelsReachThePortal)
{
    StandIn portal;
    auto chooser = file_chooser();
    // With folders allowed and files not, "directory" turns true and the title changes with it.
    ASSERT_TRUE(await(chooser->choose_paths({ .files = false, .folders = true, .several = false, .prompt = "Use" })));
    auto options = portal.calls()[0]["options"];
    EXPECT_EQ(options["directory"], true);
    EXPECT_EQ(options["accept_label"], "Use");
    EXPECT_EQ(portal.calls()[0]["title"], "Open Folder");
}

TEST(FileChooser, SaveFileSuggestsTheNameAndStartsInTheFolder)
{
    struct Case {
        char const* name;
        std::optional<fs::path> folder;
        json scenario;
        std::string expected;
    };
    std::vector<Case> cases {
        { "chosen", fs::path("/home/u/Doc"), { { "uris", { "file:///home/u/Doc/Out%20put.xlsx" } } }, "/home/u/Doc/Out put.xlsx" },
        { "no folder", std::nullopt, { { "code", 1 } }, "cancelled" },
        { "relative folder left out", fs::path("rel"), { { "uris", { "file:///x.ods" } } }, "/x.ods" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        StandIn portal(c.scenario);
        auto answer = await(file_chooser()->choose_new_path(c.folder, "Book 1.xlsx"));
        std::string seen = !answer ? "error: " + answer.error().message() : !*answer ? "cancelled"
                                                                                     : (*answer)->string();
        EXPECT_EQ(seen, c.expected);
        auto call = portal.calls()[0];
        EXPECT_EQ(call["method"], "SaveFile");
        EXPECT_EQ(call["title"], "Save File");
        EXPECT_EQ(call["options"]["current_name"], "Book 1.xlsx");
        // The same condition as in the chooser: a missing folder and a relative one both leave the
        // option out.
        if (c.folder && c.folder->is_absolute()) {
            // The portal gets the path as bytes with a closing NUL, so "/home/u/Doc" is a list of
            // 12 numbers.
            std::vector<int> bytes(c.folder->native().begin(), c.folder->native().end());
            bytes.push_back(0);
            EXPECT_EQ(call["options"]["current_folder"], json(bytes));
        } else {
            EXPECT_FALSE(call["options"].contains("current_folder"));
        }
    }
}

TEST(FileChooser, OnlyThePortalsOwnResponseOnTheExpectedPathCounts)
{
    // Another connection answers first, choosing /forged.ods; the portal itself then cancels.
    for (auto forge : { "broadcast", "unicast" }) {
        SCOPED_TRACE(forge);
        // Had the forged Response counted, the answer would read "/forged.ods". The cancel shows
        // that it was passed over and the wait went on to the portal's own.
        StandIn portal(json { { "forge", forge }, { "code", 1 } });
        EXPECT_EQ(describe(await(file_chooser()->choose_paths({}))), "cancelled");
    }
    // The portal returns a handle other than the predicted path. The question must fail at once,
    // as the Response would come where nobody listens.
    StandIn portal(json { { "wrong_handle", true } });
    auto answer = await(file_chooser()->choose_paths({}));
    auto path = portal.calls()[0]["path"].get<std::string>();
    EXPECT_EQ(describe(answer), fmt::format("error: the portal answers at {}_elsewhere, not {}", path, path));
}

TEST(FileChooser, NoBusNoPortalOrAPortalThatEndsGiveAnErrorText)
{
    {
        TempDir dir;
        // No socket exists at this address, so the failure comes from connecting, before any
        // portal is asked.
        ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string());
        auto answer = await(file_chooser()->choose_paths({}));
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().message(), "no session bus for the file panel");
    }
    {
        // A bus that starts no portal on demand: the desktop's own, started under the test's
        // display, would show its panel and wait for a user.
        PrivateBus bus(PrivateBus::Services::None);
        ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", bus.address());
        auto answer = await(file_chooser()->choose_new_path(std::nullopt, "x.ods"));
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().message(), "no desktop portal for the file panel");
        // The message is the one meant for the user; the bus's reason, that no such service
        // exists, has to survive as the cause.
        ASSERT_TRUE(answer.error().cause());
        auto cause = answer.error().cause()->text();
        EXPECT_NE(cause.find("ServiceUnknown"), std::string::npos) << cause;
    }
    // This portal leaves the bus without sending a Response, so the error can only come from the
    // watch on its name's owner.
    StandIn portal(json { { "vanish", true } });
    EXPECT_EQ(describe(await(file_chooser()->choose_paths({}))), "error: the desktop portal ended while the file panel was up");
}

TEST(FileChooser, FileUrisBecomePathsOnlyWhenLocalAndAbsolute)
{
    struct Case {
        std::string_view uri;
        std::optional<fs::path> path;
    };
    for (auto const& c : std::initializer_list<Case> {
             { "file:///a/b c.ods", fs::path("/a/b c.ods") },
             { "file:///a/%2e%2E/b", fs::path("/a/../b") },
             { "file://localhost/x", fs::path("/x") },
             { "file://localhost/tmp/a%20b.ods", fs::path("/tmp/a b.ods") },
             { "file:///tmp/%e4%b8%ad.ods", fs::path("/tmp/\xe4\xb8\xad.ods") },
             { "file:///tmp/%FF%fe", fs::path("/tmp/\xff\xfe") },
             { "file:///tmp/raw\xff", fs::path("/tmp/raw\xff") },
             { "file:///tmp/a%2Fb", fs::path("/tmp/a/b") },
             { "file:////x", fs::path("//x") },
             // A name's own "?" and "#" come escaped; bare, they start a query or a fragment.
             { "file:///tmp/what%3F%23.ods", fs::path("/tmp/what?#.ods") },
             { "file:///x?query", std::nullopt },
             { "file:///tmp/a.ods#Sheet2", std::nullopt },
             { "file:///tmp/a.ods?", std::nullopt },
             { "file://localhost", std::nullopt },
             { "file://localhostx/y", std::nullopt },
             { "file://other/x", std::nullopt },
             { "file:x", std::nullopt },
             { "file:/tmp/a.ods", std::nullopt },
             { "http://example.com/a.ods", std::nullopt },
             { "FILE:///x", std::nullopt },
             { "/tmp/a.ods", std::nullopt },
             { "file://", std::nullopt },
         })
        EXPECT_EQ(path_of_file_uri(c.uri), c.path) << c.uri;
}

// "%+A", "%-1" and "% 1" are here because common number parsers accept a sign or a leading space.
// In "%%41" the second "%" is no digit, so the whole URI is refused instead of reading "%41" as
// "A". A NUL is refused at the end of a name and inside it, where it would cut the path short for
// the system.
TEST(FileChooser, FileUrisRefuseEveryEscapeButTwoHexDigitsAndANul)
{
    for (std::string_view uri : { "file:///tmp/a%2", "file:///tmp/a%", "file:///tmp/a%zz", "file:///tmp/a%2g", "file:///tmp/a%+A", "file:///tmp/a%-1",
             "file:///tmp/a% 1", "file:///tmp/a%00", "file:///tmp/a%00b", "file:///tmp/%%41", "file:///x%g1" })
        EXPECT_EQ(path_of_file_uri(uri), std::nullopt) << uri;
}

}
}
