/*
 * Keeps a document's recovery points as files named by their nanosecond stamp, and writes, lists,
 * prunes and restores them. write_point writes either a plain .bin with an optional .cursor beside
 * it, or one .enc that seals both, then prunes old points. Reading goes from point_stamps, which
 * scans the folder, through load_point to a Point that restore turns into a new file. seal and
 * unseal_point must agree on the layout and the bound text, and the header bytes built in
 * write_point must match split_bundle.
 */
#include "files/recovery/store.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "base/log.h"
#include "base/utf8.h"
#include "files/save/atomic.h"
#include "platform/random.h"
#include "platform/storage/file_io.h"
#include "platform/storage/folders.h"
#include "platform/storage/temp_file.h"

namespace ulvo_files::recovery {

namespace fs = std::filesystem;
using base::Error;

namespace {

constexpr char const* TARGET = "ulvo_files::recovery";
constexpr std::size_t NONCE = 12;
constexpr std::size_t TAG = 16;

std::string shown(fs::path const& path)
{
    return base::from_utf8_lossy(path.native());
}

// A point's file, never through a link: one planted among the points would hand out whatever it
// names.
base::Result<std::string> read_whole(fs::path const& path)
{
    auto bytes = TRY(ulvo_platform::storage::read_whole_file(path, std::numeric_limits<std::size_t>::max(), { .follow_links = false }));
    if (!bytes)
        return Error::from_errno(ENOENT);
    return std::move(*bytes);
}

// What a sealed point is bound to besides its key: its stamp and the store it belongs to (the
// name of the store's folder, one per document). A point renamed to another stamp or copied into
// another document's store no longer opens, like a damaged one.
std::string associated_data(fs::path const& point)
{
    // For a point at notes/points/1700.enc the parent's parent is notes, and the bound text is
    // 1700, a line break, then notes. The extension is not part of it.
    auto store = point.parent_path().parent_path().filename().native();
    return fmt::format("{}\n{}", point.stem().native(), store);
}

// Whether a file exists; errors other than its absence are errors.
base::Result<bool> file_exists(fs::path const& path)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) == 0)
        return true;
    if (errno == ENOENT)
        return false;
    return Error::from_errno(errno);
}

// An absent file counts as 0 because prune asks for all four extensions of a stamp, and a point
// need not have them all.
base::Result<std::uint64_t> size_or_zero(fs::path const& path)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) == 0)
        return static_cast<std::uint64_t>(st.st_size);
    if (errno == ENOENT)
        return 0;
    return Error::from_errno(errno);
}

// The result is nonce, ciphertext and tag, in that order. A bundle of 100 bytes gives 128: nonce
// at 0 to 11, ciphertext at 12 to 111, tag at 112 to 127. The nonce is drawn afresh for each call,
// since GCM breaks down when a nonce repeats under one key.
base::Result<std::vector<std::uint8_t>> seal(std::array<std::uint8_t, 32> const& key, std::span<std::uint8_t const> bundle,
    std::string_view bound_to)
{
    std::vector<std::uint8_t> out(NONCE + bundle.size() + TAG);
    if (!ulvo_platform::fill_random(std::span(out).first(NONCE)))
        return Error::other("system randomness failed");
    auto failed = [] { return Error::other("sealing failed"); };
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int length = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), out.data()) != 1)
        return failed();
    // A null output marks this as associated data: the tag covers it, but it is not written out.
    // It has to go in before the bundle bytes.
    if (EVP_EncryptUpdate(ctx.get(), nullptr, &length, reinterpret_cast<std::uint8_t const*>(bound_to.data()), static_cast<int>(bound_to.size()))
        != 1)
        return failed();
    // EVP takes int lengths; a bundle is capped well below that by max_bytes, but go in steps anyway.
    std::size_t done = 0;
    while (done < bundle.size()) {
        int step = static_cast<int>(std::min<std::size_t>(bundle.size() - done, 1 << 30));
        if (EVP_EncryptUpdate(ctx.get(), out.data() + NONCE + done, &length, bundle.data() + done, step) != 1)
            return failed();
        done += static_cast<std::size_t>(step);
    }
    // Final adds no bytes in GCM, but the tag can be fetched only after it.
    if (EVP_EncryptFinal_ex(ctx.get(), out.data() + NONCE + done, &length) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TAG, out.data() + NONCE + bundle.size()) != 1)
        return failed();
    return out;
}

struct Bundle {
    std::optional<std::span<std::uint8_t const>> cursor;
    std::span<std::uint8_t const> content;
};

