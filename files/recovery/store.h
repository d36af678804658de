#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"

namespace ulvo_files::recovery {

using Clock = std::chrono::system_clock;
using Time = std::chrono::time_point<Clock, std::chrono::nanoseconds>;

struct Point {
    std::filesystem::path path;
    std::optional<std::string> cursor;
    Time time;
    bool history { false };
    bool sealed { false };
};

// The recovery points of one document: whole copies named by the nanosecond they were taken,
// plain or sealed with AES-256-GCM under the recovery key.
class Store {
public:
    Store(std::filesystem::path root, std::optional<std::array<std::uint8_t, 32>> key);
    Store(Store const&) = delete;
    Store& operator=(Store const&) = delete;
    ~Store();

    // The main file of the new point; none when a write is already running.
    base::Result<std::optional<std::filesystem::path>> write_point(std::span<std::uint8_t const> content,
        std::optional<std::span<std::uint8_t const>> cursor, Time time);
    // Newest first. A point that cannot be read is logged and left out, so one bad point never
    // hides the good ones.
    base::Result<std::vector<Point>> points() const;
    // Writes the point's content into a new file; a failed restore leaves no partial file.
    base::Result<void> restore(Point const& point, std::filesystem::path const& target) const;

    base::Result<std::vector<unsigned __int128>> point_stamps() const;
    base::Result<Point> load_point(unsigned __int128 stamp) const;
    base::Result<void> remove_point(unsigned __int128 stamp) const;
    base::Result<void> prune(Time now) const;

    std::filesystem::path const& root() const { return m_root; }
    std::filesystem::path points_folder() const { return m_root / "points"; }

    std::chrono::nanoseconds max_age { std::chrono::seconds(604800) };
    std::uint64_t max_points { 20 };
    std::uint64_t max_bytes { 67108864 };

private:
    std::filesystem::path file(unsigned __int128 stamp, char const* extension) const;

    std::filesystem::path m_root;
    bool m_busy { false };
    bool m_sealed { false };
    std::array<std::uint8_t, 32> m_key {};
};

// The plaintext of a sealed file: 12-byte nonce, ciphertext, 16-byte tag.
base::Result<std::vector<std::uint8_t>> unseal_point(std::array<std::uint8_t, 32> const& key, std::filesystem::path const& path);

std::string stamp_text(unsigned __int128 stamp);
std::optional<unsigned __int128> parse_stamp(std::string_view text);

}
