#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Linked shader programs kept on disk between runs, so a start after the first loads each program
// the driver made instead of compiling and linking its sources again. An entry is named by what
// made it: the driver's names and version and the programs' full texts, so a new driver or a
// changed shader finds no entry and builds afresh. The driver checks what it is handed as well;
// this only guards against entries cut short or damaged on disk.
namespace ivra::platform::gles::program_cache {

struct Binary {
    std::uint32_t format { 0 };
    std::vector<std::uint8_t> bytes;
};

// `$XDG_CACHE_HOME/ivra/gl-programs`, else `$HOME/.cache/ivra/gl-programs`; none when neither names
// an absolute folder.
std::optional<std::filesystem::path> folder();

// The entry's name for these parts, in order: 32 hex digits.
std::string key(std::span<std::string_view const> parts);

// The entry, when there is a whole one; a damaged one is removed.
std::optional<Binary> load(std::filesystem::path const& folder, std::string const& key);

// Written whole or not at all, readable by the user only; a failure only costs the next start
// its compile.
void store(std::filesystem::path const& folder, std::string const& key, Binary const& binary);

// For an entry that the driver refused.
void forget(std::filesystem::path const& folder, std::string const& key);

}
