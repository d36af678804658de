#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "framework/platform/geometry.h"

namespace ivra::platform {

// Offsets in UTF-16 code units of the focused view's text.
struct TextRange {
    std::size_t start = 0;
    std::size_t end = 0;
    bool operator==(TextRange const&) const = default;
};

struct TextSelection {
    TextRange range;
    bool reversed = false;
    bool operator==(TextSelection const&) const = default;
};

// How keyboard text and input-method compositions reach the focused text-taking view. The framework
// implements it; the platform calls it on the main thread.
class InputHandler {
public:
    virtual ~InputHandler() = default;

    virtual std::optional<TextSelection> selected_text_range(bool ignore_disabled_input) = 0;
    virtual std::optional<TextRange> marked_text_range() = 0;
    // The text of a range, and in `adjusted` the range it covers once clamped to the text; none when
    // the view does not tell.
    virtual std::optional<std::string> text_for_range(TextRange, TextRange&) { return std::nullopt; }
    virtual void replace_text_in_range(std::optional<TextRange> range, std::string const& text) = 0;
    virtual void replace_and_mark_text_in_range(std::optional<TextRange> range, std::string const& text, std::optional<TextRange> new_selected) = 0;
    virtual void unmark_text() = 0;
    virtual std::optional<LogicalBounds> bounds_for_range(TextRange range) = 0;
    // Where the input method places its candidate window.
    virtual std::optional<LogicalBounds> ime_cursor_bounds() = 0;
    // Whether the focused element takes typed text now; the input method is off otherwise.
    virtual bool accepts_text_input() { return true; }
    // What the input method is told the field is for, in text-input-v3's numbering: 8 is a
    // password, which gets no composition.
    virtual std::uint8_t purpose() const { return 0; }
};

}
