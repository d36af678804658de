// `ulvo-table FILE` from the outside, on a generated sheet of 10 000 rows, beside the engine on its
// own in the same rounds:
// - the launch split into its stages (worker spawn, engine init, the engine check with its probe,
//   document load, the document readied for painting, first tiles, first present) from the
//   program's log, each beside the same stage of the engine driven in a bare process of this
//   benchmark (the kit's own calls, no worker, no window), and the engine's own GUI
//   (`soffice --calc`) to its settled first screen; the worker's stages end at its own stamps,
//   which the window's program relays later; each round's stages go to standard error;
// - a settled screen is the last change on the X server's screen before it stays still: every
//   change is seen through XDamage and the screen read back, so it counts only what was presented;
// - `gui_added` is the program's settled first screen less the sum of the bare engine's stages in
//   the same round: what the worker, the protocol and the window add to the engine's own work;
// - the processor time of the program and its worker over ten idle seconds, and the memory (PSS)
//   of the program, its worker and the engine's own GUI on the same document; PSS shares a page
//   among the processes that map it, so the figures fall while other engines run on the machine,
//   and the three are measured within seconds of each other;
// - a later launch while the program runs: the later copy's time to hand its file over and end,
//   the running copy's first tile and first screen of it, and the running worker's own load and
//   tiles of it by its stamps (`second_added_ms` is the rest: the hand-over's own time);
// - `FormulaSheetLaunch`: the program, the bare engine, the engine's own GUI and Gnumeric (where it
//   is installed) on a sheet of 50 000 formulas that the engine made from CSV, each stage of the
//   program beside the bare engine's;
// - `TextImportLaunch`: a CSV named at launch, the program beside the engine's own GUI: a 1 MB
//   file to the import dialog drawn with its preview (the engine's Text Import window as
//   `xdotool search --sync` finds it), and 100 000 lines from the dialog's Open to the new
//   document's settled first screen (Gnumeric's settled screen where it is installed);
//   `TextImportLaunchManaged` the same under openbox, where each side's window is made active, as
//   `LaunchToFirstScreenManaged` and `FormulaSheetLaunchManaged` are for the launch's rounds;
// - `SmallDocumentMemory`: the same sides on a sheet of one row, on screen together and measured in
//   the same moment, by PSS and by the pages each side holds resident, each page once.
// - the program's launches share one shader cache of the platform GL, as a user's do: the rounds
//   find the shaders compiled, and the launch before them, the first ever, gives the `cold_…`
//   figures once.
// Runs on a private X server. Ten rounds; the counters give the median and the 95th percentile in
// milliseconds. Say the machine's load beside every figure: the program, its worker and this
// benchmark share one scheduling group, so on a busy machine the window's own start competes with
// the engine's.
#define LOK_USE_UNSTABLE_API
#include <LibreOfficeKit/LibreOfficeKit.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <ranges>
#include <sstream>
#include <thread>
#include <unordered_set>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include "base/testing/x_server.h"
#include "bench/support/percentiles.h"
#include "bench/support/screen_watch.h"
#include "engine_identity.h"
#include "lok/client/handshake.h"
#include "platform/update/tests/update_server.h"
#include "ui/updates/global.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using bench::ScreenWatch;

fs::path g_scratch;
std::string g_display;

double since(Clock::time_point start, Clock::time_point at = Clock::now())
{
    return std::chrono::duration<double, std::milli>(at - start).count();
}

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

// A program in a process group of its own, so that ending it ends whatever it started. Its
// standard output goes to `out` when given.
pid_t spawn(std::vector<std::string> argv, std::vector<std::string> const& extra_env, int out = -1)
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        bool replaced = text.starts_with("DISPLAY=") || text.starts_with("XDG_");
        for (auto const& extra : extra_env)
            replaced = replaced || text.starts_with(extra.substr(0, extra.find('=') + 1));
        if (!replaced)
            env.emplace_back(text);
    }
    env.push_back("DISPLAY=" + g_display);
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> envp;
    for (auto& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (auto& arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    if (int failed = ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data()); failed != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", args[0], std::strerror(failed));
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

void end_group(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(-pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            break;
        std::this_thread::sleep_for(25ms);
    }
    // What the group started may outlive its leader for a moment.
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, WNOHANG);
}

std::vector<pid_t> group_members(pid_t group)
{
    std::vector<pid_t> out;
    std::error_code ignored;
    for (auto const& entry : fs::directory_iterator("/proc", ignored)) {
        auto name = entry.path().filename().string();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0])))
            continue;
        std::string stat = read_file(entry.path() / "stat");
        auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        pid_t parent = 0, pgrp = 0;
        fields >> state >> parent >> pgrp;
        if (pgrp == group && state != "Z")
            out.push_back(std::stoi(name));
    }
    return out;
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

// The stages of a launch (worker spawn, engine init, the engine check, document load, the document
// readied for painting, first tiles, first present), each the time from the one before it.
using Stages = std::map<std::string, double>;

constexpr char const* STAGE_ORDER[] = { "spawn", "init", "check", "load", "ready", "tiles", "present" };

double stage_sum(Stages const& stages)
{
    double sum = 0;
    for (auto const& [stage, ms] : stages)
        sum += ms;
    return sum;
}

// One launch's stages in their order, and their sum: each round's go to standard error, so that a
// slow round shows in which stage it was slow.
std::string stage_line(std::optional<Stages> const& stages)
{
    if (!stages)
        return "(incomplete)";
    std::string out;
    for (auto const* stage : STAGE_ORDER)
        if (auto found = stages->find(stage); found != stages->end())
            out += fmt::format("{} {:.1f}  ", stage, found->second);
    return out + fmt::format("= {:.1f}", stage_sum(*stages));
}

// The moments the program's log names, measured from the launch as the lines appear: a thread of
// its own reads what was added every millisecond, whatever the screen watch is doing.
class LogWatch {
public:
    // From `from` bytes into the log on: a later launch's moments in a log that holds the first's.
    LogWatch(fs::path log, Clock::time_point start, std::size_t from = 0)
        : m_log(std::move(log))
        , m_start(start)
        , m_read(from)
        , m_thread([this](std::stop_token stop) { watch(stop); })
    {
    }

    // The document's first screen has come once its tiles have: the lane paints the tiles in view
    // one after another, then none while the screen stands. Their number is not fixed: the format
    // panel beside the grid takes some of the window (at 1100 x 720 it leaves 3 x 3 tiles, 5 x 3
    // without it).
    static constexpr auto TILES_DONE = std::chrono::milliseconds(300);

