/*
 * Tests detect_macros on fixtures made by a Python script and on paths that are missing,
 * unreadable or no regular file. Each row of the corpus gives a fixture, the expected answer and
 * the outside tool that must see the file the same way. One test walks the rows for answers,
 * another passes the same rows to the truncation check. The remaining tests build their own paths
 * and cover what is decided by the extension or the file system.
 */
#include "office/files/macros.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/testing/files.h"
#include "office/files/tests/macro_cuts.h"

namespace fs = std::filesystem;
using ulvo_office::files::detect_macros;
using ulvo_office::files::DocumentProfile;

namespace {

constexpr std::array<std::string_view, 4> save_formats { "xlsx", "ods", "xls", "fods" };
constexpr std::array<std::string_view, 2> save_as_formats { "xlsx", "ods" };
constexpr std::array<std::string_view, 2> macro_extensions { "xlsm", "xltm" };
// Three lists make up the profile; a test that wants an app without macro extensions builds its
// own with nullopt in the third place.
DocumentProfile const table_profile { save_formats, save_as_formats, macro_extensions };

// The fixtures are written once per test program by a script beside this test.
fs::path const& fixtures()
{
    static base::testing::TempDir dir;
    // The initializer of a static runs once, so the script runs on the first call; its outcome is
    // kept, and each later call repeats the expectation.
    static bool written = [] {
        auto script = fs::path(ULVO_SOURCE_DIR) / "office/files/tests/macro_fixtures.py";
        auto command = fmt::format("/usr/bin/python3 '{}' '{}'", script.native(), dir.path().native());
        return std::system(command.c_str()) == 0;
    }();
    EXPECT_TRUE(written) << "the fixture script failed";
    return dir.path();
}

int exit_status(std::string const& command)
{
    auto status = std::system((command + " >/dev/null 2>&1").c_str());
    // -1 lies outside the exit codes 0 to 255, so a command that was killed cannot pass for one
    // that returned a code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string output_of(std::string const& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer {};
        // A read of zero bytes, at the end of the output or on an error, ends the loop.
        while (auto got = std::fread(buffer.data(), 1, buffer.size(), pipe))
            out.append(buffer.data(), got);
        ::pclose(pipe);
    }
    return out;
}

// Splits the results more finely than Result<bool> does: two are values, and two are InvalidData
// errors told apart by their text.
enum class Answer { Macros,
    Clean,
    Damaged,
    BadXml };

std::string_view answer_name(Answer answer)
{
    switch (answer) {
    case Answer::Macros: return "macros";
    case Answer::Clean: return "clean";
    case Answer::Damaged: return "damaged";
    case Answer::BadXml: return "bad xml";
    }
    // Reached just for a value outside the enumerators, as each of them returns above.
    return "?";
}

std::string describe(base::Result<bool> const& result)
{
    if (!result)
        return fmt::format("error {}", result.error().text());
    return *result ? "macros" : "clean";
}

// An error matches Damaged or BadXml by kind and text together, so NotFound, for example, matches
// no Answer at all.
bool answers(base::Result<bool> const& result, Answer answer)
{
    switch (answer) {
    case Answer::Macros: return result && *result;
    case Answer::Clean: return result && !*result;
    case Answer::Damaged:
        return !result && result.error().kind() == base::ErrorKind::InvalidData && result.error().text() == "a damaged zip directory";
    case Answer::BadXml:
        // The parser's own detail follows the prefix and is left open.
        return !result && result.error().kind() == base::ErrorKind::InvalidData && result.error().text().starts_with("a malformed XML document: ");
    }
    return false;
}

// Which outside reader agrees with the fixture, and how.
enum class Oracle { UnzipLists,
    UnzipRefuses,
    OleHasProject,
    OleLacksProject,
    XmllintReads,
    XmllintRefuses,
    None };

struct Case {
    std::string_view name;
    Answer answer;
    Oracle oracle;
    // A part name the oracle must list, when there is one.
    std::string_view listed = {};
};

