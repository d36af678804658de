#pragma once

#include <filesystem>
#include <variant>

#include "base/error.h"

namespace ulvo_platform::storage {

// Another holder has the lock.
struct Busy { };

// A held exclusive advisory lock on a lock file. The lock belongs to the open file, so two
// holders in one process exclude each other just as two processes do. Dropping it releases the
// lock and closes the file.
class LockedFile {
public:
    LockedFile(LockedFile&& other) noexcept;
    LockedFile& operator=(LockedFile&& other) noexcept;
    LockedFile(LockedFile const&) = delete;
    LockedFile& operator=(LockedFile const&) = delete;
    ~LockedFile();

    int fd() const { return m_fd; }

private:
    friend base::Result<LockedFile> lock_file(std::filesystem::path const&);
    friend base::Result<std::variant<LockedFile, Busy>> try_lock_file(std::filesystem::path const&);
    friend void unlock_file(LockedFile);
    explicit LockedFile(int fd)
        : m_fd(fd)
    {
    }
    void release();

    int m_fd { -1 };
};

// Waits until the lock is held. The lock file is created when missing, never its folder.
base::Result<LockedFile> lock_file(std::filesystem::path const& path);
// Takes the lock without waiting.
base::Result<std::variant<LockedFile, Busy>> try_lock_file(std::filesystem::path const& path);
// Releases the lock, then closes the file.
void unlock_file(LockedFile locked);

}
