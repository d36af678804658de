#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "base/testing/files.h"
#include "framework/platform/tests/wayland_harness.h"

// The seat's clipboard between the demo and wl-clipboard's wl-copy and wl-paste on a nested
// weston, whose seat gives the selection to the client that holds the keyboard.
using namespace ivra;
using namespace ivra::platform::testing;

namespace {

class WaylandClipboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto started = NestedCompositor::start();
        ASSERT_TRUE(started) << "nested weston does not start";
        m_nested = std::move(*started);
        m_demo = m_nested.start_demo();
        ASSERT_TRUE(m_demo) << "the demo does not start";
        ASSERT_TRUE(focused(*m_demo));
    }

    // The shell gives a new window the keyboard a moment after it shows, and wl-paste gives it back
    // a moment after it ends.
    bool focused(Process& demo)
    {
        for (int attempt = 0; attempt < 600; ++attempt) {
            if (ask(demo, "keyboard", "keyboard ") == "keyboard 1")
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    std::filesystem::path file_of(std::string_view bytes)
    {
        auto path = m_dir / ("data-" + std::to_string(m_files++));
        base::testing::write_file(path, bytes);
        return path;
    }

    std::string ask(Process& demo, std::string const& command, std::string const& answer)
    {
        demo.write_line(command);
        auto line = demo.wait_for(answer, PATIENCE);
        return line.value_or("<no answer to " + command + ">");
    }

    // A key press on the demo, which carries a new serial. wl-paste held the keyboard a moment
    // ago; the demo has it back once the shell activates it again.
    void press_a_key()
    {
        EXPECT_TRUE(focused(*m_demo));
        m_nested.xdotool({ "key", "x" });
        EXPECT_TRUE(m_demo->wait_for("key-up x", PATIENCE));
    }

    // The types the demo knows once weston has handed it a selection that offers `type` first.
    std::string types_once(std::string const& type)
    {
        std::string types;
        for (int attempt = 0; attempt < 600; ++attempt) {
            types = ask(*m_demo, "selection-types", "selection-types");
            if ((types + " ").rfind("selection-types " + type + " ", 0) == 0)
                break;
            std::this_thread::sleep_for(50ms);
        }
        return types;
    }

    // A program's exit status and standard output, run as a client of the compositor.
    std::pair<int, std::string> run(std::vector<std::string> const& argv)
    {
        auto process = m_nested.compositor->start_client(argv, true);
        if (!process)
            return { -1, {} };
        auto out = process->read_all(PATIENCE);
        return { process->wait(PATIENCE).value_or(-1), std::move(out) };
    }

    // wl-copy takes the selection with `bytes` as `type` and serves it from the background.
    void wl_copy(std::string const& type, std::string_view bytes)
    {
        auto status = run({ "sh", "-c", "exec wl-copy --type \"$0\" <\"$1\"", type, file_of(bytes).string() });
        ASSERT_EQ(status.first, 0) << "wl-copy";
    }

    std::string wl_paste(std::string const& type)
    {
        auto [status, out] = run({ "wl-paste", "--no-newline", "--type", type });
        EXPECT_EQ(status, 0) << "wl-paste --type " << type;
        return out;
    }

    std::string read_back(std::string const& type)
    {
        auto path = m_dir / "read";
        auto answer = ask(*m_demo, "selection-read " + type + " " + path.string(), "selection-");
        if (answer.rfind("selection-read ", 0) != 0)
            return answer;
        return base::testing::read_file(path);
    }

    NestedCompositor m_nested;
    std::unique_ptr<Process> m_demo;
    base::testing::TempDir m_dir;
    int m_files = 0;
};

// Bytes no two positions share in a row, so a lost or repeated piece shows.
std::string pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = char('a' + (i * 7 + i / 251) % 26);
    return bytes;
}

