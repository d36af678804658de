#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "base/error.h"
#include "files/save/disk_stamp.h"

namespace ulvo_files::session::registry {

struct Registration {
    enum class Kind { New,
        AlreadyOpen,
        ReadOnlyView };
    Kind kind;
    std::uint64_t id;
    bool operator==(Registration const&) const = default;
};

// The files the window's tabs hold, so that opening one again brings its tab forward. A file is
// known by its resolved path and by its device and inode, so a link to it or a move of it while
// open still finds it.
class Registry {
public:
    struct Key {
        save::DiskStamp::Identity identity;
        std::filesystem::path path;
    };

    base::Result<Registration> open(std::filesystem::path const& path, bool read_only_view);
    void remove(std::uint64_t id);
    base::Result<void> update_path(std::uint64_t id, std::filesystem::path const& path);
    base::Result<std::optional<std::uint64_t>> find(Key const& key) const;

    std::size_t size() const { return m_entries.size(); }

private:
    struct Entry {
        std::optional<save::DiskStamp::Identity> identity;
        std::filesystem::path path;
        std::uint64_t id;
    };
    std::vector<Entry> m_entries;
    std::uint64_t m_next_id { 0 };
};

}
