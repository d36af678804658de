#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lok/protocol/snapshot.h"
#include "table/grid/lines.h"

// What the find bar keeps of the engine's own search: the matches of the last full search, which
// is current, the requests sent and not yet answered, and whether the document changed since the
// matches were counted. The engine marks the matches and sends their rectangles in its snapshots;
// every outcome is matched to the request it answers, in sending order.
namespace ulvo_table::grid::find {

using ulvo_lok::protocol::Rect;

inline constexpr char const* TARGET = "ulvo_office::find";

struct Options {
    bool match_case { false };
    bool whole_words { false };
    bool regex { false };
    bool operator==(Options const&) const = default;
};

// A search request as sent: a full search or one step. A restart marks the sent ones dead, so
// that their outcomes count as nobody's.
enum class Mark : std::uint8_t { Full = 0,
    Step = 1 };
struct Sent {
    Mark mark { Mark::Full };
    bool live { true };
    bool operator==(Sent const&) const = default;
};

enum class Kind : std::uint8_t { Full = 0,
    Step = 1,
    Unasked = 2 };

// The engine's ".uno:ExecuteSearch" commands: "0" one step, "1" find all, "2" replace one,
// "3" replace all.
enum class SearchCommand : std::uint8_t { Step = 0,
    All = 1,
    ReplaceOne = 2,
    ReplaceAll = 3 };

// The open bar's bookkeeping (a closed bar has none).
struct State {
    std::uint64_t tab { 0 };
    // The engine's rectangles of the last full search, which join touching matches into one, and
    // the cells they stand for, which the bar counts.
    std::vector<Rect> matches {};
    std::uint64_t count { 0 };
    // The current match's place among the counted cells, from 0, and the rectangle of its cell,
    // while there is one.
    std::optional<std::uint64_t> current {};
    std::optional<Rect> current_rect {};
    std::deque<Sent> marks {};
    // Steps asked for while a full search was unanswered: true forward.
    std::deque<bool> steps {};
    std::optional<std::string> undo_text {};
    // The view's count of search outcomes already taken.
    std::uint64_t seen_outcomes { 0 };
    // The view's edit count when the bar last looked for edits.
    std::uint64_t view_version { 0 };
    // The edit count carried by the last edit check applied.
    std::uint64_t applied_serial { 0 };
    Options options {};
    bool stale { false };

    // Opened for a tab whose view has counted `outcomes` search outcomes and `edits` edits.
    static State opened(std::uint64_t tab, std::uint64_t outcomes, std::uint64_t edits);
    bool full_search_unanswered() const;
};

// What an operation reads of the window: the tab shown, the query and the replace field's text
// (absent while the replace row is hidden).
struct Fields {
    std::optional<std::uint64_t> active {};
    std::string_view query {};
    std::optional<std::string_view> replacement {};
};

// What an operation does to the window.
class Effects {
public:
    virtual ~Effects() = default;
    // Runs an engine command on the shown tab.
    virtual void send(Command command) = 0;
    // Scrolls the bar's tab's view to the rectangle.
    virtual void reveal(Rect rect) = 0;
    // Starts the edit check: the engine's undo state read for the tab at this edit count.
    virtual void follow(std::uint64_t tab, std::uint64_t edits, bool fresh) = 0;
    // The bar changed: redraw.
    virtual void changed() = 0;
};

// The seven texts of a search, in the command table's order; the replace text only for a replace.
std::vector<std::string> search_arguments(std::string_view query, bool backward, SearchCommand command, Options options,
    std::optional<std::string_view> replacement);

// A fresh full search; with nothing to search for (the bar's tab not shown, an empty query) the
// matches go and nothing is sent.
void restart_search(State& state, Fields const& fields, Effects& effects);
// One step, queued behind a full search still unanswered; a stale count searches again instead.
void find_next(State& state, Fields const& fields, Effects& effects, bool forward);
// Replaces the current match (without one, only steps to the next) or all, then searches again.
void replace(State& state, Fields const& fields, Effects& effects, bool all);

// What the bar's tab's view holds after a snapshot: the engine's outcome with the cells the worker
// counted for it, and a step's place among the full search's cells (from 1; 0 for a cell not among
// them).
struct Outcome {
    std::uint64_t edits { 0 };
    std::uint64_t count { 0 };
    std::vector<Rect> rects {};
    std::optional<Rect> selection {};
    std::uint64_t cells { 0 };
    std::uint64_t place { 0 };
};
// Takes the view's outcomes since the last: each answers the oldest request sent.
void take_outcome(State& state, Outcome const& outcome, Fields const& fields, Effects& effects);

// The edit check's answer for `tab` at edit count `edits`: dropped when the bar moved to another
// tab or a newer check was applied; a changed undo text of an edit since the count marks the
// matches stale. Whether it was taken.
bool take_edit_check(State& state, std::uint64_t tab, std::uint64_t edits, bool fresh, std::string undo_text);

}
