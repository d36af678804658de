/*
 * Replaces a file by writing a temporary sibling and renaming it over the target. Where a rename
 * is not relied on, write_keeping_previous first copies the old file to an unused backup name and
 * then ends in the same write_atomic. volume_is_atomic only reports the kind of volume; the caller
 * picks between the two writers. The shared state is the probe, guarded by its mutex, and the
 * start time, set once and then only read.
 */
#include "files/save/atomic.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "base/log.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "platform/storage/temp_file.h"

namespace ulvo_files::save {

namespace fs = std::filesystem;
using base::Error;
using ulvo_platform::storage::TempFile;

namespace {

constexpr char const* TARGET = "ulvo_files::save";

std::mutex g_probe_mutex;
VolumeTypeProbe g_probe;

// When this run began: a temporary file of ours older than that belongs to a save that never
// finished (the program was killed), never to one under way.
timespec const g_run_started = [] {
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}();

// Matches the prefix plus exactly six ASCII letters or digits, ten characters in all: ".tmpa1B2c3"
// passes, ".tmp" and ".tmpa1B2c3d" do not. A looser test would let the cleanup delete files that
// merely start the same way.
bool is_temporary_name(std::string_view name)
{
    constexpr std::string_view PREFIX = ".tmp";
    if (name.size() != PREFIX.size() + 6 || !name.starts_with(PREFIX))
        return false;
    return std::ranges::all_of(name.substr(PREFIX.size()), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

// Compares seconds first and nanoseconds only on a tie. A time equal to the start counts as this
// run's, so such a file is kept.
bool before_this_run(timespec const& time)
{
    return time.tv_sec < g_run_started.tv_sec || (time.tv_sec == g_run_started.tv_sec && time.tv_nsec < g_run_started.tv_nsec);
}

// Removes what killed saves left in the folder: regular files of this user named like our
// temporary files and last written before this run. Failures cost nothing but the log line.
void remove_stale_temporaries(fs::path const& folder)
{
    // The error-code overloads make an unreadable folder end the loop instead of throwing, so the
    // save that called this goes on.
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        auto const& path = it->path();
        struct stat info { };
        // lstat looks at the entry itself, so a symbolic link with a matching name is seen as a
        // link and fails the regular-file test below.
        if (!is_temporary_name(path.filename().native()) || ::lstat(path.c_str(), &info) != 0)
            continue;
        if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || !before_this_run(info.st_mtim))
            continue;
        if (::unlink(path.c_str()) == 0)
            LOG_INFO(TARGET, "files: removed {}, left by a save that did not finish", base::from_utf8_lossy(path.native()));
        else
            LOG_WARN(TARGET, "files: {} stays: {}", base::from_utf8_lossy(path.native()), Error::from_errno(errno));
    }
}

fs::path folder_of(fs::path const& path)
{
    // A bare name such as "notes.txt" has an empty parent, which system calls do not accept as a
    // folder; "." stands for the same place.
    auto folder = path.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

base::Result<std::uint64_t> statfs_type(fs::path const& folder)
{
    struct statfs info { };
    if (::statfs(folder.c_str(), &info) != 0)
        return Error::from_errno(errno);
    // Going through 32 bits first stops sign extension: where f_type is a signed 32-bit value,
    // 0xFF534D42 would widen to 0xFFFFFFFFFF534D42 and no longer equal the constant it is compared
    // with.
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(info.f_type));
}

// The rename is already on disk as far as the file goes; the folder entry needs its own flush to
// survive a power cut. A failure here cannot undo the save, so it is only logged.
void flush_folder(fs::path const& folder)
{
    base::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd || ::fsync(fd.get()) != 0)
        LOG_WARN(TARGET, "files: the folder {} was not flushed: {}", folder.string(), Error::from_errno(errno));
}

base::Result<void> copy_into(int from, int to)
{
    char buffer[65536];
    for (;;) {
        auto n = ::read(from, buffer, sizeof buffer);
        // A signal can interrupt the read before any byte arrives; nothing was consumed, so it is
        // simply repeated. Zero bytes, by contrast, is the end of the file.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Error::from_errno(errno);
        if (n == 0)
            return {};
        TRY(ulvo_platform::storage::write_fd(to, { buffer, static_cast<std::size_t>(n) }));
    }
}

}

