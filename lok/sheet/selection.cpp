/*
 * Reads the engine's selection reply and converts pivot data fields to and from JSON. The range
 * text decides whether anything is selected, then the count of ranges is checked, and then the
 * members of the data area are read together, so a partial area gives an error and not a
 * half-filled selection.
 */
#include "lok/sheet/selection.h"

#include <fmt/format.h>

#include "lok/sheet/tokens.h"

namespace ulvo_lok::sheet {

namespace {

// The bounds are expected as strings, so a JSON number among the first four is refused; entries
// past the fourth are ignored.
std::optional<std::array<std::uint32_t, 4>> read_area(Json const& area)
{
    if (area.size() < 4)
        return std::nullopt;
    std::array<std::uint32_t, 4> bounds {};
    for (std::size_t i = 0; i < 4; ++i) {
        if (!area[i].is_string())
            return std::nullopt;
        auto value = parse_u32(area[i].get_ref<std::string const&>());
        if (!value)
            return std::nullopt;
        bounds[i] = *value;
    }
    return bounds;
}

// The members that come with a data area; any miss makes the whole reply unreadable.
std::optional<Selection> read_data_area(Json const& reply, std::string range, Json const& area)
{
    auto top = json_string_list(reply, "top");
    auto bounds = read_area(area);
    auto data = json_string(reply, "data");
    auto header = json_bool(reply, "header");
    if (!top || !bounds || !data || !header)
        return std::nullopt;
    return Selection { std::move(range), std::move(*data), std::move(*top), bounds, *header };
}

}

base::Result<std::optional<Selection>> parse_range(std::string_view text)
{
    auto reply = TRY(json_object_member(text, "selection"));
    auto unreadable = [&] { return base::Error::other(fmt::format("unreadable selection: {}", compact(reply))); };
    auto const* range = find_member(reply, "range");
    if (!range || !range->is_string())
        return unreadable();
    // An empty range is a valid answer and returns here, before the count and the area are looked
    // at.
    if (range->get_ref<std::string const&>().empty())
        return std::optional<Selection> {};
    std::uint32_t ranges = 1;
    if (auto const* count = find_member(reply, "ranges")) {
        auto value = as_u64(*count);
        // Checked before the cast, which would turn 4294967296 into 0.
        if (!value || *value == 0 || *value > 0xFFFFFFFF)
            return unreadable();
        ranges = static_cast<std::uint32_t>(*value);
    }
    auto const* area = find_member(reply, "area");
    std::optional<Selection> selection;
    // Without an area array the selection keeps its range, while data, top and bounds stay empty
    // and header false.
    if (!area || !area->is_array())
        selection = Selection { range->get<std::string>(), {}, {}, {}, false };
    else
        selection = read_data_area(reply, range->get<std::string>(), *area);
    if (!selection)
        return unreadable();
    // Set last, because both branches above leave the default of one range.
    selection->ranges = ranges;
    return selection;
}

std::vector<Json> pivot_fields_json(std::vector<PivotField> const& fields)
{
    std::vector<Json> objects;
    objects.reserve(fields.size());
    for (auto const& field : fields) {
        Json object = Json::object();
        object["field"] = field.field;
        object["function"] = field.function;
        objects.push_back(std::move(object));
    }
    return objects;
}

// An object that lacks both members fails on "field".
base::Result<PivotField> parse_pivot_field(Json const& object)
{
    auto field = TRY(json_string(object, "field"));
    auto function = TRY(json_string(object, "function"));
    return PivotField { std::move(field), std::move(function) };
}

}