// Many rows come in pairs that pin a boundary: "Basic/" counts but "basic/" does not, and nesting
// of 256 is read where 257 is refused. malformed-after.fods answers macros although xmllint
// refuses the document. zip64.zip holds 70000 entries, past the 65535 that a 16-bit count can
// express, and is matched by the total in unzip's listing.
constexpr Case corpus[] = {
    { "clean.zip", Answer::Clean, Oracle::UnzipLists, "xl/workbook.xml" },
    { "mixed-case.zip", Answer::Macros, Oracle::UnzipLists, "xl/VBAProject.bin" },
    { "upper-case.zip", Answer::Macros, Oracle::UnzipLists, "XL/VBAPROJECT.BIN" },
    { "basic.zip", Answer::Macros, Oracle::UnzipLists, "Basic/Standard/Module1.xml" },
    { "lower-basic.zip", Answer::Clean, Oracle::UnzipLists, "basic/Standard/Module1.xml" },
    { "short-name.zip", Answer::Clean, Oracle::UnzipLists, "vbaProject.bi" },
    { "empty.zip", Answer::Clean, Oracle::UnzipLists },
    { "long-comment.zip", Answer::Macros, Oracle::UnzipLists, "xl/vbaProject.bin" },
    { "zip64.zip", Answer::Macros, Oracle::UnzipLists, "70000 files" },
    { "name-past-end.zip", Answer::Damaged, Oracle::UnzipRefuses },
    { "last-slot.xls", Answer::Macros, Oracle::OleHasProject },
    { "no-project.xls", Answer::Clean, Oracle::OleLacksProject },
    { "one-slot.xls", Answer::Macros, Oracle::None },
    { "right.fods", Answer::Macros, Oracle::XmllintReads },
    { "default-namespace.fods", Answer::Macros, Oracle::XmllintReads },
    { "wrong-namespace.fods", Answer::Clean, Oracle::XmllintReads },
    { "no-namespace.fods", Answer::Clean, Oracle::XmllintReads },
    { "unbound-prefix.fods", Answer::Clean, Oracle::XmllintReads },
    { "bom-blank-lines.fods", Answer::Macros, Oracle::None },
    { "malformed-before.fods", Answer::BadXml, Oracle::XmllintRefuses },
    { "malformed-after.fods", Answer::Macros, Oracle::XmllintRefuses },
    { "deep-256.fods", Answer::Macros, Oracle::XmllintReads },
    { "deep-257.fods", Answer::BadXml, Oracle::None },
    { "entity-bomb.fods", Answer::BadXml, Oracle::XmllintRefuses },
    { "letter.txt", Answer::Clean, Oracle::None },
    { "empty.fods", Answer::Clean, Oracle::None },
    { "blank.fods", Answer::Clean, Oracle::None },
};

// Checks the fixture, not detect_macros: a failure here means that the outside tool sees the file
// differently from what its row claims.
void check_oracle(Case const& c, fs::path const& file)
{
    auto quoted = fmt::format("'{}'", file.native());
    auto ole = [&](bool has) {
        // An uncaught Python error exits with 1, so asking for exactly 3 keeps a broken reader
        // from passing as a missing stream.
        auto script = fmt::format("/usr/bin/python3 -c \"import olefile,sys; sys.exit(0 if olefile.OleFileIO(sys.argv[1]).exists('_VBA_PROJECT') else 3)\" {}", quoted);
        EXPECT_EQ(exit_status(script), has ? 0 : 3) << c.name;
    };
    switch (c.oracle) {
    case Oracle::UnzipLists: {
        auto listing = output_of("unzip -l " + quoted);
        // unzip warns (1) of an empty package.
        EXPECT_LE(exit_status("unzip -l " + quoted), 1) << c.name;
        // An empty `listed`, as for empty.zip, is found at position 0 and so asks nothing of the
        // listing.
        EXPECT_NE(listing.find(c.listed), std::string::npos) << c.name << " lists\n"
                                                             << listing.substr(0, 2000);
        break;
    }
    case Oracle::UnzipRefuses: EXPECT_NE(exit_status("unzip -l " + quoted), 0) << c.name; break;
    case Oracle::OleHasProject: ole(true); break;
    case Oracle::OleLacksProject: ole(false); break;
    // Streaming makes xmllint read the document to its end without building a tree.
    case Oracle::XmllintReads: EXPECT_EQ(exit_status("xmllint --stream --noout " + quoted), 0) << c.name; break;
    case Oracle::XmllintRefuses: EXPECT_NE(exit_status("xmllint --stream --noout " + quoted), 0) << c.name; break;
    case Oracle::None: break;
    }
}

}