    std::optional<double> at(std::string const& mark) const
    {
        std::lock_guard lock(m_mutex);
        auto found = m_seen.find(mark);
        return found == m_seen.end() ? std::nullopt : std::optional(found->second);
    }

private:
    void watch(std::stop_token const& stop)
    {
        std::string pending;
        std::optional<double> last_tile;
        while (!stop.stop_requested()) {
            std::ifstream in(m_log);
            in.seekg(std::streamoff(m_read));
            std::string added { std::istreambuf_iterator<char>(in), {} };
            auto now = since(m_start);
            m_read += added.size();
            pending += added;
            for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                std::string_view line(pending.data(), end);
                std::lock_guard lock(m_mutex);
                for (auto [stage, text] : MARKS)
                    if (line.find(text) != std::string_view::npos)
                        m_seen.try_emplace(stage, now);
                for (auto [stage, text] : STAMPS)
                    if (auto at = line.find(text); at != std::string_view::npos) {
                        auto us = std::strtoll(std::string(line.substr(at + text.size())).c_str(), nullptr, 10);
                        m_seen.try_emplace(stage, double(us) / 1e3 - since(Clock::time_point {}, m_start));
                    }
                if (line.find("lok: tile (") != std::string_view::npos)
                    last_tile = now;
                pending.erase(0, end + 1);
            }
            if (last_tile && now - *last_tile > std::chrono::duration<double, std::milli>(TILES_DONE).count()) {
                std::lock_guard lock(m_mutex);
                m_seen.try_emplace("tiles", *last_tile);
            }
            std::this_thread::sleep_for(1ms);
        }
    }

    // The worker's own stamps, on the monotonic clock, of its start, the engine's hook returned,
    // the document loaded and the document readied for painting: its lines reach the log only once
    // the window's program, which relays them, runs.
    static constexpr std::pair<char const*, std::string_view> STAMPS[] = {
        { "started", "lok-worker: started at " },
        { "opening", "lok-worker: opening at " },
        { "engine up", "lok-worker: engine up at " },
        { "document loaded", "lok-worker: document loaded at " },
        { "ready to paint", "lok-worker: ready to paint at " },
    };
    // The worker's first line, the engine's hook returned, the check passed, the document opened.
    static constexpr std::pair<char const*, char const*> MARKS[] = {
        { "spawn", "lok-worker: memory limited" },
        { "init", "lok-worker: up, profile" },
        { "check", "lok: worker up" },
        { "opened", "lok-worker: loaded " },
        { "first tile", "lok: first tile drawn" },
        { "import preview", "table: import scan: " },
        { "import confirmed", "table: imports as " },
        { "update answered", "update: nothing newer at launch" },
        { "update failed", "update: the launch check failed" },
    };
    fs::path m_log;
    Clock::time_point m_start;
    std::size_t m_read { 0 };
    mutable std::mutex m_mutex;
    std::map<std::string, double, std::less<>> m_seen;
    std::jthread m_thread;
};

// Moments from the launch to stage lengths; none when one is missing or out of order.
std::optional<Stages> stage_lengths(std::vector<std::pair<char const*, std::optional<double>>> const& moments)
{
    Stages out;
    double previous = 0;
    for (auto const& [stage, moment] : moments) {
        if (!moment || *moment < previous)
            return std::nullopt;
        out[stage] = *moment - previous;
        previous = *moment;
    }
    return out;
}

struct Ours {
    std::optional<Stages> stages;
    std::optional<double> first_tile;
    std::optional<double> settled;
    // The screen's changes from the first screen's last tile on, measured from it: the frames that
    // brought the tiles, and the cell cursor's.
    std::vector<double> last_frames;
    pid_t pid { -1 };
};

// The program under test, or another build of it (ULVO_LAUNCH_OTHER names its `ulvo-table`): with
// one, every round also launches the other, and its figures are the `other_…` counters, so two
// builds are compared in the same minutes.
std::string const OURS = ULVO_BINARY_DIR "/bin/ulvo-table";

// One cache folder for every launch of the program, though each has a home of its own: the
// platform GL keeps the shaders it compiled there (Mesa's `mesa_shader_cache`), so a user's every
// launch after the first finds them compiled, and the warm-up launch leaves the rounds that. The
// engine's own GUI keeps one home across its launches, which holds its caches alike.
fs::path shared_cache()
{
    return g_scratch / "cache";
}

// The engine marks a document it opens with a lock file beside it and takes it away at the close;
// a launch that is ended, or the bare engine that exits, leaves it, and the next open of the file is
// read-only (with an info bar the engine builds after the load). A user's launch finds none.
void remove_lock_of(fs::path const& file)
{
    std::error_code ignored;
    fs::remove(file.parent_path() / (".~lock." + file.filename().string() + "#"), ignored);
}

fs::path log_of(fs::path const& home)
{
    return home / ".local" / "share" / "UlvoOffice" / "ulvo-table" / "ulvo.log";
}

std::vector<std::string> program_env(fs::path const& home)
{
    return { "HOME=" + home.string(), "XDG_CACHE_HOME=" + shared_cache().string(), "ULVO_LOG=info,ulvo_lok::view::lane=debug,ulvo_lok::worker::clock=debug",
        "ULVO_NO_DIALOG=1", std::string("ULVO_LOK_DIR=") + ulvo_engine_identity::INSTALL_DIR };
}

Ours launch_ours(ScreenWatch& screen, fs::path const& home, fs::path const& file, std::string const& program = OURS)
{
    fs::create_directories(home);
    remove_lock_of(file);
    screen.begin();
    Ours ours;
    auto start = Clock::now();
    LogWatch log(log_of(home), start);
    ours.pid = spawn({ program, file.string() }, program_env(home));
    // The screen stays still for a while before the document comes: the watch only ends once
    // every visible tile has arrived and nothing has changed for a second since.
    auto settled = screen.settle(
        start, [&] { return log.at("tiles").has_value(); }, 1000ms, 30s);
    ours.first_tile = log.at("first tile");
    ours.settled = settled;
    if (auto tiles = log.at("tiles"))
        for (auto change : screen.changes())
            if (change >= *tiles)
                ours.last_frames.push_back(change - *tiles);
    // A build whose worker stamps none of its moments ends each stage when the worker's line is
    // relayed, and its document is readied for painting before that line: its `ready` is empty.
    auto stamped = [&](char const* stamp, char const* mark) { return log.at(stamp) ? log.at(stamp) : log.at(mark); };
    ours.stages = stage_lengths({ { "spawn", stamped("started", "spawn") }, { "init", stamped("engine up", "init") },
        { "check", log.at("check") }, { "load", stamped("document loaded", "opened") }, { "ready", stamped("ready to paint", "opened") },
        { "tiles", log.at("tiles") }, { "present", settled } });
    return ours;
}

// A later launch with `file` while the program runs in `home`: how long the later copy took to
// hand the file over and end, and the running copy's first screen of it.
struct Second {
    std::optional<double> exited;
    std::optional<double> first_tile;
    std::optional<double> tiles;
    // The running worker's own stamps: from its taking the open to the document readied for
    // painting, and from then to the screen's tiles.
    std::optional<double> worker_load;
    std::optional<double> worker_tiles;
};

