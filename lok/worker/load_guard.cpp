/*
 * Bounds what one document load may cost: a limit on writable memory for the whole process, plus a
 * watcher thread that compares the armed load's time and resident memory with its budget. A load
 * passes from idle to armed when a `LoadGuard` is built and back when it is destroyed. The
 * watcher, the new-handler and the fatal-signal path all compete for the armed state through one
 * compare-exchange, so a single winner sends the refusal. The refusal frame is built while arming,
 * since the winner may have no memory left to build it with.
 */
#include "lok/worker/load_guard.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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
#include "lok/worker/output.h"
#include "lok/worker/worker.h"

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

// The watch of the load in progress, for the two places that are handed no state: the fatal-signal
// handler and the new-handler. Set when a load is armed and kept after it; only an armed watch
// answers. The one piece of the worker's state that is not reached through the `Worker`.
std::atomic<LoadWatch*> g_armed_watch { nullptr };

// Zero when the system does not tell; `load_budget` then falls back to the least a load gets.
std::uint64_t machine_memory()
{
    auto pages = ::sysconf(_SC_PHYS_PAGES);
    auto page = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0)
        return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
}

// The second field of statm is the resident set, counted in pages. An unreadable file counts as
// zero.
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
        // A pipe may take only part of the bytes, so the rest goes round again. An error other
        // than EINTR ends the attempt silently: there is nobody left to report it to.
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
}

// Called by operator new when an allocation fails. Outside a guarded load, or when another thread
// has already claimed the answer, it throws as operator new would without a handler.
void on_failed_allocation()
{
    auto* watch = g_armed_watch.load();
    if (watch && watch->claim_answer()) {
        watch->send_answer();
        write_all(STDERR_FILENO, watch->out_of_memory_line());
        exit_now(1);
    }
    throw std::bad_alloc();
}

// One whole frame as it goes on the wire.
std::vector<std::uint8_t> frame_bytes(std::uint8_t kind, std::uint64_t id, ulvo_ipc::Payload const& payload)
{
    std::vector<std::uint8_t> out;
    // The length counts the payload alone, not the kind and the id after it. Numbers go lowest
    // byte first: a payload of 300 bytes starts the frame with 2C 01 00 00.
    auto length = static_cast<std::uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    out.push_back(kind);
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(id >> (8 * i)));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::string load_rule(LoadBudget const& budget)
{
    if (budget.memory_set)
        return "every load to the same";
    return fmt::format("a load to the larger of {} MiB and {} times its file within that", LEAST_LOAD_MEMORY / MIB,
        LOAD_MEMORY_PER_FILE_BYTE);
}

// The stamp is the time of this call. `arm` builds the out-of-memory line ahead, so there it tells
// when the load began.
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
        // Half of a 1.5 GiB machine would be 768 MiB; the floor lifts that to 1024 MiB.
        LoadBudget out { std::max<std::uint64_t>(machine_memory() / 2, LEAST_LOAD_MEMORY), false, protocol::load_time_setting() };
        if (char const* text = std::getenv(MEMORY_MB_ENV)) {
            std::string_view view(text);
            std::uint64_t megabytes = 0;
            auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), megabytes);
            // The whole text must be a number above zero: "2048MB" is refused because the parse
            // stops at the M. The bound of 2^40 keeps the product with 2^20 within 64 bits.
            if (error == std::errc {} && end == view.data() + view.size() && megabytes > 0 && megabytes < (1ull << 40)) {
                out.memory_bytes = megabytes * MIB;
                out.memory_set = true;
            } else {
                LOG_WARN(TARGET, "lok-worker: {}={} is no number of megabytes; the limit stays {} MiB", MEMORY_MB_ENV, text,
                    out.memory_bytes / MIB);
            }
        }
        return out;
    }();
    return budget;
}

namespace {

// With a budget of 8 GiB, a file of 2,000,000 bytes gets 2,000,000,000 bytes, one of 1,000,000
// gets the least of 1 GiB, and one of 9,000,000 gets the whole budget. Dividing the budget, not
// multiplying the file size, keeps a huge size from overflowing.
LoadLimit file_limit(LoadBudget const& budget, std::optional<std::uint64_t> file_bytes)
{
    auto whole = LoadLimit { budget.memory_bytes, "half the machine's memory" };
    if (!file_bytes || *file_bytes >= budget.memory_bytes / LOAD_MEMORY_PER_FILE_BYTE)
        return whole;
    auto scaled = *file_bytes * LOAD_MEMORY_PER_FILE_BYTE;
    if (scaled > LEAST_LOAD_MEMORY)
        return { scaled, fmt::format("{} times its file of {} bytes", LOAD_MEMORY_PER_FILE_BYTE, *file_bytes) };
    if (LEAST_LOAD_MEMORY < budget.memory_bytes)
        return { LEAST_LOAD_MEMORY, fmt::format("{} MiB, the least a load gets", LEAST_LOAD_MEMORY / MIB) };
    return whole;
}

}

LoadLimit load_memory_limit(LoadBudget const& budget, std::optional<std::uint64_t> file_bytes, std::uint64_t held_bytes)
{
    if (budget.memory_set)
        return { budget.memory_bytes, fmt::format("set by {}", MEMORY_MB_ENV) };
    auto limit = file_limit(budget, file_bytes);
    // Less than a MiB held is left out of the sum, and a limit already at the budget has no room
    // to grow. Past this line the subtraction below cannot wrap.
    if (held_bytes < MIB || limit.bytes >= budget.memory_bytes)
        return limit;
    if (held_bytes >= budget.memory_bytes - limit.bytes)
        return { budget.memory_bytes, fmt::format("half the machine's memory, with {} MiB held before the load", held_bytes / MIB) };
    // A load limited to 1024 MiB, in a worker already holding 300 MiB, may take the process to
    // 1324 MiB.
    return { limit.bytes + held_bytes, fmt::format("{}, and the {} MiB held before the load", limit.chosen, held_bytes / MIB) };
}