Error path_error(fs::path const& path, Error const& error)
{
    return Error(error.kind(), fmt::format("{}: {}", base::from_utf8_lossy(path.native()), error.text()));
}

base::Result<fs::path> resolve_target(fs::path const& path)
{
    std::error_code ec;
    // Resolving the whole path first follows a link in the last component, so a save replaces the
    // file behind the link and the link stays.
    auto whole = fs::canonical(path, ec);
    if (!ec)
        return whole;
    if (ec != std::errc::no_such_file_or_directory)
        return Error::from_errno(ec.value());
    // The file does not exist yet, so only its folder can be resolved. With "docs" at /data/docs,
    // "docs/new.txt" becomes /data/docs/new.txt. A path ending in a slash, "." or ".." leaves no
    // name to create.
    auto name = path.filename();
    if (name.empty() || name == "." || name == "..")
        return Error::invalid_input(fmt::format("{} has no file name", base::from_utf8_lossy(path.native())));
    auto folder = fs::canonical(folder_of(path), ec);
    if (ec)
        return Error::from_errno(ec.value());
    return folder / name;
}

void set_volume_type_probe(VolumeTypeProbe probe)
{
    std::lock_guard lock(g_probe_mutex);
    g_probe = std::move(probe);
}

base::Result<bool> volume_is_atomic(fs::path const& target)
{
    auto folder = folder_of(target);
    // c_str() ends at the first NUL for the system call, so statfs would answer for a shorter,
    // different path.
    if (folder.native().find('\0') != std::string::npos)
        return Error::invalid_input("the path holds a NUL");
    VolumeTypeProbe probe;
    {
        // The probe is copied under the lock and called after it is released, so a slow probe
        // holds up nobody and one that calls set_volume_type_probe does not deadlock.
        std::lock_guard lock(g_probe_mutex);
        probe = g_probe;
    }
    auto type = TRY(probe ? probe(folder) : statfs_type(folder));
    constexpr std::uint64_t SMB = 0x517B, CIFS = 0xFF534D42, NFS = 0x6969;
    return type != SMB && type != CIFS && type != NFS;
}

base::Result<DiskStamp> write_atomic(fs::path const& path, std::string_view bytes, std::uint64_t revision)
{
    auto target = TRY(resolve_target(path));
    auto wrap = [&](Error const& error) { return path_error(path, error); };
    // Temporaries are created in the target's own folder, so that is where leftovers are looked
    // for. This runs before the new one exists.
    remove_stale_temporaries(folder_of(target));

    // The temporary must share the target's folder because a rename cannot cross file systems.
    auto temp = TempFile::create_in(folder_of(target));
    if (!temp)
        return wrap(temp.error());
    if (auto written = temp->write_all(bytes); !written)
        return wrap(written.error());
    // The data is flushed before the rename; otherwise a power cut could leave the new name on
    // disk without its content.
    if (auto synced = temp->sync(); !synced)
        return wrap(synced.error());
    struct stat old { };
    // The new file has its own mode, so the old one's permission, set-id and sticky bits are
    // carried over. When there is no old file, stat fails and the temporary's mode stands.
    if (::stat(target.c_str(), &old) == 0 && ::fchmod(temp->fd(), old.st_mode & 07777) != 0)
        return wrap(Error::from_errno(errno));
    // The stamp comes from the new file before it takes the target's place: after the rename
    // nothing may fail, or a saved file would be reported as not saved.
    struct stat fresh { };
    if (::fstat(temp->fd(), &fresh) != 0)
        return wrap(Error::from_errno(errno));
    if (auto renamed = temp->persist(target); !renamed)
        return wrap(renamed.error());
    // From here the save counts as done, so a failed flush does not change the result.
    flush_folder(folder_of(target));
    LOG_INFO(TARGET, "files: saved revision {} to {}", revision, base::from_utf8_lossy(path.native()));
    return DiskStamp::from_stat(fresh);
}