TEST_F(WaylandClipboard, OurCopiesReachWlPasteInEveryForm)
{
    std::string const png = "\x89PNG\r\n\x1a\n not decoded here";
    struct Case {
        std::vector<std::pair<std::string, std::string>> forms;
    };
    for (auto const& [forms] : std::initializer_list<Case> {
             { { { "UTF8_STRING", "grüße\tcells\n" }, { "text/plain;charset=utf-8", "grüße\tcells\n" }, { "STRING", "gr\xfc\xdf"
                                                                                                                    "e\tcells\n" } } },
             { { { "text/html", "<table><tr><td>1</td></tr></table>" }, { "UTF8_STRING", "1" }, { "text/plain;charset=utf-8", "1" } } },
             { { { "image/png", png } } },
         }) {
        std::string command = "selection-own";
        std::string listed;
        for (auto const& [type, bytes] : forms) {
            command += " " + type + "=" + file_of(bytes).string();
            listed += type + "\n";
        }
        // Each copy follows input, as a copy does: the compositor takes a selection only under a
        // newer serial than the one it holds.
        press_a_key();
        ASSERT_EQ(ask(*m_demo, command, "selection-"), "selection-owned");
        EXPECT_EQ(run({ "wl-paste", "--list-types" }).second, listed);
        for (auto const& [type, bytes] : forms)
            EXPECT_EQ(wl_paste(type), bytes) << type;
        EXPECT_EQ(ask(*m_demo, "selection-owner", "selection-owner"), "selection-owner us");
    }

    // Without input between two copies of the same forms, the second one's bytes are served.
    press_a_key();
    ASSERT_EQ(ask(*m_demo, "selection-own text/plain;charset=utf-8=" + file_of("first").string(), "selection-"), "selection-owned");
    ASSERT_EQ(ask(*m_demo, "selection-own text/plain;charset=utf-8=" + file_of("second").string(), "selection-"), "selection-owned");
    EXPECT_EQ(wl_paste("text/plain;charset=utf-8"), "second");

    // Ten megabytes go through the pipe in pieces while the main loop carries on.
    auto big = pattern(10u << 20);
    ASSERT_EQ(ask(*m_demo, "selection-own text/plain;charset=utf-8=" + file_of(big).string(), "selection-"), "selection-owned");
    auto pasted = wl_paste("text/plain;charset=utf-8");
    EXPECT_EQ(pasted.size(), big.size());
    EXPECT_TRUE(pasted == big) << "the ten megabytes differ";
}

TEST_F(WaylandClipboard, OtherProgramsCopiesReachUsInEveryForm)
{
    // wl-copy names text under every text type it knows, after the one asked for.
    struct Case {
        std::string type;
        std::string bytes;
        std::string types;
    };
    for (auto const& [type, bytes, types] : std::initializer_list<Case> {
             { "text/html", "<b>bold</b> grüße", "text/html text/plain text/plain;charset=utf-8 TEXT STRING UTF8_STRING" },
             { "image/png", "\x89PNG\r\n\x1a\n and more", "image/png" },
             { "UTF8_STRING", "plain ✓", "UTF8_STRING text/plain text/plain;charset=utf-8 TEXT STRING UTF8_STRING" },
         }) {
        wl_copy(type, bytes);
        EXPECT_EQ(types_once(type), "selection-types " + types);
        EXPECT_EQ(ask(*m_demo, "selection-owner", "selection-owner"), "selection-owner other");
        EXPECT_EQ(read_back(type), bytes) << type;
        EXPECT_EQ(ask(*m_demo, "selection-read text/x-never-offered /dev/null", "selection-"), "selection-absent");
    }

    auto big = pattern(10u << 20);
    wl_copy("text/plain;charset=utf-8", big);
    types_once("text/plain;charset=utf-8");
    auto read = read_back("text/plain;charset=utf-8");
    EXPECT_EQ(read.size(), big.size());
    EXPECT_TRUE(read == big) << "the ten megabytes differ";
}

