/*
 * Deletes a tree depth first, working through open folder descriptors instead of full paths.
 * remove_tree handles the top entry and passes a folder's descriptor to empty_folder, which calls
 * itself for each subfolder. The first failure stops the work, and what was already deleted stays
 * deleted.
 */
#include "platform/storage/remove_tree.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ulvo_platform::storage {

namespace fs = std::filesystem;

namespace {

base::Error system_error(int code, fs::path const& path)
{
    return base::Error::from_errno(code).context(path.string());
}

// Empties the folder open at `fd` (which this function closes).
base::Result<void> empty_folder(int fd, fs::path const& shown)
{
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        int code = errno;
        ::close(fd);
        return system_error(code, shown);
    }
    // All names are collected before anything is deleted, so the listing is not disturbed by its
    // own removals.
    std::vector<std::string> names;
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
        // readdir returns null both at the end and on failure; only errno tells them apart, so it
        // must be zero before each call.
        errno = 0;
    }
    if (errno != 0) {
        int code = errno;
        ::closedir(dir);
        return system_error(code, shown);
    }
    // This descriptor belongs to the stream and is closed by closedir, never separately.
    int dir_fd = ::dirfd(dir);
    for (auto const& name : names) {
        auto child = shown / name;
        // Tries to unlink without asking for the type first. A folder answers EISDIR on Linux or
        // EPERM under POSIX; an entry that has already gone counts as done.
        if (::unlinkat(dir_fd, name.c_str(), 0) == 0 || errno == ENOENT)
            continue;
        if (errno != EISDIR && errno != EPERM) {
            int code = errno;
            ::closedir(dir);
            return system_error(code, child);
        }
        // A folder: O_NOFOLLOW refuses a link that took its place after the unlink attempt.
        int child_fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child_fd < 0) {
            int code = errno;
            ::closedir(dir);
            return system_error(code, child);
        }
        auto emptied = empty_folder(child_fd, child);
        if (!emptied) {
            ::closedir(dir);
            return emptied;
        }
        if (::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) < 0 && errno != ENOENT) {
            int code = errno;
            ::closedir(dir);
            return system_error(code, child);
        }
    }
    ::closedir(dir);
    return {};
}

}

base::Result<void> remove_tree(fs::path const& path)
{
    // lstat describes a link itself, so a link to a folder takes the unlink branch.
    struct stat info { };
    if (::lstat(path.c_str(), &info) < 0)
        return system_error(errno, path);
    if (!S_ISDIR(info.st_mode)) {
        if (::unlink(path.c_str()) < 0)
            return system_error(errno, path);
        return {};
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return system_error(errno, path);
    // empty_folder closes the descriptor on success and on failure, so it must not be closed here.
    TRY(empty_folder(fd, path));
    if (::rmdir(path.c_str()) < 0)
        return system_error(errno, path);
    return {};
}

}
