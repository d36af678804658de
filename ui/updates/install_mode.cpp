/*
 * Runs the program as an installer when its command line asks for that: it checks the arguments,
 * waits for the old process to end, installs the staged file and reopens the app. The order
 * matters: the process is held before the paths are looked at, and nothing is installed until it
 * has ended. A refused argument ends the run before any waiting, while a timed-out wait or a
 * failed install also leaves a note in the data folder. The platform's work is reached through the
 * functions in InstallPlaces, so a caller can replace each of them.
 */
#include "ui/updates/install_mode.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>

#include <fmt/format.h>

#include "base/utf8.h"
#include "platform/storage/folders.h"
#include "platform/update/install.h"

namespace ulvo_ui::updates {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view INSTALL_FLAG = "--ulvo-install-update";

// The stream may be a buffered one, so each line is flushed as soon as it is written.
void say(std::FILE* err, std::string const& line)
{
    std::fprintf(err, "%s\n", line.c_str());
    std::fflush(err);
}

// Decimal, an optional "+" in front, within 32 bits. Ids that name no single process (0, and those
// past the largest the system gives) are none either.
std::optional<int> process_number(std::string_view text)
{
    // Takes off one sign only: "++5" and "-5" fail at the digit check, and a lone "+" is empty by
    // then.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    // Ten digits stay below 10^10, so the 64-bit sum cannot overflow. Leading zeros count: eleven
    // characters are refused even when their value is small.
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + std::uint64_t(c - '0');
    }
    // 2147483647 still passes and 2147483648 does not, so the conversion to int below keeps the
    // value.
    if (value == 0 || value > std::uint64_t(INT_MAX))
        return std::nullopt;
    return int(value);
}

// The path has to exist for this to succeed; a missing file, like any other error, gives none
// instead of an exception.
std::optional<fs::path> resolved(fs::path const& path)
{
    std::error_code error;
    auto found = fs::canonical(path, error);
    if (error)
        return std::nullopt;
    return found;
}

// A regular file directly in the data folder's "updates", links resolved on both sides.
bool is_staged(fs::path const& staged, fs::path const& data_folder)
{
    // "updates/a.tar.gz" passes, but "updates/x/a.tar.gz" does not, as its parent is "updates/x".
    // A link inside "updates" that leads elsewhere is judged by its target's folder and refused.
    auto file = resolved(staged);
    auto folder = resolved(data_folder / "updates");
    if (!file || !folder || file->parent_path() != *folder)
        return false;
    std::error_code error;
    return fs::is_regular_file(*file, error);
}

// Compares the folder given with the bundle the running program lies in, both with links resolved.
// A step that fails on the way counts as no.
bool is_this_app(fs::path const& folder, base::Result<fs::path> const& executable)
{
    if (!executable)
        return false;
    auto bundle = ulvo_platform::update::bundle_of(*executable);
    if (!bundle)
        return false;
    auto given = resolved(folder);
    auto own = resolved(*bundle);
    return given && own && *given == *own;
}

// The note, and on failure why it is missing.
void leave_note(std::string const& text, InstallPlaces const& places)
{
    // The lambda gives TRY something to return from, so a missing data folder and a failed write
    // end in the same error.
    auto written = [&]() -> base::Result<void> { return write_failure_note(text, TRY(places.data_folder())); }();
    if (!written)
        say(places.err, fmt::format("update: the failure note was not written: {}", written.error().text()));
}

}

QuittingProcess::QuittingProcess(int pid)
    : m_pid(pid)
{
    // glibc 2.36 declares pidfd_open without C linkage for C++, so the call goes direct.
    m_held = base::UniqueFd(int(::syscall(SYS_pidfd_open, pid, 0)));
    // The process had already ended. After any other failure m_gone stays false and wait falls
    // back to probing the id.
    if (m_held.get() < 0 && errno == ESRCH)
        m_gone = true;
}

