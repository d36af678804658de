/*
 * Turns keyboard commands, input-method steps and focus changes into calls on the text model, then
 * tells owners and the screen what came of them. Most edits pass through replace_range to finish,
 * which maps the model's outcome to a Changed event and a caret restart. The blink runs as a
 * spawned task tied to an epoch number: a restart raises the number, so ticks from an earlier task
 * no longer count. Focus decides whether that task runs at all.
 */
#include "components/forms/text/text_input.h"

#include <utility>

#include "base/log.h"
#include "components/forms/text/segments.h"
#include "components/forms/text/utf16.h"
#include "components/theme/theme.h"
#include "framework/app/async_context.h"
#include "framework/window/window.h"

namespace ulvo_ivra_component::forms::text {

namespace {

constexpr std::string_view ACTIONS_TARGET = "ulvo_ivra_component::forms::text::actions";
constexpr std::string_view IME_TARGET = "ulvo_ivra_component::forms::text::ime";

std::size_t line_start(std::string_view text, std::size_t offset)
{
    // Without this, `offset - 1` would wrap around and the search would cover the whole text.
    if (offset == 0)
        return 0;
    // Searching from the byte before `offset` leaves out a newline the caret stands in front of:
    // in "ab\ncd", offset 2 gives 0 and offset 3 gives 3. Lines here end at newlines, not where
    // the layout wraps.
    std::size_t at = text.rfind('\n', offset - 1);
    return at == std::string_view::npos ? 0 : at + 1;
}

std::size_t line_end(std::string_view text, std::size_t offset)
{
    std::size_t at = text.find('\n', offset);
    return at == std::string_view::npos ? text.size() : at;
}

// Holds the field weakly, so a running blink does not keep it alive; the loop ends once the update
// no longer reaches the entity. The parameters are taken by value because the coroutine uses them
// after the call that created it has returned.
ivra::Task<void> blink(ivra::WeakEntity<TextInput> input, std::uint64_t epoch, ivra::AsyncContext cx)
{
    for (;;) {
        co_await cx.foreground_executor().timer(TextInput::BLINK);
        auto flipped = cx.update_entity(input, [&](TextInput& state, ivra::Context<TextInput>& context) {
            state.blink_step(epoch, context);
        });
        if (!flipped)
            co_return;
    }
}

}

TextInput::TextInput(ivra::Window& window, ivra::Context<TextInput>& cx)
    : m_focus_handle(cx.app().new_focus_handle())
{
    auto id = m_focus_handle.id();
    auto weak = cx.weak_entity();
    // The listener captures the focus id and a weak handle, not `this`, since a TextInput can be
    // moved and a captured pointer would then dangle.
    m_subscriptions.push_back(window.on_focus_change([weak, id](ivra::FocusPathChange const& change, ivra::Window&, ivra::App& app) {
        auto input = weak.upgrade();
        if (!input)
            return false;
        // Only the last entry of each path is compared, so a field that is merely further up the
        // path counts as unfocused. Changes that leave this answer the same are not passed on.
        bool was = !change.previous_focus_path.empty() && change.previous_focus_path.back() == id;
        bool is = !change.current_focus_path.empty() && change.current_focus_path.back() == id;
        if (was != is)
            app.update_entity(*input, [&](TextInput& state, ivra::Context<TextInput>& context) { state.on_focus_change(is, context); });
        return true;
    }));
}

// Like the option setters after it, this neither emits an event nor asks for a redraw; it returns
// the field so that calls can be chained.
TextInput& TextInput::placeholder(ivra::SharedString text)
{
    m_placeholder = std::move(text);
    return *this;
}

TextInput& TextInput::label(ivra::SharedString text)
{
    m_label = std::move(text);
    return *this;
}

TextInput& TextInput::multi_line(std::size_t min_rows, std::size_t max_rows)
{
    m_model.set_multi_line(min_rows, max_rows);
    return *this;
}

TextInput& TextInput::max_length(std::size_t count)
{
    m_model.set_max_length(count);
    return *this;
}

TextInput& TextInput::char_filter(CharFilter filter)
{
    m_model.set_char_filter(std::move(filter));
    return *this;
}

TextInput& TextInput::numeric_filter()
{
    m_model.set_numeric_filter();
    return *this;
}

TextInput& TextInput::transform(Transform transform)
{
    m_model.set_transform(std::move(transform));
    return *this;
}

TextInput& TextInput::masked(bool masked)
{
    m_model.set_masked(masked);
    return *this;
}

TextInput& TextInput::disabled(bool disabled)
{
    m_model.set_disabled(disabled);
    return *this;
}

// Edits are stamped with the clock of the executor that also runs the blink timer, and the model
// is handed the time instead of reading it.
ivra::platform::Instant TextInput::now(ivra::Context<TextInput>& cx) const
{
    return cx.app().foreground_executor().now();
}

// An Unchanged outcome still shows the caret afresh, but owners hear nothing. Any outcome other
// than these two has no effect here, not even a redraw, which otherwise comes from restart_blink.
void TextInput::finish(EditOutcome outcome, ivra::Context<TextInput>& cx)
{
    if (outcome == EditOutcome::Changed)
        cx.emit(TextInputEvent::Changed);
    if (outcome == EditOutcome::Changed || outcome == EditOutcome::Unchanged)
        restart_blink(cx);
}

void TextInput::replace_range(std::size_t start, std::size_t end, std::string_view text, bool merge, ivra::Context<TextInput>& cx)
{
    finish(m_model.replace_range(start, end, text, merge, now(cx)), cx);
}

// There is no outcome to consult here: Changed goes out on every call, even for the text already
// held, so an owner that answers Changed with set_value sets off another one. The blink keeps its
// phase.
void TextInput::set_value(std::string_view text, ivra::Context<TextInput>& cx)
{
    m_model.set_value(text);
    cx.emit(TextInputEvent::Changed);
    cx.notify();
}

void TextInput::select_range(std::size_t start, std::size_t end, ivra::Context<TextInput>& cx)
{
    // A move of the selection alone emits no event; the caret restarts only when the model reports
    // true.
    if (m_model.select_range(start, end))
        restart_blink(cx);
}

bool TextInput::undo(ivra::Context<TextInput>& cx)
{
    if (!m_model.undo())
        return false;
    cx.emit(TextInputEvent::Changed);
    restart_blink(cx);
    return true;
}

bool TextInput::redo(ivra::Context<TextInput>& cx)
{
    if (!m_model.redo())
        return false;
    cx.emit(TextInputEvent::Changed);
    restart_blink(cx);
    return true;
}

void TextInput::submit(ivra::Context<TextInput>& cx)
{
    // The log line leaves out the text, which may belong to a masked field.
    LOG_INFO(ACTIONS_TARGET, "text input: submitted");
    cx.emit(TextInputEvent::Submitted);
}

std::size_t TextInput::vertical_target(bool up) const
{
    // A single-line field has no row to move to, so up goes to the start and down to the end. A
    // multi-line field without a layout or caret rectangle keeps its head where it is.
    if (!m_model.multi_line())
        return up ? 0 : m_model.text().size();
    if (!m_layout)
        return m_model.head();
    auto caret = caret_bounds(m_model.head());
    if (!caret)
        return m_model.head();
    float step = m_layout->line_height;
    // The extra half step aims at the middle of the target row instead of its edge. With the
    // caret's top at 40 and rows of 20, up looks at 30 and down at 70.
    float y = caret->origin.y.value + (up ? -step : step) + step / 2;
    return offset_at_point(caret->origin.x.value, y);
}

void TextInput::perform(Command command, ivra::Window& window, ivra::Context<TextInput>& cx)
{
    // This is a reference into the model, so an edit changes what it shows; offsets and copies
    // must be taken from it before the edit. The selection and head are read once, as they stood
    // when the command arrived.
    std::string const& text = m_model.text();
    Selection selection = m_model.selection();
    std::size_t head = m_model.head();
    auto collapse = [&](std::size_t offset) {
        m_model.collapse_to(offset);
        restart_blink(cx);
    };
    auto extend = [&](std::size_t offset) {
        m_model.extend_to(offset);
        restart_blink(cx);
    };
    // Commands edit with merge off, while typed text in commit() passes it as true.
    auto erase = [&](std::size_t start, std::size_t end) { replace_range(start, end, "", false, cx); };
    switch (command) {
    case Command::Left:
        // With a selection, Left and Right only drop it at the near edge: for 2 to 5, Left goes to
        // 2 and Right to 5, without a further step.
        return collapse(selection.empty() ? previous_grapheme(text, head) : selection.start);
    case Command::Right:
        return collapse(selection.empty() ? next_grapheme(text, head) : selection.end);
    case Command::Up:
        return collapse(vertical_target(true));
    case Command::Down:
        return collapse(vertical_target(false));
    case Command::Home:
        return collapse(line_start(text, head));
    case Command::End:
        return collapse(line_end(text, head));
    case Command::WordLeft:
        return collapse(previous_word_start(text, head));
    case Command::WordRight:
        return collapse(next_word_end(text, head));
    case Command::SelectLeft:
        return extend(previous_grapheme(text, head));
    case Command::SelectRight:
        return extend(next_grapheme(text, head));
    case Command::SelectUp:
        return extend(vertical_target(true));
    case Command::SelectDown:
        return extend(vertical_target(false));
    case Command::SelectHome:
        return extend(line_start(text, head));
    case Command::SelectEnd:
        return extend(line_end(text, head));
    case Command::SelectWordLeft:
        return extend(previous_word_start(text, head));
    case Command::SelectWordRight:
        return extend(next_word_end(text, head));
    case Command::SelectAll:
        // This goes round the two helpers above, so it needs its own notify, and the blink keeps
        // its phase.
        m_model.select_all();
        cx.notify();
        return;
    case Command::Backspace:
        // Without a selection a whole cluster goes, so "e" with a combining accent disappears in
        // one press. At offset 0 the range is empty.
        return erase(selection.empty() ? previous_grapheme(text, head) : selection.start, selection.empty() ? head : selection.end);
    case Command::Delete:
        return erase(selection.empty() ? head : selection.start, selection.empty() ? next_grapheme(text, head) : selection.end);
    case Command::DeleteWordLeft:
        return erase(selection.empty() ? previous_word_start(text, head) : selection.start, selection.empty() ? head : selection.end);
    case Command::Enter:
        if (!m_model.multi_line())
            return submit(cx);
        return replace_range(selection.start, selection.end, "\n", false, cx);
    case Command::Newline:
        if (m_model.multi_line())
            replace_range(selection.start, selection.end, "\n", false, cx);
        return;
    case Command::Submit:
        return submit(cx);
    case Command::Copy:
    case Command::Cut:
        // A masked field keeps its text off the clipboard. Cut stops here as well, so it never
        // erases text that was not copied.
        if (m_model.masked() || selection.empty())
            return;
        // The copy is made before Cut erases, because `text` follows the model.
        cx.app().write_to_clipboard(ivra::platform::ClipboardItem { text.substr(selection.start, selection.end - selection.start) });
        if (command == Command::Cut)
            erase(selection.start, selection.end);
        return;
    case Command::Paste:
        if (auto item = cx.app().read_from_clipboard())
            replace_range(selection.start, selection.end, item->text, false, cx);
        return;
    case Command::Undo:
        undo(cx);
        return;
    case Command::Redo:
        redo(cx);
        return;
    case Command::ShowCharacterPalette:
        window.show_character_palette();
        return;
    }
}

void TextInput::compose(std::optional<Selection> range, std::string_view text, std::optional<Selection> selected, ivra::Context<TextInput>& cx)
{
    LOG_DEBUG(IME_TARGET, "text input {}: compose {} selecting {} marked {} in {} bytes", cx.entity_id(), range ? fmt::format("{}..{}", range->start, range->end) : "none",
        selected ? fmt::format("{}..{}", selected->start, selected->end) : "none", m_model.composing(), m_model.text().size());
    EditOutcome outcome = m_model.compose(range, text, selected, now(cx));
    // A step that ends the composition went through the edit routine; the others only redraw.
    if (!text.empty() && outcome == EditOutcome::Changed)
        restart_blink(cx);
    else
        finish(outcome, cx);
}

void TextInput::unmark(ivra::Context<TextInput>& cx)
{
    finish(m_model.unmark(now(cx)), cx);
}

void TextInput::commit(std::optional<Selection> range, std::string_view text, ivra::Context<TextInput>& cx)
{
    LOG_DEBUG(IME_TARGET, "text input {}: replace {} in {} bytes", cx.entity_id(), range ? fmt::format("{}..{}", range->start, range->end) : "none", m_model.text().size());
    // Marked text comes before the selection because the caret may sit at its end: with 3 to 6
    // marked and the selection empty at 6, the final text must replace 3 to 6, not follow it.
    Selection target = range.value_or(m_model.marked_range().value_or(m_model.selection()));
    replace_range(target.start, target.end, text, true, cx);
}

void TextInput::on_focus_change(bool gained, ivra::Context<TextInput>& cx)
{
    if (gained) {
        // Set before restart_blink, which starts the task only for a focused field.
        m_focused = true;
        restart_blink(cx);
        cx.emit(TextInputEvent::Focused);
        return;
    }
    // A composition left open would vanish with the focus: it is committed first.
    if (m_model.composing())
        unmark(cx);
    m_focused = false;
    m_selecting = false;
    m_blink_task.reset();
    cx.emit(TextInputEvent::Blurred);
    cx.notify();
}

void TextInput::restart_blink(ivra::Context<TextInput>& cx)
{
    // Starting from visible keeps the caret solid for a full BLINK period after each edit or move,
    // so it does not flicker while typing.
    m_caret_visible = true;
    std::uint64_t epoch = ++m_blink_epoch;
    ivra::App& app = cx.app();
    // With reduced motion, or without focus, no task runs and the caret flag stays on. The theme
    // is read only after checking that one is set.
    bool still = app.has_global<theme::Theme>() && app.global<theme::Theme>().reduce_motion;
    if (!still && m_focused)
        m_blink_task = app.foreground_executor().spawn(blink(cx.weak_entity(), epoch, app.to_async()));
    else
        m_blink_task.reset();
    cx.notify();
}

void TextInput::blink_step(std::uint64_t epoch, ivra::Context<TextInput>& cx)
{
    // A tick of epoch 4 that arrives after a restart has moved on to 5 must not flip the caret, or
    // it would cut short the new visible period.
    if (epoch != m_blink_epoch)
        return;
    m_caret_visible = !m_caret_visible;
    cx.notify();
}

}
