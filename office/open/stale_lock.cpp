/*
 * Finds, reads and removes the lock file beside a document. The path is worked out first, then a
 * bounded read splits the file into fields, and the fifth field yields the profile folder that
 * decides the removal. That folder is compared with the caller's folders by path text alone, and a
 * lock that names no usable folder is left where it is.
 */
#include "office/open/stale_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/log.h"
#include "base/unique_fd.h"
#include "platform/portal/file_chooser.h"

namespace ulvo_office::open {

namespace fs = std::filesystem;

namespace {

constexpr char const* TARGET = "ulvo_office::open";
// A lock holds five short fields; anything larger is no lock of the engine.
constexpr off_t MAX_LOCK_BYTES = 64 * 1024;
constexpr std::size_t USER_URL_FIELD = 4;

// Starts with one empty field, so empty text gives one field, not none. The text a\,b,c;d gives
// "a,b" and "c": the backslash takes the next character as it is, and the semicolon ends the
// reading.
std::vector<std::string> split_fields(std::string_view text)
{
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            fields.back() += text[++i];
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c == ';') {
            break;
        } else if (c == '\n' || c == '\r') {
            break;
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// Compares whole components, so /w/worker2 is not under /w/worker. A folder is not under itself.
// An empty folder would match any non-empty path, so the caller checks for that first.
bool lies_under(fs::path const& path, fs::path const& folder)
{
    auto inner = path.lexically_normal();
    auto outer = folder.lexically_normal();
    auto at = inner.begin();
    for (auto const& part : outer) {
        if (part.empty())
            continue;
        if (at == inner.end() || *at != part)
            return false;
        ++at;
    }
    return at != inner.end();
}

}

fs::path engine_lock_path(fs::path const& document)
{
    std::error_code error;
    // The engine opens the file by its canonical URL, so its lock stands beside the file itself.
    auto real = fs::canonical(document, error);
    auto const& file = error ? document : real;
    return file.parent_path() / (".~lock." + file.filename().string() + "#");
}

base::Result<std::optional<EngineLock>> read_engine_lock(fs::path const& document)
{
    auto lock = engine_lock_path(document);
    // A link in the lock's place fails to open, and a named pipe there does not block the call;
    // the type check below then turns it away.
    base::UniqueFd fd(::open(lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) {
        if (errno == ENOENT)
            return std::nullopt;
        return base::Error::from_errno(errno, lock.string());
    }
    struct stat info { };
    if (::fstat(fd.get(), &info) != 0)
        return base::Error::from_errno(errno, lock.string());
    if (!S_ISREG(info.st_mode) || info.st_size > MAX_LOCK_BYTES)
        return base::Error::invalid_data(fmt::format("{} is no lock of the engine", lock.string()));
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        auto n = ::read(fd.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return base::Error::from_errno(errno, lock.string());
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    EngineLock out { split_fields(text), std::nullopt };
    if (out.fields.size() > USER_URL_FIELD) {
        out.user_installation = ulvo_platform::portal::path_of_file_uri(out.fields[USER_URL_FIELD]);
    }
    return out;
}

fs::path profiles_folder(fs::path const& profile)
{
    // A trailing slash leaves an empty last component, which would use up one of the two steps up:
    // /w/X/profile/ and /w/X/profile both give /w.
    auto plain = profile.lexically_normal();
    if (plain.filename().empty())
        plain = plain.parent_path();
    return plain.parent_path().parent_path();
}

base::Result<bool> remove_stale_engine_lock(fs::path const& document, fs::path const& profiles, fs::path const& kept)
{
    auto lock = TRY(read_engine_lock(document));
    if (!lock || !lock->user_installation || profiles.empty() || !lies_under(*lock->user_installation, profiles))
        return false;
    // The equality test is needed beside lies_under, which does not count the kept folder itself.
    if (!kept.empty() && (lies_under(*lock->user_installation, kept) || lock->user_installation->lexically_normal() == kept.lexically_normal()))
        return false;
    auto path = engine_lock_path(document);
    if (::unlink(path.c_str()) != 0) {
        // The lock went away after it was read: nothing was removed here, so this is no error.
        if (errno == ENOENT)
            return false;
        return base::Error::from_errno(errno, fmt::format("cannot remove the stale lock {}", path.string()));
    }
    LOG_INFO(TARGET, "office: a stale engine lock of {} removed", document.string());
    return true;
}

}
