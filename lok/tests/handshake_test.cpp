/*
 * Covers what happens before a worker gets its first real request: reading the version JSON,
 * checking the engine, writing the probe document and naming it by URL. The engine tests put a
 * script into a profile folder, start a fake worker on it and send requests. Starting succeeds
 * even with a wrong engine; the refusal comes with the first request and then sticks to the
 * client. Files left in the profile show what the worker was sent.
 */
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine_identity.h"
#include "lok/client/handshake.h"
#include "lok/client/lok_client.h"
#include "support.h"

namespace ulvo_lok::handshake {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

TEST(StringMember, ReadsOneFlatObjectStrictly)
{
    struct Case {
        std::string_view json;
        std::string_view name;
        std::optional<std::string> value;
    };
    // The whole text must parse before a value counts: a nested array or object, a number such as
    // 01 or 1., or a trailing comma gives nothing, even when the wanted member came earlier. Of
    // duplicates the last decides, so "x" then 2 gives nothing, while 2 then "z" gives z. A lone
    // surrogate becomes U+FFFD instead of failing.
    for (auto const& c : std::initializer_list<Case> {
             { R"({"a":"x"})", "a", "x" },
             { " \t\r\n{ \"a\" : \"x\" , \"b\":1 }\n", "a", "x" },
             { R"({"a":"x","a":"y"})", "a", "y" },
             { R"({"a":"x","a":2})", "a", std::nullopt },
             { R"({"a":2,"a":"z"})", "a", "z" },
             { R"({"a":"x","b":[1]})", "a", std::nullopt },
             { R"({"a":"x","b":{}})", "a", std::nullopt },
             { R"({"b":true,"c":false,"d":null,"e":-0.5e+3,"a":"x"})", "a", "x" },
             { R"({"e":01,"a":"x"})", "a", std::nullopt },
             { R"({"e":1.,"a":"x"})", "a", std::nullopt },
             { R"({"a":"x"} x)", "a", std::nullopt },
             { R"({"a":"x",})", "a", std::nullopt },
             { R"(["a"])", "a", std::nullopt },
             { R"({"a":"x"})", "b", std::nullopt },
             { R"({"a":"\"\\\/\b\f\n\r\t"})", "a", "\"\\/\b\f\n\r\t" },
             { R"({"a":"\u00e9\uD83D"})", "a", "\xc3\xa9\xef\xbf\xbd" },
             { R"({"a":"\x"})", "a", std::nullopt },
             { R"({"a":"\u12"})", "a", std::nullopt },
             { "{\"a\":\"x\ty\"}", "a", std::nullopt },
             { R"({"a":"x")", "a", std::nullopt },
         })
        EXPECT_EQ(string_member(c.json, c.name), c.value) << c.json;
}

TEST(ProbeDocument, IsTheSmallRedWord)
{
    // The word must stay red, since the engine check judges the probe by the red it paints.
    EXPECT_EQ(PROBE_DOCUMENT.size(), 729u);
    EXPECT_THAT(std::string(PROBE_DOCUMENT), HasSubstr("fo:color=\"#ff0000\""));
    EXPECT_THAT(std::string(PROBE_DOCUMENT), HasSubstr(">verify</text:span>"));
}

std::string version_text(std::string_view product, std::string_view version, std::string_view build)
{
    // Doubled braces are literal ones to fmt. The arguments go in unescaped, so they must hold no
    // quotes or backslashes.
    return fmt::format(R"({{ "ProductName": "{}", "ProductVersion": "{}", "ProductExtension": ".3.2", "BuildId": "{}" }})",
        product, version, build);
}

// The engine check against the fake worker, whose answers the script sets.
class EngineCheck : public ::testing::Test {
protected:
    fs::path profile(int n) const { return m_dir.path() / fmt::format("profile-{}", n); }

    client::SharedClient start(std::string const& script, int n)
    {
        fs::create_directories(profile(n));
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before the worker starts.
        std::ofstream(profile(n) / "script") << script;
        auto started = client::spawn_worker("/engine/program", profile(n), false);
        // A gtest ASSERT needs a function returning void, so a failed start throws instead.
        if (!started)
            throw std::runtime_error(started.error().text());
        return *started;
    }

    testing::TempDir m_dir;
    testing::ScopedEnv m_worker { "ULVO_LOK_WORKER", ULVO_TEST_PROGRAMS "/fake_lok_worker" };
};

