/*
 * Looks up asset bytes by relative path, either in a map of static data or below a folder on disk.
 * Both lookups give an empty optional for a path they do not have; only the folder can fail with
 * an error. Folder paths are checked as text first, then read_whole_file opens, measures and reads
 * the file, and the resulting vector becomes shared bytes.
 */
#include "framework/core/asset_source.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/unique_fd.h"

namespace ivra {

StaticAssets::StaticAssets(std::span<File const> files)
{
    // When a path occurs twice, the later entry replaces the earlier one.
    for (auto const& file : files)
        add(file.path, file.bytes);
}

base::Result<std::optional<AssetBytes>> StaticAssets::load(std::string_view path) const
{
    auto found = m_files.find(std::string(path));
    if (found == m_files.end())
        return std::nullopt;
    return AssetBytes::borrowed(found->second);
}

base::Result<std::optional<AssetBytes>> FolderAssets::load(std::string_view path) const
{
    std::filesystem::path relative(path);
    // Joining an absolute path would discard m_root, and an empty one would name the folder
    // itself.
    if (path.empty() || relative.is_absolute())
        return std::nullopt;
    // Whole components are compared, so "a..b" passes while "icons/../x" is refused even though it
    // would end inside the folder.
    for (auto const& part : relative)
        if (part == "..")
            return std::nullopt;
    auto bytes = read_whole_file(m_root / relative);
    if (!bytes) {
        if (bytes.error().kind() == base::ErrorKind::NotFound)
            return std::nullopt;
        return std::move(bytes).error();
    }
    return AssetBytes::owned(std::move(*bytes));
}

base::Result<std::vector<std::uint8_t>> read_whole_file(std::filesystem::path const& path, std::uint64_t limit)
{
    // Not blocking, so that a FIFO in place of the file is refused below instead of waiting for a writer.
    base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        return base::Error::from_errno(errno, fmt::format("cannot open {}", path.string()));
    struct stat info { };
    if (::fstat(fd.get(), &info) != 0)
        return base::Error::from_errno(errno, fmt::format("cannot read {}", path.string()));
    auto too_large = [&] { return base::Error::invalid_data(fmt::format("{} is over {} bytes", path.string(), limit)); };
    // Opening a directory for reading succeeds, so the type has to be checked on the open
    // descriptor.
    if (!S_ISREG(info.st_mode))
        return base::Error::invalid_input(fmt::format("{} is no regular file", path.string()));
    if (std::uint64_t(info.st_size) > limit)
        return too_large();
    // One spare byte shows a file that grew after it was measured.
    std::vector<std::uint8_t> bytes(std::size_t(info.st_size) + 1);
    std::size_t filled = 0;
    while (true) {
        // An unchanged 4-byte file gets a 5-byte buffer and never fills it. If it grows under a
        // limit of 10, the buffer goes 5, 10, 11, and filling the 11th byte proves the file is
        // over the limit.
        if (filled == bytes.size()) {
            if (bytes.size() > limit)
                return too_large();
            bytes.resize(std::size_t(std::min<std::uint64_t>(limit + 1, bytes.size() * 2)));
        }
        auto got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return base::Error::from_errno(errno, fmt::format("cannot read {}", path.string()));
        }
        if (got == 0)
            break;
        filled += std::size_t(got);
    }
    if (filled > limit)
        return too_large();
    bytes.resize(filled);
    return bytes;
}

}
