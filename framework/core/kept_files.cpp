/*
 * Keeps binary blobs on disk, one file per key, each a fixed header followed by the payload. A
 * caller gets a folder from folder(), derives a name with key(), tries load(), and on a miss makes
 * the data and passes it to store(). No state is held in memory: the header's magic, length and
 * checksum let load() judge an entry by itself, and one that fails is deleted so that the next
 * store() starts afresh.
 */
#include "framework/core/kept_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include <fmt/format.h>

#include "base/log.h"

namespace ivra::kept_files {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view LOG_TARGET = "ivra::kept_files";
constexpr std::array<char, 8> MAGIC { 'I', 'V', 'R', 'A', 'G', 'L', 'P', '1' };
// A program's binary on llvmpipe is 20-60 KiB, an icon's mask a few KiB; anything far larger is
// not one of ours.
constexpr std::uint64_t LARGEST = 64u << 20;

// Written and read as raw memory, so field order and sizes are the file format. The fields add up
// to 32 bytes without padding, and numbers are in the machine's own byte order. Any change of
// layout needs a new MAGIC, or old entries would be read wrongly.
struct Header {
    std::array<char, 8> magic;
    std::uint32_t format;
    std::uint32_t reserved;
    std::uint64_t length;
    std::uint64_t checksum;
};

// Takes the running hash as an argument, so calls can be chained over several pieces as if they
// were one run of bytes.
std::uint64_t fnv1a(std::uint64_t hash, std::span<std::uint8_t const> bytes)
{
    for (auto byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::span<std::uint8_t const> as_bytes(std::string_view text)
{
    return { reinterpret_cast<std::uint8_t const*>(text.data()), text.size() };
}

fs::path entry(fs::path const& folder, std::string const& key)
{
    return folder / (key + ".bin");
}

bool read_all(int fd, void* into, std::size_t size)
{
    auto* at = static_cast<std::uint8_t*>(into);
    while (size > 0) {
        auto got = ::read(fd, at, size);
        if (got < 0 && errno == EINTR)
            continue;
        // A return of 0 is the end of the file, which counts as failure because bytes are still
        // wanted.
        if (got <= 0)
            return false;
        at += got;
        size -= std::size_t(got);
    }
    return true;
}

bool write_all(int fd, void const* from, std::size_t size)
{
    auto const* at = static_cast<std::uint8_t const*>(from);
    while (size > 0) {
        auto put = ::write(fd, at, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        at += put;
        size -= std::size_t(put);
    }
    return true;
}

}

std::optional<fs::path> folder(std::string_view kind)
{
    // The first variable holding an absolute path wins; an unset, empty or relative one is passed
    // over. With only HOME=/home/u set, the result is /home/u/.cache/ivra/<kind>.
    for (auto [variable, below] : { std::pair { "XDG_CACHE_HOME", "" }, std::pair { "HOME", ".cache" } }) {
        char const* value = std::getenv(variable);
        if (!value || value[0] != '/')
            continue;
        return fs::path(value) / below / "ivra" / kind;
    }
    return std::nullopt;
}

std::string key(std::span<std::string_view const> parts)
{
    // Two hashes of different starts; each part's length goes in first, so parts cannot run into
    // one another.
    std::uint64_t first = 0xcbf29ce484222325ull;
    std::uint64_t second = 0x84222325cbf29ce4ull;
    for (auto part : parts) {
        std::uint64_t size = part.size();
        std::span<std::uint8_t const> length(reinterpret_cast<std::uint8_t const*>(&size), sizeof size);
        // With the lengths mixed in, "ab", "c" hashes as 2 ab 1 c and "a", "bc" as 1 a 2 bc, so
        // the two lists differ although their joined text is equal.
        first = fnv1a(fnv1a(first, length), as_bytes(part));
        // This chain takes the bytes before their length, so the two halves of the name differ in
        // order as well as in start.
        second = fnv1a(fnv1a(second, as_bytes(part)), length);
    }
    return fmt::format("{:016x}{:016x}", first, second);
}

std::optional<Binary> load(fs::path const& folder, std::string const& key)
{
    auto path = entry(folder, key);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    Header header {};
    Binary binary;
    struct stat info { };
    // The order matters: the header is read before its fields are tested, and the length is
    // bounded before it is added to the header size or used for the resize below. The file size
    // must match exactly, so a 20480-byte payload needs a file of 20512 bytes; both truncated and
    // overlong files fail.
    bool whole = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && read_all(fd, &header, sizeof header) && header.magic == MAGIC
        && header.length > 0 && header.length <= LARGEST && std::uint64_t(info.st_size) == sizeof header + header.length;
    if (whole) {
        binary.format = header.format;
        binary.bytes.resize(std::size_t(header.length));
        whole = read_all(fd, binary.bytes.data(), binary.bytes.size()) && fnv1a(0xcbf29ce484222325ull, binary.bytes) == header.checksum;
    }
    ::close(fd);
    if (!whole) {
        LOG_WARN(LOG_TARGET, "kept files: {} is damaged; it is made again", path.string());
        forget(folder, key);
        return std::nullopt;
    }
    return binary;
}

void store(fs::path const& folder, std::string const& key, Binary const& binary)
{
    // load() refuses a length of 0 or above LARGEST, so such an entry would only be deleted at the
    // next start.
    if (binary.bytes.empty() || binary.bytes.size() > LARGEST)
        return;
    std::error_code failed;
    fs::create_directories(folder, failed);
    if (failed) {
        LOG_WARN(LOG_TARGET, "kept files: no folder {}: {}", folder.string(), failed.message());
        return;
    }
    ::chmod(folder.c_str(), 0700);
    // A name of its own, so that two programs starting at once never write into one file; the
    // rename puts the whole entry in place at once.
    auto temporary = entry(folder, fmt::format("{}.{}.{:x}", key, ::getpid(), std::random_device {}()));
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        LOG_WARN(LOG_TARGET, "kept files: cannot keep an entry in {}: {}", folder.string(), std::strerror(errno));
        return;
    }
    Header header { MAGIC, binary.format, 0, binary.bytes.size(), fnv1a(0xcbf29ce484222325ull, binary.bytes) };
    bool written = write_all(fd, &header, sizeof header) && write_all(fd, binary.bytes.data(), binary.bytes.size());
    // close comes first in the condition so that it runs even after a failed write, and its own
    // error also counts as a failed write.
    written = ::close(fd) == 0 && written;
    // The temporary file lies in the same folder, so the rename stays on one file system and
    // replaces any earlier entry of that key.
    if (!written || ::rename(temporary.c_str(), entry(folder, key).c_str()) != 0) {
        LOG_WARN(LOG_TARGET, "kept files: cannot keep an entry in {}: {}", folder.string(), std::strerror(errno));
        ::unlink(temporary.c_str());
    }
}

void forget(fs::path const& folder, std::string const& key)
{
    ::unlink(entry(folder, key).c_str());
}

}