Second launch_second(fs::path const& home, fs::path const& file)
{
    remove_lock_of(file);
    std::error_code failed;
    auto have = fs::file_size(log_of(home), failed);
    auto start = Clock::now();
    LogWatch log(log_of(home), start, failed ? 0 : have);
    Second second;
    auto pid = spawn({ OURS, file.string() }, program_env(home));
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        second.exited = since(start);
    for (auto deadline = Clock::now() + 30s; !log.at("tiles") && Clock::now() < deadline;)
        std::this_thread::sleep_for(1ms);
    second.first_tile = log.at("first tile");
    second.tiles = log.at("tiles");
    auto opening = log.at("opening");
    auto ready = log.at("ready to paint");
    if (opening && ready && second.tiles) {
        second.worker_load = *ready - *opening;
        second.worker_tiles = *second.tiles - *ready;
    }
    return second;
}

// The engine in a bare process: exec to main, the hook, the probe document loaded and painted as
// the check does, the document loaded and its first screen painted. Prints each moment in
// nanoseconds of the monotonic clock, which the benchmark shares.
int engine_stages(char const* probe_url, char const* document_url, char const* profile_url)
{
    auto mark = [](char const* stage) {
        std::printf("%s %lld\n", stage, static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count()));
        std::fflush(stdout);
    };
    mark("spawn");
    void* library = ::dlopen((std::string(ulvo_engine_identity::INSTALL_DIR) + "/libmergedlo.so").c_str(), RTLD_GLOBAL | RTLD_LAZY);
    if (!library)
        return 1;
    using Hook = LibreOfficeKit* (*)(char const*, char const*);
    auto hook = reinterpret_cast<Hook>(::dlsym(library, "libreofficekit_hook_2"));
    static LibreOfficeKit* kit = hook ? hook(ulvo_engine_identity::INSTALL_DIR, profile_url) : nullptr;
    if (!kit)
        return 1;
    mark("init");
    static std::string probe = probe_url, document = document_url;
    static char data;
    static auto step = mark;
    // Everything happens in the engine's first poll, as in the worker.
    kit->pClass->runLoop(
        kit,
        [](void*, int) -> int {
            char const* options = "Language=en-US,DeviceFormFactor=desktop";
            auto* checked = kit->pClass->documentLoadWithOptions(kit, probe.c_str(), options);
            if (!checked)
                std::_Exit(1);
            std::vector<unsigned char> pixels(64 * 64 * 4);
            checked->pClass->paintTile(checked, pixels.data(), 64, 64, 0, 0, 3000, 3000);
            checked->pClass->destroy(checked);
            step("check");
            // The worker readies a document for painting as it opens it.
            auto* loaded = kit->pClass->documentLoadWithOptions(kit, document.c_str(), options);
            if (!loaded)
                std::_Exit(1);
            step("load");
            loaded->pClass->initializeForRendering(loaded, "");
            step("ready");
            std::vector<unsigned char> tile(256 * 256 * 4);
            for (int column = 0; column < 5; ++column)
                for (int row = 0; row < 3; ++row)
                    loaded->pClass->paintTile(loaded, tile.data(), 256, 256, column * 3840, row * 3840, 3840, 3840);
            step("tiles");
            std::_Exit(0);
        },
        [](void*) {}, &data);
    return 1;
}

std::optional<Stages> launch_engine(fs::path const& profile, fs::path const& probe, fs::path const& file)
{
    remove_lock_of(file);
    fs::create_directories(profile / "tmp");
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return std::nullopt;
    auto start = Clock::now();
    auto pid = spawn({ fs::read_symlink("/proc/self/exe").string(), "--engine-stages", "file://" + probe.string(), "file://" + file.string(), "file://" + profile.string() },
        { "SAL_LOK_OPTIONS=unipoll:sc_print_twips_msgs", "SAL_NOLOCK_PROFILE=1", "SAL_DISABLESKIA=1", "SAL_FORCE_HIDPI_SCALING=1",
            "TMPDIR=" + (profile / "tmp").string() },
        pipe[1]);
    ::close(pipe[1]);
    // A wait for no child in particular would wait for the X server.
    if (pid <= 0) {
        ::close(pipe[0]);
        return std::nullopt;
    }
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, std::size_t(n));
    ::close(pipe[0]);
    ::waitpid(pid, nullptr, 0);
    auto origin = std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
    std::map<std::string, double> moments;
    std::istringstream lines(out);
    std::string stage;
    for (long long ns = 0; lines >> stage >> ns;)
        moments[stage] = double(ns - origin) / 1e6;
    auto at = [&](char const* name) { return moments.contains(name) ? std::optional(moments[name]) : std::nullopt; };
    return stage_lengths({ { "spawn", at("spawn") }, { "init", at("init") }, { "check", at("check") }, { "load", at("load") }, { "ready", at("ready") }, { "tiles", at("tiles") } });
}

// The engine's own GUI on a profile that skips its first-start dialogs; the document is a copy of
// the round's own, since a GUI that is ended leaves its lock file beside it.
void prepare_engine_profile(fs::path const& profile)
{
    if (!fs::exists(profile / "user" / "registrymodifications.xcu")) {
        fs::create_directories(profile / "user");
        std::ofstream(profile / "user" / "registrymodifications.xcu") << R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="ShowTipOfTheDay" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="FirstRun" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Setup/Office"><prop oor:name="ooSetupInstCompleted" oor:op="fuse"><value>true</value></prop></item>
</oor:items>
)";
    }
    fs::create_directories(profile / "home");
}

std::optional<double> launch_engine_gui(ScreenWatch& screen, fs::path const& profile, fs::path const& file, pid_t* kept)
{
    prepare_engine_profile(profile);
    screen.begin();
    auto start = Clock::now();
    auto pid = spawn({ "soffice", "--calc", "--norestore", "--nologo", "-env:UserInstallation=file://" + profile.string(), file.string() },
        { "HOME=" + (profile / "home").string() });
    // Its window comes in pieces (frame, then toolbars, then the cells): still for two seconds
    // after a change counts as settled.
    auto settled = screen.settle(start, nullptr, 2000ms, 60s);
    if (kept)
        *kept = pid;
    else
        end_group(pid);
    return settled;
}

// The engine's own GUI, every process it started, a moment after its screen settled.
double engine_gui_pss_mib(pid_t gui)
{
    std::this_thread::sleep_for(2s);
    double pss = 0;
    for (auto member : group_members(gui))
        pss += pss_mib(member);
    return pss;
}

