// `ulvo-table FILE` on a generated sheet of 100 000 rows, scrolled with the wheel to the last row
// and back to the first: the program's resident memory before, at its highest on the way and after
// it has stood still again, against the tile cache's cap. Wheel notches go through XTest to the
// window on a private X server in bursts, each once the view has asked for the tiles the last one
// brought into sight (its lane names every tile it paints). One run; the counters are in MiB and
// seconds.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <thread>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "base/testing/x_server.h"
#include "engine_identity.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int ROWS = 100000;
// The engine paints its default row 17 pixels tall at zoom 1; a tile is 256 pixels.
constexpr int LAST_TILE_ROW = (ROWS - 1) * 17 / 256;
// The tile cache's pixel cap.
constexpr double CAP_MIB = 64;

fs::path g_scratch;
std::string g_display;

void write_sheet(fs::path const& file)
{
    std::ofstream out(file);
    out << R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:body><office:spreadsheet><table:table table:name="Sheet1">
)";
    for (int row = 0; row < ROWS; ++row)
        out << "  <table:table-row><table:table-cell office:value-type=\"string\"><text:p>row " << row
            << "</text:p></table:table-cell><table:table-cell office:value-type=\"float\" office:value=\"" << row * 7 << "\"><text:p>" << row * 7
            << "</text:p></table:table-cell></table:table-row>\n";
    out << " </table:table></office:spreadsheet></office:body>\n</office:document>\n";
}

std::string read_file(fs::path const& path)
{
    std::ifstream in(path);
    return { std::istreambuf_iterator<char>(in), {} };
}

