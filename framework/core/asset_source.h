#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "framework/core/asset_bytes.h"

namespace ivra {

// Where the App finds its own files (fonts, icons) by relative path, such as "icons/check.svg".
// Shared by every thread: `load` may run on worker threads.
class AssetSource {
public:
    virtual ~AssetSource() = default;
    // The file's bytes; none when there is no such file; an error when it exists but cannot be read.
    virtual base::Result<std::optional<AssetBytes>> load(std::string_view path) const = 0;
};

// Serves nothing: the App's source until one is installed.
class NoAssets final : public AssetSource {
public:
    base::Result<std::optional<AssetBytes>> load(std::string_view) const override { return std::nullopt; }
};

// Files compiled into the program, served without a copy.
class StaticAssets final : public AssetSource {
public:
    struct File {
        std::string_view path;
        std::span<std::uint8_t const> bytes;
    };
    StaticAssets() = default;
    explicit StaticAssets(std::span<File const> files);
    void add(std::string_view path, std::span<std::uint8_t const> bytes) { m_files.insert_or_assign(std::string(path), bytes); }

    base::Result<std::optional<AssetBytes>> load(std::string_view path) const override;

private:
    std::unordered_map<std::string, std::span<std::uint8_t const>> m_files;
};

// The files below one folder. A path that leaves the folder (absolute, or through "..") is no file
// of this source.
class FolderAssets final : public AssetSource {
public:
    explicit FolderAssets(std::filesystem::path root)
        : m_root(std::move(root))
    {
    }

    base::Result<std::optional<AssetBytes>> load(std::string_view path) const override;
    std::filesystem::path const& root() const { return m_root; }

private:
    std::filesystem::path m_root;
};

// Reads a whole file that may come from outside the program. A file over `limit` bytes is refused
// before anything is read, so a huge file cannot exhaust memory.
inline constexpr std::uint64_t MAX_ASSET_FILE = 256ull << 20;
base::Result<std::vector<std::uint8_t>> read_whole_file(std::filesystem::path const& path, std::uint64_t limit = MAX_ASSET_FILE);

}
