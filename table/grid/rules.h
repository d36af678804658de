#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The cursor cell's validation aids and the engine's entry notices, as the grid shows them.
namespace ulvo_table::grid {

// A list source for the validation dialog's field: a range or formula source gets its "=", quoted
// items ("a";"b""c") become one item a line, a doubled quote inside an item standing for one.
std::string validation_list_text(std::string_view source);

// Feedback kinds of the window's toasts and notices.
enum class ToastKind : std::uint8_t {
    Information = 0,
    Warning = 2,
    Error = 3,
};

// The engine's word for an entry notice's alert style: "info" is information, "warning" a
// warning, every other word (the refusing "stop" among them) an error.
ToastKind toast_kind(std::string_view style);

// The toast's message: the title, a colon and a space, and the message.
std::string entry_notice_text(std::string_view title, std::string_view message);

// Whether a notice of `generation` is new to a tab that last handled `handled`; takes it when so.
// Every snapshot repeats the view's last notice: only a new generation acts.
bool take_generation(std::uint64_t& handled, std::uint64_t generation);

// Whether a failure text is worth a notice: a background refresh that fails at every cursor move
// shows its text once until another text comes. Takes the text when so.
bool take_new_text(std::optional<std::string>& shown, std::string_view text);

}
