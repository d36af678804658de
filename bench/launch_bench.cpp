// `ulvo-table FILE` from the outside, on a generated sheet of 10 000 rows: the time from the
// program's start to its first tile on screen and to the whole first screen painted, then the
// processor time of the program and its worker over ten idle seconds and their memory (PSS).
// Runs on $DISPLAY, or on a private X server when there is none. Ten launches per run; the
// counters give the median and the 95th percentile in milliseconds.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "base/testing/x_server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

fs::path g_scratch;
std::string g_display;

void write_sheet(fs::path const& file, int rows)
{
    std::ofstream out(file);
    out << R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:body><office:spreadsheet><table:table table:name="Sheet1">
)";
    for (int row = 0; row < rows; ++row) {
        out << "  <table:table-row><table:table-cell office:value-type=\"string\"><text:p>row " << row << "</text:p></table:table-cell>";
        for (int column = 1; column < 6; ++column)
            out << "<table:table-cell office:value-type=\"float\" office:value=\"" << row * column << "\"><text:p>" << row * column << "</text:p></table:table-cell>";
        out << "</table:table-row>\n";
    }
    out << " </table:table></office:spreadsheet></office:body>\n</office:document>\n";
}

std::string read_file(fs::path const& path)
{
    std::ifstream in(path);
    return { std::istreambuf_iterator<char>(in), {} };
}

std::size_t count_of(std::string const& text, std::string_view what)
{
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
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
    if (!std::getenv("ULVO_LOK_DIR"))
        env.push_back("ULVO_LOK_DIR=/usr/lib/libreoffice/program");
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

std::vector<pid_t> children(pid_t pid)
{
    std::vector<pid_t> out;
    std::error_code ignored;
    for (auto const& task : fs::directory_iterator(fmt::format("/proc/{}/task", pid), ignored)) {
        std::istringstream in(read_file(task.path() / "children"));
        for (pid_t child; in >> child;)
            out.push_back(child);
    }
    return out;
}

// User and system time in clock ticks.
long long cpu_ticks(pid_t pid)
{
    std::string stat = read_file(fmt::format("/proc/{}/stat", pid));
    auto close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoll(field);
        if (i == 15)
            stime = std::stoll(field);
    }
    return utime + stime;
}

double pss_mib(pid_t pid)
{
    std::istringstream in(read_file(fmt::format("/proc/{}/smaps_rollup", pid)));
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("Pss:"))
            return std::stod(line.substr(4)) / 1024.0;
    return 0;
}

void percentiles(benchmark::State& state, std::string const& name, std::vector<double> samples)
{
    if (samples.empty())
        return;
    std::ranges::sort(samples);
    state.counters[name + "_median"] = samples[samples.size() / 2];
    state.counters[name + "_p95"] = samples[std::min(samples.size() - 1, samples.size() * 95 / 100)];
}

void LaunchToFirstScreen(benchmark::State& state)
{
    auto file = g_scratch / "rows.fods";
    write_sheet(file, 10000);
    std::vector<double> first, settled;
    std::vector<double> gui_cpu, worker_cpu, gui_pss, worker_pss;
    int round = 0;
    for (auto _ : state) {
        auto home = g_scratch / fmt::format("home-{}", round++);
        fs::create_directories(home);
        auto log = home / ".local" / "share" / "UlvoOffice" / "ulvo-table" / "ulvo.log";
        auto start = Clock::now();
        auto pid = launch(home, file);
        std::optional<double> first_ms, settled_ms;
        while (Clock::now() - start < 30s && !settled_ms) {
            auto text = read_file(log);
            auto now = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (!first_ms && text.find("lok: first tile drawn") != std::string::npos)
                first_ms = now;
            // 1100 x 720 at zoom 1 shows 5 x 3 tiles.
            if (first_ms && count_of(text, "lok: tile (") >= 15)
                settled_ms = now;
            std::this_thread::sleep_for(1ms);
        }
        if (first_ms)
            first.push_back(*first_ms);
        if (settled_ms)
            settled.push_back(*settled_ms);
        if (round == 1) {
            // Idle: nothing should run once the first screen stands.
            std::this_thread::sleep_for(2s);
            auto workers = children(pid);
            auto worker = workers.empty() ? pid_t(-1) : workers.front();
            auto gui_before = cpu_ticks(pid);
            auto worker_before = worker > 0 ? cpu_ticks(worker) : 0;
            std::this_thread::sleep_for(10s);
            double ticks = double(::sysconf(_SC_CLK_TCK)) * 10.0;
            gui_cpu.push_back(double(cpu_ticks(pid) - gui_before) / ticks * 100.0);
            if (worker > 0) {
                worker_cpu.push_back(double(cpu_ticks(worker) - worker_before) / ticks * 100.0);
                worker_pss.push_back(pss_mib(worker));
            }
            gui_pss.push_back(pss_mib(pid));
        }
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    percentiles(state, "first_tile_ms", first);
    percentiles(state, "first_screen_ms", settled);
    percentiles(state, "idle_gui_cpu_percent", gui_cpu);
    percentiles(state, "idle_worker_cpu_percent", worker_cpu);
    percentiles(state, "gui_pss_mib", gui_pss);
    percentiles(state, "worker_pss_mib", worker_pss);
}
BENCHMARK(LaunchToFirstScreen)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}

int main(int argc, char** argv)
{
    std::string scratch = (fs::temp_directory_path() / "ulvo-launch-bench-XXXXXX").string();
    if (!::mkdtemp(scratch.data()))
        return 1;
    g_scratch = scratch;
    std::unique_ptr<base::testing::XServer> server;
    if (char const* display = std::getenv("DISPLAY"); display && *display) {
        g_display = display;
    } else {
        server = base::testing::XServer::start();
        if (!server)
            return 1;
        g_display = server->display();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(g_scratch, ignored);
    return 0;
}