void limit_memory()
{
    auto const& budget = load_budget();
    // Set before the sanitizer branch returns, so a failed allocation is answered in those builds
    // too.
    std::set_new_handler(on_failed_allocation);
    auto chosen = budget.memory_set ? fmt::format("set by {}", MEMORY_MB_ENV) : std::string("half the machine's memory");
    auto seconds = std::chrono::duration<double>(budget.time).count();
    if (SANITIZED) {
        LOG_INFO(TARGET, "lok-worker: a sanitizer build; loads are held to {} MiB resident ({}); {}, and to {} s",
            budget.memory_bytes / MIB, chosen, load_rule(budget), seconds);
        return;
    }
    // The soft and the hard limit are the same, so code in the process cannot simply raise the
    // soft one again.
    rlimit limit { budget.memory_bytes, budget.memory_bytes };
    if (::setrlimit(RLIMIT_DATA, &limit) != 0)
        LOG_WARN(TARGET, "lok-worker: the memory limit was not set: {}", base::Error::from_errno(errno));
    else
        LOG_INFO(TARGET, "lok-worker: memory limited to {} MiB ({}); {}, and to {} s", budget.memory_bytes / MIB, chosen,
            load_rule(budget), seconds);
}

bool LoadWatch::claim_answer()
{
    int armed = Armed;
    return m_state.compare_exchange_strong(armed, Answering);
}

void LoadWatch::send_answer() const
{
    write_all(m_output_fd, { reinterpret_cast<char const*>(m_answer.data()), m_answer.size() });
}

void LoadWatch::over_budget(std::string_view what)
{
    // The answer goes out before the log line, which may need memory the process no longer has.
    send_answer();
    LOG_WARN(TARGET, "lok-worker: loading {} {}; the open is refused and the worker ends", m_url, what);
    exit_now(1);
}

void LoadWatch::watch()
{
    auto const& budget = load_budget();
    std::unique_lock lock(m_watch_mutex);
    for (;;) {
        // The thread sleeps here between loads. The limits are copied while the mutex is held,
        // because `arm` writes them under it, and the polling below runs without it.
        m_watch_changed.wait(lock, [this] { return m_state.load() == Armed; });
        auto armed_at = m_armed_at;
        auto memory_limit = m_memory_limit;
        lock.unlock();
        while (m_state.load() == Armed) {
            std::this_thread::sleep_for(WATCH_EVERY);
            if (std::chrono::steady_clock::now() - armed_at > budget.time && claim_answer())
                over_budget(fmt::format("took longer than {} s", std::chrono::duration<double>(budget.time).count()));
            if (resident_bytes() > memory_limit && claim_answer())
                over_budget(fmt::format("needed more than {} MiB", memory_limit / MIB));
        }
        lock.lock();
    }
}

void LoadWatch::arm(int output_fd, std::uint64_t request_id, std::string_view url, LoadLimit const& limit)
{
    LOG_INFO(TARGET, "lok-worker: loading {} within {} MiB ({})", url, limit.bytes / MIB, limit.chosen);
    std::call_once(m_watcher, [this] { std::thread([this] { watch(); }).detach(); });
    m_output_fd = output_fd;
    m_answer = frame_bytes(protocol::wire(protocol::FrameKind::ReplyError), request_id, ulvo_ipc::put_text({}, protocol::TOO_LARGE));
    m_url = url;
    m_out_of_memory_line = log_line(fmt::format("lok-worker: loading {} ran out of memory; the open is refused and the worker ends", url));
    // What a claimer sends is complete by now, and the state turns to armed last: whoever wins the
    // claim finds the finished frame and line.
    g_armed_watch.store(this);
    {
        // Changing the state under the mutex keeps the watcher from missing the notification
        // between testing its condition and going to sleep.
        std::lock_guard lock(m_watch_mutex);
        m_armed_at = std::chrono::steady_clock::now();
        m_memory_limit = limit.bytes;
        m_state.store(Armed);
    }
    m_watch_changed.notify_all();
}

void LoadWatch::note_engine_up()
{
    m_engine_up_resident.store(resident_bytes());
}

std::uint64_t LoadWatch::held_since_engine_up() const
{
    auto now = resident_bytes();
    auto up = m_engine_up_resident.load();
    // Zero also stands for a mark not yet set, and for a worker that has shrunk below its mark.
    return up != 0 && now > up ? now - up : 0;
}

bool LoadWatch::disarm()
{
    int armed = Armed;
    return m_state.compare_exchange_strong(armed, Idle);
}

LoadGuard::LoadGuard(Worker& worker, std::uint64_t request_id, std::string_view url, LoadLimit const& limit)
    : m_watch(worker.loads())
{
    m_watch.arm(worker.output_fd(), request_id, url, limit);
}

LoadGuard::~LoadGuard()
{
    // If the disarm wins, no later claim can succeed and the load's own reply goes out; otherwise
    // the refusal does. A signal makes pause return, hence the loop.
    if (m_watch.disarm())
        return;
    // A watcher is answering the open and ending the process; nothing more may come from here.
    for (;;)
        ::pause();
}

// Does no more than atomic operations and plain writes of bytes made earlier. Without a load under
// guard the claim fails and nothing is sent.
void answer_guarded_load_on_crash()
{
    auto* watch = g_armed_watch.load();
    if (watch && watch->claim_answer())
        watch->send_answer();
}

}
