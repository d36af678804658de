/*
 * Turns a stat result into the stamp that later comparisons use: device and inode, modification
 * time to the nanosecond, and size. Reading by path follows links and returns the system error on
 * failure.
 */
#include "files/save/disk_stamp.h"

#include <cerrno>

namespace ulvo_files::save {

DiskStamp DiskStamp::from_stat(struct stat const& st)
{
    return {
        Identity { static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino) },
        Time { static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::uint32_t>(st.st_mtim.tv_nsec) },
        static_cast<std::uint64_t>(st.st_size),
    };
}

base::Result<DiskStamp> DiskStamp::read(std::filesystem::path const& path)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0)
        return base::Error::from_errno(errno);
    return from_stat(st);
}

}
