/*
 * Tests the candidate list as plain paths, the lookup and launch from a made-up install folder,
 * and open_output with real and fake xdg-open programs. The lookup starts from the path of the
 * running program, so a probe program is copied into a temporary folder and makes the calls there.
 * Launched apps are small shell scripts that write their arguments to a file, which the test then
 * reads. Those files are the evidence of what was started and with what.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/apps/apps.h"
#include "platform/tests/support.h"

namespace ulvo_platform::apps {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Child;
using testing::ScopedEnv;
using testing::TempDir;

// Makes the folders above the script as needed, then gives the owner the right to execute it,
// without which it could not be started by its path.
void write_script(fs::path const& path, std::string const& body)
{
    fs::create_directories(path.parent_path());
    testing::write_file(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
}

// Removes the line ends at the back and keeps those in between, so two printed lines compare as
// "launched\nreaped".
std::string lines(std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

TEST(Apps, ListsWhereAMemberMayLie)
{
    struct Case {
        fs::path program;
        AppKind kind;
        std::vector<fs::path> list;
    };
    // The rows go from four folders above the program down to none. In the first they are
    // /opt/ulvo-table/bin, /opt/ulvo-table, /opt and /, and the last one gives the bundle path
    // /UlvoDoc.app. The comparison includes the order, which is the order of preference.
    for (auto const& [program, kind, list] : std::initializer_list<Case> {
             { "/opt/ulvo-table/bin/ulvo-table", AppKind::UlvoDoc,
                 { "/opt/ulvo-table/bin/ulvo-doc", "/UlvoDoc.app/Contents/MacOS/ulvo-doc", "/opt/ulvo-table/UlvoDoc/ulvo-doc", "/opt/ulvo-doc/bin/ulvo-doc" } },
             // The root has no parent, so there is no bundle to look in.
             { "/usr/bin/ulvo-table", AppKind::UlvoPdf, { "/usr/bin/ulvo-pdf", "/usr/UlvoPDF/ulvo-pdf", "/ulvo-pdf/bin/ulvo-pdf" } },
             { "/ulvo-table", AppKind::UlvoMail, { "/ulvo-mail" } },
             { "ulvo-table", AppKind::UlvoMail, {} },
         })
        EXPECT_EQ(candidates(program, kind), list) << program;
}

// The probe program, copied to where an installed ulvo-table would lie, runs the calls from there.
class Installed : public ::testing::Test {
protected:
    // It has to be a copy and not a link: /proc/self/exe gives the path with links resolved, so a
    // linked probe would search around its build folder.
    Installed()
    {
        fs::create_directories(m_bin);
        fs::copy_file(testing::test_program("apps_probe"), m_program);
        fs::permissions(m_program, fs::perms::owner_all);
    }

    // What a probe launches stays in its process group, which ends with the probe's Child: a check
    // of what that program did must hold before then, however long a busy machine takes to run it.
    std::string probe(std::vector<std::string> args, std::function<bool()> const& until = {})
    {
        args.insert(args.begin(), m_program.string());
        Child child(args, m_env, m_dir.path());
        EXPECT_EQ(child.wait(30s), 0) << child.err();
        // Without `until` the loop does not run. With it the wait is at most 600 times 50 ms,
        // about 30 seconds; after that the probe's output is returned anyway and the caller's own
        // check shows what is missing.
        for (int i = 0; until && !until() && i < 600; ++i)
            std::this_thread::sleep_for(50ms);
        return lines(child.out());
    }

    // Must stay the first member, since m_bin and m_program are built from it in the order of
    // declaration.
    TempDir m_dir;
    fs::path m_bin = m_dir / "opt/ulvo-table/bin";
    fs::path m_program = m_bin / "ulvo-table";
    // Changes for the probe's environment; a test fills it before it calls probe, and the test
    // process keeps its own.
    std::map<std::string, std::optional<std::string>> m_env;
};

TEST_F(Installed, FindsTheFirstCandidateThatIsAFile)
{
    auto sibling = m_bin / "ulvo-doc";
    // The last place on the candidate list, so it is found only when the sibling does not count.
    auto prefixed = m_dir / "opt/ulvo-doc/bin/ulvo-doc";
    auto other = m_dir / "elsewhere";
    write_script(prefixed, "exit 0\n");
    write_script(other, "exit 0\n");
    struct Case {
        std::string what;
        std::function<void()> make;
        std::string found;
    };
    // The rows share one folder and their order matters: the last one deletes the prefixed
    // program, which the rows before it need as the fallback.
    for (auto const& [what, make, found] : std::initializer_list<Case> {
             { "a sibling before any other layout", [&] { write_script(sibling, "exit 0\n"); }, sibling.string() },
             { "a folder is skipped", [&] { fs::create_directory(sibling); }, prefixed.string() },
             { "a dangling link is skipped", [&] { fs::create_symlink(m_dir / "missing", sibling); }, prefixed.string() },
             { "a link to a file counts", [&] { fs::create_symlink(other, sibling); }, sibling.string() },
             { "nothing anywhere", [&] { fs::remove(prefixed); }, "none" },
         }) {
        // Clears whatever the row before put there, be it a file, a folder or a link. For a link
        // only the link goes, so `other` is still there.
        fs::remove_all(sibling);
        make();
        // The number is the AppKind value; 0 is UlvoDoc.
        EXPECT_EQ(probe({ "find", "0" }), found) << what;
    }
}

TEST_F(Installed, LaunchesAMemberWithItsArgumentsAndReapsIt)
{
    auto args = m_dir / "args";
    // One argument per line, so "two words" split in two would give three lines and not two.
    write_script(m_bin / "ulvo-doc", "printf '%s\\n' \"$@\" > " + args.string() + "\n");
    EXPECT_EQ(probe({ "launch", "0", "--flag", "two words" }), "launched\nreaped");
    EXPECT_EQ(testing::read_file(args), "--flag\ntwo words\n");
}

TEST_F(Installed, LaunchOfAMissingMemberStartsNothing)
{
    // 3 is UlvoPdf, which the temporary install folder does not have.
    EXPECT_EQ(probe({ "launch", "3", "x.pdf" }), "UlvoPDF is not installed\nreaped");
}

TEST_F(Installed, HandsAPdfExportToThePdfAppAndOtherFilesToTheDesktop)
{
    auto pdf_args = m_dir / "pdf-args";
    auto opened = m_dir / "opened";
    auto tools = m_dir / "tools";
    write_script(tools / "xdg-open", "printf '%s\\n' \"$@\" > " + opened.string() + "\n");
    // The tools folder comes first, so the fake xdg-open is found before a real one.
    m_env["PATH"] = tools.string() + ":/usr/bin:/bin";
    // The upper-case extension also checks that a PDF is recognised whatever the case.
    auto report = (m_dir / "report.PDF").string();

    // No `until` is needed here: open_output waits for xdg-open, and the script has written its
    // file before it ends.
    EXPECT_EQ(probe({ "export", report }), "opened");
    EXPECT_EQ(testing::read_file(opened), (m_dir / "report.PDF").string() + "\n") << "no PDF app yet";

    // From here on the PDF app counts as installed. It is started detached, so the probe may
    // report "opened" before the script has written, and the next check has to poll.
    write_script(m_bin / "ulvo-pdf", "printf '%s\\n' \"$@\" > " + pdf_args.string() + "\n");
    // The redirection makes the file before printf fills it.
    EXPECT_EQ(probe({ "export", report }, [&] { return testing::read_file(pdf_args).ends_with('\n'); }), "opened");
    EXPECT_EQ(testing::read_file(pdf_args), (m_dir / "report.PDF").string() + "\n");

    // Drops the record of the first export, so what is read below must come from this call.
    fs::remove(opened);
    // The PDF app is still installed, yet an ods file goes to the desktop.
    EXPECT_EQ(probe({ "export", (m_dir / "table.ods").string() }), "opened");
    EXPECT_EQ(testing::read_file(opened), (m_dir / "table.ods").string() + "\n");
}

// The real xdg-open, steered by a desktop file and a default in private XDG folders.
class Desktop : public ::testing::Test {
protected:
    // Runs after the members below are set up, so the folders made here are the ones the variables
    // already name.
    Desktop()
    {
        auto applications = m_dir / "data/applications";
        fs::create_directories(applications);
        fs::create_directories(m_dir / "config");
        write_script(m_handler,
            "printf '%s\\n' \"$@\" > " + (m_dir / "args").string() + "\n"
                                                                     // Keeps the inherited output open long after the handler itself is gone.
                                                                     "sleep 120 &\n"
                                                                     "echo $! > "
                + (m_dir / "sleeper").string() + "\n");
        // xdg-open puts the file's path in place of %f, and the handler records it.
        testing::write_file(applications / "ulvo-test-handler.desktop",
            "[Desktop Entry]\nType=Application\nName=Handler\nExec=" + m_handler.string() + " %f\nMimeType=text/plain;\n");
        // Makes the handler the default for text/plain, the type of the .txt file the test opens.
        testing::write_file(m_dir / "config/mimeapps.list", "[Default Applications]\ntext/plain=ulvo-test-handler.desktop\n");
    }

    // Ends the handler's sleep, which would otherwise outlive the test. The members are still
    // alive here, so the file with its process id can be read.
    ~Desktop() override
    {
        auto sleeper = testing::read_file(m_dir / "sleeper");
        // Empty when the handler did not get as far as writing the id; stoi would throw on that.
        if (!sleeper.empty())
            ::kill(std::stoi(sleeper), SIGKILL);
    }

    TempDir m_dir;
    fs::path m_handler = m_dir / "handler";
    ScopedEnv m_data { "XDG_DATA_HOME", (m_dir / "data").string() };
    ScopedEnv m_config { "XDG_CONFIG_HOME", (m_dir / "config").string() };
    // The folder "none" is not created, so handlers and defaults installed on the machine do not
    // take part.
    ScopedEnv m_data_dirs { "XDG_DATA_DIRS", (m_dir / "none").string() };
    ScopedEnv m_config_dirs { "XDG_CONFIG_DIRS", (m_dir / "none").string() };
    // Leads xdg-open to its generic way of opening, whatever desktop the tests run under.
    ScopedEnv m_desktop { "XDG_CURRENT_DESKTOP", "X-Generic" };
    // The generic way looks up desktop entries only when a display is set; the handler never draws
    // on it.
    ScopedEnv m_display { "DISPLAY", ":0" };
};

TEST_F(Desktop, OpensAnOutputAsAnAbsolutePathAndReturnsWhenXdgOpenEnds)
{
    // A name that starts with a dash would read as an option if it were passed on as it stands.
    auto file = m_dir / "-n.txt";
    testing::write_file(file, "cells\n");
    auto before = fs::current_path();
    // The bare name must resolve against the temporary folder. The old folder is put back before
    // the first ASSERT, which would leave the test early and the process in a deleted folder.
    fs::current_path(m_dir.path());
    auto started = std::chrono::steady_clock::now();
    auto opened = open_output("-n.txt");
    auto took = std::chrono::steady_clock::now() - started;
    fs::current_path(before);
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_EQ(testing::read_file(m_dir / "args"), file.string() + "\n");
    // The handler's child holds the pipes for two minutes; the call must not wait for it.
    EXPECT_LT(took, 60s);
}

TEST(OpenOutput, AFailedXdgOpenGivesItsTrimmedErrorOutput)
{
    TempDir dir;
    // The spaces around the message are there to be trimmed, and the status of 4 shows that any
    // non-zero end is a failure.
    write_script(dir / "xdg-open", "echo '  xdg-open: no method available  ' >&2\nexit 4\n");
    ScopedEnv path("PATH", (dir.path()).string() + ":/usr/bin:/bin");
    auto opened = open_output("/tmp/a.ods");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text(), "xdg-open: no method available");
    EXPECT_EQ(opened.error().kind(), base::ErrorKind::Other);
}

TEST(OpenOutput, AMissingXdgOpenIsTheStartError)
{
    TempDir dir;
    // The only folder on the PATH is empty, so the start itself fails. That error is passed on
    // with its own kind, unlike the Other of a program that ran and failed.
    ScopedEnv path("PATH", dir.path().string());
    auto opened = open_output("/tmp/a.ods");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind(), base::ErrorKind::NotFound);
}

}
}
