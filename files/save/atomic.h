#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "files/save/disk_stamp.h"

namespace ulvo_files::save {

// A reader of the target sees the old content or the new one, never a mixture: the bytes go to a
// temporary sibling, reach the disk, take the old file's mode and are renamed over the target.
base::Result<DiskStamp> write_atomic(std::filesystem::path const& path, std::string_view bytes, std::uint64_t revision);

// Absolute, with links, "." and ".." resolved; the file itself need not exist, its folder must.
base::Result<std::filesystem::path> resolve_target(std::filesystem::path const& path);

// False on SMB, CIFS and NFS, where a rename is not known to be atomic.
base::Result<bool> volume_is_atomic(std::filesystem::path const& target);

// Tests stand in for statfs with this: given a folder, the file-system type it reports.
using VolumeTypeProbe = std::function<base::Result<std::uint64_t>(std::filesystem::path const& folder)>;
void set_volume_type_probe(VolumeTypeProbe probe);

struct KeptWrite {
    DiskStamp stamp;
    std::optional<std::filesystem::path> backup;
};

// For non-atomic volumes: a copy of the previous file is kept beside it before the write.
base::Result<KeptWrite> write_keeping_previous(std::filesystem::path const& path, std::string_view bytes, std::uint64_t revision);

// The backup name for a file name and candidate number: "name.bak", then "name-1.bak", ...
std::string backup_name(std::string_view file_name, unsigned candidate);

base::Result<bool> same_file(std::filesystem::path const& a, std::filesystem::path const& b);

// "path: message", keeping the error's kind.
base::Error path_error(std::filesystem::path const& path, base::Error const& error);

}
