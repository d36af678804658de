/*
 * Checks the scrubbing functions on single strings and then the whole way from a log on disk to
 * the finished report. The Logs fixture points the app's data folder at a temporary one through
 * the environment, so log_sources finds the file that write_log puts there. Tests that change or
 * remove the log do so between log_sources and report, or call report with limits of their own,
 * because the sources only hold a path and a byte count.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/diagnostics/diagnostics.h"
#include "platform/tests/support.h"

namespace ulvo_platform::diagnostics {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

// Version and architecture are spelled out, so the report tests match only a build for x86_64 with
// this version.
constexpr std::string_view HEADER = "UlvoTable 0.1.6 diagnostics\nsystem: linux x86_64\n";

TEST(RedactPaths, ReplacesPathsAndUrlLikeTokens)
{
    struct Case {
        std::string_view line;
        std::string_view redacted;
    };
    // Quoted paths end at their closing quote and the text after them survives; unquoted ones take
    // the rest of the line, even the ")" or ">" behind them. The no-break and ideographic spaces
    // take several bytes, so they open a token only if the line is decoded by characters.
    for (auto [line, redacted] : std::initializer_list<Case> {
             { "opening /home/ada/a.ods failed", "opening <path>" },
             { "file 'C:\\Temp\\x.ods' loaded", "file '<path>' loaded" },
             { "saved to /tmp/x.ods\n", "saved to <path>\n" },
             { "open \"/a \\\"b\\\" c\" done\n", "open \"<path>\" done\n" },
             { "open \"/never closed\n", "open \"<path>\n" },
             { "a / b", "a / b" },
             { "and/or", "and/or" },
             { "/", "/" },
             { "~/notes and more", "<path>" },
             { "~notes", "~notes" },
             { "file:///tmp/x", "<path>" },
             { "see https://example.org/a b", "see <path>" },
             { "1://y", "1:<path>" },
             { "at C:/x", "at <path>" },
             { "at C:x", "at C:x" },
             { "key=/etc/x y", "key=<path>" },
             { "(\\\\server\\share)", "(<path>" },
             { "name:<~/a>", "name:<<path>" },
             { "tab\t/x", "tab\t<path>" },
             { "nbsp\u00A0/x", "nbsp\u00A0<path>" },
             { "ideographic\u3000/x", "ideographic\u3000<path>" },
             { "a'/x' '/y'", "a'<path>' '<path>'" },
             { "grüße /x", "grüße <path>" },
         })
        EXPECT_EQ(redact_paths(line), redacted) << line;
}

TEST(Redact, ReplacesNamesLongestFirstAfterPaths)
{
    struct Case {
        std::vector<std::string> names;
        std::string_view text;
        std::string_view redacted;
    };
    // Both orders of the two names must give the same result. Names are trimmed and blank ones
    // dropped, matching is by case, and a name inside a word is replaced too, so "Adam" becomes
    // "<user>m".
    for (auto const& [names, text, redacted] : std::initializer_list<Case> {
             { { "Ada", "Ada Lovelace" }, "by Ada Lovelace and Ada", "by <user> and <user>" },
             { { "Ada Lovelace", "Ada" }, "by Ada Lovelace and Ada", "by <user> and <user>" },
             { { "  Ada  ", "   ", "", "Ada" }, "Ada, ada and Adam\n", "<user>, ada and <user>m\n" },
             { { "ada" }, "opened /home/ada/x\nada left\n", "opened <path>\n<user> left\n" },
             { {}, "opened /home/ada/x\nada left", "opened <path>\nada left" },
         })
        EXPECT_EQ(redact(names, text), redacted) << text;
}

class Logs : public ::testing::Test {
protected:
    fs::path write_log(std::string const& bytes)
    {
        // Must be the folder that log_sources derives from XDG_DATA_HOME for this app, or the log
        // would not be found.
        auto folder = m_dir / "UlvoOffice/ulvo-table";
        fs::create_directories(folder);
        testing::write_file(folder / "ulvo.log", bytes);
        return folder / "ulvo.log";
    }

    TempDir m_dir;
    // Declared after m_dir because its initializer uses that folder's path, and members are
    // initialized in order of declaration.
    ScopedEnv m_data { "XDG_DATA_HOME", m_dir.path().string() };
};

TEST_F(Logs, WithoutALogTheReportIsItsHeader)
{
    auto sources = log_sources(AppKind::UlvoTable);
    ASSERT_TRUE(sources);
    EXPECT_TRUE(sources->empty());
    EXPECT_EQ(report(AppKind::UlvoTable, *sources, std::nullopt), std::string(HEADER));
}

TEST_F(Logs, TakesASmallLogWhole)
{
    auto log = write_log("first line\nsecond\xff line\n");
    auto sources = log_sources(AppKind::UlvoTable);
    ASSERT_TRUE(sources);
    EXPECT_EQ(*sources, (std::vector<LogSource> { { log, 24 } }));
    EXPECT_EQ(report(AppKind::UlvoTable, *sources, std::nullopt),
        std::string(HEADER) + "\n===== ulvo.log =====\nfirst line\nsecond\uFFFD line\n");
}

TEST_F(Logs, TakesTheWholeLinesOfABigLogsTail)
{
    // Lines of 100 bytes, so the 4 MiB tail begins 4 bytes into a line.
    std::string line(99, 'x');
    line += '\n';
    std::string bytes;
    // The running number makes each line different, so a tail that is off by a whole line cannot
    // pass. The loop ends at 52429 lines, or 5242900 bytes.
    for (int i = 0; bytes.size() < 5 * 1024 * 1024; ++i)
        bytes += fmt::format("{:06}", i) + line.substr(6);
    write_log(bytes);
    auto sources = log_sources(AppKind::UlvoTable);
    ASSERT_TRUE(sources);
    ASSERT_EQ(sources->size(), 1u);
    EXPECT_EQ((*sources)[0].limit, TAIL_LIMIT);
    auto text = report(AppKind::UlvoTable, *sources, std::nullopt);
    ASSERT_TRUE(text);
    // The tail starts at 5242900 - 4194304 = 1048596, which leaves the last 4 bytes of a line in
    // front; the expected text drops them through the line feed.
    auto tail = bytes.substr(bytes.size() - TAIL_LIMIT);
    auto whole = tail.substr(tail.find('\n') + 1);
    EXPECT_EQ(*text, std::string(HEADER) + "\n===== ulvo.log =====\n" + whole);

    // A tail that begins right after a line feed keeps its first line.
    EXPECT_EQ(report(AppKind::UlvoTable, { { (*sources)[0].path, 200 } }, std::nullopt),
        std::string(HEADER) + "\n===== ulvo.log =====\n" + bytes.substr(bytes.size() - 200));
    // A tail inside one long line keeps nothing of it.
    EXPECT_EQ(report(AppKind::UlvoTable, { { (*sources)[0].path, 50 } }, std::nullopt),
        std::string(HEADER) + "\n===== ulvo.log =====\n");
}

TEST_F(Logs, ScrubsEvenWithAnEmptyNameList)
{
    write_log("opened /home/ada/book.ods for Ada\n");
    auto sources = log_sources(AppKind::UlvoTable);
    ASSERT_TRUE(sources);
    // The unquoted path runs to the end of the line and takes "for Ada" with it, so the report
    // reads the same with and without the name.
    EXPECT_EQ(report(AppKind::UlvoTable, *sources, std::vector<std::string> {}),
        std::string(HEADER) + "\n===== ulvo.log =====\nopened <path>\n");
    EXPECT_EQ(report(AppKind::UlvoTable, *sources, std::vector<std::string> { "Ada" }),
        std::string(HEADER) + "\n===== ulvo.log =====\nopened <path>\n");
    // Without a path in the line, the name has to be replaced on its own account.
    EXPECT_EQ(redact({ "Ada" }, "for Ada\n"), "for <user>\n");
}

TEST_F(Logs, ALogThatVanishedFailsTheReport)
{
    auto log = write_log("line\n");
    auto sources = log_sources(AppKind::UlvoTable);
    ASSERT_TRUE(sources);
    // Removed after the lookup, so it is the opening in report that fails; a missing log is an
    // empty list only in log_sources.
    fs::remove(log);
    auto text = report(AppKind::UlvoTable, *sources, std::nullopt);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().kind(), base::ErrorKind::NotFound);
}

TEST(LogSources, ALogThatCannotBeLookedAtIsAnError)
{
    TempDir dir;
    ScopedEnv data("XDG_DATA_HOME", dir.path().string());
    auto folder = dir / "UlvoOffice/ulvo-table";
    fs::create_directories(folder.parent_path());
    // A plain file in the folder's place makes stat fail with ENOTDIR and not ENOENT, so the
    // result has to be an error and not an empty list.
    testing::write_file(folder, "a file where the folder should be");
    auto sources = log_sources(AppKind::UlvoTable);
    ASSERT_FALSE(sources);
    EXPECT_EQ(sources.error().text(), (folder / "ulvo.log").string() + ": Not a directory (os error 20)");
}

}
}
