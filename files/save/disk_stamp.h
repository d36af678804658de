#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

#include <sys/stat.h>

#include "base/error.h"

namespace ulvo_files::save {

// What the program remembers of a file on disk, to notice when someone else changes it.
struct DiskStamp {
    struct Identity {
        std::uint64_t device;
        std::uint64_t inode;
        bool operator==(Identity const&) const = default;
    };
    struct Time {
        std::int64_t seconds;
        std::uint32_t nanoseconds;
        bool operator==(Time const&) const = default;
    };

    std::optional<Identity> identity;
    Time modified { 0, 0 };
    std::uint64_t len { 0 };

    bool operator==(DiskStamp const&) const = default;

    // One stat, so size, time and identity all describe the same file.
    static base::Result<DiskStamp> read(std::filesystem::path const& path);
    static DiskStamp from_stat(struct stat const& st);
};

}
