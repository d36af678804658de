/*
 * Runs a helper program, log_writer, in child processes and reads back the ulvo.log it leaves in a
 * temporary folder. A process keeps the first logger it starts, so each start of logging gets a
 * child with its own environment. run_writer covers the runs that should succeed; tests of a
 * failure or an abort build the Child themselves and check its status and standard error. Most
 * trim checks need no logger and call trim directly on text from numbered_lines.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "base/log.h"
#include "platform/logging/logging.h"
#include "platform/tests/support.h"

namespace ulvo_platform::logging {
namespace {

using testing::Child;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;
using Env = std::map<std::string, std::optional<std::string>>;

std::vector<std::string> lines_of(std::string const& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Runs the log writer to its end; its standard error on failure.
std::string run_writer(TempDir const& dir, std::vector<std::string> args, Env env = {})
{
    args.insert(args.begin(), testing::test_program("log_writer"));
    // try_emplace keeps an entry the caller passed, so these defaults only keep the developer's
    // own settings out of runs that do not ask for them.
    env.try_emplace("ULVO_LOG", std::nullopt);
    env.try_emplace("ULVO_LOG_STYLE", std::nullopt);
    Child writer(args, env, dir.path());
    auto status = writer.wait();
    EXPECT_EQ(status, 0) << writer.err();
    return writer.out();
}

TEST(Logging, WritesEveryRecordWholeFromManyThreads)
{
    TempDir dir;
    auto folder = dir / "new/app";
    auto out = run_writer(dir, { "threads", folder.string(), "8", "100000" });
    EXPECT_EQ(out, (folder / "ulvo.log").string() + "\n");

    struct stat info { };
    ASSERT_EQ(::stat((folder / "ulvo.log").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    auto lines = lines_of(read_file(folder / "ulvo.log"));
    ASSERT_EQ(lines.size(), 800001u);
    std::regex started(R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ INFO  ulvo_platform::logging\] UlvoTable 0\.1\.6 started$)");
    EXPECT_TRUE(std::regex_match(lines[0], started)) << lines[0];
    // Each thread's records arrive whole and in its own order.
    std::vector<int> next(8, 0);
    std::size_t malformed = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        auto const& line = lines[i];
        // The bracket at 0 and the 19 characters of date and time put the "Z" at 20. A line torn
        // by another thread moves or loses this text, and npos fails the same check.
        auto at = line.find("Z INFO  ulvo_test::writer] test: t");
        if (line.size() < 22 || line[0] != '[' || at != 20) {
            ++malformed;
            continue;
        }
        // The text searched for is 34 characters long, so rest starts at the thread number: "3
        // r17" is record 17 of thread 3.
        auto rest = line.substr(at + 34);
        auto space = rest.find(" r");
        int thread = std::stoi(rest.substr(0, space));
        int n = std::stoi(rest.substr(space + 2));
        // The range checks come first, so next is not indexed out of bounds. The counter moves on
        // even after a mismatch: a single lost record makes the later ones of its thread count as
        // malformed too.
        if (thread < 0 || thread >= 8 || n != next[thread]++)
            ++malformed;
    }
    EXPECT_EQ(malformed, 0u);
    // Catches records lost at a thread's end, which leave no gap for the loop to notice.
    EXPECT_EQ(next, std::vector<int>(8, 100000));
}

TEST(Logging, FiltersByTheDirectivesOfUlvoLog)
{
    struct Case {
        std::optional<std::string> directives;
        std::vector<std::string> records;
    };
    // Ordered from error at 0 to trace at 4, so a level lets through a prefix: info keeps 0 to 2.
    auto all = [](char const* target) {
        std::string t = target;
        return std::vector<std::string> { "error " + t, "warn " + t, "info " + t, "debug " + t, "trace " + t };
    };
    auto save = all("ulvo_office::save");
    auto view = all("ulvo_lok::view");
    // Unset means info. A directive that names a target overrides the bare level for it, so
    // "warn,ulvo_office=trace" gives save all five records and view two. With no bare level, as in
    // "ulvo_lok::view=debug", other targets stay silent. Text after a slash is a pattern on the
    // message: it passes "warn ulvo_office::save" but not "info ulvo_office::save".
    for (auto const& [directives, records] : std::initializer_list<Case> {
             { std::nullopt, { save[0], save[1], save[2], view[0], view[1], view[2] } },
             { "debug", { save[0], save[1], save[2], save[3], view[0], view[1], view[2], view[3] } },
             { "warn,ulvo_office=trace", { save[0], save[1], save[2], save[3], save[4], view[0], view[1] } },
             { "ulvo_lok::view=debug", { view[0], view[1], view[2], view[3] } },
             { "off", {} },
             { "trace/^(warn|trace) ", { save[1], save[4], view[1], view[4] } },
         }) {
        TempDir dir;
        run_writer(dir, { "levels", dir.path().string() }, { { "ULVO_LOG", directives } });
        std::vector<std::string> got;
        for (auto const& line : lines_of(read_file(dir / "ulvo.log"))) {
            if (line.find("started") != std::string::npos)
                continue;
            got.push_back(line.substr(line.find("] ") + 2));
        }
        EXPECT_EQ(got, records) << directives.value_or("(unset)");
    }
}

TEST(Logging, ColoursTheLevelOnlyWhenForced)
{
    TempDir plain;
    run_writer(plain, { "levels", plain.path().string() });
    EXPECT_EQ(read_file(plain / "ulvo.log").find('\x1b'), std::string::npos);

    TempDir coloured;
    run_writer(coloured, { "levels", coloured.path().string() }, { { "ULVO_LOG_STYLE", "always" } });
    EXPECT_NE(read_file(coloured / "ulvo.log").find("\x1b[31mERROR\x1b[0m ulvo_office::save] error"), std::string::npos);
}

TEST(Logging, RefusesASecondStartAndKeepsTheFirst)
{
    TempDir dir;
    auto out = run_writer(dir, { "twice", dir.path().string() });
    EXPECT_NE(out.find("a logger is already set"), std::string::npos) << out;
    auto lines = lines_of(read_file(dir / "ulvo.log"));
    // The first start's started record and the one written after the refusal; the refused start
    // adds no record here.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].ends_with("test: still logging"));
}

TEST(Logging, RecordsAPanicOnceBeforeTheKeptHook)
{
    TempDir dir;
    // run_writer would fail this run, as it expects status 0. Here the abort is the right end: 128
    // + 6 = 134 on Linux.
    Child writer({ testing::test_program("log_writer"), "panic", dir.path().string() }, { { "ULVO_LOG", std::nullopt } }, dir.path());
    EXPECT_EQ(writer.wait(), 128 + SIGABRT);
    auto log = read_file(dir / "ulvo.log");
    std::regex panic(R"(\] panic: \S*log_writer\.cpp:\d+: the grid needs a tab\n)");
    EXPECT_EQ(std::distance(std::sregex_iterator(log.begin(), log.end(), panic), std::sregex_iterator()), 1) << log;
    EXPECT_NE(writer.err().find("fatal: the grid needs a tab"), std::string::npos) << writer.err();
}

TEST(Logging, ReportsWhereItCouldNotStart)
{
    TempDir dir;
    write_file(dir / "file", "");
    Child blocked({ testing::test_program("log_writer"), "levels", (dir / "file/app").string() }, {}, dir.path());
    EXPECT_EQ(blocked.wait(), 1);
    EXPECT_TRUE(blocked.err().starts_with("cannot create " + (dir / "file/app").string() + ": ")) << blocked.err();

    // A folder in the log's place lets the folder step pass and makes the open fail.
    fs::create_directories(dir / "app/ulvo.log");
    Child unopenable({ testing::test_program("log_writer"), "levels", (dir / "app").string() }, {}, dir.path());
    EXPECT_EQ(unopenable.wait(), 1);
    EXPECT_TRUE(unopenable.err().starts_with("cannot open " + (dir / "app/ulvo.log").string() + ": ")) << unopenable.err();
}

std::string numbered_lines(std::size_t size)
{
    std::string text;
    text.reserve(size);
    for (int n = 0; text.size() < size; ++n)
        text += fmt::format("line {:07}\n", n);
    text.resize(size);
    return text;
}

TEST(Logging, TrimsOnlyAboveEightMebibytesToWholeLines)
{
    TempDir dir;
    auto log = dir / "ulvo.log";
    // A missing log is left for the open to create.
    ASSERT_TRUE(trim(log));
    EXPECT_FALSE(fs::exists(log));

    auto exact = numbered_lines(TRIM_ABOVE);
    write_file(log, exact);
    ASSERT_TRUE(trim(log));
    EXPECT_EQ(read_file(log), exact);

    auto over = numbered_lines(TRIM_ABOVE + 1);
    write_file(log, over);
    ASSERT_TRUE(trim(log));
    auto kept = read_file(log);
    auto tail = over.substr(over.size() - TRIM_KEEP);
    EXPECT_EQ(kept, tail.substr(tail.find('\n') + 1));
    EXPECT_LE(kept.size(), TRIM_KEEP);
    EXPECT_TRUE(kept.starts_with("line ")) << kept.substr(0, 20);

    // A tail that starts on a line boundary still loses its first line.
    std::string aligned = std::string(TRIM_ABOVE - TRIM_KEEP + 3, '\n') + numbered_lines(TRIM_KEEP - 1) + "\n";
    // The numbered text and its closing newline fill exactly the last TRIM_KEEP bytes, so this is
    // the byte just before the tail.
    aligned[aligned.size() - TRIM_KEEP - 1] = '\n';
    write_file(log, aligned);
    ASSERT_TRUE(trim(log));
    auto aligned_tail = aligned.substr(aligned.size() - TRIM_KEEP);
    EXPECT_EQ(read_file(log), aligned_tail.substr(aligned_tail.find('\n') + 1));
    EXPECT_TRUE(read_file(log).starts_with("line 0000001\n"));

    // One byte over the limit, with a tail that is one line without a newline: there is no whole
    // line to keep, so the log ends up empty.
    write_file(log, std::string(TRIM_ABOVE - TRIM_KEEP + 1, '\n') + std::string(TRIM_KEEP, 'x'));
    ASSERT_TRUE(trim(log));
    EXPECT_EQ(fs::file_size(log), 0u);
}

TEST(Logging, StartsANewLogWithTheStartedLineAfterATrim)
{
    TempDir dir;
    write_file(dir / "ulvo.log", numbered_lines(TRIM_ABOVE + 100));
    ::chmod((dir / "ulvo.log").c_str(), 0644);
    run_writer(dir, { "levels", dir.path().string() });
    auto text = read_file(dir / "ulvo.log");
    EXPECT_LT(text.size(), TRIM_KEEP + 4096);
    EXPECT_NE(text.find("UlvoTable 0.1.6 started\n"), std::string::npos);
    struct stat info { };
    ::stat((dir / "ulvo.log").c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(Logging, TrimsAGibibyteLogReadingOnlyItsTail)
{
    TempDir dir;
    auto log = dir / "ulvo.log";
    auto lines = numbered_lines(6 * 1024 * 1024);
    {
        // Sparse up to its last lines, so the test costs no gibibyte of disk.
        int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        off_t start = (off_t(1) << 30) - static_cast<off_t>(lines.size());
        ASSERT_EQ(::pwrite(fd, lines.data(), lines.size(), start), static_cast<ssize_t>(lines.size()));
        ::close(fd);
    }
    // A separate process, so the peak it prints is not raised by this test, which holds the 6 MiB
    // text itself.
    Child trimmer({ testing::test_program("log_writer"), "trim", log.string() }, {}, dir.path());
    ASSERT_EQ(trimmer.wait(), 0) << trimmer.err();
    auto peak_kib = std::stol(trimmer.out());
    // 128 MiB is an eighth of the log, so reading the whole log into memory would exceed it.
    EXPECT_LT(peak_kib, 128 * 1024) << "the trim read more than the tail it keeps";
    auto tail = lines.substr(lines.size() - TRIM_KEEP);
    EXPECT_EQ(read_file(log), tail.substr(tail.find('\n') + 1));
}

}
}
