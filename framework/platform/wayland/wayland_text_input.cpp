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

namespace {

constexpr std::uint8_t PASSWORD_PURPOSE = 8;
constexpr std::uint8_t PIN_PURPOSE = 9;

// The byte reached once `units` UTF-16 units of `text` have been passed.
std::size_t byte_offset_of(std::string_view text, std::size_t units)
{
    std::size_t counted = 0;
    std::size_t at = 0;
    while (at < text.size() && counted < units) {
        auto lead = static_cast<unsigned char>(text[at]);
        std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2
            : lead < 0xf0                                  ? 3
                                                           : 4;
        counted += length == 4 ? 2 : 1;
        at = std::min(text.size(), at + length);
    }
    return at;
}

bool continuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xc0) == 0x80;
}

// The input method counts the text to delete in UTF-8 bytes of the text it was sent; the field
// counts UTF-16 units. A byte count that ends inside a character takes the whole character before
// the caret and none of it after, so a delete never splits one. A field that does not tell its
// text gets the bytes as units, which is exact for ASCII.
std::pair<std::size_t, std::size_t> units_around(InputHandler& handler, TextRange selection, std::size_t before_bytes, std::size_t after_bytes)
{
    std::size_t before = before_bytes;
    std::size_t after = after_bytes;
    // A unit is at least one byte, so as many units as bytes always hold the text to delete.
    TextRange adjusted;
    if (before_bytes > 0) {
        auto start = selection.start - std::min(selection.start, before_bytes);
        if (auto text = handler.text_for_range({ start, selection.start }, adjusted)) {
            std::size_t from = text->size() - std::min(text->size(), before_bytes);
            while (from > 0 && continuation((*text)[from]))
                --from;
            before = utf16_units(std::string_view(*text).substr(from), text->size() - from);
        }
    }
    if (after_bytes > 0) {
        if (auto text = handler.text_for_range({ selection.end, selection.end + after_bytes }, adjusted)) {
            std::size_t to = std::min(text->size(), after_bytes);
            while (to > 0 && to < text->size() && continuation((*text)[to]))
                --to;
            after = utf16_units(*text, to);
        }
    }
    return { before, after };
}

}

std::optional<Surrounding> surrounding_text(InputHandler& handler)
{
    // 500 units either side stay under the request's 4000 bytes, 3 bytes a unit at most.
    constexpr std::size_t SIDE = 500;
    auto purpose = handler.purpose();
    if (purpose == PASSWORD_PURPOSE || purpose == PIN_PURPOSE)
        return std::nullopt;
    auto selection = handler.selected_text_range(false);
    if (!selection)
        return std::nullopt;
    auto range = selection->range;
    std::size_t head = selection->reversed ? range.start : range.end;
    std::size_t tail = selection->reversed ? range.end : range.start;
    // A long selection is cut to the caret's side.
    if (range.end - range.start > SIDE)
        tail = head;
    std::size_t low = std::min(head, tail);
    std::size_t high = std::max(head, tail);
    TextRange asked { low - std::min(low, SIDE), high + SIDE };
    TextRange adjusted;
    auto text = handler.text_for_range(asked, adjusted);
    // The request carries a C string: a NUL in the text would cut it short of the caret.
    if (!text || head < adjusted.start || tail < adjusted.start || text->find('\0') != std::string::npos)
        return std::nullopt;
    auto bytes = [&](std::size_t units) { return std::uint32_t(byte_offset_of(*text, units - adjusted.start)); };
    return Surrounding { *text, bytes(head), bytes(tail) };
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
            auto [before, after] = units_around(handler, selection->range, events.delete_before, events.delete_after);
            auto start = selection->range.start - std::min<std::size_t>(selection->range.start, before);
            auto end = selection->range.end + after;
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
