#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/testing/files.h"
#include "ipc/payload.h"
#include "lok/client/feed.h"
#include "lok/client/lok_client.h"
#include "lok/worker/event_parse.h"

namespace ulvo_lok::testing {

using base::testing::read_file;
using base::testing::ScopedEnv;
using base::testing::TempDir;

// An event payload written field by field the way the worker lays it out, with raw u64 values so
// tests can put anything on the wire.
struct WireSnapshot {
    using Quad = std::array<std::uint64_t, 4>;
    static constexpr std::uint64_t NONE = ~std::uint64_t { 0 };

    std::uint64_t doc { 1 };
    std::uint64_t revision { 0 };
    std::uint64_t seq { 1 };
    std::uint64_t invalidations { 0 };
    std::uint64_t invalidate_all { 0 };
    std::vector<Quad> invalid_rects;
    std::vector<Quad> cursor;
    std::uint64_t cursor_visible { 0 };
    std::string mouse_pointer;
    std::vector<Quad> text_selection;
    std::vector<Quad> graphic_selection;
    std::uint64_t crop_mode { 0 };
    std::uint64_t comment_changes { 0 };
    std::uint64_t search_changes { 0 };
    std::uint64_t size_changes { 0 };
    std::vector<Quad> search_results;
    std::uint64_t search_cells { 0 };
    std::uint64_t search_place { 0 };
    std::string context_menu;
    std::string menu_states;
    std::vector<std::string> notices;
    std::vector<std::string> fonts_missing;
    std::vector<std::pair<std::string, std::string>> state_changes;
    std::vector<std::string> window_notices;
    std::vector<std::uint64_t> ruler_tabs;
    std::string focus_text;
    std::uint64_t a11y_caret { NONE };
    std::uint64_t a11y_sel_start { NONE };
    std::uint64_t a11y_sel_end { NONE };
    Quad cell_cursor { NONE, NONE, NONE, NONE };
    std::string cell_formula;
    std::string cell_address;
    std::uint64_t parts_changes { 0 };
    std::uint64_t header_changes { 0 };
    std::vector<std::array<std::uint64_t, 6>> reference_marks;
    std::vector<std::array<std::string, 3>> function_list;
    std::string formula_usage;
    std::uint64_t popup_seq { 0 };
    // The pop-up kind and its fields, already encoded.
    ulvo_ipc::Payload cell_popup { ulvo_ipc::put_u64({}, 0) };
    std::uint64_t cell_cursor_at { 0 };
    // The table block, already encoded.
    ulvo_ipc::Payload table { ulvo_ipc::put_u64({}, 0) };

    ulvo_ipc::Payload encode() const;
};

// A document of lok/tests/fixtures.
std::filesystem::path fixture(std::string_view name);

// Every log record of this test process (the worker's relayed lines among them), in one text;
// installed as the process logger at the first call, at level debug.
std::string gui_log_text();
// The log once it holds the text, or as it stands when the limit passes. The worker's lines come
// through the relay, which may trail the reply that prompted them.
std::string gui_log_text_once_it_holds(std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(10));

// Polls the feed as a view's task does, sleeping on its waker until the feed has an answer.
base::Result<protocol::DocSnapshot> poll_until_ready(client::Feed& feed, std::uint64_t doc, std::uint64_t last_seq);
// The same, none once the deadline has passed without an answer.
std::optional<base::Result<protocol::DocSnapshot>> poll_until_ready(client::Feed& feed, std::uint64_t doc, std::uint64_t last_seq,
    std::chrono::steady_clock::time_point deadline);

// A document's undo list, or with ".uno:Redo" its redo list, newest first; throws when the worker
// has none to give.
std::vector<events::parse::UndoAction> history(client::LokClient& client, client::LokDoc const& doc, std::string_view list = ".uno:Undo");

// The states the engine reported for one document, taken from the feed as they come.
struct ReportedStates {
    std::uint64_t seq { 0 };
    std::map<std::string, std::string> states;
    // Takes the feed's snapshots until `command` reads `wanted`, bounded so a state that never
    // comes fails instead of hanging; the last state seen.
    std::string once_it_is(client::Feed& feed, std::uint64_t doc, std::string const& command, std::string_view wanted,
        std::chrono::milliseconds limit = std::chrono::seconds(10));
};

inline std::string to_hex(std::span<std::uint8_t const> bytes)
{
    static char const digits[] = "0123456789abcdef";
    std::string out;
    for (auto byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

}