double rss_mib(pid_t pid)
{
    std::ifstream in(fmt::format("/proc/{}/statm", pid));
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

pid_t launch(fs::path const& home, fs::path const& file)
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        if (!text.starts_with("DISPLAY=") && !text.starts_with("HOME=") && !text.starts_with("ULVO_LOG=") && !text.starts_with("XDG_"))
            env.emplace_back(text);
    }
    env.push_back("DISPLAY=" + g_display);
    env.push_back("HOME=" + home.string());
    env.push_back("ULVO_LOG=info,ulvo_lok::view::lane=debug");
    env.push_back("ULVO_NO_DIALOG=1");
    env.push_back(std::string("ULVO_LOK_DIR=") + ulvo_engine_identity::INSTALL_DIR);
    std::vector<char*> envp;
    for (auto& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = ULVO_BINARY_DIR "/bin/ulvo-table";
    std::string argument = file.string();
    char* argv[] = { program.data(), argument.data(), nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    ::posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The tile rows the lane was asked for, from its "lok: tile (column, row)" lines as they are added.
class TileRows {
public:
    explicit TileRows(fs::path log)
        : m_log(std::move(log))
    {
    }

    // Reads what was added; the rows of the tiles in it, in order.
    std::vector<int> added()
    {
        std::ifstream in(m_log);
        in.seekg(std::streamoff(m_read));
        std::string text { std::istreambuf_iterator<char>(in), {} };
        m_read += text.size();
        m_pending += text;
        std::vector<int> rows;
        static std::regex const tile(R"(lok: tile \((-?\d+), (-?\d+)\))");
        auto end = m_pending.rfind('\n');
        if (end == std::string::npos)
            return rows;
        for (auto it = std::sregex_iterator(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(end), tile); it != std::sregex_iterator(); ++it)
            rows.push_back(std::stoi((*it)[2]));
        m_pending.erase(0, end + 1);
        return rows;
    }

private:
    fs::path m_log;
    std::size_t m_read { 0 };
    std::string m_pending;
};

void notch(xcb_connection_t* connection, std::uint8_t button)
{
    xcb_test_fake_input(connection, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(connection, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

// Turns the wheel (button 5 down, 4 up) in bursts, each once the view has asked for the tiles where
// the last one took it, until `arrived` holds for a tile row; gives the highest memory sampled
// on the way, or none when the view stopped following.
std::optional<double> scroll(xcb_connection_t* connection, std::uint8_t button, TileRows& rows, pid_t pid,
    std::function<std::optional<int>(int notches)> const& expected, std::function<bool(int row)> const& arrived)
{
    // About two windows' height a burst: the view skips what it passes on the way, as it does
    // under a free-spinning wheel.
    constexpr int BURST = 40;
    double highest = 0;
    int sent = 0;
    for (bool done = false; !done;) {
        for (int i = 0; i < BURST; ++i)
            notch(connection, button);
        sent += BURST;
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        auto wanted = expected(sent);
        auto give_up = Clock::now() + 20s;
        for (bool there = false; !there;) {
            if (Clock::now() > give_up)
                return std::nullopt;
            std::this_thread::sleep_for(2ms);
            highest = std::max(highest, rss_mib(pid));
            for (int row : rows.added()) {
                there = there || !wanted || (button == 5 ? row >= *wanted : row <= *wanted);
                done = done || arrived(row);
            }
        }
    }
    return highest;
}

void ScrollToTheEndAndBack(benchmark::State& state)
{
    auto file = g_scratch / "rows.fods";
    write_sheet(file);
    for (auto _ : state) {
        auto home = g_scratch / "home";
        fs::create_directories(home);
        auto log = home / ".local" / "share" / "UlvoOffice" / "ulvo-table" / "ulvo.log";
        auto pid = launch(home, file);
        auto deadline = Clock::now() + 120s;
        while (Clock::now() < deadline && read_file(log).find("lok: first tile drawn") == std::string::npos)
            std::this_thread::sleep_for(20ms);
        if (read_file(log).find("lok: first tile drawn") == std::string::npos) {
            state.SkipWithError("the document never showed");
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
            return;
        }
        std::this_thread::sleep_for(2s);
        double baseline = rss_mib(pid);

        auto* connection = xcb_connect(g_display.c_str(), nullptr);
        auto root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_warp_pointer(connection, XCB_NONE, root, 0, 0, 0, 0, 550, 360);
        TileRows rows(log);
        (void)rows.added();
        auto start = Clock::now();
        // Down: a notch is a line of 40 pixels; the bottom of the window shows the rows that many
        // notches brought up.
        auto down = scroll(
            connection, 5, rows, pid, [](int notches) { return std::optional((notches * 40 + 700) / 256); },
            [](int row) { return row >= LAST_TILE_ROW; });
        std::this_thread::sleep_for(2s);
        double at_end = rss_mib(pid);
        // Up: tiles near the top were dropped on the way down and come back.
        auto up = down ? scroll(
                      connection, 4, rows, pid, [](int) { return std::optional<int>(); }, [](int row) { return row == 0; })
                       : std::nullopt;
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::this_thread::sleep_for(3s);
        double after = rss_mib(pid);
        xcb_disconnect(connection);
        if (!down || !up) {
            state.SkipWithError("the view stopped following the wheel");
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
            return;
        }

        state.counters["baseline_rss_mib"] = baseline;
        state.counters["highest_rss_mib"] = std::max(*down, *up);
        state.counters["rss_at_end_mib"] = at_end;
        state.counters["rss_after_mib"] = after;
        // Below zero while the program grew by less than the tile cache may hold.
        state.counters["growth_over_cap_mib"] = std::max(*down, *up) - baseline - CAP_MIB;
        // What stays once the view is back at the top and still: the retired tiles are gone, the
        // window's atlas keeps every texture page it made.
        state.counters["held_after_mib"] = after - baseline;
        state.counters["scroll_seconds"] = seconds;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
}
BENCHMARK(ScrollToTheEndAndBack)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}

int main(int argc, char** argv)
{
    std::string scratch = (fs::temp_directory_path() / "ulvo-scroll-bench-XXXXXX").string();
    if (!::mkdtemp(scratch.data()))
        return 1;
    g_scratch = scratch;
    auto server = base::testing::XServer::start("1280x800x24");
    if (!server)
        return 1;
    g_display = server->display();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(g_scratch, ignored);
    return 0;
}
