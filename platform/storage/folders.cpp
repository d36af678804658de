/*
 * Works out where the program's data lives and creates those folders with access for their owner
 * alone. The paths build on each other: home, data folder, product folder, app folder, and a
 * missing home ends the chain with an error. Only create_dirs and create_app_dir touch the disk to
 * change it; the others just compute or look up a path.
 */
#include "platform/storage/folders.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/utf8.h"
#include "platform/account.h"

namespace ulvo_platform::storage {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> account_home()
{
    auto account = own_account();
    if (!account || account->home.empty())
        return std::nullopt;
    return fs::path(account->home);
}

base::Error no_home()
{
    return base::Error::other("no home directory");
}

}

std::optional<fs::path> home_dir()
{
    if (char const* home = std::getenv("HOME"); home && *home)
        return fs::path(home);
    return account_home();
}

base::Result<fs::path> data_dir()
{
    auto home = home_dir();
    if (!home)
        return no_home();
    // Testing the first character rejects both an empty value and a relative path. With
    // HOME=/home/u and XDG_DATA_HOME=data, the result is /home/u/.local/share.
    if (char const* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
        return fs::path(data);
    return *home / ".local/share";
}

base::Result<fs::path> product_dir()
{
    return TRY(data_dir()) / "UlvoOffice";
}

base::Result<fs::path> app_dir(AppKind kind)
{
    return TRY(product_dir()) / std::string(program_name(kind));
}

std::optional<fs::path> omarchy_theme_dir()
{
    auto home = home_dir();
    if (!home)
        return std::nullopt;
    if (char const* dir = std::getenv("ULVO_OMARCHY_DIR"))
        return fs::path(base::from_utf8_lossy(dir));
    auto current = *home / ".local/state/omarchy/current";
    struct stat info { };
    if (::stat(current.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return current;
    return std::nullopt;
}

base::Result<void> create_dirs(fs::path const& folder)
{
    fs::path made;
    // Walks from the root down, so each parent exists before its child is made. "/a/b/" yields
    // "/", "a", "b" and an empty last part; the first and last need no mkdir.
    for (auto const& part : folder.lexically_normal()) {
        made /= part;
        if (part.empty() || part == "/")
            continue;
        // Made private from the start rather than tightened after the umask.
        if (::mkdir(made.c_str(), 0700) == 0)
            continue;
        // An existing entry is accepted here, which also covers another process creating the same
        // folder at this moment. It may still be a plain file, hence the folder check after the
        // loop.
        if (errno != EEXIST)
            return base::Error::from_errno(errno, made.string());
    }
    struct stat info { };
    if (::stat(folder.c_str(), &info) != 0)
        return base::Error::from_errno(errno, folder.string());
    if (!S_ISDIR(info.st_mode))
        return base::Error::from_errno(ENOTDIR, folder.string());
    return {};
}

namespace {

base::Result<void> make_private(fs::path const& folder)
{
    struct stat info { };
    if (::stat(folder.c_str(), &info) != 0)
        return base::Error::from_errno(errno, folder.string());
    // Ownership is checked before the mode, so a foreign folder is refused even when it is already
    // 0700.
    if (info.st_uid != ::geteuid())
        return base::Error::permission_denied(fmt::format("{} belongs to another user", folder.string()));
    // The mask includes the setuid, setgid and sticky bits, so 02700 is reset to 0700 as well.
    if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        return base::Error::from_errno(errno, fmt::format("cannot restrict {}", folder.string()));
    return {};
}

}

base::Result<fs::path> create_app_dir(AppKind kind)
{
    auto folder = TRY(app_dir(kind));
    TRY(create_dirs(folder));
    TRY(make_private(folder.parent_path()));
    TRY(make_private(folder));
    return folder;
}

}