base::Result<Bundle> split_bundle(std::span<std::uint8_t const> bundle)
{
    auto short_bundle = [] { return Error::invalid_data("a short sealed bundle"); };
    if (bundle.size() < 5)
        return short_bundle();
    // Little-endian length in bytes 1 to 4, as write_point puts it. A bundle that starts 1, 3, 0,
    // 0, 0 has a cursor of 3 bytes at offset 5, so its content starts at offset 8. The top byte is
    // widened first because an int shifted by 24 would turn negative from 128 up.
    std::size_t length = bundle[1] | (bundle[2] << 8) | (bundle[3] << 16) | (static_cast<std::size_t>(bundle[4]) << 24);
    if (bundle.size() < 5 + length)
        return short_bundle();
    Bundle out;
    // The flag keeps an empty cursor apart from none: both have length 0.
    if (bundle[0] != 0)
        out.cursor = bundle.subspan(5, length);
    out.content = bundle.subspan(5 + length);
    return out;
}

}

std::string stamp_text(unsigned __int128 stamp)
{
    // The loop would give an empty name for 0. Otherwise digits come lowest first and go in at the
    // front: 120 builds 0, then 20, then 120.
    if (stamp == 0)
        return "0";
    std::string text;
    while (stamp > 0) {
        text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(stamp % 10)));
        stamp /= 10;
    }
    return text;
}

std::optional<unsigned __int128> parse_stamp(std::string_view text)
{
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    unsigned __int128 value = 0;
    constexpr unsigned __int128 max = ~static_cast<unsigned __int128>(0);
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        unsigned digit = static_cast<unsigned>(c - '0');
        // Tests before multiplying, since the value would wrap. If the maximum were 255, a value
        // of 25 and digit 6 would give (255 - 6) / 10 = 24, and 25 is above that, so 256 is
        // refused while 255 passes.
        if (value > (max - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

base::Result<std::vector<std::uint8_t>> unseal_point(std::array<std::uint8_t, 32> const& key, fs::path const& path)
{
    auto sealed_bytes = TRY(read_whole(path));
    auto* sealed = reinterpret_cast<std::uint8_t*>(sealed_bytes.data());
    if (sealed_bytes.size() < NONCE)
        return Error::invalid_data("a short sealed point");
    auto unreadable = [] { return Error::invalid_data("the sealed point is unreadable"); };
    if (sealed_bytes.size() < NONCE + TAG)
        return unreadable();
    std::size_t length = sealed_bytes.size() - NONCE - TAG;
    std::vector<std::uint8_t> bundle(length);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int out = 0;
    auto bound_to = associated_data(path);
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), sealed) != 1
        || EVP_DecryptUpdate(ctx.get(), nullptr, &out, reinterpret_cast<std::uint8_t const*>(bound_to.data()), static_cast<int>(bound_to.size()))
            != 1)
        return unreadable();
    std::size_t done = 0;
    // What is decrypted here is not yet verified. Only the tag check in Final proves that key,
    // name and bytes belong together, so nothing is returned before it.
    while (done < length) {
        int step = static_cast<int>(std::min<std::size_t>(length - done, 1 << 30));
        if (EVP_DecryptUpdate(ctx.get(), bundle.data() + done, &out, sealed + NONCE + done, step) != 1)
            return unreadable();
        done += static_cast<std::size_t>(step);
    }
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TAG, sealed + NONCE + length) != 1
        || EVP_DecryptFinal_ex(ctx.get(), bundle.data() + done, &out) != 1)
        return unreadable();
    return bundle;
}

Store::Store(fs::path root, std::optional<std::array<std::uint8_t, 32>> key)
    : m_root(std::move(root))
    , m_sealed(key.has_value())
{
    // Without a key m_key is not read: write_point, load_point and restore test m_sealed before
    // they use it.
    if (key)
        m_key = *key;
}

Store::~Store()
{
    OPENSSL_cleanse(m_key.data(), m_key.size());
}

fs::path Store::file(unsigned __int128 stamp, char const* extension) const
{
    return points_folder() / (stamp_text(stamp) + extension);
}

