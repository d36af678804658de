#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <sys/stat.h>
#include <thread>

#include "platform/tests/support.h"
#include "platform/update/download.h"
#include "platform/update/tests/update_server.h"

namespace ulvo_platform::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ulvo_platform::testing::MemoryLog;
using ulvo_platform::testing::read_file;
using ulvo_platform::testing::TempDir;
using ulvo_platform::testing::write_file;
using update::testing::sha256sum;
using update::testing::UpdateServer;

TEST(DownloadName, IsTheLastSegmentAsWrittenAndNeverAPathOrNothing)
{
    struct Case {
        char const* url;
        std::optional<std::string> name;
    };
    for (auto const& [url, name] : std::initializer_list<Case> {
             { "https://h/files/app-1.2.3.tar.gz?x=1#y", "app-1.2.3.tar.gz" },
             { "https://h/app#frag/more", "app" },
             { "https://h/a%5Cb", "a%5Cb" },
             { "https://h/a%2F..", "a%2F.." },
             { "https://h", std::nullopt },
             { "https://h?x=/y", std::nullopt },
             { "https://h/", std::nullopt },
             { "https://h/files/", std::nullopt },
             { "https://h/files/..", std::nullopt },
             { "https://h/files/.", std::nullopt },
             { "https://h/c:x", std::nullopt },
             { "https://h/a\\b", std::nullopt },
         })
        EXPECT_EQ(download_name(url), name) << url;
}

TEST(Digests, MatchInEitherCaseAndNothingElse)
{
    std::string const digest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    std::string upper = digest;
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(verify_digest(digest, digest));
    EXPECT_TRUE(verify_digest(digest, upper));
    for (auto const& wrong : { digest + " ", " " + digest, digest.substr(1), digest.substr(0, 63) + "9", std::string() })
        EXPECT_EQ(verify_digest(digest, wrong).error().text(), fmt::format("the file has sha256 {}, the release says {}", digest, wrong));

    TempDir folder;
    write_file(folder / "test", "test");
    EXPECT_TRUE(verify_file(folder / "test", upper));
    EXPECT_EQ(verify_file(folder / "missing", digest).error().text(),
        "cannot open " + (folder / "missing").native() + ": No such file or directory (os error 2)");
}

TEST(Durations, ReadAsWritten)
{
    EXPECT_EQ(duration_text(30s), "30s");
    EXPECT_EQ(duration_text(1500ms), "1.5s");
    EXPECT_EQ(duration_text(1020ms), "1.02s");
    EXPECT_EQ(duration_text(100ms), "100ms");
}

