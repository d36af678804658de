#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "framework/platform/input_handler.h"

namespace ivra::platform::wayland {

// What an input method sent through the compositor's text input since its last `done`: the
// events of one group take effect together.
struct TextInputEvents {
    // The composition with its caret, as byte offsets into it (negative: the caret is hidden).
    std::string preedit {};
    std::int32_t cursor_begin = 0;
    std::int32_t cursor_end = 0;
    std::optional<std::string> commit {};
    // Bytes to delete before and after the caret.
    std::uint32_t delete_before = 0;
    std::uint32_t delete_after = 0;
};

// The text around the caret as the input method is told it: the caret and the selection's other
// end as byte offsets into the text.
struct Surrounding {
    std::string text;
    std::uint32_t cursor = 0;
    std::uint32_t anchor = 0;
    bool operator==(Surrounding const&) const = default;
};

// What the field tells of the text around its caret, within the protocol's bound on a request;
// none for a secret field's purpose or a field that keeps its text to itself.
std::optional<Surrounding> surrounding_text(InputHandler& handler);

// Applies one group to the focused text field in the order the protocol fixes: the old
// composition goes, the text around the caret is deleted, the committed text goes in, and the new
// composition takes the caret's place. The bytes to delete are counted in the field's own text.
void apply_text_input(TextInputEvents const& events, InputHandler& handler);

// The UTF-16 units of the first `bytes` bytes of UTF-8 `text`.
std::size_t utf16_units(std::string_view text, std::size_t bytes);

}