// The physical pages the processes map, each counted once: what they hold resident among them,
// whoever else maps the same pages. Reading page frames needs root; none without it.
std::optional<double> distinct_resident_mib(std::vector<pid_t> const& pids)
{
    std::unordered_set<std::uint64_t> frames;
    for (auto pid : pids) {
        int pagemap = ::open(fmt::format("/proc/{}/pagemap", pid).c_str(), O_RDONLY | O_CLOEXEC);
        if (pagemap < 0)
            return std::nullopt;
        std::istringstream smaps(read_file(fmt::format("/proc/{}/smaps", pid)));
        unsigned long start = 0, end = 0;
        std::vector<std::uint64_t> entries;
        bool readable = true;
        for (std::string line; readable && std::getline(smaps, line);) {
            unsigned long from = 0, to = 0;
            if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2 && line.find(':') > line.find(' ')) {
                start = from;
                end = to;
                continue;
            }
            if (!line.starts_with("Rss:") || std::stol(line.substr(4)) == 0)
                continue;
            entries.resize((end - start) / 4096);
            auto bytes = ::pread(pagemap, entries.data(), entries.size() * 8, off_t(start / 4096 * 8));
            for (std::size_t i = 0; bytes > 0 && i < std::size_t(bytes) / 8; ++i) {
                if ((entries[i] >> 63) == 0)
                    continue;
                auto frame = entries[i] & ((std::uint64_t { 1 } << 55) - 1);
                // Without the right to see them, every frame reads as 0.
                readable = frame != 0;
                frames.insert(frame);
            }
        }
        ::close(pagemap);
        if (!readable)
            return std::nullopt;
    }
    return double(frames.size()) * 4096 / (1024 * 1024);
}

// The processes' PSS by mapping, the largest first, on standard error: the heap, anonymous memory
// and each file.
void print_mappings(char const* side, std::vector<pid_t> const& pids)
{
    std::map<std::string, double> by_name;
    for (auto pid : pids) {
        std::istringstream smaps(read_file(fmt::format("/proc/{}/smaps", pid)));
        std::string name;
        for (std::string line; std::getline(smaps, line);) {
            unsigned long from = 0, to = 0;
            if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2 && line.find(':') > line.find(' ')) {
                std::istringstream fields(line);
                std::string field;
                for (int i = 0; i < 5; ++i)
                    fields >> field;
                name.clear();
                std::getline(fields >> std::ws, name);
                if (name.empty())
                    name = "[anonymous]";
            } else if (line.starts_with("Pss:")) {
                by_name[name] += std::stod(line.substr(4)) / 1024.0;
            }
        }
    }
    std::vector<std::pair<double, std::string>> sorted;
    double total = 0;
    for (auto const& [name, mib] : by_name) {
        sorted.emplace_back(mib, name);
        total += mib;
    }
    std::ranges::sort(sorted, std::greater {});
    std::fprintf(stderr, "%s: %.1f MiB PSS\n", side, total);
    for (std::size_t i = 0; i < sorted.size() && sorted[i].first >= 0.5; ++i)
        std::fprintf(stderr, "  %6.1f  %s\n", sorted[i].first, sorted[i].second.c_str());
}

// The program with its worker and the engine's own GUI on a sheet of one row, both on screen at
// once and measured in the same moment, so that the pages both sides and the other engines on the
// machine map are shared alike: PSS (each page split among all that map it; a page the program
// and its worker share counts once between them), and the pages each side maps, each once,
// whoever else maps them (`_resident_mib`). The first round's largest mappings of each process go
// to standard error.
void SmallDocumentMemory(benchmark::State& state)
{
    auto small = g_scratch / "small.fods";
    write_sheet(small, 1);
    std::map<std::string, std::vector<double>> samples;
    ScreenWatch screen(g_display);
    // One launch of each before the rounds: the engine's own GUI does its first start's work on
    // its fresh profile then, and the program compiles its shaders into an empty cache; measured
    // as the rounds are, it is a user's first launch ever (`small_cold_…`).
    fs::remove_all(shared_cache());
    fs::copy_file(small, g_scratch / "gui-small-warm.fods");
    pid_t first_office = -1;
    (void)launch_engine_gui(screen, g_scratch / "office", g_scratch / "gui-small-warm.fods", &first_office);
    auto first = launch_ours(screen, g_scratch / "home-small-warm", small);
    std::this_thread::sleep_for(2s);
    if (auto workers = children(first.pid); !workers.empty()) {
        samples["small_cold_gui_pss_mib"].push_back(pss_mib(first.pid));
        samples["small_cold_gui_and_worker_pss_mib"].push_back(pss_mib(first.pid) + pss_mib(workers.front()));
        print_mappings("the program's first launch", { first.pid });
    }
    end_group(first.pid);
    end_group(first_office);
    // Another build (ULVO_LAUNCH_OTHER) goes on screen beside the same engine GUI in each round, one
    // after the other and first every other round, and gives the `other_…` counters.
    char const* other = std::getenv("ULVO_LAUNCH_OTHER");
    int round = 0;
    for (auto _ : state) {
        ++round;
        auto copy = g_scratch / fmt::format("gui-small-{}.fods", round);
        fs::copy_file(small, copy);
        pid_t office = -1;
        (void)launch_engine_gui(screen, g_scratch / "office", copy, &office);
        auto measure = [&](std::string const& program, std::string const& prefix) {
            auto ours = launch_ours(screen, g_scratch / fmt::format("{}home-small-{}", prefix, round), small, program);
            std::this_thread::sleep_for(2s);
            auto workers = children(ours.pid);
            auto engine_gui = office > 0 ? group_members(office) : std::vector<pid_t> {};
            if (!workers.empty() && !engine_gui.empty()) {
                double gui = pss_mib(ours.pid);
                double worker = pss_mib(workers.front());
                double theirs = 0;
                for (auto member : engine_gui)
                    theirs += pss_mib(member);
                samples[prefix + "small_gui_pss_mib"].push_back(gui);
                samples[prefix + "small_worker_pss_mib"].push_back(worker);
                samples[prefix + "small_gui_and_worker_pss_mib"].push_back(gui + worker);
                samples[prefix + "small_engine_gui_pss_mib"].push_back(theirs);
                if (auto both = distinct_resident_mib({ ours.pid, workers.front() }))
                    samples[prefix + "small_gui_and_worker_resident_mib"].push_back(*both);
                if (auto alone = distinct_resident_mib({ ours.pid }))
                    samples[prefix + "small_gui_resident_mib"].push_back(*alone);
                if (auto resident = distinct_resident_mib(engine_gui))
                    samples[prefix + "small_engine_gui_resident_mib"].push_back(*resident);
                if (round == 1 && prefix.empty()) {
                    print_mappings("the program", { ours.pid });
                    print_mappings("its worker", { workers.front() });
                    print_mappings("the engine's own GUI", engine_gui);
                }
            }
            end_group(ours.pid);
        };
        bool other_first = other && *other && round % 2 == 1;
        if (other_first)
            measure(other, "other_");
        measure(OURS, "");
        if (other && *other && !other_first)
            measure(other, "other_");
        end_group(office);
    }
    for (auto const& [name, values] : samples)
        bench::percentiles(state, name, values);
}
BENCHMARK(SmallDocumentMemory)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

std::string frames_line(Ours const& launch)
{
    std::string out = "  frames after the tiles at";
    for (auto at : launch.last_frames)
        out += fmt::format(" {:.1f}", at);
    return out;
}