bool QuittingProcess::wait(std::chrono::milliseconds limit) const
{
    if (m_gone)
        return true;
    if (m_held.get() < 0) {
        (void)ulvo_platform::update::wait_for_exit(m_pid);
        return true;
    }
    // Fixed once, so an interrupted poll waits just for the rest: with a limit of 1000 ms and a
    // signal after 400, about 600 remain.
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A negative timeout would make poll wait without end; 0 looks once and returns.
        if (left.count() < 0)
            left = std::chrono::milliseconds(0);
        pollfd watched { m_held.get(), POLLIN, 0 };
        int ready = ::poll(&watched, 1, int(std::min<std::int64_t>(left.count(), INT_MAX)));
        // The held descriptor becomes readable when the process ends.
        if (ready > 0)
            return true;
        if (ready == 0)
            return false;
        if (errno != EINTR)
            return true;
    }
}

base::Result<void> write_failure_note(std::string const& error, fs::path const& data_folder)
{
    auto folder = data_folder / "updates";
    TRY(ulvo_platform::storage::create_dirs(folder));
    auto path = folder / "failed.txt";
    // Replaces the note of an earlier failure. O_NOFOLLOW makes the open fail when "failed.txt" is
    // a symbolic link, and a newly created file is for its owner alone.
    base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        return base::Error::from_errno(errno, fmt::format("cannot write {}", path.native()));
    std::string_view left = error;
    while (!left.empty()) {
        auto n = ::write(fd.get(), left.data(), left.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return base::Error::from_errno(errno, fmt::format("cannot write {}", path.native()));
        // A write may take fewer bytes than asked, so the loop goes on with what is left.
        left.remove_prefix(std::size_t(n));
    }
    return {};
}

InstallPlaces platform_install_places(ulvo_platform::AppKind kind)
{
    InstallPlaces places;
    places.executable = ulvo_platform::update::running_executable;
    // The kind is captured by value, as the function is called after this one has returned.
    places.data_folder = [kind] { return ulvo_platform::storage::app_dir(kind); };
    places.install = ulvo_platform::update::install;
    places.reopen = ulvo_platform::update::reopen;
    return places;
}

std::optional<int> install_mode(std::span<char const* const> argv, InstallPlaces const& places)
{
    // The five words are the program, the flag, the staged file, the app folder and the process
    // id. The null test comes first because a string_view cannot be made from a null pointer.
    if (argv.size() != 5 || argv[1] == nullptr || std::string_view(argv[1]) != INSTALL_FLAG)
        return std::nullopt;
    for (auto const* word : argv)
        if (word == nullptr || !base::is_valid_utf8(word))
            return std::nullopt;
    auto pid = process_number(argv[4]);
    if (!pid) {
        say(places.err, fmt::format("update: {} is not a process number", argv[4]));
        return 2;
    }
    // Held before anything else is looked at, so its id cannot pass to another process meanwhile.
    QuittingProcess quitting(*pid);
    fs::path staged = argv[2];
    fs::path folder = argv[3];
    auto data = places.data_folder();
    if (!data || !is_staged(staged, *data)) {
        say(places.err, fmt::format("update: {} is not a staged update", staged.native()));
        return 2;
    }
    if (!is_this_app(folder, places.executable())) {
        say(places.err, fmt::format("update: {} is not this app's folder", folder.native()));
        return 2;
    }
    // On a timeout nothing is installed or reopened, as the old copy still counts as running.
    if (!quitting.wait(places.wait_limit)) {
        say(places.err, "update: the quitting copy did not end");
        leave_note("the quitting copy did not end", places);
        return 1;
    }
    // An installer, once there is one, checks the staged file's detached signature against the
    // program's own key before it runs anything of it (docs/updates.md).
    auto installed = places.install(staged, folder);
    // Does not return: the app is reopened after a failed install too, and the status is still 1
    // at the end.
    if (!installed) {
        say(places.err, fmt::format("update: the install failed: {}", installed.error().text()));
        leave_note(installed.error().text(), places);
    }
    if (auto reopened = places.reopen(folder); !reopened) {
        say(places.err, fmt::format("update: the app did not reopen: {}", reopened.error().text()));
        return 1;
    }
    return installed ? 0 : 1;
}

std::optional<int> install_mode(ulvo_platform::AppKind kind, std::span<char const* const> argv)
{
    return install_mode(argv, platform_install_places(kind));
}

}
