#include "lok/worker/load_guard.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <new>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/log.h"
#include "ipc/frame.h"
#include "ipc/payload.h"
#include "lok/protocol/limits.h"
#include "lok/protocol/open_refusals.h"
#include "lok/worker/dispatch.h"
#include "lok/worker/output.h"

namespace ulvo_lok::worker {

namespace {

constexpr char const* TARGET = "ulvo_lok::worker";
constexpr auto WATCH_EVERY = std::chrono::milliseconds(20);
constexpr std::uint64_t MIB = 1024 * 1024;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

enum State : int {
    Idle,
    Armed,
    // One of the watchers is answering; the process ends with it.
    Answering,
};

// What answers a guarded load is made when the guard is armed: it may go out from a signal
// handler or with no memory left, so nothing is allocated or formatted then.
std::atomic<int> g_state { Idle };
std::vector<std::uint8_t> g_answer;
std::string g_out_of_memory_line;
std::string g_url;
std::chrono::steady_clock::time_point g_armed_at;
std::mutex g_watch_mutex;
std::condition_variable g_watch_changed;

std::uint64_t machine_memory()
{
    auto pages = ::sysconf(_SC_PHYS_PAGES);
    auto page = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0)
        return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
}

std::uint64_t resident_bytes()
{
    long pages[2] = {};
    if (FILE* statm = std::fopen("/proc/self/statm", "re")) {
        if (std::fscanf(statm, "%ld %ld", &pages[0], &pages[1]) != 2)
            pages[1] = 0;
        std::fclose(statm);
    }
    return static_cast<std::uint64_t>(pages[1]) * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

void write_all(int fd, std::span<char const> bytes)
{
    while (!bytes.empty()) {
        auto n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
}

// Only the watcher that moved the state on from armed answers.
bool claim_answer()
{
    int armed = Armed;
    return g_state.compare_exchange_strong(armed, Answering);
}

void send_answer()
{
    write_all(output_fd(), { reinterpret_cast<char const*>(g_answer.data()), g_answer.size() });
}

[[noreturn]] void over_budget(std::string_view what)
{
    send_answer();
    LOG_WARN(TARGET, "lok-worker: loading {} {}; the open is refused and the worker ends", g_url, what);
    exit_now(1);
}

void on_failed_allocation()
{
    if (claim_answer()) {
        send_answer();
        write_all(STDERR_FILENO, g_out_of_memory_line);
        exit_now(1);
    }
    throw std::bad_alloc();
}

void watch_loads()
{
    auto const& budget = load_budget();
    std::unique_lock lock(g_watch_mutex);
    for (;;) {
        g_watch_changed.wait(lock, [] { return g_state.load() == Armed; });
        auto armed_at = g_armed_at;
        lock.unlock();
        while (g_state.load() == Armed) {
            std::this_thread::sleep_for(WATCH_EVERY);
            if (std::chrono::steady_clock::now() - armed_at > budget.time && claim_answer())
                over_budget(fmt::format("took longer than {} s", std::chrono::duration<double>(budget.time).count()));
            if (resident_bytes() > budget.memory_bytes && claim_answer())
                over_budget(fmt::format("needed more than {} MiB", budget.memory_bytes / MIB));
        }
        lock.lock();
    }
}

// One whole frame as it goes on the wire.
std::vector<std::uint8_t> frame_bytes(std::uint8_t kind, std::uint64_t id, ulvo_ipc::Payload const& payload)
{
    std::vector<std::uint8_t> out;
    auto length = static_cast<std::uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    out.push_back(kind);
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(id >> (8 * i)));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::string log_line(std::string_view message)
{
    char stamp[32] = "";
    std::time_t now = std::time(nullptr);
    std::tm utc {};
    if (::gmtime_r(&now, &utc))
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return fmt::format("[{} WARN  {}] {}\n", stamp, TARGET, message);
}

}

LoadBudget const& load_budget()
{
    static LoadBudget const budget = [] {
        LoadBudget out { std::max<std::uint64_t>(machine_memory() / 2, 1024 * MIB), protocol::load_time_setting() };
        if (char const* text = std::getenv(MEMORY_MB_ENV)) {
            std::string_view view(text);
            std::uint64_t megabytes = 0;
            auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), megabytes);
            if (error == std::errc {} && end == view.data() + view.size() && megabytes > 0 && megabytes < (1ull << 40))
                out.memory_bytes = megabytes * MIB;
            else
                LOG_WARN(TARGET, "lok-worker: {}={} is no number of megabytes; the limit stays {} MiB", MEMORY_MB_ENV, text,
                    out.memory_bytes / MIB);
        }
        return out;
    }();
    return budget;
}

void limit_memory()
{
    auto const& budget = load_budget();
    std::set_new_handler(on_failed_allocation);
    if (SANITIZED) {
        LOG_INFO(TARGET, "lok-worker: a sanitizer build; loads are held to {} MiB resident and {} s", budget.memory_bytes / MIB,
            std::chrono::duration<double>(budget.time).count());
        return;
    }
    rlimit limit { budget.memory_bytes, budget.memory_bytes };
    if (::setrlimit(RLIMIT_DATA, &limit) != 0)
        LOG_WARN(TARGET, "lok-worker: the memory limit was not set: {}", base::Error::from_errno(errno));
    else
        LOG_INFO(TARGET, "lok-worker: memory limited to {} MiB, a load to {} s", budget.memory_bytes / MIB,
            std::chrono::duration<double>(budget.time).count());
}

LoadGuard::LoadGuard(std::uint64_t request_id, std::string_view url)
{
    static std::once_flag watcher;
    std::call_once(watcher, [] { std::thread(watch_loads).detach(); });
    g_answer = frame_bytes(protocol::wire(protocol::FrameKind::ReplyError), request_id, ulvo_ipc::put_text({}, protocol::TOO_LARGE));
    g_url = url;
    g_out_of_memory_line = log_line(fmt::format("lok-worker: loading {} ran out of memory; the open is refused and the worker ends", url));
    {
        std::lock_guard lock(g_watch_mutex);
        g_armed_at = std::chrono::steady_clock::now();
        g_state.store(Armed);
    }
    g_watch_changed.notify_all();
}

LoadGuard::~LoadGuard()
{
    int armed = Armed;
    if (g_state.compare_exchange_strong(armed, Idle))
        return;
    // A watcher is answering the open and ending the process; nothing more may come from here.
    for (;;)
        ::pause();
}

void answer_guarded_load_on_crash()
{
    if (claim_answer())
        send_answer();
}

}
