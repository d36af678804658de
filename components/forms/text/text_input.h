#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/forms/text/line_geometry.h"
#include "components/forms/text/model.h"
#include "components/forms/text/visible_lines.h"
#include "framework/app/app.h"
#include "framework/app/subscription.h"
#include "framework/app/window_id.h"
#include "framework/elements/div.h"
#include "framework/executor/task.h"
#include "framework/platform/input_handler.h"
#include "framework/text/shaped_line.h"
#include "framework/value/shared_string.h"

namespace ivra {
class Window;
class AsyncContext;
}

namespace ulvo_ivra_component::forms::text {

// What the field tells its owners, in the order it happens.
enum class TextInputEvent : std::uint8_t {
    Changed = 0,
    Submitted = 1,
    Focused = 2,
    Blurred = 3,
};

// What the keyboard asks of a focused field, one for each of its actions.
enum class Command : std::uint8_t {
    Left,
    Right,
    Up,
    Down,
    Home,
    End,
    WordLeft,
    WordRight,
    SelectLeft,
    SelectRight,
    SelectUp,
    SelectDown,
    SelectHome,
    SelectEnd,
    SelectWordLeft,
    SelectWordRight,
    SelectAll,
    Backspace,
    Delete,
    DeleteWordLeft,
    Enter,
    Newline,
    Submit,
    Copy,
    Cut,
    Paste,
    Undo,
    Redo,
    ShowCharacterPalette,
};

// One line of the shown text as the last prepaint laid it out.
struct LaidLine {
    // Where the line begins in the shown text.
    std::size_t first = 0;
    float top = 0;
    ivra::WrappedLine line;
    LineGeometry geometry;
};

// What hit tests, vertical moves and the input method read between frames.
struct LayoutCache {
    std::vector<LaidLine> lines;
    ivra::Bounds<ivra::Pixels> bounds;
    float line_height = 0;
    bool showing_placeholder = false;
    // Rows of the whole text, laid out or not.
    std::size_t total_rows = 1;
};

// The library's one editable field: an entity that owners create, keep and subscribe to. Its
// text, selection, history and composition are the model's; the entity adds focus, the caret's
// blink and the events.
class TextInput {
public:
    static constexpr std::string_view LOG_TARGET = "ulvo_ivra_component::forms::text";
    static constexpr std::chrono::milliseconds BLINK = std::chrono::milliseconds(530);

    // A new field of `window`, listening for its focus there.
    TextInput(ivra::Window& window, ivra::Context<TextInput>& cx);
    TextInput(TextInput&&) noexcept = default;
    TextInput& operator=(TextInput&&) noexcept = default;

    // Options.
    TextInput& placeholder(ivra::SharedString text);
    TextInput& label(ivra::SharedString text);
    TextInput& multi_line(std::size_t min_rows, std::size_t max_rows);
    TextInput& max_length(std::size_t count);
    TextInput& char_filter(CharFilter filter);
    TextInput& numeric_filter();
    TextInput& transform(Transform transform);
    TextInput& masked(bool masked);
    TextInput& disabled(bool disabled);

    TextModel const& model() const { return m_model; }
    std::string const& text() const { return m_model.text(); }
    Selection selection() const { return m_model.selection(); }
    ivra::FocusHandle const& focus_handle() const { return m_focus_handle; }
    ivra::SharedString const& placeholder_text() const { return m_placeholder; }
    ivra::SharedString const& label_text() const { return m_label; }
    bool is_focused() const { return m_focused; }
    bool caret_visible() const { return m_caret_visible; }
    bool selecting() const { return m_selecting; }

    // The edit routine, with the events and caret restart its outcome calls for.
    void replace_range(std::size_t start, std::size_t end, std::string_view text, bool merge, ivra::Context<TextInput>& cx);
    void set_value(std::string_view text, ivra::Context<TextInput>& cx);
    void select_range(std::size_t start, std::size_t end, ivra::Context<TextInput>& cx);
    bool undo(ivra::Context<TextInput>& cx);
    bool redo(ivra::Context<TextInput>& cx);
    // The keyboard's actions.
    void perform(Command command, ivra::Window& window, ivra::Context<TextInput>& cx);

    // The input-method side, in byte offsets; the bridge converts from UTF-16.
    void compose(std::optional<Selection> range, std::string_view text, std::optional<Selection> selected, ivra::Context<TextInput>& cx);
    void unmark(ivra::Context<TextInput>& cx);
    // Typed text, over the given range, else the marked text, else the selection.
    void commit(std::optional<Selection> range, std::string_view text, ivra::Context<TextInput>& cx);

    // Shows the caret and starts its blink anew.
    void restart_blink(ivra::Context<TextInput>& cx);
    // One tick of the blink started at `epoch`; a later restart makes it harmless.
    void blink_step(std::uint64_t epoch, ivra::Context<TextInput>& cx);

    // The view: the key context, focus, actions and pointer listeners around the text element.
    ivra::elements::div::Div render(ivra::Window& window, ivra::Context<TextInput>& cx);
    // The byte of the text under a window point, on a grapheme boundary.
    std::size_t offset_at_point(float x, float y) const;
    // The caret's window rectangle at a byte of the text; none before the first layout.
    std::optional<ivra::Bounds<ivra::Pixels>> caret_bounds(std::size_t offset) const;
    std::optional<LayoutCache> const& layout() const { return m_layout; }
    ivra::Point<float> scroll_offset() const { return m_scroll; }
    void on_mouse_down(ivra::MouseDownEvent const& event, ivra::Window& window, ivra::Context<TextInput>& cx);
    void on_secondary_press(ivra::MouseDownEvent const& event, ivra::Window& window, ivra::Context<TextInput>& cx);
    void drag_to(ivra::LogicalPoint position, ivra::Context<TextInput>& cx);
    void release() { m_selecting = false; }
    // The shown text: the placeholder, a bullet a grapheme when masked, else the text.
    std::string shown_text() const;
    // Offsets between the text and the shown text.
    std::size_t to_shown(std::size_t offset) const;
    std::size_t from_shown(std::size_t offset) const;
    void store_layout(LayoutCache layout, ivra::Point<float> scroll);
    std::shared_ptr<VisibleLines> const& visible_lines() const { return m_visible; }

    // What the window calls with keyboard text and input-method steps while this field is focused;
    // a masked field tells the input method it holds a password.
    static std::shared_ptr<ivra::platform::InputHandler> input_handler(ivra::WeakEntity<TextInput> input, ivra::WindowId window, ivra::AsyncContext cx, bool masked = false);

private:
    void on_focus_change(bool gained, ivra::Context<TextInput>& cx);
    void finish(EditOutcome outcome, ivra::Context<TextInput>& cx);
    void submit(ivra::Context<TextInput>& cx);
    ivra::platform::Instant now(ivra::Context<TextInput>& cx) const;
    // The head after a move up or down by one row; without rows known, where single-line fields go.
    std::size_t vertical_target(bool up) const;

    TextModel m_model;
    ivra::SharedString m_placeholder;
    ivra::SharedString m_label;
    ivra::FocusHandle m_focus_handle;
    bool m_focused = false;
    bool m_caret_visible = true;
    std::uint64_t m_blink_epoch = 0;
    std::optional<ivra::Task<void>> m_blink_task;
    bool m_selecting = false;
    std::optional<LayoutCache> m_layout;
    std::shared_ptr<VisibleLines> m_visible = std::make_shared<VisibleLines>();
    ivra::Point<float> m_scroll;
    std::vector<ivra::Subscription> m_subscriptions;
};

}
