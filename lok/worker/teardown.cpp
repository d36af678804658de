#include "lok/worker/teardown.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <memory>
#include <thread>
#include <unistd.h>

#include "base/log.h"
#include "base/utf8.h"
#include "lok/worker/load_guard.h"
#include "lok/worker/output.h"
#include "lok/worker/worker.h"

namespace ulvo_lok::worker {

namespace {

constexpr char const* TARGET = "ulvo_lok::worker::teardown";

base::Error with_text(std::error_code error, std::string text)
{
    auto cause = base::Error::from_errno(error.value());
    return { cause.kind(), std::move(text) + cause.text() };
}

constexpr int FATAL_SIGNALS[] = { SIGSEGV, SIGBUS, SIGILL, SIGABRT };
constexpr char BANNER[] = "[fatal ERROR ulvo_lok::worker::fatal] native stack follows\n";
// Each frame goes out as a record of its own, so the program's log keeps the stack (plain lines
// it only counts) while the banner stays the last error it reports.
constexpr char FRAME_HEADER[] = "[fatal WARN ulvo_lok::worker::fatal] ";
constexpr int MAX_FRAMES = 64;

void fatal_signal_handler(int signal)
{
    answer_guarded_load_on_crash();
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, BANNER, sizeof BANNER - 1);
    void* frames[MAX_FRAMES] = {};
    int count = ::backtrace(frames, MAX_FRAMES);
    for (int i = 0; i < count; ++i) {
        written = ::write(STDERR_FILENO, FRAME_HEADER, sizeof FRAME_HEADER - 1);
        ::backtrace_symbols_fd(frames + i, 1, STDERR_FILENO);
    }
    struct sigaction fallback { };
    fallback.sa_handler = SIG_DFL;
    ::sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

}

base::Result<void> clean_profile(std::filesystem::path const& root)
{
    namespace fs = std::filesystem;
    // Removed as a file only: a folder in its place is not ours to delete.
    if (::unlink((root / ".lock").c_str()) == 0)
        LOG_INFO(TARGET, "lok-worker: stale profile lock removed");
    else if (errno != ENOENT)
        return with_text(std::error_code(errno, std::generic_category()), "profile lock stays: ");

    std::error_code error;

    auto temp = root / "tmp";
    fs::directory_iterator entries(temp, error);
    if (error == std::errc::no_such_file_or_directory)
        return {};
    if (error)
        return with_text(error, "temp dir unreadable: ");
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        if (error)
            return with_text(error, "");
        auto path = entries->path();
        auto name = base::from_utf8_lossy(path.filename().native());
        if (name.size() < 2 || !name.starts_with("lu"))
            continue;
        // remove_all never follows links: a link is removed itself, a folder with everything in it.
        fs::remove_all(path, error);
        if (error)
            return with_text(error, fmt::format("temp {} stays: ", base::from_utf8_lossy(path.native())));
    }
    if (error)
        return with_text(error, "");
    LOG_INFO(TARGET, "lok-worker: torn down");
    return {};
}

base::Result<void> teardown(Worker& worker)
{
    auto table = worker.docs().lock();
    // Documents leave the event state before they go, so no callback reaches a destroyed one.
    std::vector<ffi::Document> open;
    for (auto& [id, entry] : *table)
        open.push_back(entry.document);
    worker.events().detach_documents(open);
    for (auto& [id, entry] : *table)
        entry.document.destroy();
    table->clear();

    if (auto office = worker.take_engine()) {
        LOG_INFO(TARGET, "lok-worker: threads joined={}", office->join_threads());
        office->release();
    }
    auto root = worker.profile_root();
    if (!root)
        return {};
    return clean_profile(*root);
}

void teardown_then(Worker& worker, TeardownFinish finish, std::chrono::milliseconds bound)
{
    // Exactly one of the teardown and its watchdog finishes; the other never returns.
    static std::atomic<bool> finishing { false };
    auto shared = std::make_shared<TeardownFinish>(std::move(finish));
    std::thread([&worker, shared, bound] {
        std::this_thread::sleep_for(bound);
        if (finishing.exchange(true))
            return;
        auto seconds = std::chrono::duration<double>(bound).count();
        LOG_WARN(TARGET, "lok-worker: the engine did not stop within {} s; the worker ends without it, leaving its "
                         "documents unclosed and its threads running",
            seconds);
        if (auto root = worker.profile_root()) {
            if (auto cleaned = clean_profile(*root); !cleaned)
                LOG_WARN(TARGET, "lok-worker: left in the profile: {}", cleaned.error());
        }
        (*shared)(base::Error::other(fmt::format("the engine did not stop within {} s", seconds)));
        exit_now(1);
    }).detach();

    auto torn = teardown(worker);
    if (finishing.exchange(true)) {
        for (;;)
            ::pause();
    }
    (*shared)(torn);
    exit_now(1);
}

void teardown_and_exit(Worker& worker, int status)
{
    teardown_then(worker, [status](base::Result<void> const& torn) {
        if (!torn) {
            LOG_WARN(TARGET, "lok-worker: teardown failed: {}", torn.error());
            exit_now(1);
        }
        exit_now(status);
    });
}

void install_fatal_handlers()
{
    // The first backtrace may load its unwinder and allocate; do that now, not inside a crash.
    void* warm[4];
    (void)::backtrace(warm, 4);

    // A stack overflow leaves no room for the handler on the faulting stack.
    static std::unique_ptr<char[]> alternate;
    if (!alternate) {
        std::size_t size = std::max<std::size_t>(SIGSTKSZ, 65536);
        alternate = std::make_unique<char[]>(size);
        stack_t stack {};
        stack.ss_sp = alternate.get();
        stack.ss_size = size;
        ::sigaltstack(&stack, nullptr);
    }
    struct sigaction action { };
    action.sa_handler = fatal_signal_handler;
    action.sa_flags = SA_ONSTACK;
    ::sigemptyset(&action.sa_mask);
    for (int signal : FATAL_SIGNALS)
        ::sigaction(signal, &action, nullptr);
}

}
