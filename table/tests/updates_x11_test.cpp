#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/testing/files.h"
#include "framework/platform/tests/x11_harness.h"
#include "platform/update/tests/update_server.h"
#include "table/tests/table_program.h"

// The real program in an app bundle of a home folder, under openbox on a private X server, asking
// the update tests' local server: a check on request, the banner, the download and its progress;
// a failed install's note shown by the next launch once.
namespace ulvo_table {
namespace {

using namespace program;
using ivra::platform::testing::PrivateDisplay;
using ivra::platform::testing::Process;

std::string manifest(std::string const& version, std::string const& url, std::string const& sha256)
{
    return fmt::format(R"({{"version": "{}", "assets": {{"linux-x86_64": {{"url": "{}", "sha256": "{}"}}}}}})", version, url, sha256);
}

// The launcher and the window's program, linked into `bin` of an app bundle.
fs::path bundled(Scratch const& scratch)
{
    auto bin = scratch.root / "home" / "Apps" / "UlvoTable.app" / "bin";
    fs::create_directories(bin);
    for (auto const* name : { "ulvo-table", "ulvo-table-window" }) {
        std::error_code linked;
        fs::create_hard_link(PROGRAM.parent_path() / name, bin / name, linked);
        if (linked)
            fs::copy_file(PROGRAM.parent_path() / name, bin / name);
    }
    return bin / "ulvo-table";
}

TEST(UpdatesX11, FromAnAppBundleTheProgramAnswersACheckAndDownloadsWhatTheBannerOffers)
{
    Scratch scratch;
    auto display = PrivateDisplay::start();
    ASSERT_TRUE(display);
    ASSERT_TRUE(display->start_window_manager());
    ulvo_platform::update::testing::UpdateServer server;
    // Sent in pieces a third of a second apart: the download shows its progress for seconds.
    std::string release(1 << 20, '\0');
    for (std::size_t i = 0; i < release.size(); ++i)
        release[i] = char((i * 2654435761u) >> 13);
    base::testing::write_file(server.files() / "ulvo-table-0.1.7.tar.gz", release);
    auto digest = ulvo_platform::update::testing::sha256sum(server.files() / "ulvo-table-0.1.7.tar.gz");
    base::testing::write_file(server.files() / "ulvo-table.json", manifest("0.1.6", server.http("/files/ulvo-table-0.1.6.tar.gz"), std::string(64, 'a')));
    base::testing::write_file(scratch.root / "newer.json", manifest("0.1.7", server.http("/files/ulvo-table-0.1.7.tar.gz?pace=300"), digest));
    auto data = scratch.root / "home" / ".local" / "share" / "UlvoOffice";
    fs::create_directories(data);
    base::testing::write_file(data / "settings.json", R"({"version": 1, "check_updates": true})");
    // What a failed install leaves for the next launch.
    fs::create_directories(data / "ulvo-table" / "updates");
    base::testing::write_file(data / "ulvo-table" / "updates" / "failed.txt", "installing updates is not built for this platform");

    auto env = scratch_environment(scratch, display->name());
    std::erase_if(env, [](std::string const& entry) { return entry.starts_with("DBUS_SESSION_BUS_ADDRESS="); });
    env.push_back("ULVO_NO_DIALOG=1");
    env.push_back(std::string("ULVO_LOK_DIR=") + ulvo_engine_identity::INSTALL_DIR);
    env.push_back("ULVO_LOK_WORKER=" + WORKER.string());
    env.push_back("ULVO_UPDATE_MANIFEST=" + server.http("/files/ulvo-table.json"));
    std::vector<std::string> argv { "env", "-i" };
    argv.insert(argv.end(), env.begin(), env.end());
    auto log = data / "ulvo-table" / "ulvo.log";
    for (std::string word : { std::string("dbus-run-session"), std::string("--"), std::string("/usr/bin/python3"),
             std::string(ULVO_SOURCE_DIR) + "/table/tests/update_banner.py", bundled(scratch).string(), log.string(),
             (server.files() / "ulvo-table.json").string(), (scratch.root / "newer.json").string() })
        argv.push_back(word);
    auto client = Process::start(argv, display->name(), true);
    ASSERT_TRUE(client);
    // The client bounds each of its own waits; this only ends a client that hangs outright.
    auto said = client->read_all(280s);
    EXPECT_EQ(client->wait(60s), 0) << said << base::testing::read_file(log);
    auto staged = data / "ulvo-table" / "updates" / "ulvo-table-0.1.7.tar.gz";
    ASSERT_TRUE(fs::exists(staged));
    EXPECT_EQ(ulvo_platform::update::testing::sha256sum(staged), digest);
}

}
}
