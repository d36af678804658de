#include "lok/sheet/page.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "base/utf8.h"
#include "base/wipe.h"
#include "lok/sheet/naming.h"

namespace ulvo_lok::sheet {

namespace {

base::Error bad_value(std::string_view key)
{
    return base::Error::other(fmt::format("bad {}", key));
}

}

base::Result<std::uint64_t> json_u64(Json const& object, std::string_view key)
{
    auto const* member = find_member(object, key);
    if (!member)
        return no_member(key, object);
    auto value = as_u64(*member);
    if (!value)
        return no_member(key, object);
    return *value;
}

base::Result<std::uint16_t> json_u16(Json const& object, std::string_view key)
{
    auto value = TRY(json_u64(object, key));
    if (value > std::numeric_limits<std::uint16_t>::max())
        return bad_value(key);
    return static_cast<std::uint16_t>(value);
}

base::Result<std::optional<Span>> json_span(Json const& object, std::string_view key)
{
    auto const* member = find_member(object, key);
    if (!member)
        return std::optional<Span> {};
    auto first = TRY(json_u64(*member, "first"));
    auto last = TRY(json_u64(*member, "last"));
    constexpr auto MOST = std::numeric_limits<std::uint32_t>::max();
    if (first > MOST || last > MOST)
        return bad_value(key);
    return std::optional(Span { static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last) });
}

base::Result<SheetProtection> parse_protection(std::string_view reply)
{
    auto json = TRY(json_object_member(reply, "protection"));
    SheetProtection protection;
    protection.is_protected = TRY(json_bool(json, "protected"));
    protection.password = TRY(json_bool(json, "password"));
    protection.allow = TRY(json_string_list(json, "allow"));
    return protection;
}

base::Result<PrintLayout> parse_print_layout(std::string_view reply)
{
    auto json = TRY(json_object_member(reply, "print layout"));
    auto percent = TRY(json_u16(json, "scale"));
    auto fit_width = TRY(json_u16(json, "fitWidth"));
    auto fit_height = TRY(json_u16(json, "fitHeight"));
    auto pages = TRY(json_u16(json, "pages"));
    PrintLayout layout;
    if (pages != 0)
        layout.scale.kind = PageScale::Pages { pages };
    else if (fit_width != 0 || fit_height != 0)
        layout.scale.kind = PageScale::Fit { fit_width, fit_height };
    else if (percent == 0)
        return base::Error::other(fmt::format("no scale in {}", compact(json)));
    else
        layout.scale.kind = PageScale::Percent { percent };
    layout.areas = TRY(json_string_list(json, "areas"));
    layout.rows = TRY(json_span(json, "rows"));
    layout.columns = TRY(json_span(json, "columns"));
    layout.landscape = TRY(json_bool(json, "landscape"));
    layout.sheets = TRY(json_string_list(json, "sheets"));
    layout.row_break = TRY(json_bool(json, "rowBreak"));
    layout.column_break = TRY(json_bool(json, "columnBreak"));
    return layout;
}

std::string print_layout_json(bool landscape, PageScale const& scale)
{
    Json json = Json::object();
    json["landscape"] = landscape;
    if (auto const* percent = std::get_if<PageScale::Percent>(&scale.kind))
        json["scale"] = percent->scale;
    else if (auto const* fit = std::get_if<PageScale::Fit>(&scale.kind))
        json["fit"] = Json::array({ fit->width, fit->height });
    else
        json["pages"] = std::get<PageScale::Pages>(scale.kind).count;
    return compact(json);
}