// openbox on the benchmark's screen, once it manages it: its check window is named on the root.
// Without a window manager no window is ever active, and an inactive window of ours draws the
// frames that carry an animation at most four times a second; the engine's own GUI paces none.
// `undecorated` gives no window a frame: openbox's own drawing of a window that maps is then no
// change on the screen, so a side's first change is the first thing that side drew.
pid_t start_window_manager(bool undecorated = false)
{
    std::vector<std::string> command { "openbox" };
    if (undecorated) {
        auto config = g_scratch / "openbox-undecorated.xml";
        std::ofstream(config) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<openbox_config xmlns=\"http://openbox.org/3.4/rc\"><applications><application class=\"*\">"
                                 "<decor>no</decor></application></applications></openbox_config>\n";
        command.insert(command.end(), { "--config-file", config.string() });
    }
    auto pid = spawn(command, {});
    for (int i = 0; i < 200 && pid > 0; ++i) {
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0)
            break;
        auto asked = spawn({ "xprop", "-root", "_NET_SUPPORTING_WM_CHECK" }, {}, pipe[1]);
        ::close(pipe[1]);
        std::string out;
        char buffer[256];
        for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
            out.append(buffer, std::size_t(n));
        ::close(pipe[0]);
        if (asked > 0)
            ::waitpid(asked, nullptr, 0);
        if (out.find("window id") != std::string::npos)
            return pid;
        std::this_thread::sleep_for(25ms);
    }
    std::fprintf(stderr, "openbox did not take the screen\n");
    end_group(pid);
    return -1;
}

// A launch's settled first screen and its stages, under names that start with `prefix`.
void record_launch(std::map<std::string, std::vector<double>>& samples, std::string const& prefix, Ours const& launch)
{
    if (launch.settled)
        samples[prefix + "first_screen_ms"].push_back(*launch.settled);
    if (launch.stages)
        for (auto const& [stage, ms] : *launch.stages)
            samples[fmt::format("{}{}_ms", prefix, stage)].push_back(ms);
}

// `managed` runs the rounds under openbox, as on a desktop, where a window that comes up is made
// active: an inactive window of ours draws the frames that carry an animation (the page's fade-in
// among them) four times a second.
void launch_rounds(benchmark::State& state, bool managed)
{
    pid_t window_manager = managed ? start_window_manager() : -1;
    if (managed && window_manager <= 0) {
        state.SkipWithError("openbox did not start");
        return;
    }
    auto file = g_scratch / "rows.fods";
    write_sheet(file, 10000);
    // What a later launch hands over: the same sheet under another name.
    auto second_file = g_scratch / "second.fods";
    fs::copy_file(file, second_file, fs::copy_options::overwrite_existing);
    auto probe = g_scratch / ulvo_lok::handshake::PROBE_NAME;
    std::ofstream(probe) << ulvo_lok::handshake::PROBE_DOCUMENT;
    std::map<std::string, std::vector<double>> samples;
    int round = 0;
    // One connection for the whole run: a server that loses its last client resets, and refuses
    // the next one while it does.
    ScreenWatch screen(g_display);
    // One launch of each before the rounds: the files they read are then in memory, as they are
    // for a user who has run them before. The program's is its first ever, into an empty shader
    // cache (`cold_…`).
    fs::remove_all(shared_cache());
    auto first = launch_ours(screen, g_scratch / "home-warm", file);
    end_group(first.pid);
    record_launch(samples, "cold_", first);
    char const* other = std::getenv("ULVO_LAUNCH_OTHER");
    if (other && *other)
        end_group(launch_ours(screen, g_scratch / "other-home-warm", file, other).pid);
    (void)launch_engine(g_scratch / "engine-warm", probe, file);
    fs::copy_file(file, g_scratch / "gui-warm.fods");
    (void)launch_engine_gui(screen, g_scratch / "office", g_scratch / "gui-warm.fods", nullptr);
    for (auto _ : state) {
        ++round;
        // The other build goes first every other round, so that neither has the other's page cache
        // or leftovers on the machine to itself.
        std::optional<Ours> theirs;
        auto launch_other = [&] {
            theirs = launch_ours(screen, g_scratch / fmt::format("other-home-{}", round), file, other);
            end_group(theirs->pid);
            record_launch(samples, "other_", *theirs);
        };
        if (other && *other && round % 2 == 1)
            launch_other();
        auto ours = launch_ours(screen, g_scratch / fmt::format("home-{}", round), file);
        if (ours.first_tile)
            samples["first_tile_ms"].push_back(*ours.first_tile);
        if (ours.settled)
            samples["first_screen_ms"].push_back(*ours.settled);
        if (round == 1) {
            // Idle: nothing should run once the first screen stands.
            std::this_thread::sleep_for(2s);
            auto workers = children(ours.pid);
            auto worker = workers.empty() ? pid_t(-1) : workers.front();
            auto gui_before = cpu_ticks(ours.pid);
            auto worker_before = worker > 0 ? cpu_ticks(worker) : 0;
            std::this_thread::sleep_for(10s);
            double ticks = double(::sysconf(_SC_CLK_TCK)) * 10.0;
            samples["idle_gui_cpu_percent"].push_back(double(cpu_ticks(ours.pid) - gui_before) / ticks * 100.0);
            samples["idle_gui_cpu_ms"].push_back(double(cpu_ticks(ours.pid) - gui_before) * 1000.0 / double(::sysconf(_SC_CLK_TCK)));
            samples["gui_pss_mib"].push_back(pss_mib(ours.pid));
            if (worker > 0) {
                samples["idle_worker_cpu_percent"].push_back(double(cpu_ticks(worker) - worker_before) / ticks * 100.0);
                samples["worker_pss_mib"].push_back(pss_mib(worker));
                samples["gui_and_worker_pss_mib"].push_back(pss_mib(ours.pid) + pss_mib(worker));
            }
        }
        // A later launch hands its file to the copy that runs.
        if (ours.settled) {
            auto second = launch_second(g_scratch / fmt::format("home-{}", round), second_file);
            auto add = [&](char const* name, std::optional<double> value) {
                if (value)
                    samples[name].push_back(*value);
            };
            add("second_exit_ms", second.exited);
            add("second_first_tile_ms", second.first_tile);
            add("second_tiles_ms", second.tiles);
            add("second_worker_load_ms", second.worker_load);
            add("second_worker_tiles_ms", second.worker_tiles);
            if (second.tiles && second.worker_load && second.worker_tiles)
                samples["second_added_ms"].push_back(*second.tiles - *second.worker_load - *second.worker_tiles);
            std::fprintf(stderr, "  second  exit %.1f  first tile %.1f  tiles %.1f  (worker load %.1f, tiles %.1f)\n", second.exited.value_or(-1),
                second.first_tile.value_or(-1), second.tiles.value_or(-1), second.worker_load.value_or(-1), second.worker_tiles.value_or(-1));
        }
        end_group(ours.pid);
        if (other && *other && round % 2 == 0)
            launch_other();

        auto engine = launch_engine(g_scratch / fmt::format("engine-{}", round), probe, file);

        auto copy = g_scratch / fmt::format("gui-{}.fods", round);
        fs::copy_file(file, copy);
        pid_t gui = -1;
        auto gui_settled = launch_engine_gui(screen, g_scratch / "office", copy, round == 1 ? &gui : nullptr);
        if (gui_settled)
            samples["engine_gui_first_screen_ms"].push_back(*gui_settled);
        if (gui_settled && ours.settled)
            samples["first_screen_per_engine_gui"].push_back(*ours.settled / *gui_settled);
        if (gui > 0) {
            samples["engine_gui_pss_mib"].push_back(engine_gui_pss_mib(gui));
            end_group(gui);
        }

        if (ours.stages)
            for (auto const& [stage, ms] : *ours.stages)
                samples[fmt::format("ours_{}_ms", stage)].push_back(ms);
        if (engine)
            for (auto const& [stage, ms] : *engine)
                samples[fmt::format("engine_{}_ms", stage)].push_back(ms);
        // What the program and its worker add to the engine's own stages, in the same round.
        if (ours.settled && engine)
            samples["gui_added_ms"].push_back(*ours.settled - stage_sum(*engine));
        if (theirs && theirs->settled && engine)
            samples["other_gui_added_ms"].push_back(*theirs->settled - stage_sum(*engine));
        std::fprintf(stderr, "round %d\n  ours    %s%s\n", round, stage_line(ours.stages).c_str(), frames_line(ours).c_str());
        if (theirs)
            std::fprintf(stderr, "  other   %s%s\n", stage_line(theirs->stages).c_str(), frames_line(*theirs).c_str());
        std::fprintf(stderr, "  engine  %s\n", stage_line(engine).c_str());
    }
    end_group(window_manager);
    for (auto const& [name, values] : samples)
        bench::percentiles(state, name, values);
}

