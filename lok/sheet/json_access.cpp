#include "lok/sheet/json_access.h"

#include <fmt/format.h>

namespace ulvo_lok::sheet {

base::Result<Json> parse_json(std::string_view text)
{
    try {
        return Json::parse(text);
    } catch (Json::parse_error const& error) {
        return base::Error::invalid_data(error.what());
    }
}

std::string compact(Json const& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

base::Result<Json> json_object_member(std::string_view text, std::string_view label)
{
    auto value = parse_json(text);
    if (!value)
        return base::Error::other(fmt::format("bad {}: {}", label, value.error()));
    return std::move(*value);
}

base::Result<Json> parse_kernel_list(std::string_view text)
{
    auto value = parse_json(text);
    if (!value)
        return base::Error::invalid_data(fmt::format("a bad kernel list: {}", value.error()));
    return std::move(*value);
}

Json const* find_member(Json const& value, std::string_view key)
{
    if (!value.is_object())
        return nullptr;
    auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

std::optional<std::uint64_t> as_u64(Json const& value)
{
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return std::nullopt;
}

base::Error no_member(std::string_view key, Json const& value)
{
    return base::Error::other(fmt::format("no {} in {}", key, compact(value)));
}

base::Result<std::string> json_string(Json const& value, std::string_view key)
{
    auto member = find_member(value, key);
    if (!member || !member->is_string())
        return no_member(key, value);
    return member->get<std::string>();
}

base::Result<bool> json_bool(Json const& value, std::string_view key)
{
    auto member = find_member(value, key);
    if (!member || !member->is_boolean())
        return no_member(key, value);
    return member->get<bool>();
}

base::Result<std::vector<std::string>> json_string_list(Json const& value, std::string_view key)
{
    auto member = find_member(value, key);
    if (!member || !member->is_array())
        return no_member(key, value);
    std::vector<std::string> texts;
    texts.reserve(member->size());
    for (auto const& entry : *member) {
        if (!entry.is_string())
            return base::Error::other(fmt::format("bad {} in {}", key, compact(value)));
        texts.push_back(entry.get<std::string>());
    }
    return texts;
}

}
