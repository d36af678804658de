/*
 * Works out each answer from the arguments alone, with no state kept between calls. The name
 * functions go over hidden sheets too; only can_hide looks at visibility. For a rename,
 * other_names drops the sheet's own name and rename_refusal tests the proposal against the rest.
 */
#include "table/actions/sheets.h"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace ulvo_table::sheets {

namespace {

constexpr std::string_view REFUSED = "/?*:[\\]";

std::string lowered(std::string_view text)
{
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size()))).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

}

std::string insert_name(std::span<PartInfo const> sheets, std::function<std::string(std::size_t)> const& candidate)
{
    // The loop has no limit, so candidate must keep giving new names as n grows.
    for (std::size_t n = 1;; ++n) {
        auto name = candidate(n);
        if (std::none_of(sheets.begin(), sheets.end(), [&](PartInfo const& sheet) { return sheet.name == name; }))
            return name;
    }
}

std::vector<std::string> other_names(std::span<PartInfo const> sheets, std::string_view current)
{
    // Leaving out the sheet's own name lets a rename change just its case, "data" to "Data".
    std::vector<std::string> others;
    for (auto const& sheet : sheets)
        if (sheet.name != current)
            others.push_back(sheet.name);
    return others;
}

std::optional<std::string> rename_refusal(std::span<std::string const> others, RenameMessages const& messages, std::string_view proposed)
{
    if (proposed.empty())
        return messages.empty;
    // The empty check has to come first: front() and back() are undefined on an empty view.
    if (proposed.find_first_of(REFUSED) != std::string_view::npos || proposed.front() == '\'' || proposed.back() == '\'')
        return messages.invalid;
    auto lower = lowered(proposed);
    if (std::any_of(others.begin(), others.end(), [&](std::string const& other) { return lowered(other) == lower; }))
        return messages.taken;
    return std::nullopt;
}

std::optional<std::size_t> move_position(std::size_t count, std::size_t active, bool right)
{
    if (right ? active + 1 >= count : active == 0)
        return std::nullopt;
    // From index 1 of 3, right gives place 3 and left gives place 1.
    return right ? active + 2 : active;
}

bool can_hide(std::span<PartInfo const> sheets)
{
    return std::count_if(sheets.begin(), sheets.end(), [](PartInfo const& sheet) { return sheet.visible; }) >= 2;
}

}