TEST_F(EngineCheck, RefusesAnyOtherEngineKillsTheWorkerAndStaysFailed)
{
    std::string const product = ulvo_engine_identity::PRODUCT;
    std::string const version = ulvo_engine_identity::VERSION;
    std::string const build = ulvo_engine_identity::BUILD_ID;
    struct Case {
        std::string script;
        std::string message;
    };
    int n = 0;
    // The first three cases spoil one version field each. In the fourth ProductName is right, but
    // the nested array makes the whole object unreadable, so the member is reported missing. The
    // last passes the version check and fails on the probe.
    for (auto const& c : std::initializer_list<Case> {
             { "version " + version_text(product, version + ".1", build),
                 fmt::format("version ProductVersion is {}.1, not {}", version, version) },
             { "version " + version_text(product, version, build + "x"),
                 fmt::format("version BuildId is {}x, not {}", build, build) },
             { "version " + version_text("OpenOffice", version, build),
                 fmt::format("version ProductName is OpenOffice, not {}", product) },
             { R"(version {"ProductName":"LibreOffice","x":[1]})",
                 R"(version misses ProductName: {"ProductName":"LibreOffice","x":[1]})" },
             { "probe 0", fmt::format("the pinned build {} paints no BGRA red (unpatched, or another order)", build) },
         }) {
        ++n;
        // The script could answer one request, so the refusal cannot come from a worker that had
        // no reply ready.
        auto shared = start(c.script + "\nrecv\nreply\n", n);
        auto client = shared->lock();
        auto refused = client->request(protocol::FrameKind::Size, {});
        ASSERT_FALSE(refused) << c.script;
        EXPECT_EQ(refused.error().kind(), base::ErrorKind::InvalidData);
        EXPECT_EQ(refused.error().text(), c.message);
        // Killed and reaped.
        EXPECT_EQ(client->exit_text(), "signal: 9 (SIGKILL)");

        // Failed for good, without another word to the worker.
        auto again = client->request(protocol::FrameKind::Size, {});
        ASSERT_FALSE(again);
        // The first refusal is InvalidData with the bare reason; later ones are Other, with the
        // reason behind a prefix.
        EXPECT_EQ(again.error().kind(), base::ErrorKind::Other);
        EXPECT_EQ(again.error().text(), "the worker failed its check: " + c.message);
        EXPECT_EQ(client->engine_check().error().text(), again.error().text());
        EXPECT_FALSE(fs::exists(profile(n) / "frames"));
    }
}

TEST_F(EngineCheck, PassesThePinnedEngineAndProbesAFreshDocument)
{
    fs::create_directories(profile(1));
    // A stale probe, and a link where the temporary sibling would go: neither is written through.
    std::ofstream(profile(1) / "lok-verify.fodt") << "old";
    // Nothing exists at this path, so a write that followed the link would create it and show up
    // below.
    auto elsewhere = m_dir.path() / "elsewhere";
    fs::create_symlink(elsewhere, profile(1) / "lok-verify.fodt.new");

    // One pair each for the two Size requests and the shutdown; the version and probe exchanges
    // need none.
    auto shared = start("recv\nreply\nrecv\nreply\nrecv\nreply\n", 1);
    auto client = shared->lock();
    ASSERT_TRUE(client->request(protocol::FrameKind::Size, {}));
    // A second request must not repeat the check: the record below still holds one version and one
    // probe line.
    ASSERT_TRUE(client->request(protocol::FrameKind::Size, {}));
    EXPECT_FALSE(fs::exists(elsewhere));
    EXPECT_EQ(testing::read_file(profile(1) / "lok-verify.fodt"), PROBE_DOCUMENT);
    EXPECT_EQ(fs::status(profile(1) / "lok-verify.fodt").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // Version first, then the probe naming the canonical file URL; the script's requests come after.
    auto url = client::file_url(profile(1) / "lok-verify.fodt").value();
    auto seen = testing::read_file(profile(1) / "handshake");
    // The first line ends in a space because the version request has no payload; the second
    // carries the URL as put_text encodes it, in hex.
    EXPECT_EQ(seen, fmt::format("1 1 \n7 2 {}\n", testing::to_hex(ulvo_ipc::put_text({}, url))));
    EXPECT_TRUE(client->shutdown());
}

TEST(FileUrl, IsAbsoluteAndCanonical)
{
    testing::TempDir dir;
    fs::create_directories(dir.path() / "a b");
    auto here = fs::current_path();
    // The working directory belongs to the whole process, so it is put back before the first
    // expectation.
    fs::current_path(dir.path());
    auto relative = client::file_url("a b/../a b/x.ods");
    // Two leading slashes shrink to one, which keeps evil a folder in the path and not a host
    // name.
    auto hosty = client::file_url("//evil/share.ods");
    fs::current_path(here);
    auto base = client::file_url(dir.path()).value();
    EXPECT_EQ(relative.value(), base + "/a%20b/x.ods");
    EXPECT_EQ(hosty.value(), "file:///evil/share.ods");
}

}
}
