/*
 * Sets up the app's log file and keeps it from growing without bound. start finds the app folder
 * and calls init, which trims an oversized "ulvo.log", opens it for appending, installs the
 * logger, publishes the path for log_file() and finally hooks panics so they reach the log too.
 * The order matters: trimming puts a new file in the log's place, so it has to happen before the
 * log is opened.
 */
#include "platform/logging/logging.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/fatal.h"
#include "base/log.h"
#include "platform/storage/folders.h"
#include "platform/storage/temp_file.h"

namespace ulvo_platform::logging {

namespace fs = std::filesystem;

namespace {

constexpr char const* TARGET = "ulvo_platform::logging";

// Filled once and never freed, so readers need no lock.
std::atomic<fs::path const*> g_log_file { nullptr };

base::Error over(std::string outer, int code)
{
    return base::Error::from_errno(code).context(std::move(outer));
}

// Reads the last TRIM_KEEP bytes of a file of the given size. The size must be at least TRIM_KEEP,
// because the subtraction is unsigned and would wrap.
base::Result<std::string> read_tail(int fd, std::uint64_t size)
{
    std::string tail(TRIM_KEEP, '\0');
    auto offset = static_cast<off_t>(size - TRIM_KEEP);
    std::size_t done = 0;
    while (done < tail.size()) {
        auto n = ::pread(fd, tail.data() + done, tail.size() - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return base::Error::from_errno(errno);
        // The file became shorter since its size was taken; what was read so far is the tail.
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    tail.resize(done);
    return tail;
}

// Records the panic first and then calls the hook that was there before, so earlier behaviour is
// kept. The level check skips the record when logging is off.
void install_panic_hook()
{
    auto kept = base::take_panic_hook();
    base::set_panic_hook([kept = std::move(kept)](base::Panic const& panic) {
        if (base::log::detail::g_max_level.load(std::memory_order_relaxed) > 0)
            base::log::record(base::log::Level::Error, TARGET, "panic: " + base::describe(panic));
        if (kept)
            kept(panic);
    });
}

}

base::Result<void> trim(fs::path const& log)
{
    auto failed = [&](int code) { return over(fmt::format("cannot trim {}", log.string()), code); };
    struct stat info { };
    if (::stat(log.c_str(), &info) < 0) {
        // On a first start there is no log yet, which leaves nothing to trim.
        if (errno == ENOENT)
            return {};
        return failed(errno);
    }
    if (static_cast<std::uint64_t>(info.st_size) <= TRIM_ABOVE)
        return {};

    int fd = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return failed(errno);
    auto tail = read_tail(fd, static_cast<std::uint64_t>(info.st_size));
    ::close(fd);
    if (!tail)
        return tail.error().context(fmt::format("cannot trim {}", log.string()));
    // The tail's first line is cut, or might be: it goes even when it happens to be whole.
    auto newline = tail->find('\n');
    // A tail of "lf\nab\ncd\n" keeps "ab\ncd\n"; a tail without any newline keeps nothing, and the
    // log starts empty.
    std::string_view kept = newline == std::string::npos ? std::string_view {} : std::string_view(*tail).substr(newline + 1);

    auto written = [&]() -> base::Result<void> {
        // Created in the log's own folder, because a rename cannot cross file systems. The log
        // stays untouched until persist, so a failed write or sync loses nothing.
        auto temp = TRY(storage::TempFile::create_in(log.parent_path()));
        TRY(temp.write_all(kept));
        TRY(temp.sync());
        return temp.persist(log);
    }();
    if (!written)
        return written.error().context(fmt::format("cannot trim {}", log.string()));
    return {};
}

base::Result<void> init(AppKind kind, fs::path const& folder)
{
    // A second logger would trim the first one's file from under it; refuse before touching it.
    if (base::log::has_logger())
        return base::Error::other("a logger is already set");

    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return over(fmt::format("cannot create {}", folder.string()), error.value());
    auto path = folder / "ulvo.log";
    TRY(trim(path));

    // The log holds document paths and user names: only its owner reads it.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return over(fmt::format("cannot open {}", path.string()), errno);

    auto filter = base::log::Filter::from_env("ULVO_LOG");
    bool colour = base::log::colour_for(base::log::style_from_env(), fd);
    auto logger = std::make_unique<base::log::FdLogger>(fd, filter, colour);
    if (auto installed = base::log::set_logger(std::move(logger), filter); !installed) {
        ::close(fd);
        return installed;
    }

    // Allocated and left alive on purpose: log_file() may read through the pointer at any time, on
    // any thread.
    auto* cell = new fs::path(path);
    fs::path const* empty = nullptr;
    if (!g_log_file.compare_exchange_strong(empty, cell))
        base::fatal("the logger was set once");

    // Comes after the logger is set, so a panic caught by the hook has somewhere to be recorded.
    install_panic_hook();
    LOG_INFO(TARGET, "{} {} started", display_name(kind), ULVO_VERSION);
    return {};
}

base::Result<void> start(AppKind kind)
{
    return init(kind, TRY(storage::create_app_dir(kind)));
}

// None until init has installed the logger; a failed init leaves it so.
std::optional<fs::path> log_file()
{
    if (auto const* path = g_log_file.load())
        return *path;
    return std::nullopt;
}

}
