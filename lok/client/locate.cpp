/*
 * Finds the worker executable and the engine folder, and prepares private folders for the engine's
 * files. Both searches try an environment variable first, then the folder of the running program,
 * then a configured fallback, which for the worker exists only in debug builds. A variable that is
 * set but names nothing is an error, not a reason to search on.
 */
#include "lok/client/locate.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/utf8.h"
#include "engine_identity.h"

namespace ulvo_lok::client {

namespace fs = std::filesystem;
using base::Error;
using base::Result;

namespace {

Error fs_error(std::error_code const& code)
{
    return Error::from_errno(code.value());
}

// A missing path is a plain false; an error means the file system could not tell.
Result<bool> path_exists(fs::path const& path)
{
    std::error_code code;
    bool found = fs::exists(path, code);
    if (code)
        return fs_error(code);
    return found;
}

// A variable's value when it is set and valid UTF-8.
std::optional<std::string> unicode_env(char const* name)
{
    char const* value = std::getenv(name);
    // A value that is not UTF-8 counts as unset, so the search goes on to the next place.
    if (!value || !base::is_valid_utf8(value))
        return std::nullopt;
    return std::string(value);
}

Result<fs::path> executable_dir()
{
    std::error_code code;
    auto exe = fs::read_symlink("/proc/self/exe", code);
    if (code)
        return fs_error(code);
    auto dir = exe.parent_path();
    return dir.empty() ? fs::path(".") : dir;
}

}

Result<void> make_private_dir(fs::path const& dir)
{
    std::error_code code;
    // Only the missing parents are made here, with the default mode; the folder itself is left to
    // `mkdir`, which can set 0700 at creation.
    if (auto parent = dir.parent_path(); !parent.empty())
        fs::create_directories(parent, code);
    if (code)
        return fs_error(code);
    // Made private from the start rather than tightened after the umask.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return Error::from_errno(errno);
    struct stat info;
    if (::stat(dir.c_str(), &info) != 0)
        return Error::from_errno(errno, fmt::format("cannot inspect {}", dir.string()));
    // Ownership is settled before the mode is touched. `mkdir` accepts an existing folder, which
    // may be another user's.
    if (info.st_uid != ::geteuid())
        return Error::permission_denied(fmt::format("{} belongs to another user", dir.string()));
    // The mask includes the set-id and sticky bits, so 0755 and 01700 are both reset to 0700,
    // while an exact 0700 costs no call.
    if ((info.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0)
        return Error::from_errno(errno, fmt::format("cannot restrict {}", dir.string()));
    return {};
}

Result<fs::path> worker_path()
{
    if (auto value = unicode_env("ULVO_LOK_WORKER")) {
        if (value->empty())
            return Error::not_found("ULVO_LOK_WORKER is empty");
        fs::path path(*value);
        if (!TRY(path_exists(path)))
            return Error::not_found(fmt::format("ULVO_LOK_WORKER {} does not exist", path.string()));
        return path;
    }
    auto beside = TRY(executable_dir()) / "ulvo-lok-worker";
    if (TRY(path_exists(beside)))
        return beside;
#ifndef NDEBUG
    // A developer's run from the build tree finds the worker built beside it.
    fs::path built = fs::path(ULVO_BINARY_DIR) / "bin" / "ulvo-lok-worker";
    if (TRY(path_exists(built)))
        return built;
#endif
    return Error::not_found("no ulvo-lok-worker binary (set ULVO_LOK_WORKER)");
}

Result<fs::path> engine_dir()
{
    if (auto value = unicode_env("ULVO_LOK_DIR")) {
        fs::path path(*value);
        // Only existence is tested for an override; the two later places must also hold
        // libmergedlo.so. An empty value names no path and fails here.
        if (!TRY(path_exists(path)))
            return Error::not_found(fmt::format("ULVO_LOK_DIR {} does not exist", path.string()));
        return path;
    }
    auto beside = TRY(executable_dir()) / "libreoffice" / "program";
    if (TRY(path_exists(beside / "libmergedlo.so")))
        return beside;
    // The engine the program was built against, which the handshake insists on anyway: on this
    // platform that is the distribution's installed engine.
    fs::path configured(ulvo_engine_identity::INSTALL_DIR);
    if (!configured.empty() && TRY(path_exists(configured / "libmergedlo.so")))
        return configured;
    return Error::not_found("no LOK build (set ULVO_LOK_DIR)");
}

}