base::Result<std::optional<fs::path>> Store::write_point(std::span<std::uint8_t const> content,
    std::optional<std::span<std::uint8_t const>> cursor, Time time)
{
    if (m_busy) {
        LOG_INFO(TARGET, "recovery: a task is already running for {}", shown(m_root));
        return std::optional<fs::path> {};
    }
    // Counts what the files will take: 33 is the 12-byte nonce, the 16-byte tag and the 5-byte
    // bundle header. Content of 100 bytes and a cursor of 10 make 143 sealed and 110 plain.
    // Exactly max_bytes is still accepted, as it is in prune.
    std::uint64_t size = content.size() + (cursor ? cursor->size() : 0) + (m_sealed ? 33 : 0);
    if (size > max_bytes)
        return Error::invalid_input(fmt::format("the recovery point exceeds its {} byte cap", max_bytes));

    m_busy = true;
    // The writing sits in a lambda so that each early error return still reaches the line that
    // clears m_busy.
    auto written = [&]() -> base::Result<fs::path> {
        TRY(ulvo_platform::storage::create_dirs(points_folder()));
        auto nanoseconds = time.time_since_epoch().count();
        // A negative count would turn into a huge stamp when made unsigned, which point_stamps
        // would then ignore.
        if (nanoseconds < 0)
            return Error::invalid_data("time before 1970");
        auto stamp = static_cast<unsigned __int128>(nanoseconds);
        auto as_text = [](std::span<std::uint8_t const> bytes) { return std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size()); };
        if (m_sealed) {
            std::vector<std::uint8_t> bundle;
            // Reserving the full size keeps the vector from moving while it grows, so no plaintext
            // stays behind in a freed buffer.
            bundle.reserve(5 + (cursor ? cursor->size() : 0) + content.size());
            std::uint32_t cursor_length = cursor ? static_cast<std::uint32_t>(cursor->size()) : 0;
            bundle.push_back(cursor ? 1 : 0);
            for (int i = 0; i < 4; ++i)
                bundle.push_back(static_cast<std::uint8_t>(cursor_length >> (8 * i)));
            if (cursor)
                bundle.insert(bundle.end(), cursor->begin(), cursor->end());
            bundle.insert(bundle.end(), content.begin(), content.end());
            auto path = file(stamp, ".enc");
            auto sealed = seal(m_key, bundle, associated_data(path));
            // Wiped before the result is checked, so a failed seal leaves no plaintext in the
            // bundle either.
            OPENSSL_cleanse(bundle.data(), bundle.size());
            if (!sealed)
                return sealed.error();
            TRY(save::write_atomic(path, as_text(*sealed), 0));
            LOG_INFO(TARGET, "recovery: a sealed point at {}", shown(path));
            return path;
        }
        auto path = file(stamp, ".bin");
        // The .bin goes first: point_stamps lists a point by it, and a .cursor alone would stay
        // unseen.
        TRY(save::write_atomic(path, as_text(content), 0));
        if (cursor)
            TRY(save::write_atomic(file(stamp, ".cursor"), as_text(*cursor), 0));
        LOG_INFO(TARGET, "recovery: a point at {}", shown(path));
        return path;
    }();
    m_busy = false;
    if (!written)
        return written.error();

    TRY(prune(time));
    if (::unlink((m_root / ".discarded").c_str()) != 0 && errno != ENOENT)
        return Error::from_errno(errno);
    return std::optional<fs::path> { *written };
}

base::Result<void> Store::prune(Time now) const
{
    auto stamps = TRY(point_stamps());
    for (;;) {
        // Stamps run newest first, so back() is the oldest. Each pass tests count, then age, then
        // total size, removes at most one point and starts over; with the default cap of 20
        // points, a list of 21 loses one.
        if (stamps.size() > max_points) {
            TRY(remove_point(stamps.back()));
            stamps.pop_back();
            continue;
        }
        if (stamps.empty())
            return {};
        auto oldest = Time(std::chrono::nanoseconds(static_cast<std::int64_t>(static_cast<std::uint64_t>(stamps.back()))));
        // A point dated after now, as when the clock was set back, is not judged by age. One
        // exactly max_age old stays.
        if (now >= oldest && now - oldest > max_age) {
            TRY(remove_point(stamps.back()));
            stamps.pop_back();
            continue;
        }
        std::uint64_t total = 0;
        for (auto stamp : stamps)
            for (auto extension : { ".bin", ".cursor", ".history", ".enc" })
                total += TRY(size_or_zero(file(stamp, extension)));
        if (total <= max_bytes)
            return {};
        TRY(remove_point(stamps.back()));
        stamps.pop_back();
    }
}

base::Result<void> Store::remove_point(unsigned __int128 stamp) const
{
    // The sidecars go first and the main files last. If an unlink fails halfway, the main file
    // still lists the point and a later call can try again.
    for (auto extension : { ".cursor", ".history", ".bin", ".enc" }) {
        auto path = file(stamp, extension);
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return Error::from_errno(errno);
    }
    return {};
}

