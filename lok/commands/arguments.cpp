/*
 * Checks the texts given for a command against its row and packs them into a JSON object of typed
 * values. `build_arguments` walks the row's arguments and the texts side by side and refuses at
 * the first value that does not fit. `prepare_batch` runs that same build for its checks alone, so
 * one bad entry refuses the batch before the caller gets an action. `addresses_position` stands
 * apart: it tells from the row and texts whether a command names something by its position or key.
 */
#include "lok/commands/arguments.h"

#include <charconv>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "lok/sheet/tokens.h"

namespace ulvo_lok::commands {

namespace {

base::Error refuse(std::string message)
{
    return base::Error::invalid_input(std::move(message));
}

// A plain decimal of 1 to 3 digits with at most two decimals, from 1 to 999 in steps of 0.05.
// Worked in whole hundredths so no binary fraction decides a step.
base::Result<void> check_decimal(ArgSpec const& arg, std::string_view text)
{
    auto point = text.find('.');
    std::string_view whole = text.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? std::string_view("0") : text.substr(point + 1);
    // The length limits also bound the sum below: at most 99,999 hundredths, so it cannot
    // overflow.
    if (whole.size() > 3 || fraction.size() > 2 || !sheet::all_digits(whole) || !sheet::all_digits(fraction))
        return refuse(fmt::format("{} is not a plain decimal: {}", arg.name, text));
    std::int64_t hundredths = 0;
    for (char c : whole)
        hundredths = hundredths * 10 + (c - '0');
    // A single digit after the point counts tenths: "10.5" gives 1000 + 50 = 1050 and passes,
    // while "10.52" gives 1052 and fails the step check.
    hundredths = hundredths * 100 + (fraction[0] - '0') * 10 + (fraction.size() == 2 ? fraction[1] - '0' : 0);
    if (hundredths < 100 || hundredths > 99900)
        return refuse(fmt::format("{} is out of 1..999: {}", arg.name, text));
    if (hundredths % 5 != 0)
        return refuse(fmt::format("{} takes 0.05 steps: {}", arg.name, text));
    return {};
}

// Takes one leading sign. A plus is dropped because `std::from_chars` does not accept it. "+7"
// gives 7, and a number beyond 64 bits gives none.
std::optional<std::int64_t> parse_whole(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (!sheet::all_digits(text))
        return std::nullopt;
    // Read with the sign so the most negative value fits.
    std::string signed_digits = negative ? fmt::format("-{}", text) : std::string(text);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(signed_digits.data(), signed_digits.data() + signed_digits.size(), value);
    if (error != std::errc {} || end != signed_digits.data() + signed_digits.size())
        return std::nullopt;
    return value;
}

base::Result<void> check_integer(ArgSpec const& arg, std::string_view text)
{
    auto value = parse_whole(text);
    if (!value)
        return refuse(fmt::format("{} is not a whole number: {}", arg.name, text));
    if (*value < arg.min || *value > arg.max)
        return refuse(fmt::format("{} is out of {}..{}: {}", arg.name, arg.min, arg.max, text));
    return {};
}

base::Result<void> check_text(CommandSpec const& row, ArgSpec const& arg, std::string_view text)
{
    // Comes before the checks by kind, so a blank number is reported as missing and not as
    // malformed.
    if (arg.kind != ArgKind::TextOrBlank && sheet::trim_white_space(text).empty())
        return refuse(fmt::format("{} needs {}", row.id, arg.name));
    switch (arg.kind) {
    case ArgKind::Decimal:
        return check_decimal(arg, text);
    case ArgKind::Integer:
        return check_integer(arg, text);
    case ArgKind::Boolean:
        if (text != "true" && text != "false")
            return refuse(fmt::format("{} is not true or false: {}", arg.name, text));
        return {};
    case ArgKind::Text:
    case ArgKind::TextOrBlank:
    case ArgKind::Font:
    case ArgKind::Line:
        return {};
    }
    return {};
}

// A border line in the engine's field order: colour, inner width, outer width, distance, style,
// width; a drawn line is a thin single one.
nlohmann::json border_line(bool drawn)
{
    // The width fills the third and the last field; at "0" the whole line is zeros.
    std::string_view width = drawn ? "18" : "0";
    auto list = nlohmann::json::array();
    for (std::string_view value : { std::string_view("0"), std::string_view("0"), width, std::string_view("0"), std::string_view("0"), width })
        list.push_back({ { "type", "long" }, { "value", value } });
    return { { "type", "[]any" }, { "value", std::move(list) } };
}

// `Line` arguments are filled from the row itself and take no text.
std::size_t value_arg_count(CommandSpec const& row)
{
    std::size_t count = 0;
    for (auto const& arg : row.args)
        count += arg.kind != ArgKind::Line;
    return count;
}

}

base::Result<std::optional<std::string>> build_arguments(CommandSpec const& row, std::span<std::string const> texts)
{
    std::size_t wanted = value_arg_count(row);
    // Checked before the early return, so a row without arguments still refuses stray texts. It
    // also keeps `next` below in range.
    if (texts.size() != wanted)
        return refuse(fmt::format("{} takes {} values", row.id, wanted));
    if (row.args.empty())
        return std::nullopt;

    // nlohmann's default object keeps members sorted by byte order, as the engine's reader needs
    // nothing else and the text stays reproducible.
    auto object = nlohmann::json::object();
    std::size_t next = 0;
    for (auto const& arg : row.args) {
        if (arg.kind == ArgKind::Line) {
            object[std::string(arg.name)] = border_line(arg.drawn);
            continue;
        }
        // `next` moves only for arguments that take a text: after a leading `Line`, the second
        // argument reads `texts[0]`.
        std::string const& text = texts[next++];
        TRY(check_text(row, arg, text));
        object[std::string(arg.name)] = { { "type", arg.json_type }, { "value", text } };
    }
    // Bytes that are not valid UTF-8 become the replacement character; the default handler would
    // throw.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool addresses_position(CommandSpec const& row, std::span<std::string const> texts)
{
    static constexpr std::string_view POSITION_NAMES[] = {
        "Part",
        "Index",
        "TabNo",
        "EndRow",
        "StartRow",
        "EndColumn",
        "StartColumn",
        "nTabNumber",
    };
    // A conditional format's removal names it by the key the sheet's list gave it.
    if (row.id == "rules.conditional" && texts.size() == 1) {
        // With exceptions off, text that does not parse gives a discarded value, which is no
        // object, so the answer is false.
        auto change = nlohmann::json::parse(texts.front(), nullptr, false);
        return change.is_object() && change.contains("remove");
    }
    std::size_t count = std::min(row.args.size(), texts.size());
    for (std::size_t i = 0; i < count; ++i) {
        auto const& arg = row.args[i];
        // A text of "-1" does not count as a position, whatever the argument's name.
        if (arg.kind != ArgKind::Integer || texts[i] == "-1")
            continue;
        for (auto name : POSITION_NAMES)
            if (arg.name == name)
                return true;
    }
    return false;
}

base::Result<std::vector<Action>> prepare_batch(std::span<std::pair<std::string_view, std::vector<std::string>> const> batch)
{
    std::vector<Action> actions;
    actions.reserve(batch.size());
    for (auto const& [id, texts] : batch) {
        auto const* row = TRY(command_table(id));
        // The built JSON is dropped; the action keeps the raw texts.
        TRY(build_arguments(*row, texts));
        actions.push_back({ std::string(row->id), texts });
    }
    return actions;
}

}