TEST_F(WaylandClipboard, OurOwnCopyIsReadFromMemoryUntilAnotherProgramTakesIt)
{
    ASSERT_EQ(ask(*m_demo, "selection-own text/plain;charset=utf-8=" + file_of("ours").string(), "selection-"), "selection-owned");
    // Through the pipe the main thread would wait on itself; from memory the answer is at once.
    EXPECT_EQ(read_back("text/plain;charset=utf-8"), "ours");
    EXPECT_EQ(ask(*m_demo, "selection-types", "selection-types"), "selection-types text/plain;charset=utf-8");

    wl_copy("text/plain;charset=utf-8", "theirs");
    std::string owner;
    for (int attempt = 0; attempt < 600 && owner != "selection-owner other"; ++attempt) {
        std::this_thread::sleep_for(50ms);
        owner = ask(*m_demo, "selection-owner", "selection-owner");
    }
    EXPECT_EQ(owner, "selection-owner other");
    EXPECT_EQ(types_once("text/plain;charset=utf-8"), "selection-types text/plain;charset=utf-8 text/plain text/plain;charset=utf-8 TEXT STRING UTF8_STRING");
    EXPECT_EQ(read_back("text/plain;charset=utf-8"), "theirs");

    // Taken back, ours again, and wl-paste reads it.
    ASSERT_EQ(ask(*m_demo, "selection-own text/plain;charset=utf-8=" + file_of("ours again").string(), "selection-"), "selection-owned");
    EXPECT_EQ(wl_paste("text/plain;charset=utf-8"), "ours again");
}

TEST_F(WaylandClipboard, AReadFromAnOwnerThatNeverAnswersEndsAndTheOwnerLivesOn)
{
    // A second program takes the selection, shuts its window, so the first gets the keyboard and
    // the selection back, and stops answering.
    auto owner = m_nested.start_demo();
    ASSERT_TRUE(owner);
    ASSERT_TRUE(focused(*owner));
    ASSERT_EQ(ask(*owner, "selection-own text/plain;charset=utf-8=" + file_of("late").string(), "selection-"), "selection-owned");
    ASSERT_EQ(ask(*owner, "drop-window", "window-dropped"), "window-dropped");
    EXPECT_EQ(types_once("text/plain;charset=utf-8"), "selection-types text/plain;charset=utf-8");
    owner->write_line("stall 8000");
    ASSERT_TRUE(owner->wait_for("stalling", PATIENCE));

    // Had the read waited for the owner, it would have its bytes once the owner woke.
    auto answer = ask(*m_demo, "selection-read text/plain;charset=utf-8 /dev/null", "selection-");
    EXPECT_EQ(answer.rfind("selection-error ", 0), 0u) << answer;
    EXPECT_NE(answer.find("no answer"), std::string::npos) << answer;

    // Awake again, the owner finds the reader gone and still serves the next one.
    ASSERT_TRUE(owner->wait_for("stalled", PATIENCE));
    EXPECT_EQ(ask(*owner, "selection-owner", "selection-owner"), "selection-owner us");
    EXPECT_EQ(read_back("text/plain;charset=utf-8"), "late");
}

TEST(WaylandClipboardWithoutSeat, CopiesFailAndReadsFindNothing)
{
    auto compositor = PrivateCompositor::start_headless({ .width = 640, .height = 480 });
    ASSERT_TRUE(compositor);
    auto demo = start_demo(*compositor, "");
    ASSERT_TRUE(demo);
    base::testing::TempDir dir;
    base::testing::write_file(dir / "text", "lost");
    demo->write_line("selection-own text/plain;charset=utf-8=" + (dir / "text").string());
    auto answer = demo->wait_for("selection-", PATIENCE);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->rfind("selection-error ", 0), 0u) << *answer;
    demo->write_line("selection-owner");
    EXPECT_EQ(demo->wait_for("selection-owner", PATIENCE), "selection-owner none");
    demo->write_line("selection-types");
    EXPECT_EQ(demo->wait_for("selection-types", PATIENCE), "selection-types none");
}

}
