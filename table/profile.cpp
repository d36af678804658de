#include "table/profile.h"

#include <cerrno>
#include <cstdlib>

#include "platform/storage/folders.h"

namespace ulvo_table {

namespace fs = std::filesystem;

base::Result<fs::path> make_profile_root()
{
    // In the app's own folder, which only this user reads: the engine keeps copies of the open
    // documents in its profile, and the shared temporary folder is everybody's.
    auto workers = TRY(ulvo_platform::storage::create_app_dir(ulvo_platform::AppKind::UlvoTable)) / "worker";
    TRY(ulvo_platform::storage::create_dirs(workers));
    std::string pattern = (workers / "XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return base::Error::from_errno(errno, "cannot make the engine's profile folder");
    return fs::path(pattern);
}

void remove_profile(fs::path const& root)
{
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

void remove_stale_profiles()
{
    auto app = ulvo_platform::storage::app_dir(ulvo_platform::AppKind::UlvoTable);
    if (!app)
        return;
    std::error_code ignored;
    for (auto const& entry : fs::directory_iterator(*app / "worker", ignored))
        fs::remove_all(entry.path(), ignored);
}

sigset_t end_signals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : { SIGTERM, SIGINT, SIGHUP })
        sigaddset(&set, signal);
    return set;
}

}
