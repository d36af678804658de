// The update state against the update service's local test server: the manifest's version against
// this build's, a failure with nothing listening, and downloads with their progress and digest.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "base/unique_fd.h"

#include "components/shell/update.h"
#include "platform/update/tests/update_server.h"
#include "ui/updates/tests/updates_fixture.h"

namespace ulvo_ui::updates {
namespace {

namespace fs = std::filesystem;
using base::testing::ScopedEnv;
using base::testing::write_file;
using testing::UpdatesFixture;
using ulvo_platform::update::testing::sha256sum;
using ulvo_platform::update::testing::UpdateServer;

// The doubled braces are fmt's escapes for single ones. The values go in unescaped, so they must
// not hold quotes or backslashes.
std::string manifest(std::string const& version, std::string const& url, std::string const& sha256)
{
    return fmt::format(R"({{"version": "{}", "assets": {{"linux-x86_64": {{"url": "{}", "sha256": "{}"}}}}}})", version, url, sha256);
}

// Reads the whole body in pieces. A failed request returns the error's text in place of the body,
// so the caller has to check what it got.
std::string body_of(UpdateServer const& server, std::string const& url)
{
    ulvo_platform::update::Client client({}, server.options());
    auto response = client.get(url);
    if (!response)
        return response.error().text();
    std::string text;
    std::uint8_t piece[4096];
    for (;;) {
        // A read error ends the text just as the end of the body does, so a cut-off body comes
        // back short.
        auto n = response->read(piece);
        if (!n || *n == 0)
            return text;
        text.append(reinterpret_cast<char const*>(piece), *n);
    }
}

// Runs the update state on the platform's service, pointed at the local server. The server is a
// member, so it exists by the time the constructor's body asks for its options.
struct Feed : ::testing::Test, UpdatesFixture {
    Feed() { make(std::make_shared<Service const>(platform_service(server.options()))); }

    // The release offered as found, downloaded from the banner until it ends; the percents the
    // banner showed on the way.
    std::vector<std::uint32_t> download(Release offered)
    {
        // Sets the offer directly, so a download can be tested without fetching a manifest first.
        in_updates([&](Updates& state, ivra::Context<Updates>& cx) {
            state.offer = offered;
            cx.notify();
        });
        // The observer outlives this call (the entity is the fixture's), so it holds what it fills.
        auto percents = std::make_shared<std::vector<std::uint32_t>>();
        auto made = *entity();
        update([&](ivra::App& app) {
            app.observe(made.entity_id(), [percents, weak = made.downgrade()](ivra::App& app) {
                   // The observer holds the entity weakly, so it does not keep it alive; false
                   // ends the observation once it is gone.
                   auto alive = weak.upgrade();
                   if (!alive)
                       return false;
                   // Notes a percent when it differs from the last one: 0, 0, 1, 1 becomes 0, 1. A
                   // step back such as 5, 4 is kept, so that the check for order can catch it.
                   if (auto const* fetching = std::get_if<Fetching>(&app.read(*alive).stage)) {
                       auto percent = ulvo_ivra_component::shell::update::shown_percent(fetching->progress);
                       if (percents->empty() || percents->back() != percent)
                           percents->push_back(percent);
                   }
                   return true;
               })
                .detach();
        });
        // Started after the observer is in place, so the first progress is not missed.
        in_updates([](Updates& state, ivra::Context<Updates>& cx) { download_release(state, cx); });
        // The clock follows the real one, as the app's does: the banner's progress moves at a pace.
        auto synced = std::chrono::steady_clock::now();
        // Sleeps briefly so the transfer can go on, moves the test clock by the real time passed,
        // then runs the queued work until none is left. It ends when the stage is no longer
        // Fetching and has no time limit of its own.
        while (std::holds_alternative<Fetching>(state().stage)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            auto now = std::chrono::steady_clock::now();
            app.dispatcher->advance_clock(now - synced);
            // The next round counts from here, so no stretch of time is added twice.
            synced = now;
            while (app.dispatcher->run_one()) { }
        }
        settle();
        return *percents;
    }