base::Result<PageSetup> parse_page_setup(std::string_view argument)
{
    auto json = TRY(json_object_member(argument, "page setup"));
    PageSetup setup;
    setup.landscape = TRY(json_bool(json, "landscape"));
    auto within = [](std::uint16_t value, std::uint16_t least, std::uint16_t most, std::string_view key) -> base::Result<std::uint16_t> {
        if (value < least || value > most)
            return bad_value(key);
        return value;
    };
    auto kinds = static_cast<int>(find_member(json, "scale") != nullptr) + static_cast<int>(find_member(json, "fit") != nullptr)
        + static_cast<int>(find_member(json, "pages") != nullptr);
    if (kinds != 1)
        return base::Error::other(fmt::format("not one scale in {}", compact(json)));
    if (find_member(json, "scale")) {
        setup.scale.kind = PageScale::Percent { TRY(within(TRY(json_u16(json, "scale")), 10, 400, "scale")) };
    } else if (auto const* fit = find_member(json, "fit")) {
        if (!fit->is_array() || fit->size() != 2)
            return bad_value("fit");
        Json parts { { "wide", (*fit)[0] }, { "tall", (*fit)[1] } };
        auto wide = TRY(within(TRY(json_u16(parts, "wide")), 0, 1000, "fit"));
        auto tall = TRY(within(TRY(json_u16(parts, "tall")), 0, 1000, "fit"));
        if (wide == 0 && tall == 0)
            return bad_value("fit");
        setup.scale.kind = PageScale::Fit { wide, tall };
    } else {
        setup.scale.kind = PageScale::Pages { TRY(within(TRY(json_u16(json, "pages")), 1, 1000, "pages")) };
    }
    return setup;
}

namespace {

base::Result<std::string> protection_argument(bool protect, std::string_view password, std::vector<std::string> const* allow)
{
    if (!base::is_valid_utf8(password))
        return base::Error::invalid_input("the password is no UTF-8 text");
    Json json = Json::object();
    json["protect"] = protect;
    json["password"] = std::string(password);
    if (allow)
        json["allow"] = *allow;
    auto text = compact(json);
    base::wipe(json["password"].get_ref<std::string&>());
    return text;
}

}

base::Result<std::string> protect_json(std::string_view password, std::vector<std::string> const& allow)
{
    return protection_argument(true, password, &allow);
}

base::Result<std::string> unprotect_json(std::string_view password)
{
    return protection_argument(false, password, nullptr);
}

base::Result<ProtectArgument> parse_protect_argument(std::string& argument)
{
    auto parsed = Json::parse(argument, nullptr, false);
    base::wipe(argument);
    ProtectArgument read;
    base::Result<ProtectArgument> failed = base::Error::invalid_input("sheet.protect: the argument is no protection");
    if (!parsed.is_object())
        return failed;
    auto password = parsed.find("password");
    if (password != parsed.end() && password->is_string()) {
        read.password = password->get<std::string>();
        base::wipe(password->get_ref<std::string&>());
    }
    auto protect = parsed.find("protect");
    if (protect == parsed.end() || !protect->is_boolean() || password == parsed.end() || !password->is_string()) {
        base::wipe(read.password);
        return failed;
    }
    read.protect = protect->get<bool>();
    if (read.protect) {
        auto allow = parsed.find("allow");
        bool names = allow != parsed.end() && allow->is_array()
            && std::ranges::all_of(*allow, [](Json const& name) { return name.is_string(); });
        if (!names) {
            base::wipe(read.password);
            return base::Error::invalid_input("sheet.protect: the allowed options are no list of names");
        }
        for (auto const& name : *allow)
            read.allow.push_back(name.get<std::string>());
    }
    return read;
}

namespace {

// A 1-based column as letters; past the engine's signed column index the letters stop growing.
std::string column_letters(std::uint32_t first)
{
    constexpr std::uint32_t LAST_INDEX = std::numeric_limits<std::int32_t>::max();
    return column_name(std::min(first - 1, LAST_INDEX));
}

}

std::string column_span(std::optional<Span> const& span)
{
    if (!span || span->first == 0 || span->last == 0)
        return {};
    return fmt::format("${}:${}", column_letters(span->first), column_letters(span->last));
}

std::string row_span(std::optional<Span> const& span)
{
    if (!span || span->first == 0 || span->last == 0)
        return {};
    return fmt::format("${}:${}", span->first, span->last);
}

}
