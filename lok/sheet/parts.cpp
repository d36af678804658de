/*
 * Turns the engine's page list and parts list into typed values. The page text is cut at
 * semicolons and then at commas, and one malformed piece fails the whole list. A part entry is
 * taken from the payload as two texts, name first, so the reader must stand at the start of an
 * entry.
 */
#include "lok/sheet/parts.h"

#include <fmt/format.h>

#include "lok/sheet/json_access.h"
#include "lok/sheet/tokens.h"

namespace ulvo_lok::sheet {

namespace {

std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    for (;;) {
        auto at = text.find(separator);
        // At the last piece `at` is npos and the rest is taken whole; an empty text thus gives one
        // empty piece.
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return pieces;
        text.remove_prefix(at + 1);
    }
}

}

base::Result<std::vector<PageRect>> parse_page_rects(std::string_view text)
{
    std::vector<PageRect> rects;
    for (auto piece : split(text, ';')) {
        // Lets a trailing semicolon pass: "0, 0, 5, 5;" gives one rect, and an empty text gives
        // none.
        if (trim_white_space(piece).empty())
            continue;
        auto bad = base::Error::other(fmt::format("a bad page rect: {}", piece));
        auto items = split(piece, ',');
        if (items.size() != 4)
            return bad;
        std::int32_t values[4];
        for (std::size_t i = 0; i < 4; ++i) {
            auto value = parse_i32(trim_white_space(items[i]));
            if (!value)
                return bad;
            values[i] = *value;
        }
        rects.push_back({ values[0], values[1], values[2], values[3] });
    }
    return rects;
}

base::Result<PartInfo> parse_part_info(ulvo_ipc::PayloadReader& reader)
{
    auto name = TRY(reader.text());
    auto info_text = TRY(reader.text());
    auto info = parse_json(info_text);
    if (!info)
        return base::Error::other(fmt::format("bad part info: {}", info.error()));
    auto const* visible = find_member(*info, "visible");
    // Only the integers 0 and 1 count; true or 1.0 is refused.
    if (!visible || !visible->is_number_integer() || (*visible != 0 && *visible != 1))
        return base::Error::other(fmt::format("no visibility: {}", compact(*info)));
    return PartInfo { std::move(name), *visible == 1 };
}

}