// Keeps the whole name within 255 bytes by shortening the stem, never the suffix: ".bak" leaves
// 251 bytes, "-12.bak" leaves 248. The number therefore survives, and candidates for one long name
// still differ.
std::string backup_name(std::string_view file_name, unsigned candidate)
{
    auto name = base::from_utf8_lossy(file_name);
    auto suffix = candidate == 0 ? std::string(".bak") : fmt::format("-{}.bak", candidate);
    std::size_t room = 255 - suffix.size();
    if (name.size() > room) {
        std::size_t cut = room;
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to a
        // character's first byte. If a three-byte character fills bytes 250 to 252 and room is
        // 251, the cut ends at 250 and drops it whole.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    return name + suffix;
}

base::Result<KeptWrite> write_keeping_previous(fs::path const& path, std::string_view bytes, std::uint64_t revision)
{
    struct stat previous { };
    std::optional<fs::path> backup;
    if (::stat(path.c_str(), &previous) == 0) {
        auto name = path.filename();
        if (name.empty())
            return Error::invalid_input(fmt::format("{} has no file name", base::from_utf8_lossy(path.native())));
        base::UniqueFd fd;
        fs::path candidate;
        // O_EXCL makes the check and the creation one step, so an existing backup is never
        // overwritten. Only a taken name moves on to the next number; other errors end the save
        // before the target is touched.
        for (unsigned n = 0;; ++n) {
            candidate = folder_of(path) / backup_name(name.native(), n);
            fd = base::UniqueFd(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
            if (fd)
                break;
            if (errno != EEXIST)
                return path_error(candidate, Error::from_errno(errno));
        }
        // A cut copy would look like a good backup of a shorter file: it goes.
        auto fail = [&](fs::path const& at, Error const& error) {
            fd.reset();
            if (::unlink(candidate.c_str()) != 0)
                LOG_WARN(TARGET, "files: the cut backup {} stays: {}", base::from_utf8_lossy(candidate.native()), Error::from_errno(errno));
            return path_error(at, error);
        };
        // The mode given to open is reduced by the umask, so the previous file's mode is set
        // explicitly.
        if (::fchmod(fd.get(), previous.st_mode & 07777) != 0)
            return fail(candidate, Error::from_errno(errno));
        base::UniqueFd source(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!source)
            return fail(path, Error::from_errno(errno));
        if (auto copied = copy_into(source.get(), fd.get()); !copied)
            return fail(candidate, copied.error());
        // The backup's data must be on disk before write_atomic touches the target, since the copy
        // is the fallback if that write goes wrong.
        if (::fsync(fd.get()) != 0)
            return fail(candidate, Error::from_errno(errno));
        fd.reset();
        LOG_INFO(TARGET, "files: the previous file stays at {}", base::from_utf8_lossy(candidate.native()));
        // Set only once the copy is complete. It stays empty when there was no previous file,
        // which is the ENOENT case.
        backup = candidate;
    } else if (errno != ENOENT) {
        return path_error(path, Error::from_errno(errno));
    }
    auto stamp = TRY(write_atomic(path, bytes, revision));
    return KeptWrite { stamp, backup };
}

// Equal resolved paths settle it even for a file that does not exist yet. Otherwise device and
// inode are compared, which also recognises two hard links to one file; if either cannot be
// examined, the answer is false.
base::Result<bool> same_file(fs::path const& a, fs::path const& b)
{
    auto ra = TRY(resolve_target(a));
    auto rb = TRY(resolve_target(b));
    if (ra == rb)
        return true;
    struct stat sa {
    }, sb {};
    if (::stat(ra.c_str(), &sa) != 0 || ::stat(rb.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}
