#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "files/recovery/store.h"
#include "platform/app_kind.h"

// What survives a crash: the recovery index ("index.json" in the data folder's "recovery" folder)
// says which slot folder holds the points of which document. Only the main thread touches the
// `Recovery` state; file work takes copies of what it needs.
namespace ulvo_office::recover {

using Time = ulvo_files::recovery::Time;

inline constexpr char const* TARGET = "ulvo_office::recover";

// One entry of the index.
struct Kept {
    std::string slot;
    std::string name;
    std::string format;
    bool sealed { false };
    // Kept through a clean end of the run: its reopening has not taken it yet.
    bool held { false };
    // The user's file the document was opened from, when it has one: an engine that crashed left
    // its lock beside it. Indexes written before it was recorded have none.
    std::optional<std::filesystem::path> path {};

    bool operator==(Kept const&) const = default;
};

// A restored copy whose opening into a tab has started and not finished.
struct PendingReopen {
    std::filesystem::path path;
    Time at {};
    Kept kept;
};

// The recovery bookkeeping of one open tab.
struct RecoverySlot {
    // The edit count the last point was taken at, or refused at for its size.
    std::optional<std::uint64_t> point_revision {};
    std::string slot;
    std::string name;
    std::string format;
    bool sealed { false };
    bool held { false };
    std::optional<std::filesystem::path> path {};
    // The last point failure shown; the same text is not shown again.
    std::optional<std::string> point_error {};
    bool writing { false };
};

struct Recovery {
    std::filesystem::path data_dir;
    // Left by the previous run, still to be reopened.
    std::vector<Kept> kept;
    std::vector<PendingReopen> pending;
    std::vector<Kept> holding;
    // Entries the index held that name no folder of ours or no usable file name: never reopened,
    // written back as they came so their folders are not taken for strays.
    std::vector<Kept> refused;
    // Slots of tabs closed while their point was being written: the folder goes once it is done.
    std::vector<std::string> released;
    std::optional<std::filesystem::path> session_lock;
    std::optional<std::string> index_error;
    std::optional<Time> last_point_at;
    std::map<std::uint64_t, RecoverySlot> slots;
    bool writing { false };
    bool again { false };
};

std::filesystem::path recovery_dir(std::filesystem::path const& data_dir);
std::filesystem::path index_path(std::filesystem::path const& data_dir);
std::filesystem::path slot_dir(std::filesystem::path const& data_dir, std::string_view slot);

// The index's text: a compact JSON array, keys in a fixed order. Names that are not valid UTF-8
// are written with replacement characters rather than failing the whole index; such a path is
// left out, since another file would be named.
std::string index_text(std::vector<Kept> const& entries);
// Objects or arrays of four or five values; an error of the invalid-data kind otherwise. A path
// that is not absolute is read as none.
base::Result<std::vector<Kept>> parse_index(std::string_view text);

// Slots first, then kept, pending and holding; everything but the slots is written held, so a
// quit before the reopening took an entry keeps it for the next start.
std::vector<Kept> index_entries(Recovery const& recovery);

// A slot folder name: digits, a hyphen, digits, and optionally a hyphen and hex digits.
bool valid_slot_name(std::string_view slot);
// The name's last path component without NUL bytes; none when nothing usable is left.
std::optional<std::string> one_component(std::string_view name);

// "{pid}-{tab}-{hex}", with a suffix that no folder in `recovery` and no name the state holds has.
base::Result<std::string> new_slot_name(Recovery const& recovery, std::uint32_t pid, std::uint64_t tab);

// Deletes the entry and all below it without following a link, but only when it lies strictly
// inside one of the roots and no folder on the way is a link.
base::Result<void> remove_inside(std::filesystem::path const& target, std::initializer_list<std::filesystem::path> roots);

// Start-up: how the last run ended, the index, the clean-up of folders nobody needs, and this
// run's session lock.
base::Result<Recovery> load_index_in(std::filesystem::path const& data_dir, std::uint32_t pid);
// The same for the app's data folder and this process.
base::Result<Recovery> load_recovery_index(ulvo_platform::AppKind kind);

// Asking for a write: the bytes to write now, a note that the running write repeats, or the
// text of a failure to build them.
struct WriteNow {
    std::filesystem::path path;
    std::string bytes;
};
struct WriteQueued { };
struct WriteFailed {
    std::string text;
};
using WriteStart = std::variant<WriteNow, WriteQueued, WriteFailed>;
WriteStart begin_index_write(Recovery& recovery);
// A write ended: the text to show when it failed with a new text, and whether to write again.
struct WriteEnd {
    std::optional<std::string> notice;
    bool again { false };
};
WriteEnd end_index_write(Recovery& recovery, base::Result<void> const& outcome);
// Logged every time; the text is returned for a notice only when it differs from the last one.
std::optional<std::string> report_index_error(Recovery& recovery, std::string text);

// Writes the index on the calling thread (the quit).
base::Result<void> write_index_now(Recovery const& recovery);
base::Result<void> store_index(std::filesystem::path const& path, std::string const& bytes);
// Takes the session lock out and removes it; failures are logged.
void mark_clean_quit(Recovery& recovery);

// Local time as "%Y-%m-%d %H:%M".
std::string format_point_time(Time at);

}