    UpdateServer server;
};

// The table is written against a build version of 0.1.6 and has to move with it. A pre-release
// orders before its release, so 0.1.6-rc.1 is older than this build while 0.1.7-beta.1 is newer.
TEST_F(Feed, AReleaseIsOfferedOnlyWhenItsVersionOrdersAfterThisBuilds)
{
    struct Case {
        char const* version;
        std::string offered;
    };
    for (auto const& c : std::initializer_list<Case> {
             { "0.1.6", "none" },
             { "0.1.6-rc.1", "none" },
             { "0.1.5", "none" },
             { "0.1.7-beta.1", "0.1.7-beta.1" },
             { "0.1.7", "0.1.7" },
         }) {
        // One file for each version, left on the server; the checks after the loop use those of
        // 0.1.6 and 0.1.7 again.
        auto name = fmt::format("ulvo-table-{}.json", c.version);
        // The digest has the right length but belongs to no file, which does not matter here as
        // nothing is downloaded.
        write_file(server.files() / name, manifest(c.version, server.https("/files/u.tar.gz"), std::string(64, 'a')));
        ScopedEnv address { "ULVO_UPDATE_MANIFEST", server.https("/files/" + name) };
        auto found = fetch_manifest(ulvo_platform::AppKind::UlvoTable, server.options());
        ASSERT_TRUE(found) << found.error().text();
        // Two layers: the result says the fetch worked, the optional inside says whether there is
        // something newer.
        EXPECT_EQ(*found ? (*found)->version.text() : "none", c.offered) << c.version;
    }

    // Asked by the user: nothing newer is a Success toast's event; a newer one shows the banner.
    ScopedEnv same { "ULVO_UPDATE_MANIFEST", server.https("/files/ulvo-table-0.1.6.json") };
    update([](ivra::App& app) { check_now(app); });
    settle();
    EXPECT_EQ(events, std::vector<std::string> { "latest" });
    // Shadows the value set just above until the end of the test; the two are undone in reverse
    // order.
    ScopedEnv newer { "ULVO_UPDATE_MANIFEST", server.https("/files/ulvo-table-0.1.7.json") };
    update([](ivra::App& app) { check_now(app); });
    settle();
    EXPECT_EQ(shown(), (std::vector<std::string> { "Download", "x" }));
}

TEST_F(Feed, ABuildWithNoFeedAndAServerThatIsNotThereFailWithoutShowingASecret)
{
    {
        ScopedEnv unset { "ULVO_UPDATE_MANIFEST", std::nullopt };
        auto found = fetch_manifest(ulvo_platform::AppKind::UlvoTable, server.options());
        ASSERT_FALSE(found);
        EXPECT_EQ(found.error().text(), "this build names no release feed");
    }
    // A port nothing listens on: the one a socket of our own just gave up.
    int port = 0;
    {
        // The address asks for port 0, so the system picks a free one, and getsockname reads back
        // which. The socket closes at the end of the block without having listened, so a
        // connection to that port finds nobody.
        base::UniqueFd bound(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(::bind(bound.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::getsockname(bound.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
        port = ntohs(address.sin_port);
    }
    // The query carries a made-up token. The error may name the address, but the event and the log
    // lines below must not hold the token.
    ScopedEnv address { "ULVO_UPDATE_MANIFEST", fmt::format("https://127.0.0.1:{}/ulvo-table.json?token=s3cret", port) };
    // Leaves just the lines of this check to be searched.
    ivra::testing::take_logs();
    update([](ivra::App& app) { check_now(app); });
    settle();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].starts_with(fmt::format("failed: cannot fetch https://127.0.0.1:{}/ulvo-table.json", port))) << events[0];
    for (auto const& text : events)
        EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    for (auto const& line : ivra::testing::take_logs())
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

TEST_F(Feed, ADownloadShowsItsProgressAndStagesExactlyTheServedBytes)
{
    // 64 MiB, 64 x 1024 x 1024 bytes, large enough for the banner to pass through several
    // percents.
    auto url = server.http("/pattern/67108864");
    auto digest = body_of(server, server.http("/pattern/67108864.sha256"));
    // A SHA-256 digest is 64 hex characters. If the request failed, the string is the error's text
    // and is printed here.
    ASSERT_EQ(digest.size(), 64u) << digest;
    auto percents = download({ *ulvo_platform::update::Version::parse("0.1.7"), url, digest });
    auto const* fetched = std::get_if<Fetched>(&state().stage);
    ASSERT_TRUE(fetched) << stage_text(state().stage);
    // The staged file takes its name from the last part of the address.
    EXPECT_EQ(fetched->path, data_folder() / "updates" / "67108864");
    EXPECT_EQ(sha256sum(fetched->path), digest);
    EXPECT_GE(percents.size(), 3u) << fmt::format("{}", fmt::join(percents, " "));
    EXPECT_TRUE(std::ranges::is_sorted(percents)) << "never backwards";
    EXPECT_EQ(shown(), std::vector<std::string> { "x" }) << "ready; this build has no restart";

    // Without a length the banner stays at 0 until the end.
    std::string body(2 << 20, 'u');
    write_file(server.files() / "unannounced.tar.gz", body);
    // The first download left the stage at Fetched, so it is put back to Offered for the next one.
    in_updates([](Updates& state, ivra::Context<Updates>& cx) {
        state.stage = Offered {};
        cx.notify();
    });
    percents = download({ *ulvo_platform::update::Version::parse("0.1.8"), server.https("/files/unannounced.tar.gz?nolength=1"),
        sha256sum(server.files() / "unannounced.tar.gz") });
    EXPECT_TRUE(std::holds_alternative<Fetched>(state().stage)) << stage_text(state().stage);
    // The repeated 0 is noted once, so a single entry means that no other percent was shown.
    EXPECT_EQ(percents, std::vector<std::uint32_t> { 0 });
    EXPECT_FALSE(fs::exists(data_folder() / "updates" / "67108864")) << "the folder is made anew for each download";

    // A wrong digest offers the download again and says why.
    in_updates([](Updates& state, ivra::Context<Updates>& cx) {
        state.stage = Offered {};
        cx.notify();
    });
    // Well formed, but not the digest of these bytes, so the transfer itself works and the
    // comparison at its end fails.
    download({ *ulvo_platform::update::Version::parse("0.1.8"), server.https("/files/unannounced.tar.gz"), std::string(64, '0') });
    EXPECT_EQ(stage_text(state().stage), "Offered");
    // One event in all: the two downloads that succeeded before left none.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].starts_with("failed: ")) << events[0];
    EXPECT_NE(events[0].find("the release says 0000"), std::string::npos) << events[0];
    EXPECT_FALSE(fs::exists(data_folder() / "updates" / "unannounced.tar.gz")) << "nothing staged";
    EXPECT_EQ(shown(), (std::vector<std::string> { "Download", "x" }));
}

}
}
