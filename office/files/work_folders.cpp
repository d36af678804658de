#include "office/files/work_folders.h"

#include <atomic>
#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "base/log.h"
#include "platform/storage/folders.h"
#include "platform/storage/remove_tree.h"

namespace ulvo_office::files {

namespace {

namespace fs = std::filesystem;

constexpr char const* TARGET = "ulvo_office::files";

std::atomic<std::uint64_t> g_asides { 0 };

// Empties `path` for a new folder: nothing there, or what was there unlinked or moved aside to
// `aside`. True when something was moved aside.
base::Result<bool> clear_place(fs::path const& path, fs::path const& aside)
{
    struct stat info { };
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return false;
        return base::Error::from_errno(errno, path.string());
    }
    if (!S_ISDIR(info.st_mode)) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return base::Error::from_errno(errno, path.string());
        return false;
    }
    if (::rename(path.c_str(), aside.c_str()) != 0)
        return base::Error::from_errno(errno, fmt::format("cannot move {} aside", path.string()));
    return true;
}

// Made here, by this user, for this user alone, whatever the umask.
base::Result<void> make_own_dir(fs::path const& path)
{
    if (::mkdir(path.c_str(), 0700) != 0)
        return base::Error::from_errno(errno, path.string());
    if (::chmod(path.c_str(), 0700) != 0)
        return base::Error::from_errno(errno, path.string());
    return {};
}

void remove_asides(fs::path const& app_folder)
{
    std::vector<fs::path> asides;
    std::error_code failed;
    for (auto it = fs::directory_iterator(app_folder, failed); !failed && it != fs::directory_iterator(); it.increment(failed))
        if (it->path().filename().native().starts_with(WORK_ASIDE_PREFIX))
            asides.push_back(it->path());
    for (auto const& aside : asides)
        // A second start in this process may be deleting the same one.
        if (auto removed = ulvo_platform::storage::remove_tree(aside); !removed && removed.error().kind() != base::ErrorKind::NotFound)
            LOG_WARN(TARGET, "office: an old work folder stays: {}", removed.error().text());
}

}

base::Result<fs::path> fresh_work_root(fs::path const& app_folder)
{
    TRY(ulvo_platform::storage::create_dirs(app_folder));
    auto root = app_folder / "work";
    auto aside = app_folder / fmt::format("{}{}-{}", WORK_ASIDE_PREFIX, ::getpid(), g_asides.fetch_add(1));
    auto moved = TRY(clear_place(root, aside));
    TRY(make_own_dir(root));
    if (moved) {
        LOG_DEBUG(TARGET, "office: the old work folder is deleted in the background");
    }
    // Also without a leftover now: an earlier run may have ended while deleting one.
    std::thread([app_folder] { remove_asides(app_folder); }).detach();
    return root;
}

base::Result<fs::path> doc_work_dir(fs::path const& work_root, std::uint64_t id)
{
    auto folder = work_root / fmt::format("doc-{}", id);
    struct stat info { };
    if (::lstat(folder.c_str(), &info) == 0) {
        TRY(ulvo_platform::storage::remove_tree(folder));
    } else if (errno != ENOENT) {
        return base::Error::from_errno(errno, folder.string());
    }
    TRY(ulvo_platform::storage::create_dirs(work_root));
    TRY(make_own_dir(folder));
    return folder;
}

}
