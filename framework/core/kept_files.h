#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What a start makes and the next start can load instead of making it again (the linked shader
// programs, the icons' masks), kept on disk under the user's cache folder. An entry is named by
// what made it, so that a change of any of it finds no entry and makes it afresh; the store only
// guards against entries cut short or damaged on disk.
namespace ivra::kept_files {

struct Binary {
    std::uint32_t format { 0 };
    std::vector<std::uint8_t> bytes;
};

// `$XDG_CACHE_HOME/ivra/<kind>`, else `$HOME/.cache/ivra/<kind>`; none when neither names an
// absolute folder.
std::optional<std::filesystem::path> folder(std::string_view kind);

// The entry's name for these parts, in order: 32 hex digits.
std::string key(std::span<std::string_view const> parts);

// The entry, when there is a whole one; a damaged one is removed.
std::optional<Binary> load(std::filesystem::path const& folder, std::string const& key);

// Written whole or not at all, readable by the user only; a failure only costs the next start
// its compile.
void store(std::filesystem::path const& folder, std::string const& key, Binary const& binary);

// For an entry that its user refused.
void forget(std::filesystem::path const& folder, std::string const& key);

}
