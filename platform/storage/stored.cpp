/*
 * Reports the size of the log and the recovery folder, clears them, and reads the limits for
 * recovery data from the settings. Clearing recovery takes two steps: clear leaves a marker file
 * in the app folder, and a later clear_marked deletes the data and then the marker. The log needs
 * no marker, since it is truncated in place.
 */
#include "platform/storage/stored.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "platform/settings/settings.h"
#include "platform/storage/folders.h"
#include "platform/storage/remove_tree.h"

namespace ulvo_platform::storage {

namespace fs = std::filesystem;

namespace {

constexpr char const* TARGET = "ulvo_platform::storage";

// For Recovery the marker is ".clear-recovery", beside the folder it refers to and not inside it,
// so deleting that folder leaves the marker alone.
fs::path marker(fs::path const& app, Stored stored)
{
    return app / fmt::format(".clear-{}", disk_name(stored));
}

base::Result<bool> entry_exists(fs::path const& path)
{
    struct stat info { };
    if (::lstat(path.c_str(), &info) == 0)
        return true;
    if (errno == ENOENT)
        return false;
    return base::Error::from_errno(errno);
}

// Accepts only an unsigned JSON integer from 1 to the highest value. For keep, whose highest is
// 100, the values 0, 101, -5, 2.0 and "20" are all errors, as is a missing member.
base::Result<std::uint64_t> member(settings::Json const& record, char const* name, std::uint64_t highest)
{
    auto it = record.is_object() ? record.find(name) : record.end();
    if (record.is_object() && it != record.end() && it->is_number_unsigned()) {
        auto value = it->get<std::uint64_t>();
        if (value >= 1 && value <= highest)
            return value;
    }
    return base::Error::invalid_data(fmt::format("settings: recovery {} cannot be {}", name, record.dump()));
}

}

std::string_view stored_name(Stored stored)
{
    return stored == Stored::Log ? "Log" : "Recovery";
}

std::string_view disk_name(Stored stored)
{
    return stored == Stored::Log ? "ulvo.log" : "recovery";
}

base::Result<void> clear_marked(AppKind kind)
{
    auto app = TRY(app_dir(kind));
    auto mark = marker(app, Stored::Recovery);
    if (!TRY(entry_exists(mark)))
        return {};
    // The data goes before the marker, so a run that stops in between is repeated next time. That
    // run may find the folder gone, which is why not-found counts as success.
    if (auto removed = remove_tree(app / disk_name(Stored::Recovery)); !removed && removed.error().kind() != base::ErrorKind::NotFound)
        return removed;
    if (::unlink(mark.c_str()) < 0)
        return base::Error::from_errno(errno, mark.string());
    LOG_INFO(TARGET, "storage: {} cleared as asked", stored_name(Stored::Recovery));
    return {};
}

base::Result<void> clear(AppKind kind, Stored stored)
{
    auto app = TRY(app_dir(kind));
    if (stored == Stored::Recovery) {
        auto mark = marker(app, stored);
        // Marking twice is harmless, as an existing marker is simply opened again.
        int fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0)
            return base::Error::from_errno(errno, mark.string());
        ::close(fd);
        LOG_INFO(TARGET, "storage: {} clears at the next start", stored_name(stored));
        return {};
    }
    auto log = app / disk_name(stored);
    // Without O_CREAT, clearing a log that does not exist is an error and creates nothing.
    int fd = ::open(log.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return base::Error::from_errno(errno, log.string());
    int rc = ::ftruncate(fd, 0);
    int code = errno;
    ::close(fd);
    if (rc < 0)
        return base::Error::from_errno(code, log.string());
    LOG_INFO(TARGET, "storage: {} cleared", stored_name(stored));
    return {};
}

base::Result<bool> is_marked(AppKind kind, Stored stored)
{
    return entry_exists(marker(TRY(app_dir(kind)), stored));
}

// Adds up file lengths recursively; folders add nothing themselves. A 100-byte file beside a
// subfolder holding 50 bytes gives 150.
base::Result<std::uint64_t> size_of(fs::path const& path)
{
    struct stat info { };
    if (::lstat(path.c_str(), &info) < 0) {
        if (errno == ENOENT)
            return 0;
        return base::Error::from_errno(errno, path.string());
    }
    if (!S_ISDIR(info.st_mode))
        return static_cast<std::uint64_t>(info.st_size);
    std::error_code error;
    fs::directory_iterator it(path, error);
    if (error)
        return base::Error::from_errno(error.value(), path.string());
    std::uint64_t total = 0;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        total += TRY(size_of(it->path()));
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops as if
    // finished; without this check a partial total would be returned.
    if (error)
        return base::Error::from_errno(error.value(), path.string());
    return total;
}

base::Result<std::vector<std::pair<Stored, std::uint64_t>>> usage(AppKind kind)
{
    auto app = TRY(app_dir(kind));
    std::vector<std::pair<Stored, std::uint64_t>> out;
    for (auto stored : { Stored::Log, Stored::Recovery })
        out.emplace_back(stored, TRY(size_of(app / disk_name(stored))));
    return out;
}

base::Result<RecoveryLimits> recovery_limits(AppKind kind)
{
    auto object = TRY(settings::load(TRY(settings::path(kind))));
    auto it = object.find("recovery");
    // Defaults apply only when the whole record is absent. A record with keep but no megabytes is
    // refused, not filled in.
    if (it == object.end())
        return RecoveryLimits {};
    RecoveryLimits limits;
    limits.keep = TRY(member(*it, "keep", 100));
    limits.megabytes = TRY(member(*it, "megabytes", 4096));
    return limits;
}

}
