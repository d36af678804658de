#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <chrono>

#include "framework/platform/dispatcher.h"

// The text of a text input and everything that edits it: the selection, the single edit routine,
// undo and redo, the input-method composition. It knows nothing of windows; the entity around it
// (`TextInput`) turns its answers into events, caret restarts and redraws.
namespace ulvo_ivra_component::forms::text {

// Byte offsets on character boundaries, start <= end; start == end is a caret.
struct Selection {
    std::size_t start = 0;
    std::size_t end = 0;
    bool empty() const { return start == end; }
    bool operator==(Selection const&) const = default;
};

// One replacement, as undo sees it: the text holds `inserted` at `start`; putting `removed` back
// there restores the text it was. An undo step, a typing run and a composition are each one.
struct Splice {
    std::size_t start = 0;
    std::string removed;
    std::string inserted;

    bool is_identity() const { return removed == inserted; }
};

struct UndoStep {
    Splice splice;
    // The selection the step returns to.
    Selection selection;
};

struct MultiLine {
    std::size_t min_rows = 1;
    std::size_t max_rows = 1;
};

struct Transformed {
    std::string text;
    std::size_t caret = 0;
};

using CharFilter = std::shared_ptr<std::function<bool(char32_t)> const>;
// Given the text before an edit, the range it replaces and the inserted text: the whole new text
// and the caret.
using Transform = std::shared_ptr<std::function<Transformed(std::string_view before, Selection range, std::string_view inserted)> const>;

enum class EditOutcome : std::uint8_t {
    // A disabled field: nothing at all happened.
    Refused,
    // Nothing to insert and nothing to replace.
    Nothing,
    // The selection moved but the text is byte for byte what it was.
    Unchanged,
    Changed,
};

// Typed edits that follow each other closer than this make one undo step.
inline constexpr std::chrono::milliseconds TYPING_RUN = std::chrono::milliseconds(900);

class TextModel {
public:
    TextModel() = default;
    TextModel(TextModel&& other) noexcept = default;
    TextModel& operator=(TextModel&& other) noexcept;
    TextModel(TextModel const&) = delete;
    TextModel& operator=(TextModel const&) = delete;
    ~TextModel();

    // Options.
    void set_multi_line(std::size_t min_rows, std::size_t max_rows);
    void set_max_length(std::optional<std::size_t> max_length) { m_max_length = max_length; }
    void set_char_filter(CharFilter filter) { m_filter = std::move(filter); }
    // Digits, the comma, the hyphen, the full stop and U+2212 MINUS SIGN.
    void set_numeric_filter();
    void set_transform(Transform transform) { m_transform = std::move(transform); }
    // A masked field keeps no history and no composition, and wipes every buffer it lets go.
    void set_masked(bool masked);
    void set_disabled(bool disabled) { m_disabled = disabled; }

    std::string const& text() const { return m_text; }
    Selection selection() const { return m_selection; }
    bool reversed() const { return m_reversed; }
    std::size_t head() const { return m_reversed ? m_selection.start : m_selection.end; }
    std::size_t anchor() const { return m_reversed ? m_selection.end : m_selection.start; }
    std::optional<Selection> marked_range() const { return m_marked; }
    bool composing() const { return m_composition.has_value(); }
    std::optional<MultiLine> multi_line() const { return m_multi_line; }
    std::optional<std::size_t> max_length() const { return m_max_length; }
    bool masked() const { return m_masked; }
    bool disabled() const { return m_disabled; }
    std::uint64_t edit_count() const { return m_edit_count; }
    Selection selection_before_edit() const { return m_selection_before_edit; }
    std::vector<UndoStep> const& undo_steps() const { return m_undo; }
    std::vector<UndoStep> const& redo_steps() const { return m_redo; }
    // Bytes the history holds, removed and inserted texts of every step.
    std::size_t history_bytes() const;

    // The edit routine every keyboard, clipboard and input-method edit goes through; the range lies
    // on character boundaries. `merge` is true for typed text and input-method commits.
    EditOutcome replace_range(std::size_t start, std::size_t end, std::string_view inserted, bool merge, ivra::platform::Instant now);
    EditOutcome replace_selection(std::string_view inserted, bool merge, ivra::platform::Instant now)
    {
        return replace_range(m_selection.start, m_selection.end, inserted, merge, now);
    }
    bool undo();
    bool redo();
    // Replaces the whole text as a program does: no undo step of its own, the history kept.
    void set_value(std::string_view value);
    // False, and nothing changes, for a range off the text's character boundaries.
    bool select_range(std::size_t start, std::size_t end);

    // Caret moves: collapse the selection at p, or move the head to p with the anchor kept.
    void collapse_to(std::size_t offset);
    void extend_to(std::size_t offset);
    void select_all() { m_selection = { 0, m_text.size() }; }

    // One step of an input-method composition over `range` (else the marked range, else the
    // selection); `selected` lies inside `text`. A step with empty text ends the composition
    // through the edit routine.
    EditOutcome compose(std::optional<Selection> range, std::string_view text, std::optional<Selection> selected, ivra::platform::Instant now);
    // Commits the marked text through the edit routine.
    EditOutcome unmark(ivra::platform::Instant now);

    // What an insertion may add to a text of `current_chars` characters: the filtered characters,
    // cut to the room the maximum length leaves.
    std::string sanitize(std::string_view inserted, std::size_t current_chars) const;
    std::string filter_chars(std::string_view inserted) const;
    // A range from outside (an input method, a program) made safe: clamped to the text, each end
    // moved up to a character boundary, in order.
    Selection clamp(std::size_t start, std::size_t end) const;

private:
    struct Composition {
        // The composed text against the text before the composition began.
        Splice splice;
        Selection selection;
    };

    std::string normalise_breaks(std::string_view inserted) const;
    // The text the history stands on: the text without a running composition.
    std::string history_text() const;
    void apply(Splice const& splice);
    // Puts `replacement` in place of the `length` bytes at `start`.
    void apply(std::size_t start, std::size_t length, std::string_view replacement);
    void end_composition();
    // Undoes the top step of `from` and puts its reverse on `to`.
    bool step_back(std::vector<UndoStep>& from, std::vector<UndoStep>& to);
    void clear_history();
    void assign(std::string text);

    std::string m_text;
    Selection m_selection;
    bool m_reversed = false;
    std::optional<Selection> m_marked;
    std::optional<Composition> m_composition;
    std::vector<UndoStep> m_undo;
    std::vector<UndoStep> m_redo;
    std::optional<ivra::platform::Instant> m_last_typing_at;
    std::optional<MultiLine> m_multi_line;
    std::optional<std::size_t> m_max_length;
    CharFilter m_filter;
    Transform m_transform;
    bool m_masked = false;
    bool m_disabled = false;
    std::uint64_t m_edit_count = 0;
    Selection m_selection_before_edit;
};

// A text with a splice undone over it, read without building it: a text under composition read as
// the text before the composition.
struct Patched {
    std::string_view text;
    Splice const* splice = nullptr;
    // Appends bytes [from, to) of the patched text.
    void append(std::string& out, std::size_t from, std::size_t to) const;
};

// Folds `edit`, made to `before`, into `step`, which maps `before` back to some earlier text: the
// result maps the text after the edit back to that same earlier text.
void absorb(Splice& step, Splice const& edit, Patched before);
// The one splice that turns `from` into `to`, in undo form (`removed` from `from`).
Splice difference(std::string_view from, std::string_view to);

std::string take_chars(std::string_view text, std::size_t count);

}
