/*
 * Tracks open files under increasing ids and decides whether opening a path gives a new entry, the
 * existing one or a further read-only view. open builds a key from the path and asks find, which
 * compares it with the entries in order; update_path renews an entry's key and remove drops it.
 */
#include "files/session/registry.h"

#include <cerrno>
#include <sys/stat.h>

#include "base/log.h"
#include "base/utf8.h"

namespace ulvo_files::session::registry {

namespace fs = std::filesystem;
using base::Error;

namespace {

constexpr char const* TARGET = "ulvo_files::session::registry";

// Both calls need the file to exist, so a missing file gives an error and no key.
base::Result<Registry::Key> key_of(fs::path const& path)
{
    std::error_code ec;
    auto resolved = fs::canonical(path, ec);
    if (ec)
        return Error::from_errno(ec.value());
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0)
        return Error::from_errno(errno);
    return Registry::Key { { static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino) }, resolved };
}

}

base::Result<Registration> Registry::open(fs::path const& path, bool read_only_view)
{
    auto key = TRY(key_of(path));
    auto found = TRY(find(key));
    auto shown = base::from_utf8_lossy(path.native());
    if (found && !read_only_view) {
        LOG_INFO(TARGET, "sessions: {} is open as {}; focusing it", shown, *found);
        return Registration { Registration::Kind::AlreadyOpen, *found };
    }
    auto id = m_next_id++;
    // A read-only view gets its own entry and id beside the first, so each can be removed
    // separately.
    m_entries.push_back({ key.identity, key.path, id });
    if (found) {
        LOG_INFO(TARGET, "sessions: {} also opens as read-only view {}", shown, id);
        return Registration { Registration::Kind::ReadOnlyView, id };
    }
    return Registration { Registration::Kind::New, id };
}

// Tries the stored path, then the file now at that path, and the remembered identity only if that
// path is gone. The live check comes first because an atomic save puts a new inode under the same
// name.
base::Result<std::optional<std::uint64_t>> Registry::find(Key const& key) const
{
    std::optional<Error> first_error;
    for (auto const& entry : m_entries) {
        if (entry.path == key.path)
            return entry.id;
        struct stat st { };
        if (::stat(entry.path.c_str(), &st) == 0) {
            if (static_cast<std::uint64_t>(st.st_dev) == key.identity.device && static_cast<std::uint64_t>(st.st_ino) == key.identity.inode)
                return entry.id;
        } else if (errno == ENOENT) {
            // The file left its registered name; its device and inode still know it.
            if (entry.identity && *entry.identity == key.identity)
                return entry.id;
        } else if (!first_error) {
            // Held back because a later entry may still match. If none does, the error is
            // returned, since "not open" would be a guess.
            first_error = Error::from_errno(errno);
        }
    }
    if (first_error)
        return *first_error;
    return std::optional<std::uint64_t> {};
}

base::Result<void> Registry::update_path(std::uint64_t id, fs::path const& path)
{
    // Computed before the loop, so a failure leaves the entry unchanged. An unknown id changes
    // nothing and still succeeds.
    auto key = TRY(key_of(path));
    for (auto& entry : m_entries) {
        if (entry.id != id)
            continue;
        entry.path = key.path;
        entry.identity = key.identity;
    }
    return {};
}

void Registry::remove(std::uint64_t id)
{
    std::erase_if(m_entries, [id](Entry const& entry) { return entry.id == id; });
}

}
