#include "table/profile.h"

#include <cerrno>
#include <cstdlib>

namespace ulvo_table {

namespace fs = std::filesystem;

base::Result<fs::path> make_profile_root()
{
    auto base = fs::temp_directory_path() / "ulvo-table-XXXXXX";
    std::string pattern = base.string();
    if (!::mkdtemp(pattern.data()))
        return std::unexpected(base::Error::from_errno(errno, "cannot make the engine's profile folder"));
    return fs::path(pattern);
}

void remove_profile(fs::path const& root)
{
    std::error_code ignored;
    fs::remove_all(root, ignored);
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
