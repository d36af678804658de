#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "lok/protocol/open_refusals.h"
#include "lok/worker/dispatch.h"

// Requests that create, write and end documents, and the engine self-check load.
namespace ulvo_lok::worker::requests {

inline constexpr char const* DEFAULT_LOAD_OPTIONS = "Language=en-US,DeviceFormFactor=desktop";
inline constexpr std::int32_t SHEET_TILE_PIXELS = 256;
inline constexpr std::int32_t SHEET_TILE_TWIPS = 3840;

using protocol::Wanted;

// A local file an open may hand the engine: it exists, is a regular file and can be read; gives
// its size. A FIFO is never opened for more than a look (the engine would wait on it for ever).
// Other URLs pass, with no size.
base::Result<std::optional<std::uint64_t>> check_file_to_open(std::string_view url);

// Loads the URL (handing the password to the engine when it asks) and enters the document under a
// fresh id. Nothing of a failed open stays registered. The engine's type detection comes first:
// a file it knows no type for, or not a sheet when one is wanted, is refused without loading, and
// a format whose filter would ask for options in a dialog loads with the engine's own instead.
base::Result<std::uint64_t> open_document(Worker& worker, std::string_view url, std::string_view password,
    std::string_view extra_options, Wanted wanted = Wanted::Any);
// Withdraws the document from every table and destroys it; an id that is not open is no error.
void close_document(Worker& worker, std::uint64_t id);

// Counts the pixels that are pure enough red in blue-green-red-alpha order.
std::uint64_t count_red_pixels(std::span<std::uint8_t const> pixels);
// The typed PDF filter options, members in byte order of their names, or "a page range ends first".
base::Result<std::string> pdf_filter_options(std::uint64_t first_page, std::uint64_t last_page, bool notes_in_margin,
    bool tracked_changes, std::uint64_t handouts);
// A text as a log shows it: in the given quotes, with quotes, backslashes and control characters
// escaped.
std::string debug_quoted(std::string_view text, char quote);

base::Result<Reply> serve_open(Worker& worker, ulvo_ipc::PayloadReader& payload);
base::Result<Reply> serve_open_text(Worker& worker, ulvo_ipc::PayloadReader& payload);
base::Result<Reply> serve_probe(Worker& worker, ulvo_ipc::PayloadReader& payload);
base::Result<Reply> serve_save_as(Worker& worker, ulvo_ipc::PayloadReader& payload);
base::Result<Reply> serve_export_pdf(Worker& worker, ulvo_ipc::PayloadReader& payload);
base::Result<Reply> serve_save_csv(Worker& worker, ulvo_ipc::PayloadReader& payload);
base::Result<Reply> serve_close(Worker& worker, ulvo_ipc::PayloadReader& payload);

}