TEST(DetectMacros, AnswersEachFixtureAsItsOutsideReaderAgrees)
{
    base::testing::TempDir scratch;
    for (auto const& c : corpus) {
        auto file = fixtures() / c.name;
        auto result = detect_macros(table_profile, file);
        // EXPECT lets the loop go on, so one run names each fixture that fails.
        EXPECT_TRUE(answers(result, c.answer)) << c.name << " should be " << answer_name(c.answer) << ", is " << describe(result);
        check_oracle(c, file);
    }
}

TEST(DetectMacros, StaysInsideEveryTruncationOfEachFixture)
{
    base::testing::TempDir scratch;
    // One scratch file serves all rows, as expect_cuts_consistent overwrites it at the start.
    for (auto const& c : corpus)
        ulvo_office::files::testing::expect_cuts_consistent(table_profile, fixtures() / c.name, scratch / "cut");
}

TEST(DetectMacros, TakesAMacroExtensionAloneWithoutReadingTheFile)
{
    base::testing::TempDir dir;
    // None of these files exists, so an answer in place of NotFound shows that the name decided,
    // in any case and by the last extension.
    for (auto name : { "missing.xlsm", "Missing.XLSM", "a.b.XlTm" })
        EXPECT_TRUE(answers(detect_macros(table_profile, dir / name), Answer::Macros)) << name;

    // The counterpart: xlsx is no macro extension, so the missing file is noticed.
    auto missing = detect_macros(table_profile, dir / "missing.xlsx");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), base::ErrorKind::NotFound);

    // A name that is only an extension, or one that is not UTF-8, announces nothing.
    for (auto name : { ".xlsm", "book.xlsm.bak", "book.\xff"
                                                 "xlsm" }) {
        // The file must exist, because these names do not settle the answer and its bytes are
        // read; plain text has no marker.
        base::testing::write_file(dir / name, "plain");
        EXPECT_TRUE(answers(detect_macros(table_profile, dir / name), Answer::Clean)) << name;
    }
}

TEST(DetectMacros, AnAppWithoutMacroExtensionsNeverReadsTheFile)
{
    base::testing::TempDir dir;
    // nullopt stands for an app without macro extensions, which is answered no even for xlsm and
    // for a missing file.
    DocumentProfile const plain { save_formats, save_as_formats, std::nullopt };
    EXPECT_TRUE(answers(detect_macros(plain, dir / "missing.xlsm"), Answer::Clean));
    EXPECT_TRUE(answers(detect_macros(plain, dir / "missing.xlsx"), Answer::Clean));
}

TEST(DetectMacros, GivesTheFileSystemsErrorForAnUnreadableFile)
{
    base::testing::TempDir dir;
    // The path is a folder. Its error must not be InvalidData, which would blame the content of a
    // document.
    auto result = detect_macros(table_profile, dir.path());
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().kind(), base::ErrorKind::InvalidData) << result.error().text();
}

TEST(DetectMacros, RefusesWhatIsNoFileWithoutWaitingForIt)
{
    base::testing::TempDir dir;
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
    // plain open would hang the test.
    auto fifo = dir.path() / "pipe.ods";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (auto const& path : { fifo, dir.path() / "folder.xlsx" }) {
        // Runs on both passes; create_directories does not fail when the folder is already there.
        std::filesystem::create_directories(dir.path() / "folder.xlsx");
        auto result = detect_macros(table_profile, path);
        ASSERT_FALSE(result) << path;
        EXPECT_EQ(result.error().text(), fmt::format("{} is not a file", path.string()));
    }
}
