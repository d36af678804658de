/*
 * Edits a text while keeping its selection, composition and undo history consistent with each
 * other. Every change is expressed as a Splice against the text as it stands; absorb folds a new
 * splice into an older one, which is how typing runs, compositions and program-set values each
 * stay one step. The history stands on the text without a running composition, so a composition is
 * folded in or taken back before a history step is used. Folding reads the old text and therefore
 * has to happen before the text is changed. Masked text takes a separate path that records no
 * steps and wipes replaced buffers.
 */
#include "components/forms/text/model.h"

#include <algorithm>

#include "base/fatal.h"
#include "base/log.h"
#include "base/utf8.h"
#include "base/wipe.h"
#include "components/forms/text/segments.h"
#include "framework/text/utf8_chars.h"

namespace ulvo_ivra_component::forms::text {

namespace {

constexpr std::string_view LOG_TARGET = "ulvo_ivra_component::forms::text";

// Outside text arrives as it is; what the field holds is always valid UTF-8.
std::string valid(std::string_view text)
{
    if (base::is_valid_utf8(text))
        return std::string(text);
    return base::from_utf8_lossy(text);
}

void wipe_splice(Splice& splice)
{
    base::wipe(splice.removed);
    base::wipe(splice.inserted);
}

}

void Patched::append(std::string& out, std::size_t from, std::size_t to) const
{
    // Without a splice the patched text is the text itself, and the range is read straight from
    // it.
    if (!splice) {
        out.append(text.substr(from, to - from));
        return;
    }
    // Three stretches: the text before the splice, what it removed, the text after it.
    std::size_t removed_start = splice->start;
    std::size_t removed_end = removed_start + splice->removed.size();
    std::size_t shift = splice->inserted.size();
    auto piece = [&](std::size_t a, std::size_t b, auto read) {
        a = std::max(a, from);
        b = std::min(b, to);
        if (a < b)
            read(a, b);
    };
    piece(0, removed_start, [&](std::size_t a, std::size_t b) { out.append(text.substr(a, b - a)); });
    piece(removed_start, removed_end, [&](std::size_t a, std::size_t b) { out.append(std::string_view(splice->removed).substr(a - removed_start, b - a)); });
    piece(removed_end, std::string_view::npos, [&](std::size_t a, std::size_t b) {
        // Moves an offset behind the removed text to its place behind the inserted text. With
        // "abXYef" and a splice at 2 that removed "c" and inserted "XY", the patched text is
        // "abcef", and its offset 3 reads from 3 - 3 + 2 + 2 = 4, the "e".
        std::size_t at = a - removed_end + removed_start + shift;
        out.append(text.substr(at, b - a));
    });
}

void absorb(Splice& step, Splice const& edit, Patched before)
{
    std::size_t step_end = step.start + step.inserted.size();
    std::size_t edit_end = edit.start + edit.removed.size();
    // The result spans both splices and whatever lies between them in `before`. Say "ac" became
    // "abc" by inserting "b" at 1, and the edit now removes "a" at 0: the span is 0 to 2, the
    // removed text "a" and the inserted text "b", which is "ac" to "bc" in one splice.
    std::size_t first = std::min(step.start, edit.start);
    std::size_t last = std::max(step_end, edit_end);
    std::string removed;
    removed.reserve(last - first - step.inserted.size() + step.removed.size());
    before.append(removed, first, step.start);
    removed.append(step.removed);
    before.append(removed, step_end, last);
    std::string inserted;
    inserted.reserve(last - first - edit.removed.size() + edit.inserted.size());
    before.append(inserted, first, edit.start);
    inserted.append(edit.inserted);
    before.append(inserted, edit_end, last);
    // `step` is overwritten only now, since both texts above are built from its old start and
    // strings.
    step.start = first;
    step.removed = std::move(removed);
    step.inserted = std::move(inserted);
}

Splice difference(std::string_view from, std::string_view to)
{
    std::size_t prefix = 0;
    std::size_t shorter = std::min(from.size(), to.size());
    while (prefix < shorter && from[prefix] == to[prefix])
        ++prefix;
    std::size_t suffix = 0;
    // The suffix stops where the prefix ended, so repeated bytes are not counted twice: "aa" to
    // "aaa" has a prefix of 2, no suffix, and inserts one "a" at 2. Bytes are compared, not
    // characters, so a splice may begin inside a character.
    while (suffix < shorter - prefix && from[from.size() - 1 - suffix] == to[to.size() - 1 - suffix])
        ++suffix;
    return Splice { prefix, std::string(from.substr(prefix, from.size() - prefix - suffix)), std::string(to.substr(prefix, to.size() - prefix - suffix)) };
}

std::string take_chars(std::string_view text, std::size_t count)
{
    return std::string(text.substr(0, offset_after_chars(text, count)));
}

TextModel& TextModel::operator=(TextModel&& other) noexcept
{
    // Has to come first, because the wipe below would destroy the text that is about to be moved.
    if (this == &other)
        return *this;
    // Runs under the old m_masked, which also tells clear_history to wipe; the flag of `other` is
    // taken over only further down.
    if (m_masked) {
        base::wipe(m_text);
        clear_history();
    }
    m_text = std::move(other.m_text);
    m_selection = other.m_selection;
    m_reversed = other.m_reversed;
    m_marked = other.m_marked;
    m_composition = std::move(other.m_composition);
    m_undo = std::move(other.m_undo);
    m_redo = std::move(other.m_redo);
    m_last_typing_at = other.m_last_typing_at;
    m_multi_line = other.m_multi_line;
    m_max_length = other.m_max_length;
    m_filter = std::move(other.m_filter);
    m_transform = std::move(other.m_transform);
    m_masked = other.m_masked;
    m_disabled = other.m_disabled;
    m_edit_count = other.m_edit_count;
    m_selection_before_edit = other.m_selection_before_edit;
    return *this;
}

TextModel::~TextModel()
{
    if (m_masked)
        base::wipe(m_text);
}

void TextModel::set_multi_line(std::size_t min_rows, std::size_t max_rows)
{
    if (min_rows == 0 || min_rows > max_rows)
        base::fatal(fmt::format("text rows {}..={} are empty", min_rows, max_rows));
    m_multi_line = MultiLine { min_rows, max_rows };
}

void TextModel::set_numeric_filter()
{
    m_filter = std::make_shared<std::function<bool(char32_t)> const>(
        [](char32_t c) { return (c >= '0' && c <= '9') || c == ',' || c == '-' || c == '.' || c == U'\u2212'; });
}

void TextModel::set_masked(bool masked)
{
    // Set before the steps below because both read it: the commit then records no undo step, and
    // clear_history wipes the old steps before dropping them.
    m_masked = masked;
    if (!masked)
        return;
    // The time given here has no effect, since a masked text joins no typing run.
    if (m_composition)
        unmark(ivra::platform::Instant {});
    clear_history();
}

std::size_t TextModel::history_bytes() const
{
    // Counts text bytes only; a running composition and the vectors' own storage are left out.
    std::size_t bytes = 0;
    for (auto const* stack : { &m_undo, &m_redo })
        for (UndoStep const& step : *stack)
            bytes += step.splice.removed.size() + step.splice.inserted.size();
    return bytes;
}

std::string TextModel::normalise_breaks(std::string_view inserted) const
{
    // Text that needs no conversion is copied as it is. Otherwise a multi-line field turns "\r\n"
    // into "\n", and a single-line field turns each break byte into a space.
    if (inserted.find('\r') == std::string_view::npos && (m_multi_line || inserted.find('\n') == std::string_view::npos))
        return std::string(inserted);
    std::string out;
    out.reserve(inserted.size());
    for (std::size_t i = 0; i < inserted.size(); ++i) {
        char c = inserted[i];
        if (!m_multi_line && (c == '\n' || c == '\r')) {
            out.push_back(' ');
        } else if (m_multi_line && c == '\r' && i + 1 < inserted.size() && inserted[i + 1] == '\n') {
            out.push_back('\n');
            ++i;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string TextModel::filter_chars(std::string_view inserted) const
{
    if (!m_filter)
        return std::string(inserted);
    std::string out;
    // Steps by whole characters, so dropping one leaves the rest valid UTF-8.
    for (std::size_t i = 0; i < inserted.size();) {
        auto decoded = ivra::text::decode_char(inserted, i);
        if ((*m_filter)(decoded.c))
            out.append(inserted.substr(i, decoded.len));
        i += decoded.len;
    }
    return out;
}

std::string TextModel::sanitize(std::string_view inserted, std::size_t current_chars) const
{
    // Filtering comes before the cut, so rejected characters use up no room. With a maximum of 5,
    // 3 characters present and a digits filter, "1a23" becomes "123" and then "12".
    std::string kept = filter_chars(inserted);
    if (!m_max_length)
        return kept;
    // A text already over the limit leaves no room; a plain subtraction would wrap to a huge
    // number.
    std::size_t room = *m_max_length > current_chars ? *m_max_length - current_chars : 0;
    return take_chars(kept, room);
}

Selection TextModel::clamp(std::size_t start, std::size_t end) const
{
    auto snap = [&](std::size_t offset) {
        offset = std::min(offset, m_text.size());
        // Moves up, not down: offset 1 inside a two-byte character becomes 2.
        while (!ivra::text::is_char_boundary(m_text, offset))
            ++offset;
        return offset;
    };
    start = snap(start);
    end = snap(end);
    if (end < start)
        std::swap(start, end);
    return { start, end };
}

std::string TextModel::history_text() const
{
    std::string text = m_text;
    if (m_composition) {
        Splice const& splice = m_composition->splice;
        text.replace(splice.start, splice.inserted.size(), splice.removed);
    }
    return text;
}

void TextModel::assign(std::string text)
{
    if (m_masked)
        base::wipe(m_text);
    m_text = std::move(text);
}

void TextModel::apply(Splice const& splice)
{
    // Runs a splice backwards: what it inserted goes out and what it removed comes back. The text
    // must be in the state the splice left it in.
    apply(splice.start, splice.inserted.size(), splice.removed);
}

void TextModel::apply(std::size_t start, std::size_t length, std::string_view replacement)
{
    if (!m_masked) {
        m_text.replace(start, length, replacement);
        return;
    }
    // Built anew, so that the old buffer can be wiped rather than freed or moved with the secret.
    std::string text;
    // The full size is reserved up front, so the appends do not reallocate and leave a copy of the
    // text in a freed buffer.
    text.reserve(m_text.size() - length + replacement.size());
    text.append(std::string_view(m_text).substr(0, start));
    text.append(replacement);
    text.append(std::string_view(m_text).substr(start + length));
    assign(std::move(text));
}

void TextModel::end_composition()
{
    // The composed text stays in m_text; a caller that wants it gone applies the composition's
    // splice first.
    m_marked.reset();
    m_composition.reset();
}

void TextModel::clear_history()
{
    for (auto* stack : { &m_undo, &m_redo }) {
        if (m_masked)
            for (UndoStep& step : *stack)
                wipe_splice(step.splice);
        stack->clear();
    }
    m_last_typing_at.reset();
}

EditOutcome TextModel::replace_range(std::size_t start, std::size_t end, std::string_view inserted_text, bool merge, ivra::platform::Instant now)
{
    if (m_disabled)
        return EditOutcome::Refused;
    m_selection_before_edit = m_selection;
    // Breaks are converted before the filter and the length limit see the text, so a "\r\n" in a
    // multi-line field counts as one character.
    std::string inserted = normalise_breaks(valid(inserted_text));
    if (start > end || end > m_text.size() || !ivra::text::is_char_boundary(m_text, start) || !ivra::text::is_char_boundary(m_text, end))
        base::fatal(fmt::format("a text input edit replaces {}..{} on character boundaries of its {} bytes", start, end, m_text.size()));
    // Counting the text's characters is the one walk over the whole text an edit makes; a field
    // without a limit has no use for it.
    std::size_t kept_chars = m_max_length ? char_count(m_text) - char_count(std::string_view(m_text).substr(start, end - start)) : 0;
    inserted = sanitize(inserted, kept_chars);
    // Only an empty range ends here. Text that was filtered away completely still deletes the
    // range it was to replace.
    if (inserted.empty() && start == end)
        return EditOutcome::Nothing;

    ++m_edit_count;
    // The edit in undo form against the text as it stands; with a composition folded in, the step
    // returns to the text from before the composition.
    Splice edit;
    std::size_t caret = 0;
    if (m_transform) {
        // The transform sees the text and selection from before a composition, as if the final
        // text had been typed there in one go. Its whole result is then reduced to a splice
        // against m_text, which still holds the composed text.
        std::string before = history_text();
        Selection range = m_composition ? m_composition->selection : Selection { start, end };
        Transformed result = (*m_transform)(before, range, inserted);
        result.text = valid(result.text);
        caret = std::min(result.caret, result.text.size());
        while (!ivra::text::is_char_boundary(result.text, caret))
            ++caret;
        edit = difference(m_text, result.text);
    } else {
        edit = Splice { start, std::string(std::string_view(m_text).substr(start, end - start)), std::move(inserted) };
        // `inserted` has been moved from, so its length is read from the edit.
        caret = start + edit.inserted.size();
    }
    Selection before_selection = m_selection;
    std::optional<Splice> composed;
    // Without a composition the step is the edit itself, taken over rather than copied: a copy
    // would hold a large paste once more until the edit is done.
    Splice step;
    if (m_composition) {
        before_selection = m_composition->selection;
        composed = std::move(m_composition->splice);
        // A copy, because the join below still needs the composition's own splice to read the text
        // as it was before the composition.
        step = *composed;
        absorb(step, edit, Patched { m_text, nullptr });
        m_composition.reset();
    } else {
        step = std::move(edit);
    }
    // During a composition `step` starts from the text before it, while m_text holds the composed
    // text, so only `edit` fits. Otherwise `edit` has been moved into `step`.
    Splice const& applied = composed ? edit : step;
    // The gap is measured from the latest typed edit, not from the start of the run: edits at 0,
    // 800 and 1600 ms make one step, and one at 2500 ms begins another because 900 is not below
    // the limit.
    bool joins = merge && m_last_typing_at && now - *m_last_typing_at < TYPING_RUN && !m_undo.empty() && !m_masked;
    // Must precede apply, as the fold reads m_text from before the edit. The patched view hides
    // the composition, giving the text on which the newest undo step ended.
    if (joins && !step.is_identity())
        absorb(m_undo.back().splice, step, Patched { m_text, composed ? &*composed : nullptr });
    // In place: a copy of the splice would hold a large paste twice more for a moment.
    apply(applied.start, applied.removed.size(), applied.inserted);
    if (m_masked)
        wipe_splice(edit);
    m_selection = { caret, caret };
    m_reversed = false;
    m_marked.reset();

    // A composition that ends on its original text arrives here and leaves undo and redo
    // untouched.
    if (step.is_identity()) {
        if (m_masked)
            wipe_splice(step);
        return EditOutcome::Unchanged;
    }
    if (m_masked) {
        wipe_splice(step);
    } else if (joins) {
        m_last_typing_at = now;
    } else {
        // A joined edit keeps the existing step's selection, so undo returns to where the run
        // began; a new step stores its own.
        m_undo.push_back(UndoStep { std::move(step), before_selection });
        if (merge)
            m_last_typing_at = now;
        else
            m_last_typing_at.reset();
    }
    // Redo steps fit only the text that has just been changed.
    m_redo.clear();
    return EditOutcome::Changed;
}

bool TextModel::undo()
{
    if (m_disabled || m_undo.empty())
        return false;
    return step_back(m_undo, m_redo);
}

bool TextModel::redo()
{
    if (m_disabled || m_redo.empty())
        return false;
    return step_back(m_redo, m_undo);
}

bool TextModel::step_back(std::vector<UndoStep>& from, std::vector<UndoStep>& to)
{
    Selection current = m_selection;
    // The top step was recorded without the composition, so its offsets fit only after the
    // composed text is taken out.
    if (m_composition) {
        current = m_composition->selection;
        apply(m_composition->splice);
        end_composition();
    }
    UndoStep step = std::move(from.back());
    from.pop_back();
    apply(step.splice);
    // Swapping the two texts reverses the step: undoing an insertion of "b" at 1 stores one that
    // removed "b" at 1, and applying that puts the "b" back. The moves come after apply, which
    // still reads the strings.
    to.push_back(UndoStep { Splice { step.splice.start, std::move(step.splice.inserted), std::move(step.splice.removed) }, current });
    m_selection = step.selection;
    m_reversed = false;
    m_last_typing_at.reset();
    return true;
}

void TextModel::set_value(std::string_view value_text)
{
    std::string value = filter_chars(valid(value_text));
    if (m_max_length)
        value = take_chars(value, *m_max_length);
    // Takes the composition back first, so that m_text is the text the history's newest steps
    // start from.
    if (m_composition) {
        apply(m_composition->splice);
        end_composition();
    }
    std::size_t caret = value.size();
    if (m_transform) {
        Transformed result = (*m_transform)(m_text, Selection { 0, m_text.size() }, value);
        value = valid(result.text);
        caret = std::min(result.caret, value.size());
        while (!ivra::text::is_char_boundary(value, caret))
            ++caret;
    }
    // The history stays as it was; its newest steps of both kinds lead back from the new text.
    if (!m_undo.empty() || !m_redo.empty()) {
        // Only the newest step of each stack touches the current text; older ones build on the
        // text that step restores. If "ab" was typed into an empty field and the value becomes
        // "xyz", the step turns into an insertion of "xyz", and undo still leads to the empty
        // text.
        Splice change = difference(m_text, value);
        for (auto* stack : { &m_undo, &m_redo })
            if (!stack->empty())
                absorb(stack->back().splice, change, Patched { m_text, nullptr });
    }
    assign(std::move(value));
    m_selection = { caret, caret };
    m_reversed = false;
}

bool TextModel::select_range(std::size_t start, std::size_t end)
{
    if (end < start || end > m_text.size() || !ivra::text::is_char_boundary(m_text, start) || !ivra::text::is_char_boundary(m_text, end)) {
        LOG_ERROR(LOG_TARGET, "text input: no selection {}..{} in {} bytes", start, end, m_text.size());
        return false;
    }
    m_selection = { start, end };
    m_reversed = false;
    return true;
}

void TextModel::collapse_to(std::size_t offset)
{
    // Only the upper end is limited here. The offset must already lie on a character boundary,
    // since replace_range treats a selection off a boundary as fatal.
    offset = std::min(offset, m_text.size());
    m_selection = { offset, offset };
    m_reversed = false;
}

void TextModel::extend_to(std::size_t offset)
{
    offset = std::min(offset, m_text.size());
    if (m_reversed)
        m_selection.start = offset;
    else
        m_selection.end = offset;
    // The head has crossed the anchor. With the anchor at 5 and the head moved from 8 to 3, the
    // selection becomes 3 to 5 and reversed, so head() gives 3 and anchor() still 5.
    if (m_selection.end < m_selection.start) {
        std::swap(m_selection.start, m_selection.end);
        m_reversed = !m_reversed;
    }
}

EditOutcome TextModel::compose(std::optional<Selection> range, std::string_view text_in, std::optional<Selection> selected, ivra::platform::Instant now)
{
    if (m_disabled)
        return EditOutcome::Refused;
    if (m_masked)
        return EditOutcome::Nothing;
    std::string text = valid(text_in);
    Selection target = range.value_or(m_marked.value_or(m_selection));
    target = clamp(target.start, target.end);
    if (text.empty()) {
        // Ending a composition without text goes through the edit routine like any other edit,
        // so a deletion is an undo step with its change told, and a cancel back to the text from
        // before the composition passes silently.
        if (m_composition && target.empty())
            return unmark(now);
        return replace_range(target.start, target.end, "", true, now);
    }
    // Begins as an empty splice, which the first fold below fills, and keeps the selection that
    // undo will return to.
    if (!m_composition)
        m_composition = Composition { Splice { target.start, {}, {} }, m_selection };
    ++m_edit_count;
    Splice edit { target.start, m_text.substr(target.start, target.end - target.start), text };
    // Each step folds into the same splice: composing "k" and then "ka" at 1 leaves one insertion
    // of "ka". The text goes in without filter, length limit or transform; those apply when
    // replace_range commits it, and the history stays untouched until then.
    absorb(m_composition->splice, edit, Patched { m_text, nullptr });
    m_text.replace(target.start, target.end - target.start, text);
    m_marked = Selection { target.start, target.start + text.size() };
    std::size_t caret = target.start + text.size();
    m_selection = { caret, caret };
    // Offsets are relative to the composed text; a range that does not fit leaves the caret at its
    // end.
    if (selected && selected->start <= selected->end && selected->end <= text.size())
        m_selection = { target.start + selected->start, target.start + selected->end };
    m_reversed = false;
    return EditOutcome::Changed;
}

EditOutcome TextModel::unmark(ivra::platform::Instant now)
{
    if (!m_marked)
        return EditOutcome::Nothing;
    Selection marked = *m_marked;
    std::string committed = m_text.substr(marked.start, marked.end - marked.start);
    // Replaces the marked text with itself. The edit alone changes nothing, but folding the
    // composition into it yields the undo step, and the filter and length limit now apply to the
    // composed text.
    return replace_range(marked.start, marked.end, committed, true, now);
}

}
