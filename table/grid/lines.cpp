/*
 * Works out which header cells a strip draws and builds the engine commands for clicks and edge
 * drags. visible_entries walks the axis in twips, and append_entry turns each line into pixels
 * through the strip's position function. parse_frozen feeds frozen_offset, which turns a count of
 * lines into a split in twips. Nothing here keeps state between calls.
 */
#include "table/grid/lines.h"

#include <algorithm>
#include <limits>

#include "base/cast.h"
#include "lok/sheet/naming.h"

namespace ulvo_table::grid {

namespace {

void append_entry(StripInput const& input, std::uint32_t index, std::vector<HeaderEntry>& entries)
{
    auto const& axis = *input.axis;
    auto start = input.position(axis.offset(index));
    // The last 32-bit index has no successor, so its end is its own start and the line is dropped
    // as empty.
    auto end = input.position(axis.offset(index + 1 == 0 ? index : index + 1));
    if (end > start)
        entries.push_back({ index, start, end - start });
}

}

std::vector<HeaderEntry> visible_entries(StripInput const& input)
{
    std::vector<HeaderEntry> entries;
    auto const& axis = *input.axis;
    auto length = axis.len();
    if (length == 0)
        return entries;
    std::uint64_t first = 0;
    // The line holding the last twip before the split is the last frozen one: with rows of 256
    // twips and a split at 768, twip 767 lies in row 2, so rows 0 to 2 come first and the scrolled
    // ones start at 3 or later.
    if (input.frozen >= 1) {
        auto last_frozen = axis.index_at(input.frozen - 1);
        for (std::uint32_t i = 0; i <= last_frozen; ++i)
            append_entry(input, i, entries);
        first = std::uint64_t { last_frozen } + 1;
    }
    // The larger start keeps a frozen line from being listed twice, and 64 bits keep ++i from
    // wrapping.
    std::uint64_t i = std::max<std::uint64_t>(axis.index_at(input.first_scrolled), first);
    while (i < length) {
        auto index = static_cast<std::uint32_t>(i);
        auto at = axis.offset(index);
        // A hidden stretch is passed in one step: the index holding its offset is the first shown
        // after it.
        if (auto shown = axis.index_at(at); shown > index) {
            i = shown;
            continue;
        }
        auto start = input.position(at);
        if (!(start < input.extent))
            break;
        append_entry(input, index, entries);
        ++i;
    }
    return entries;
}

std::string modifier_code(bool shift, bool control)
{
    return std::to_string((shift ? 4096 : 0) + (control ? 8192 : 0));
}

std::optional<std::uint32_t> parse_frozen(std::string_view state)
{
    auto text = state.substr(0, state.find('/'));
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + std::uint64_t(c - '0');
        // Checking after each digit keeps the value small enough that the next multiplication
        // cannot wrap.
        if (value > std::numeric_limits<std::uint32_t>::max())
            return std::nullopt;
    }
    if (value == 0)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::int32_t frozen_offset(std::optional<std::string> const& state, ulvo_lok::sheet::SheetAxis const& axis)
{
    auto count = state ? parse_frozen(*state) : std::nullopt;
    return count ? axis.offset(*count) : 0;
}

std::uint32_t resized_size(std::int32_t position, std::int32_t start)
{
    std::int64_t d = std::int64_t { position } - std::int64_t { start };
    // An inch is 1440 twips or 2540 hundredths of a millimetre, and adding 720 rounds to the
    // nearest: 1280 twips give 2258. An edge dragged before the line's start gives a negative
    // size, which becomes 1.
    std::int64_t size = (d * 2540 + 720) / 1440;
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(size, 1, 65535));
}

Command resize_command(bool columns, std::uint32_t index, std::uint32_t size)
{
    // The index is widened before the addition, so the highest one does not wrap to 0.
    return { columns ? "columns.width" : "rows.height", { std::to_string(size), std::to_string(std::uint64_t { index } + 1) } };
}

Command select_line_command(bool columns, std::uint32_t index, std::string modifier)
{
    return { columns ? "select.column" : "select.row", { std::to_string(index), std::move(modifier) } };
}

std::string header_label(bool columns, std::uint32_t index)
{
    return columns ? ulvo_lok::sheet::column_name(index) : std::to_string(std::uint64_t { index } + 1);
}

}
