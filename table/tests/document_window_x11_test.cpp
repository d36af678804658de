/*
 * Runs the built ulvo-table program as a child process on a private X server and judges it from
 * outside: by its log, its stderr, its exit status and the pixels on the screen. A Scratch folder
 * holds the home and temporary folders of a run, and App starts the program on them, so an App is
 * declared after its Scratch and the X server and ends before they go. The first test compares
 * screenshots with tiles that a second worker paints for the test itself. The others check the
 * refusals, the exit status and what is left behind.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/testing/files.h"
#include "base/testing/x_server.h"
#include "engine_identity.h"
#include "lok/client/lok_client.h"
#include "lok/client/view_ops.h"
#include "platform/process.h"

extern char** environ;

// `ulvo-table FILE` on a private X server: the document on screen as the engine paints it, and
// the files it cannot open refused with their reason.
namespace ulvo_table {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path const PROGRAM = fs::path(ULVO_BINARY_DIR) / "bin" / "ulvo-table";
fs::path const WORKER = fs::path(ULVO_BINARY_DIR) / "bin" / "ulvo-lok-worker";
fs::path const FIXTURE = fs::path(ULVO_SOURCE_DIR) / "table" / "tests" / "fixtures" / "uneven.fods";

struct Scratch {
    Scratch()
    {
        char pattern[] = "/tmp/ulvo-table-test-XXXXXX";
        root = ::mkdtemp(pattern);
        fs::create_directories(root / "home");
        fs::create_directories(root / "tmp");
    }
    ~Scratch()
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path root;
};

// The program, run with a home and a temporary folder of the test's own and no dialog.
class App {
public:
    // Starts the program and returns without waiting for it; `wait` and `eventually` follow its
    // progress. A failed spawn leaves `m_pid` at -1, which the destructor skips.
    App(Scratch const& scratch, std::string const& display, fs::path const& file)
    {
        // The child gets the test's environment without the entries that would tie it to the
        // user's session. The XDG_ ones go too, since an XDG_DATA_HOME takes precedence over HOME
        // for data folders and `m_log` is looked for under HOME.
        std::vector<std::string> env;
        for (char** entry = environ; *entry; ++entry) {
            std::string_view text(*entry);
            if (!text.starts_with("DISPLAY=") && !text.starts_with("HOME=") && !text.starts_with("TMPDIR=") && !text.starts_with("XDG_"))
                env.emplace_back(text);
        }
        env.push_back("DISPLAY=" + display);
        env.push_back("HOME=" + (scratch.root / "home").string());
        env.push_back("TMPDIR=" + (scratch.root / "tmp").string());
        env.push_back("ULVO_NO_DIALOG=1");
        env.push_back(std::string("ULVO_LOK_DIR=") + ulvo_engine_identity::INSTALL_DIR);
        env.push_back("ULVO_LOK_WORKER=" + WORKER.string());
        // `envp` points into the strings of `env`, so it is filled only after the last push_back
        // to `env`: a later one could move the strings and leave the pointers dangling.
        std::vector<char*> envp;
        for (auto& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string program = PROGRAM.string();
        std::string argument = file.string();
        char* argv[] = { program.data(), argument.data(), nullptr };
        m_err = scratch.root / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv, envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        m_log = scratch.root / "home" / ".local" / "share" / "UlvoOffice" / "ulvo-table" / "ulvo.log";
    }
    ~App()
    {
        // Once `wait` has stored a status the child is reaped and its number may belong to another
        // process, so no signal is sent. Otherwise SIGTERM is followed by a wait without limit,
        // and the program is gone before its folder is removed.
        if (m_pid > 0 && !m_status) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    // The exit status, none while it still runs at the limit.
    std::optional<int> wait(std::chrono::milliseconds limit)
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        // Polls every 20 ms without blocking. The status is kept, so a second call returns it at
        // once.
        while (!m_status) {
            int status = 0;
            // A death by signal is told as a shell tells it, 128 plus the signal: SIGTERM, 15,
            // gives 143 and cannot pass for the 1 of a refusal.
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            else if (std::chrono::steady_clock::now() > deadline)
                return std::nullopt;
            else
                std::this_thread::sleep_for(20ms);
        }
        return m_status;
    }

    std::string log() const { return read(m_log); }
    std::string err() const { return read(m_err); }

private:
    // A file that does not exist yet reads as an empty string, so the log can be polled from the
    // moment the program starts.
    static std::string read(fs::path const& path)
    {
        std::ifstream in(path);
        return { std::istreambuf_iterator<char>(in), {} };
    }

    pid_t m_pid { -1 };
    std::optional<int> m_status;
    fs::path m_err;
    fs::path m_log;
};

// Tests `holds` at least once, then again after each pause of 50 ms until it is true or the limit
// has passed. A call in progress is not cut off, so a slow `holds` can carry the wait past
// `limit`.
bool eventually(std::function<bool()> const& holds, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

struct Shot {
    int width { 0 };
    int height { 0 };
    std::vector<std::uint8_t> rgb;
};

// `import` captures the entire root window; width and height are only noted in the result. A
// failed capture leaves `rgb` empty, so the caller has to check its length: 640 × 480 needs 921600
// bytes.
Shot screenshot(std::string const& display, int width, int height)
{
    auto taken = ulvo_platform::process::capture({ "import", "-display", display, "-window", "root", "-depth", "8", "rgb:-" }, 30s);
    Shot shot { width, height, {} };
    if (taken && taken->status == 0)
        shot.rgb.assign(taken->out.begin(), taken->out.end());
    return shot;
}

// Tiles painted by a worker of the test's own for the same file and area: what the window must show.
std::vector<std::uint8_t> engine_picture(Scratch const& scratch, int width, int height)
{
    setenv("ULVO_LOK_WORKER", WORKER.c_str(), 1);
    auto spawned = ulvo_lok::client::LokClient::spawn(ulvo_engine_identity::INSTALL_DIR, scratch.root / "reference");
    EXPECT_TRUE(spawned) << spawned.error().text();
    if (!spawned)
        return {};
    auto client = (*spawned)->lock();
    auto copy = scratch.root / "reference.fods";
    fs::copy_file(FIXTURE, copy, fs::copy_options::overwrite_existing);
    auto doc = client->open(copy, "");
    EXPECT_TRUE(doc) << doc.error().text();
    if (!doc)
        return {};
    // 3840 document units fall on 256 pixels, 15 to a pixel, so this area is 1100 × 720 pixels and
    // covers the 640 × 480 the test asks for.
    EXPECT_TRUE(doc->set_view_area(*client, 0, 0, 16500, 10800, 256, 3840));
    std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3);
    // A tile is painted as long as its corner lies inside the picture. For 640 × 480 that is
    // columns 0 to 2 and rows 0 and 1, six tiles; the last column gives 128 of its 256 pixels and
    // the last row 224.
    for (int row = 0; row * 256 < height; ++row) {
        for (int column = 0; column * 256 < width; ++column) {
            auto tile = doc->paint_tile(*client, column * 3840, row * 3840, 3840, 3840, 256, 256);
            EXPECT_TRUE(tile);
            if (!tile)
                return {};
            for (int y = 0; y < 256 && row * 256 + y < height; ++y)
                for (int x = 0; x < 256 && column * 256 + x < width; ++x) {
                    // Tiles are BGRA and the picture is RGB, so the first and third bytes change
                    // places and the fourth is dropped. The first pixel of row 1, column 2 lands
                    // at (256 × 640 + 512) × 3 = 493056.
                    auto const* bgra = &tile->pixels[(std::size_t(y) * 256 + x) * 4];
                    auto* out = &rgb[(std::size_t(row * 256 + y) * width + column * 256 + x) * 3];
                    out[0] = bgra[2];
                    out[1] = bgra[1];
                    out[2] = bgra[0];
                }
        }
    }
    EXPECT_TRUE(client->shutdown());
    return rgb;
}

TEST(DocumentWindow, ShowsTheTilesTheEnginePaintsPixelForPixel)
{
    Scratch scratch;
    auto server = base::testing::XServer::start();
    ASSERT_TRUE(server);
    // A document the engine opens gets a lock file beside it: the program opens a copy.
    auto sheet = scratch.root / "uneven.fods";
    fs::copy_file(FIXTURE, sheet);
    App app(scratch, server->display(), sheet);
    ASSERT_TRUE(eventually([&] { return app.log().find("lok: first tile drawn") != std::string::npos; }, 30s)) << app.err() << app.log();

    // The screen is smaller than the window, which opens at its corner: all of it is document.
    int const width = 640, height = 480;
    auto expected = engine_picture(scratch, width, height);
    ASSERT_EQ(expected.size(), std::size_t(width) * height * 3);
    // The cell cursor's outline around A1 is the view's own.
    auto outside_cursor = [](int x, int y) { return x > 72 || y > 22; };
    std::size_t differing = 0;
    // Retried because the log line speaks of the first tile only: the others may reach the screen
    // later.
    bool same = eventually(
        [&] {
            auto shot = screenshot(server->display(), width, height);
            if (shot.rgb.size() != expected.size())
                return false;
            differing = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    auto at = (std::size_t(y) * width + x) * 3;
                    if (outside_cursor(x, y) && !std::equal(&shot.rgb[at], &shot.rgb[at] + 3, &expected[at]))
                        ++differing;
                }
            return differing == 0;
        },
        20s);
    EXPECT_TRUE(same) << differing << " pixels differ";
}

TEST(DocumentWindow, RefusesWhatItCannotOpenWithTheReasonAndLeavesNothingBehind)
{
    Scratch files;
    std::mt19937 random(29);
    std::vector<char> noise(65536);
    for (auto& byte : noise)
        byte = char(random());
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before anything opens it.
    std::ofstream(files.root / "noise.ods", std::ios::binary).write(noise.data(), std::streamsize(noise.size()));
    {
        // A zip cut short: the start of a real package.
        auto converted = ulvo_platform::process::capture({ "zip", "-q", "-j", (files.root / "whole.zip").string(), FIXTURE.string() }, 30s);
        ASSERT_TRUE(converted && converted->status == 0);
        std::ifstream whole(files.root / "whole.zip", std::ios::binary);
        std::string bytes { std::istreambuf_iterator<char>(whole), {} };
        // A zip keeps its central directory at the end, so the first half still starts like a
        // package but has lost the list of its entries.
        std::ofstream(files.root / "cut.ods", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    fs::create_directories(files.root / "folder.ods");
    // Opened for reading, a FIFO would hold the engine until somebody wrote to it.
    ASSERT_EQ(::mkfifo((files.root / "fifo.ods").c_str(), 0600), 0);
    fs::copy_file(fs::path(ULVO_SOURCE_DIR) / "lok/tests/fixtures/one-line.fodt", files.root / "letter.fodt");
    {
        // 825 bytes on disk, gigabytes once the engine has read it.
        auto made = ulvo_platform::process::capture({ "/usr/bin/python3", (fs::path(ULVO_SOURCE_DIR) / "lok/tests/hostile_files.py").string(),
                                                        "repeated-rows", (files.root / "bomb.ods").string() },
            60s);
        ASSERT_TRUE(made && made->status == 0);
    }
    // A budget the bomb passes quickly; the program hands it to its worker.
    base::testing::ScopedEnv memory { "ULVO_LOK_MEMORY_MB", "1024" };
    // Neither name is among those App's constructor filters out, which is how both reach the
    // program.
    base::testing::ScopedEnv load_time { "ULVO_LOK_LOAD_SECONDS", "20" };
    {
        // The engine's own office stores a copy of the sample under a password.
        auto source = files.root / "plain.fods";
        fs::copy_file(FIXTURE, source);
        auto stored = ulvo_platform::process::capture({ "/usr/bin/python3", (fs::path(ULVO_SOURCE_DIR) / "lok/tests/headless_office.py").string(), "encrypt",
                                                          (files.root / "office").string(), source.string(), (files.root / "locked.ods").string(), "secret" },
            120s);
        ASSERT_TRUE(stored && stored->status == 0) << (stored ? stored->err : stored.error().text());
    }

    struct Case {
        char const* what;
        fs::path file;
        char const* reason;
    };
    auto server = base::testing::XServer::start();
    ASSERT_TRUE(server);
    for (auto const& c : std::initializer_list<Case> {
             { "missing", files.root / "missing.ods", "not found" },
             { "random bytes", files.root / "noise.ods", "the file is damaged or not in a format this program reads" },
             { "a cut zip", files.root / "cut.ods", "the file is damaged or not in a format this program reads" },
             { "a folder", files.root / "folder.ods", "not a file" },
             { "a password", files.root / "locked.ods", "the document needs its password" },
             { "a fifo", files.root / "fifo.ods", "not a file" },
             { "a text document", files.root / "letter.fodt", "the file is not a spreadsheet" },
             { "past the memory budget", files.root / "bomb.ods", "the file is too large or damaged to open" },
         }) {
        // A new folder for each case, while the documents stay in `files`: whatever turns up in
        // `tmp`, or runs with its path, then belongs to this case alone.
        Scratch scratch;
        App app(scratch, server->display(), c.file);
        auto status = app.wait(60s);
        ASSERT_TRUE(status) << c.what << "\n"
                            << app.err() << app.log();
        EXPECT_EQ(*status, 1) << c.what;
        EXPECT_NE(app.err().find(c.reason), std::string::npos) << c.what << ": " << app.err();
        EXPECT_TRUE(fs::is_empty(scratch.root / "tmp")) << c.what << ": the engine's folders are gone";
        // With -f the path is searched for in whole command lines. pgrep ends with 0 when a
        // process matches, so any other status is the wanted one.
        auto left = ulvo_platform::process::capture({ "pgrep", "-f", (scratch.root / "tmp").string() }, 10s);
        ASSERT_TRUE(left);
        EXPECT_NE(left->status, 0) << c.what << ": a worker is left: " << left->out;
    }
}

TEST(DocumentWindow, WithoutAFileSaysHowToCallIt)
{
    auto ran = ulvo_platform::process::capture({ PROGRAM.string() }, 10s);
    ASSERT_TRUE(ran);
    // 2 tells a wrong call from a refused document, which ends with 1. The text is compared whole,
    // so one extra line on stderr fails the test.
    EXPECT_EQ(ran->status, 2);
    EXPECT_EQ(ran->err, "usage: ulvo-table FILE\n");
}

}
}
