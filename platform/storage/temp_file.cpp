/*
 * Replaces files by way of a temporary file in the target's folder. replace_file creates it,
 * writes, syncs and renames, in that order; if a step fails, the destructor removes the temporary
 * file and the target keeps its old content.
 */
#include "platform/storage/temp_file.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/random.h"

namespace ulvo_platform::storage {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view ALPHABET = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

base::Error path_error(int code, fs::path const& path)
{
    return base::Error::from_errno(code).context(path.string());
}

}

base::Result<TempFile> TempFile::create_in(fs::path const& folder)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::array<std::uint8_t, 6> random {};
        TRY(fill_random(random));
        std::string name = ".tmp";
        // Maps each random byte onto the 62 characters: 65 % 62 is 3, which picks "d".
        for (auto byte : random)
            name += ALPHABET[byte % ALPHABET.size()];
        auto path = folder / name;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            return TempFile(std::move(path), fd);
        // A name already taken, or an interrupted open, leads to another attempt with fresh random
        // bytes.
        if (errno != EEXIST && errno != EINTR)
            return path_error(errno, path);
    }
    return base::Error(base::ErrorKind::AlreadyExists, fmt::format("{}: no free temporary name", folder.string()));
}

// The source is marked as kept, so its destructor does not delete the file that the new object now
// owns.
TempFile::TempFile(TempFile&& other) noexcept
    : m_path(std::move(other.m_path))
    , m_fd(std::exchange(other.m_fd, -1))
    , m_kept(std::exchange(other.m_kept, true))
{
}

TempFile::~TempFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_kept && !m_path.empty())
        ::unlink(m_path.c_str());
}

base::Result<void> TempFile::write_all(std::string_view bytes)
{
    auto written = write_fd(m_fd, bytes);
    if (!written)
        return written.error().context(m_path.string());
    return {};
}

base::Result<void> TempFile::sync()
{
    int rc;
    do
        rc = ::fsync(m_fd);
    while (rc < 0 && errno == EINTR);
    if (rc < 0)
        return path_error(errno, m_path);
    return {};
}

base::Result<void> TempFile::persist(fs::path const& target)
{
    // The descriptor is forgotten before closing, so the destructor cannot close the same number
    // twice.
    if (::close(std::exchange(m_fd, -1)) < 0 && errno != EINTR)
        return path_error(errno, m_path);
    if (::rename(m_path.c_str(), target.c_str()) < 0)
        return path_error(errno, target);
    // Set only after the rename succeeded; until then the destructor still deletes the temporary
    // file.
    m_kept = true;
    return {};
}

base::Result<void> replace_file(fs::path const& target, std::string_view bytes)
{
    auto folder = target.parent_path();
    // A bare name such as "state.json" has an empty parent, so "." stands in. Staying in the same
    // folder matters because rename cannot cross file systems.
    auto temp = TRY(TempFile::create_in(folder.empty() ? fs::path(".") : folder));
    TRY(temp.write_all(bytes));
    TRY(temp.sync());
    return temp.persist(target);
}

}