class Download : public ::testing::Test {
protected:
    void SetUp() override
    {
        MemoryLog::install().clear();
        std::mt19937 random(33);
        m_body.resize(300'000);
        for (auto& c : m_body)
            c = static_cast<char>(random());
        write_file(m_server.files() / "app-1.2.3.tar.gz", m_body);
        m_digest = sha256sum(m_server.files() / "app-1.2.3.tar.gz");
        fs::create_directory(m_staging);
    }

    Offer offer(std::string const& query, std::string sha256 = {}) const
    {
        return { *Version::parse("1.2.3"), m_server.https("/files/app-1.2.3.tar.gz" + query), sha256.empty() ? m_digest : sha256 };
    }

    base::Result<std::optional<fs::path>> fetch(Offer const& offer, std::chrono::milliseconds stall = 30s)
    {
        m_progress.clear();
        return download(
            offer, m_staging, m_cancel, stall,
            [&](std::uint64_t bytes, std::optional<std::uint64_t> total) { m_progress.emplace_back(bytes, total); }, m_server.options());
    }

    fs::path partial() const { return m_staging / "app-1.2.3.tar.gz.part"; }
    fs::path final_path() const { return m_staging / "app-1.2.3.tar.gz"; }

    UpdateServer m_server;
    TempDir m_folder;
    fs::path m_staging { m_folder / "updates" };
    std::string m_body;
    std::string m_digest;
    std::atomic<bool> m_cancel { false };
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> m_progress;
};

TEST_F(Download, StagesTheFileUnderItsNameOnlyOnceItsDigestMatches)
{
    // A stale partial file of an earlier run, longer than the new file and readable by others.
    write_file(partial(), std::string(400'000, 's'));
    ::chmod(partial().c_str(), 0644);
    std::string upper = m_digest;
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto saved = fetch(offer("?x=1#part", upper));
    ASSERT_TRUE(saved) << saved.error().text();
    ASSERT_TRUE(*saved);
    EXPECT_EQ(**saved, final_path());
    EXPECT_EQ(sha256sum(final_path()), m_digest);
    EXPECT_FALSE(fs::exists(partial()));
    struct stat st { };
    ::stat(final_path().c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(verify_file(final_path(), m_digest));
    ASSERT_FALSE(m_progress.empty());
    EXPECT_EQ(m_progress.back(), std::pair(std::uint64_t { 300'000 }, std::optional<std::uint64_t> { 300'000 }));
    auto const& log = MemoryLog::install();
    EXPECT_TRUE(log.contains("update download: 1.2.3 from 127.0.0.1"));
    EXPECT_TRUE(log.contains("update download: 1.2.3 saved to " + final_path().native()));

    // No announced length: the progress has no total.
    auto unannounced = fetch(offer("?nolength=1"));
    ASSERT_TRUE(unannounced && *unannounced) << (unannounced ? "cancelled" : unannounced.error().text());
    EXPECT_EQ(m_progress.back(), std::pair(std::uint64_t { 300'000 }, std::optional<std::uint64_t> {}));
    EXPECT_EQ(sha256sum(final_path()), m_digest);
}

TEST_F(Download, AFailureLeavesNoPartialFileAndTheEarlierFileAsItWas)
{
    std::string const earlier = "the file of an earlier download";
    write_file(final_path(), earlier);
    std::string const wrong(64, '0');
    struct Case {
        char const* name;
        Offer offer;
        std::chrono::milliseconds stall;
        std::string message;
    };
    std::vector<Case> const cases {
        { "cut short", offer("?cut=100000"), 30s, "the download was interrupted: " },
        { "wrong digest", offer("", wrong), 30s, fmt::format("the file has sha256 {}, the release says {}", m_digest, wrong) },
        { "trailing space", offer("", m_digest + " "), 30s, fmt::format("the file has sha256 {}, the release says {} ", m_digest, m_digest) },
        { "stalled", offer("?stall=70000"), 1s, "the download stalled: no data for 1s" },
        { "silent before its headers", offer("?silent=1"), 1s, "the download stalled: no data for 1s" },
        { "over 4 GiB announced", offer("?announce=4294967297"), 30s,
            "the download was interrupted: the server announces 4294967297 bytes, more than 4294967296" },
        { "not found", { *Version::parse("1.2.3"), m_server.https("/status/404?k=1"), m_digest }, 30s,
            "cannot fetch " + m_server.https("/status/404") + ": the server answered with status 404" },
        { "no safe name", { *Version::parse("1.2.3"), m_server.https("/files/"), m_digest }, 30s,
            m_server.https("/files/") + " names no safe file" },
        { "not https", { *Version::parse("1.2.3"), "http://example.org/a?k=1", m_digest }, 30s, "http://example.org/a is not https" },
    };
    for (auto const& [name, offer, stall, message] : cases) {
        SCOPED_TRACE(name);
        auto saved = fetch(offer, stall);
        ASSERT_FALSE(saved);
        EXPECT_THAT(saved.error().text(), ::testing::StartsWith(message));
        EXPECT_FALSE(fs::exists(partial()));
        EXPECT_EQ(read_file(final_path()), earlier);
    }
    EXPECT_TRUE(MemoryLog::install().contains("update download: 1.2.3 failed: the download stalled: no data for 1s"));
}

// The threads this process runs now.
std::size_t threads()
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

TEST_F(Download, ACancelWhileTheServerIsSilentReturnsNothingAndRemovesThePart)
{
    auto const threads_before = threads();
    std::thread canceller([&] {
        for (int i = 0; i < 2000 && !fs::exists(partial()); ++i)
            std::this_thread::sleep_for(5ms);
        m_cancel = true;
    });
    auto saved = fetch(offer("?stall=1000"));
    canceller.join();
    ASSERT_TRUE(saved) << saved.error().text();
    EXPECT_EQ(*saved, std::nullopt);
    EXPECT_FALSE(fs::exists(partial()));
    EXPECT_FALSE(fs::exists(final_path()));
    EXPECT_TRUE(MemoryLog::install().contains("update download: 1.2.3 cancelled"));
    // The reader thread, left waiting on the silent server, ends by itself soon after; one that
    // lived on would still be inside the TLS library while the program ends.
    for (int i = 0; i < 1000 && threads() > threads_before; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(threads(), threads_before);
}

TEST_F(Download, APartialFilePlantedAsALinkIsNotFollowed)
{
    auto elsewhere = m_folder / "elsewhere";
    write_file(elsewhere, "not yours");
    fs::create_symlink(elsewhere, partial());
    auto saved = fetch(offer(""));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text(), fmt::format("cannot create {}: {} (os error {})", partial().native(), std::strerror(ELOOP), ELOOP));
    EXPECT_EQ(read_file(elsewhere), "not yours");
    EXPECT_FALSE(fs::exists(final_path()));
    // Refused before the server is asked: no reader thread is left reading a body nobody takes.
    EXPECT_THAT(m_server.requests(), ::testing::Not(HasSubstr("/files/app-1.2.3.tar.gz")));
}

}
}
