#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.h"
#include "platform/storage/file_io.h"

namespace ulvo_platform::storage {

// A new file ".tmp" + six random letters and digits in a folder, created exclusively at 0600 and
// never through a symbolic link. State files are replaced by writing one of these, forcing it to
// disk and renaming it over the target, so a reader sees the old or the new file, never a mixture.
// Dropped before `persist`, the file is removed.
class TempFile {
public:
    static base::Result<TempFile> create_in(std::filesystem::path const& folder);

    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&&) = delete;
    ~TempFile();

    std::filesystem::path const& path() const { return m_path; }
    int fd() const { return m_fd; }

    // Failures name the temporary file.
    base::Result<void> write_all(std::string_view bytes);
    base::Result<void> sync();
    // Closes the file and renames it over the target.
    base::Result<void> persist(std::filesystem::path const& target);

private:
    TempFile(std::filesystem::path path, int fd)
        : m_path(std::move(path))
        , m_fd(fd)
    {
    }

    std::filesystem::path m_path;
    int m_fd { -1 };
    bool m_kept { false };
};

// Writes the bytes through a temporary sibling that is forced to disk and renamed over the target.
base::Result<void> replace_file(std::filesystem::path const& target, std::string_view bytes);

}
