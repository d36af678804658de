#include "framework/platform/wayland/wayland_text_input.h"

#include <algorithm>

namespace ivra::platform::wayland {

std::size_t utf16_units(std::string_view text, std::size_t bytes)
{
    std::size_t units = 0;
    for (std::size_t i = 0; i < std::min(bytes, text.size());) {
        auto lead = static_cast<unsigned char>(text[i]);
        auto length = lead < 0x80 ? 1 : lead < 0xe0 ? 2
            : lead < 0xf0                           ? 3
                                                    : 4;
        // Outside the basic plane a character takes two units.
        units += length == 4 ? 2 : 1;
        i += std::size_t(length);
    }
    return units;
}

void apply_text_input(TextInputEvents const& events, InputHandler& handler)
{
    auto marked = handler.marked_text_range();
    if (events.delete_before > 0 || events.delete_after > 0) {
        if (marked) {
            handler.replace_text_in_range(marked, "");
            marked.reset();
        }
        if (auto selection = handler.selected_text_range(false)) {
            auto start = selection->range.start - std::min<std::size_t>(selection->range.start, events.delete_before);
            auto end = selection->range.end + events.delete_after;
            handler.replace_text_in_range(TextRange { start, end }, "");
        }
    }
    if (events.commit) {
        handler.replace_text_in_range(marked, *events.commit);
        marked.reset();
    }
    if (!events.preedit.empty()) {
        std::optional<TextRange> caret;
        if (events.cursor_begin >= 0 && events.cursor_end >= 0)
            caret = TextRange { utf16_units(events.preedit, std::size_t(events.cursor_begin)), utf16_units(events.preedit, std::size_t(events.cursor_end)) };
        handler.replace_and_mark_text_in_range(marked, events.preedit, caret);
    } else if (marked) {
        // A group without a composition ends the one shown.
        handler.replace_and_mark_text_in_range(marked, "", std::nullopt);
    }
}

}