void LaunchToFirstScreen(benchmark::State& state)
{
    launch_rounds(state, false);
}
BENCHMARK(LaunchToFirstScreen)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void LaunchToFirstScreenManaged(benchmark::State& state)
{
    launch_rounds(state, true);
}
BENCHMARK(LaunchToFirstScreenManaged)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// A sheet of 10 000 rows of five numbers and five formulas on them, the last a running total down
// every row (50 000 formulas, about 1.2 MB), which the engine makes from CSV as a user's import
// would.
std::optional<fs::path> formula_sheet()
{
    auto csv = g_scratch / "formulas.csv";
    {
        std::ofstream out(csv);
        std::uint32_t seed = 58;
        auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
        for (int r = 1; r <= 10000; ++r) {
            for (int c = 0; c < 5; ++c)
                out << fmt::format("{:.2f},", double(next() % 10000000) / 100.0);
            out << fmt::format("=A{0}+B{0},=C{0}*D{0},=ROUND(E{0}/3;2),=SUM(A{0}:E{0}),", r);
            out << (r == 1 ? std::string("=A1") : fmt::format("=J{}+A{}", r - 1, r)) << '\n';
        }
    }
    auto pid = spawn({ "soffice", "--headless", "--norestore", "-env:UserInstallation=file://" + (g_scratch / "converter").string(), "--convert-to", "ods",
                         "--outdir", g_scratch.string(), csv.string() },
        { "HOME=" + (g_scratch / "converter").string() });
    int status = 0;
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !fs::exists(g_scratch / "formulas.ods"))
        return std::nullopt;
    return g_scratch / "formulas.ods";
}

bool on_path(char const* program)
{
    for (auto const& folder : std::views::split(std::string_view(std::getenv("PATH") ? std::getenv("PATH") : ""), ':'))
        if (::access((fs::path(std::string_view(folder)) / program).c_str(), X_OK) == 0)
            return true;
    return false;
}

// Gnumeric on the same file, to its settled screen; none where it is not installed.
std::optional<double> launch_gnumeric(ScreenWatch& screen, fs::path const& home, fs::path const& file)
{
    fs::create_directories(home);
    screen.begin();
    auto start = Clock::now();
    auto pid = spawn({ "gnumeric", "--no-splash", file.string() }, { "HOME=" + home.string() });
    auto settled = screen.settle(start, nullptr, 2000ms, 60s);
    end_group(pid);
    return settled;
}

// The program, the bare engine, the engine's own GUI and, where it is installed, Gnumeric on a
// sheet of formulas, in the same rounds: where the program's time goes, stage by stage beside the
// bare engine's.
// `managed` runs the rounds under openbox, as `launch_rounds` does.
void formula_rounds(benchmark::State& state, bool managed)
{
    pid_t window_manager = managed ? start_window_manager() : -1;
    if (managed && window_manager <= 0) {
        state.SkipWithError("openbox did not start");
        return;
    }
    auto file = formula_sheet();
    if (!file) {
        state.SkipWithError("the engine made no sheet of formulas");
        return;
    }
    auto probe = g_scratch / ulvo_lok::handshake::PROBE_NAME;
    std::ofstream(probe) << ulvo_lok::handshake::PROBE_DOCUMENT;
    bool gnumeric = on_path("gnumeric");
    if (!gnumeric)
        std::fprintf(stderr, "gnumeric is not installed: no figure of its own\n");
    std::map<std::string, std::vector<double>> samples;
    ScreenWatch screen(g_display);
    // Warm: the file and every program's own files in memory.
    end_group(launch_ours(screen, g_scratch / "formulas-home-warm", *file).pid);
    (void)launch_engine(g_scratch / "formulas-engine-warm", probe, *file);
    int round = 0;
    for (auto _ : state) {
        ++round;
        auto ours = launch_ours(screen, g_scratch / fmt::format("formulas-home-{}", round), *file);
        end_group(ours.pid);
        record_launch(samples, "", ours);
        auto engine = launch_engine(g_scratch / fmt::format("formulas-engine-{}", round), probe, *file);
        if (engine)
            for (auto const& [stage, ms] : *engine)
                samples[fmt::format("engine_{}_ms", stage)].push_back(ms);
        if (ours.settled && engine)
            samples["gui_added_ms"].push_back(*ours.settled - stage_sum(*engine));
        if (ours.stages && engine)
            for (auto const& [stage, ms] : *ours.stages)
                if (auto bare = engine->find(stage); bare != engine->end())
                    samples[fmt::format("{}_less_engine_ms", stage)].push_back(ms - bare->second);
        auto copy = g_scratch / fmt::format("formulas-gui-{}.ods", round);
        fs::copy_file(*file, copy);
        if (auto gui = launch_engine_gui(screen, g_scratch / "office", copy, nullptr))
            samples["engine_gui_first_screen_ms"].push_back(*gui);
        std::optional<double> theirs;
        if (gnumeric && (theirs = launch_gnumeric(screen, g_scratch / "gnumeric-home", *file)))
            samples["gnumeric_first_screen_ms"].push_back(*theirs);
        std::fprintf(stderr, "formulas round %d\n  ours    %s  settled %.1f\n  engine  %s\n", round, stage_line(ours.stages).c_str(),
            ours.settled.value_or(-1), stage_line(engine).c_str());
    }
    end_group(window_manager);
    for (auto const& [name, values] : samples)
        bench::percentiles(state, name, values);
}

