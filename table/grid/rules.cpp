/*
 * Turns validation and notice data into the text and kinds the grid shows, and filters out repeats
 * against a value the caller keeps.
 */
#include "table/grid/rules.h"

namespace ulvo_table::grid {

std::string validation_list_text(std::string_view source)
{
    if (source.empty() || source.front() != '"')
        return "=" + std::string(source);
    std::string text;
    bool first = true;
    std::size_t i = 0;
    while (i < source.size()) {
        if (source[i] != '"') {
            ++i;
            continue;
        }
        ++i;
        std::string item;
        while (i < source.size()) {
            if (source[i] == '"') {
                // Two quotes in a row belong to the item; a single one ends it, and the outer loop
                // then skips to the next opening quote.
                if (i + 1 < source.size() && source[i + 1] == '"') {
                    item += '"';
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            item += source[i++];
        }
        // The flag, rather than an empty text, marks the first item, so an empty first item still
        // gets its own line.
        if (!first)
            text += '\n';
        text += item;
        first = false;
    }
    return text;
}

ToastKind toast_kind(std::string_view style)
{
    if (style == "info")
        return ToastKind::Information;
    if (style == "warning")
        return ToastKind::Warning;
    return ToastKind::Error;
}

std::string entry_notice_text(std::string_view title, std::string_view message)
{
    std::string text(title);
    text += ": ";
    text += message;
    return text;
}

bool take_generation(std::uint64_t& handled, std::uint64_t generation)
{
    // Any difference counts as new, a smaller number too.
    if (handled == generation)
        return false;
    handled = generation;
    return true;
}

bool take_new_text(std::optional<std::string>& shown, std::string_view text)
{
    // Only the last text is kept, so A, B, A counts as new three times.
    if (shown && *shown == text)
        return false;
    shown = std::string(text);
    return true;
}

}