base::Result<std::vector<unsigned __int128>> Store::point_stamps() const
{
    std::vector<unsigned __int128> stamps;
    std::error_code ec;
    fs::directory_iterator it(points_folder(), ec);
    if (ec == std::errc::no_such_file_or_directory)
        return stamps;
    if (ec)
        return Error::from_errno(ec.value());
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        auto name = base::from_utf8_lossy(it->path().filename().native());
        // Cuts at the first dot, so 1700.bin.tmp has the extension bin.tmp and is passed over.
        auto dot = name.find('.');
        if (dot == std::string::npos)
            continue;
        auto extension = std::string_view(name).substr(dot + 1);
        if (extension != "bin" && extension != "enc")
            continue;
        // A time is made from the low 64 bits of a stamp as signed nanoseconds: a larger stamp
        // would list as the newest point with a time before 1970 and never be pruned.
        auto stamp = parse_stamp(std::string_view(name).substr(0, dot));
        if (stamp && *stamp <= static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max()))
            stamps.push_back(*stamp);
    }
    // A failed increment leaves the end iterator, so the loop just stops and the error shows only
    // here.
    if (ec)
        return Error::from_errno(ec.value());
    // A stamp with both a .bin and an .enc appears twice; sorting puts the two side by side for
    // unique. prune relies on this newest-first order.
    std::sort(stamps.begin(), stamps.end(), std::greater<> {});
    stamps.erase(std::unique(stamps.begin(), stamps.end()), stamps.end());
    return stamps;
}

base::Result<Point> Store::load_point(unsigned __int128 stamp) const
{
    Point point;
    point.time = Time(std::chrono::nanoseconds(static_cast<std::int64_t>(static_cast<std::uint64_t>(stamp))));
    auto enc = file(stamp, ".enc");
    if (TRY(file_exists(enc))) {
        point.path = enc;
        point.sealed = true;
        // Without the key the point is still listed, marked sealed and with no cursor; restore
        // refuses it.
        if (!m_sealed)
            return point;
        if (!parse_stamp(enc.stem().native()))
            return Error::invalid_data("bad point name");
        // The whole point is opened even though only its cursor is kept. This also shows that the
        // key still opens it: a point that fails here is left out by points.
        auto bundle = TRY(unseal_point(m_key, enc));
        if (bundle.empty())
            return Error::invalid_data("a short sealed bundle");
        if (bundle[0] != 0) {
            auto parts = TRY(split_bundle(bundle));
            std::string cursor(reinterpret_cast<char const*>(parts.cursor->data()), parts.cursor->size());
            if (!base::is_valid_utf8(cursor))
                return Error::invalid_data("cursor is no text");
            point.cursor = std::move(cursor);
        }
        OPENSSL_cleanse(bundle.data(), bundle.size());
        return point;
    }
    auto cursor_path = file(stamp, ".cursor");
    if (TRY(file_exists(cursor_path))) {
        auto cursor = TRY(read_whole(cursor_path));
        // The content is what matters: a cursor that cannot be read never hides it.
        if (base::is_valid_utf8(cursor))
            point.cursor = std::move(cursor);
        else
            LOG_WARN(TARGET, "recovery: the cursor of the point {} is no text and is left out", stamp_text(stamp));
    }
    point.history = TRY(file_exists(file(stamp, ".history")));
    point.path = file(stamp, ".bin");
    return point;
}

base::Result<std::vector<Point>> Store::points() const
{
    std::vector<Point> points;
    for (auto stamp : TRY(point_stamps())) {
        auto point = load_point(stamp);
        if (!point) {
            LOG_WARN(TARGET, "recovery: the point {} is left out: {}", stamp_text(stamp), point.error());
            continue;
        }
        points.push_back(std::move(*point));
    }
    return points;
}

base::Result<void> Store::restore(Point const& point, fs::path const& target) const
{
    if (point.sealed && !m_sealed)
        return Error::permission_denied("a sealed point needs its recovery key");
    // O_EXCL refuses a target that exists, even a dangling link, so the unlink after a failure is
    // aimed at the file made here.
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        auto system = Error::from_errno(errno);
        return Error(system.kind(), fmt::format("{}: {}", shown(target), system.text()));
    }
    auto copied = [&]() -> base::Result<void> {
        if (point.sealed) {
            auto bundle = TRY(unseal_point(m_key, point.path));
            auto parts = split_bundle(bundle);
            if (parts) {
                auto written = ulvo_platform::storage::write_fd(fd,
                    { reinterpret_cast<char const*>(parts->content.data()), parts->content.size() });
                // parts points into bundle, so the write comes first; its result is checked only
                // after the wipe.
                OPENSSL_cleanse(bundle.data(), bundle.size());
                TRY(written);
            } else {
                OPENSSL_cleanse(bundle.data(), bundle.size());
                return parts.error();
            }
        } else {
            auto bytes = TRY(read_whole(point.path));
            TRY(ulvo_platform::storage::write_fd(fd, bytes));
        }
        if (::fsync(fd) != 0)
            return Error::from_errno(errno);
        return {};
    }();
    ::close(fd);
    if (!copied) {
        // Half a document in the target would pass for a recovered one.
        ::unlink(target.c_str());
        return copied.error();
    }
    LOG_INFO(TARGET, "recovery: restored to {}", shown(target));
    return {};
}

}