void FormulaSheetLaunch(benchmark::State& state)
{
    formula_rounds(state, false);
}
BENCHMARK(FormulaSheetLaunch)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void FormulaSheetLaunchManaged(benchmark::State& state)
{
    formula_rounds(state, true);
}
BENCHMARK(FormulaSheetLaunchManaged)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// A CSV of `rows` lines of 10 columns, a quoted field with a comma and a zero-led code among them.
void write_csv(fs::path const& file, std::size_t rows)
{
    std::ofstream out(file, std::ios::binary);
    for (std::size_t n = 0; n < rows; ++n)
        out << fmt::format("{},\"name {}, {}\",caf\xC3\xA9 {},00{},{},{}.5,{},x{},y{},{}\r\n", n, n, n % 7, n % 97, n % 1000, n * 3, n % 13, n % 17, n, n % 5, n * 11);
}

// `xdotool search --sync` for a visible window whose name matches, from `start`: when it found it,
// and the window.
std::optional<std::pair<double, std::string>> window_found(std::string const& name, Clock::time_point start, std::chrono::seconds limit)
{
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return std::nullopt;
    auto pid = spawn({ "timeout", std::to_string(limit.count()), "xdotool", "search", "--sync", "--onlyvisible", "--name", name }, {}, pipe[1]);
    ::close(pipe[1]);
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, std::size_t(n));
    ::close(pipe[0]);
    auto at = since(start);
    int status = 0;
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || out.empty())
        return std::nullopt;
    return std::pair { at, out.substr(0, out.find('\n')) };
}

void key(std::vector<std::string> args)
{
    args.insert(args.begin(), "xdotool");
    auto pid = spawn(std::move(args), {});
    if (pid > 0)
        ::waitpid(pid, nullptr, 0);
}

// One side's text import: the launch to its dialog with the preview drawn, and its confirm to the
// new document's first screen.
struct ImportTimes {
    std::optional<double> dialog;
    std::optional<double> dialog_settled;
    // When `xdotool search --sync` found the engine's window.
    std::optional<double> dialog_searched;
    std::optional<double> opened;
};

// The program on a CSV named at launch. `dialog`: the first screen change once the preview is
// made, the frame that draws it; `dialog_settled`: the screen still after the dialog's entrance.
// With `confirm`, a click on Open once the engine is up, and from that click to the new tab's
// first screen settled with its tiles.
ImportTimes import_ours(ScreenWatch& screen, fs::path const& home, fs::path const& file, bool confirm)
{
    fs::create_directories(home);
    ImportTimes times;
    screen.begin();
    auto start = Clock::now();
    LogWatch log(log_of(home), start);
    auto pid = spawn({ OURS, file.string() }, program_env(home));
    // The line comes before the frame that shows what it says: the watch ends only once the screen
    // has changed after it.
    auto shown_after = [&](LogWatch const& watch, char const* mark) {
        auto at = watch.at(mark);
        return at && !screen.changes().empty() && screen.changes().back() >= *at;
    };
    auto arm = [&] { return shown_after(log, "import preview") && (!confirm || log.at("check")); };
    times.dialog_settled = screen.settle(start, arm, 1000ms, 60s);
    if (auto preview = log.at("import preview"))
        for (auto change : screen.changes())
            if (change >= *preview) {
                times.dialog = change;
                break;
            }
    auto open = confirm && arm() ? screen.dark_box_middle() : std::nullopt;
    if (open) {
        // Open is the dialog's one dark button; the pointer is there before the press.
        key({ "mousemove", std::to_string(open->first), std::to_string(open->second) });
        screen.begin();
        auto pressed = Clock::now();
        LogWatch opened(log_of(home), pressed, fs::file_size(log_of(home)));
        key({ "click", "1" });
        times.opened = screen.settle(
            pressed, [&] { return shown_after(opened, "tiles"); }, 1000ms, 120s);
        if (!opened.at("import confirmed"))
            times.opened.reset();
    }
    end_group(pid);
    return times;
}

// The engine's own GUI, `soffice --calc FILE`: to its Text Import window, the first change of the
// screen once `xdotool search --sync` finds a window of that name, and with `confirm` from its OK
// (Return) to its first screen of the document settled.
ImportTimes import_engine_gui(ScreenWatch& screen, fs::path const& profile, fs::path const& file, bool confirm)
{
    prepare_engine_profile(profile);
    remove_lock_of(file);
    ImportTimes times;
    screen.begin();
    auto start = Clock::now();
    auto pid = spawn({ "soffice", "--calc", "--norestore", "--nologo", "-env:UserInstallation=file://" + profile.string(), file.string() },
        { "HOME=" + (profile / "home").string() });
    // The search looks again only every half second: the screen, watched meanwhile, says when the
    // window came. It is the first thing the engine draws for a CSV named at launch.
    std::optional<std::pair<double, std::string>> found;
    std::atomic<bool> searched = false;
    std::jthread search([&] {
        found = window_found("Text Import", start, 60s);
        searched = true;
    });
    times.dialog_settled = screen.settle(
        start, [&] { return searched.load(); }, 1000ms, 60s);
    search.join();
    if (found && !screen.changes().empty()) {
        times.dialog = screen.changes().front();
        times.dialog_searched = found->first;
    }
    if (found && confirm) {
        key({ "windowfocus", "--sync", found->second });
        screen.begin();
        auto pressed = Clock::now();
        key({ "key", "Return" });
        // Its window comes in pieces: still for two seconds counts as settled.
        times.opened = screen.settle(pressed, nullptr, 2000ms, 120s);
    }
    end_group(pid);
    remove_lock_of(file);
    return times;
}

