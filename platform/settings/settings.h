#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "platform/app_kind.h"

// Settings files: one JSON object each, changed one top-level key at a time under ".settings.lock"
// and replaced whole by a rename, so apps of the family never overwrite each other's keys.
namespace ulvo_platform::settings {

using Json = nlohmann::ordered_json;

// "settings.json" in the app folder.
base::Result<std::filesystem::path> path(AppKind kind);
// "settings.json" in the product folder.
base::Result<std::filesystem::path> shared_path();

// A settings file past these is unreadable: its records nest a few levels and weigh kilobytes.
inline constexpr std::size_t MAX_NESTING = 64;
inline constexpr std::size_t MAX_FILE_BYTES = 1024 * 1024;

// The file's object with its keys in file order; a missing file is an empty object. Anything but
// a regular file is unreadable, and so is one past the limits above.
base::Result<Json> load(std::filesystem::path const& file);

// Merges one key into what is on disk now.
base::Result<void> save_key(std::filesystem::path const& file, std::string const& key, Json value);

// A caller that asks for several saves of one record raises the counter for each and hands each
// save the value it raised it to; only the newest queued save writes.
struct SaveTicket {
    std::shared_ptr<std::atomic<std::uint64_t>> counter;
    std::uint64_t value { 0 };
};

// Whether it wrote: false when a newer save of the record was asked for while this one waited.
base::Result<bool> save_key_if_current(std::filesystem::path const& file, std::string const& key, Json value,
    std::optional<SaveTicket> ticket);

enum class Appearance : std::uint8_t { System = 0,
    Light = 1,
    Dark = 2 };
enum class Language : std::uint8_t { System = 0,
    EnUs = 1,
    ZhCn = 2 };
enum class Motion : std::uint8_t { System = 0,
    Reduce = 1,
    Full = 2 };

// The record every app of the family shares.
struct Shared {
    Appearance appearance { Appearance::System };
    Language language { Language::System };
    Motion motion { Motion::System };
    bool check_updates { false };
    bool omarchy_sync { true };
    std::string author;

    bool operator==(Shared const&) const = default;
};

// Reads the shared record from a loaded shared file.
base::Result<Shared> read_shared(Json const& object);
base::Result<Shared> load_shared();

}