// A CSV named at launch, the program beside the engine's own GUI in the same rounds: a 1 MB file
// to the import dialog drawn with its preview, and a file of 100 000 lines from the dialog's Open
// (the engine's OK) to the new document's settled first screen. Gnumeric, which imports without a
// dialog, is timed to its settled screen of the larger file where it is installed. `managed` runs
// the rounds under openbox, as on a desktop, where a window that comes up is made active; with no
// frames of its own, for a window framed as it maps could be the first change after the scan.
void text_import_rounds(benchmark::State& state, bool managed)
{
    pid_t window_manager = managed ? start_window_manager(true) : -1;
    if (managed && window_manager <= 0) {
        state.SkipWithError("openbox did not start");
        return;
    }
    auto small = g_scratch / "small.csv";
    write_csv(small, 1 << 14);
    auto large = g_scratch / "large.csv";
    write_csv(large, 100000);
    std::fprintf(stderr, "text import: %.2f MB and %.2f MB (100 000 lines)\n", double(fs::file_size(small)) / 1e6, double(fs::file_size(large)) / 1e6);
    ScreenWatch screen(g_display);
    bool gnumeric = on_path("gnumeric");
    // A first launch of each before the rounds, as in the other launches here.
    (void)import_ours(screen, g_scratch / "import-home-warm", small, false);
    (void)import_engine_gui(screen, g_scratch / "import-office", small, false);
    std::map<std::string, std::vector<double>> samples;
    int round = 0;
    for (auto _ : state) {
        ++round;
        auto put = [&](char const* name, std::optional<double> value) {
            if (value)
                samples[name].push_back(*value);
        };
        auto ours = import_ours(screen, g_scratch / fmt::format("import-home-{}", round), small, false);
        auto theirs = import_engine_gui(screen, g_scratch / "import-office", small, false);
        put("dialog_ms", ours.dialog);
        put("dialog_settled_ms", ours.dialog_settled);
        put("engine_gui_dialog_ms", theirs.dialog);
        put("engine_gui_dialog_settled_ms", theirs.dialog_settled);
        put("engine_gui_dialog_searched_ms", theirs.dialog_searched);
        if (ours.dialog && theirs.dialog)
            samples["dialog_ratio"].push_back(*ours.dialog / *theirs.dialog);
        auto ours_large = import_ours(screen, g_scratch / fmt::format("import-large-home-{}", round), large, true);
        auto theirs_large = import_engine_gui(screen, g_scratch / "import-office", large, true);
        put("open_ms", ours_large.opened);
        put("engine_gui_open_ms", theirs_large.opened);
        if (ours_large.opened && theirs_large.opened)
            samples["open_ratio"].push_back(*ours_large.opened / *theirs_large.opened);
        std::optional<double> gnumeric_open;
        if (gnumeric && (gnumeric_open = launch_gnumeric(screen, g_scratch / "gnumeric-home", large)))
            samples["gnumeric_first_screen_ms"].push_back(*gnumeric_open);
        std::fprintf(stderr, "import round %d: dialog %.0f (settled %.0f) vs engine GUI %.0f (settled %.0f); open %.0f vs %.0f\n", round,
            ours.dialog.value_or(-1), ours.dialog_settled.value_or(-1), theirs.dialog.value_or(-1), theirs.dialog_settled.value_or(-1),
            ours_large.opened.value_or(-1), theirs_large.opened.value_or(-1));
    }
    if (!gnumeric)
        std::fprintf(stderr, "text import: no Gnumeric on this machine\n");
    end_group(window_manager);
    for (auto const& [name, values] : samples)
        bench::percentiles(state, name, values);
}

void TextImportLaunch(benchmark::State& state)
{
    text_import_rounds(state, false);
}
BENCHMARK(TextImportLaunch)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void TextImportLaunchManaged(benchmark::State& state)
{
    text_import_rounds(state, true);
}
BENCHMARK(TextImportLaunchManaged)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// The update check at launch: the program run from an app bundle (the launcher and the window's
// program linked into `UlvoTable.app/bin`), its release source a manifest on a local server that
// names the running version, so each check finds nothing newer. Checks on and off in the settings
// by turns, launch to the first tile drawn and to the first screen's tiles in the view;
// `check_added_ms` is the difference of each round's pair of the latter. Goal: at most 5 ms; the
// rounds' spread here is far larger, and `update_launch_bench` gives the main thread's own cost.
void UpdateCheckLaunch(benchmark::State& state)
{
    auto file = g_scratch / "update-rows.fods";
    write_sheet(file, 10000);
    ulvo_platform::update::testing::UpdateServer server;
    fs::create_directories(server.files());
    std::ofstream(server.files() / "ulvo-table.json") << fmt::format(R"({{"version": "{}", "assets": {{"linux-x86_64": {{"url": "{}", "sha256": "{}"}}}}}})",
        ulvo_ui::updates::BUILD_VERSION, server.http("/files/ulvo-table.tar.gz"), std::string(64, 'a'));
    auto bin = g_scratch / "Apps" / "UlvoTable.app" / "bin";
    fs::create_directories(bin);
    for (auto const* name : { "ulvo-table", "ulvo-table-window" }) {
        // A link made by an earlier repetition may be of an older build.
        fs::remove(bin / name);
        std::error_code linked;
        fs::create_hard_link(fs::path(OURS).parent_path() / name, bin / name, linked);
        if (linked)
            fs::copy_file(fs::path(OURS).parent_path() / name, bin / name);
    }
    auto launch = [&](bool check, std::string const& name) {
        auto home = g_scratch / name;
        auto settings = home / ".local" / "share" / "UlvoOffice";
        fs::create_directories(settings);
        std::ofstream(settings / "settings.json") << fmt::format(R"({{"version": 1, "check_updates": {}}})", check ? "true" : "false");
        remove_lock_of(file);
        auto start = Clock::now();
        LogWatch log(log_of(home), start);
        auto env = program_env(home);
        env.push_back("ULVO_LOK_WORKER=" + (fs::path(OURS).parent_path() / "ulvo-lok-worker").string());
        env.push_back("ULVO_UPDATE_MANIFEST=" + server.http("/files/ulvo-table.json"));
        auto pid = spawn({ (bin / "ulvo-table").string(), file.string() }, env);
        auto answered = [&] { return !check || log.at("update answered") || log.at("update failed"); };
        for (auto deadline = Clock::now() + 30s; !(log.at("tiles") && log.at("first tile") && answered()) && Clock::now() < deadline;)
            std::this_thread::sleep_for(1ms);
        end_group(pid);
        if (check && !log.at("update answered"))
            std::fprintf(stderr, "  the launch check gave no answer%s\n", log.at("update failed") ? " (it failed)" : "");
        return std::pair { log.at("first tile"), log.at("tiles") };
    };
    // One launch of each first, as the other rounds find the files in memory.
    (void)launch(true, "update-warm-on");
    (void)launch(false, "update-warm-off");
    std::map<std::string, std::vector<double>> samples;
    int round = 0;
    for (auto _ : state) {
        ++round;
        std::map<bool, std::pair<std::optional<double>, std::optional<double>>> seen;
        for (bool check : { round % 2 == 0, round % 2 != 0 })
            seen[check] = launch(check, fmt::format("update-{}-{}", check ? "on" : "off", round));
        auto record = [&](char const* name, std::optional<double> value) {
            if (value)
                samples[name].push_back(*value);
        };
        record("check_on_first_tile_ms", seen[true].first);
        record("check_off_first_tile_ms", seen[false].first);
        record("check_on_tiles_ms", seen[true].second);
        record("check_off_tiles_ms", seen[false].second);
        if (seen[true].second && seen[false].second)
            samples["check_added_ms"].push_back(*seen[true].second - *seen[false].second);
        std::fprintf(stderr, "update round %d: the first screen's tiles with the check %.1f, without %.1f\n", round, seen[true].second.value_or(-1),
            seen[false].second.value_or(-1));
    }
    for (auto const& [name, values] : samples)
        bench::percentiles(state, name, values);
}
BENCHMARK(UpdateCheckLaunch)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
}

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--engine-stages") == 0)
        return engine_stages(argv[2], argv[3], argv[4]);
    std::string scratch = (fs::temp_directory_path() / "ulvo-launch-bench-XXXXXX").string();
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
