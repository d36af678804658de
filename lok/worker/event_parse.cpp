/*
 * Turns the text payloads of engine callbacks, and the engine's undo list, into typed values. JSON
 * payloads go through read_json and the member helpers, which give an empty result for a missing
 * or wrongly typed member, so each parser decides what it can do without. Unreadable input is
 * reported as an empty optional, a notice appended to the caller's list, or an error, depending on
 * the parser. No state is kept between calls; apply_a11y_event writes into the snapshot it is
 * given.
 */
#include "lok/worker/event_parse.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/cast.h"
#include "base/log.h"
#include "lok/sheet/tokens.h"

namespace ulvo_lok::events::parse {

namespace {

using Json = nlohmann::json;

constexpr char const* TARGET = "ulvo_lok::events::parse";

std::optional<Json> read_json(std::string_view text)
{
    // The last argument turns exceptions off: text that is not JSON comes back as a discarded
    // value instead of a throw.
    auto value = Json::parse(text, nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

// Null both for a missing key and for a value that is not an object, so callers need not test the
// type first. The pointer reaches into `value` and must not outlive it.
Json const* member(Json const& value, char const* key)
{
    if (!value.is_object())
        return nullptr;
    auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

// Numbers are not converted: for {"id": 5} this gives no value, and callers that accept both forms
// use the json_ readers below.
std::optional<std::string> string_member(Json const& value, char const* key)
{
    auto const* found = member(value, key);
    if (!found || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

bool member_is(Json const& value, char const* key, std::string_view expected)
{
    auto text = string_member(value, key);
    return text && *text == expected;
}

std::optional<bool> bool_member(Json const& value, char const* key)
{
    auto const* found = member(value, key);
    if (!found || !found->is_boolean())
        return std::nullopt;
    return found->get<bool>();
}

std::string compact(Json const& value)
{
    // With the replace handler, invalid UTF-8 in a string becomes a replacement character; the
    // default handler would throw.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A JSON integer, or a decimal text, that fits a signed 32-bit value.
std::optional<std::int32_t> json_i32(Json const* value)
{
    if (!value)
        return std::nullopt;
    // Unsigned is tested first because is_number_integer is true for unsigned numbers too, and a
    // value above the signed 64-bit range would turn negative when read as int64.
    if (value->is_number_unsigned()) {
        auto n = value->get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            return std::nullopt;
        return static_cast<std::int32_t>(n);
    }
    if (value->is_number_integer()) {
        auto n = value->get<std::int64_t>();
        if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
            return std::nullopt;
        return static_cast<std::int32_t>(n);
    }
    if (value->is_string())
        return sheet::parse_i32(value->get_ref<std::string const&>());
    return std::nullopt;
}

std::optional<std::uint64_t> decimal_u64(std::string_view text, std::uint64_t max)
{
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying, so `value` never passes `max`. With max 255,
        // "255" passes at the last digit since 25 <= (255 - 5) / 10 = 25, while "256" fails since
        // 25 > (255 - 6) / 10 = 24.
        if (value > (max - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// A JSON non-negative integer, or a decimal text with an optional sign whose value is 0 or more
// and fits a signed 64-bit value.
std::optional<std::uint64_t> json_u64(Json const* value)
{
    if (!value)
        return std::nullopt;
    if (value->is_number_unsigned())
        return value->get<std::uint64_t>();
    if (value->is_number_integer()) {
        auto n = value->get<std::int64_t>();
        return n < 0 ? std::nullopt : std::optional<std::uint64_t>(static_cast<std::uint64_t>(n));
    }
    if (!value->is_string())
        return std::nullopt;
    std::string_view text = value->get_ref<std::string const&>();
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    auto n = decimal_u64(text, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    // "-0" is accepted as 0, while "-5" has no value.
    if (!n || (negative && *n != 0))
        return std::nullopt;
    return n;
}

// A JSON non-negative integer below 2^32.
std::optional<std::uint32_t> json_u32_number(Json const* value)
{
    if (!value || !value->is_number_integer())
        return std::nullopt;
    // A negative number wraps to a huge value in this cast; the sign test after it rejects it
    // before `n` is used. A number written with a fraction, such as 3.0, was already refused
    // above.
    auto n = value->is_number_unsigned() ? value->get<std::uint64_t>() : static_cast<std::uint64_t>(value->get<std::int64_t>());
    if (!value->is_number_unsigned() && value->get<std::int64_t>() < 0)
        return std::nullopt;
    if (n > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return static_cast<std::uint32_t>(n);
}

// A window id may be a JSON number or a decimal text; both end as the same 32-bit value, so
// messages using either form refer to the same window.
std::optional<std::uint32_t> window_id(Json const* value)
{
    if (!value)
        return std::nullopt;
    if (value->is_string())
        return sheet::parse_u32(value->get_ref<std::string const&>());
    return json_u32_number(value);
}

std::optional<std::uint32_t> hex_u32(std::string_view text)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F'                                        ? c - 'A' + 10
                                                                          : -1;
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<std::uint64_t>(digit);
        // Checked after each digit, so `value` stays far below the 64-bit limit however long the
        // text is. "ff8000" gives 16744448; a ninth significant digit is refused, but leading
        // zeros are not.
        if (value > std::numeric_limits<std::uint32_t>::max())
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// "+3" and "3" both give 3; a minus sign is refused, as is a lone "+".
std::optional<std::uint64_t> plus_decimal_u64(std::string_view text)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    return decimal_u64(text, std::numeric_limits<std::uint64_t>::max());
}

// A bound of a table entry, held to 32 bits: the engine writes an open bound as the largest 64-bit
// value (the last row's max), which must not make the whole table unreadable.
std::optional<std::int32_t> json_bound(Json const* value)
{
    constexpr auto low = std::int64_t(std::numeric_limits<std::int32_t>::min());
    constexpr auto high = std::int64_t(std::numeric_limits<std::int32_t>::max());
    if (!value)
        return std::nullopt;
    // Numbers out of range are clamped rather than refused, so 9223372036854775807 becomes
    // 2147483647.
    if (value->is_number_unsigned())
        return std::int32_t(std::min<std::uint64_t>(value->get<std::uint64_t>(), std::uint64_t(high)));
    if (value->is_number_integer())
        return std::int32_t(std::clamp(value->get<std::int64_t>(), low, high));
    if (!value->is_string())
        return std::nullopt;
    std::string_view text = value->get_ref<std::string const&>();
    bool negative = text.starts_with('-');
    if (negative)
        text.remove_prefix(1);
    auto magnitude = decimal_u64(text, std::numeric_limits<std::uint64_t>::max());
    if (!magnitude)
        return std::nullopt;
    // The magnitude is capped at 2147483648 for a negative text and 2147483647 for a positive one,
    // and the negation is done in 64 bits, so the lowest 32-bit value is reached without overflow.
    return negative ? std::int32_t(-std::int64_t(std::min<std::uint64_t>(*magnitude, std::uint64_t(-low)))) : std::int32_t(std::min<std::uint64_t>(*magnitude, std::uint64_t(high)));
}

std::optional<protocol::TableEntry> read_table_entry(Json const& value)
{
    // The position must fit 32 bits exactly, unlike the two bounds, which are clamped.
    auto position = json_i32(member(value, "position"));
    auto min = json_bound(member(value, "min"));
    auto max = json_bound(member(value, "max"));
    auto const* hidden_value = member(value, "hidden");
    std::optional<bool> hidden;
    // The flag is read as a JSON boolean or as the text "true" or "false". Any other form leaves
    // it unset, which rejects the entry.
    if (hidden_value && hidden_value->is_boolean())
        hidden = hidden_value->get<bool>();
    else if (hidden_value && hidden_value->is_string() && (*hidden_value == "true" || *hidden_value == "false"))
        hidden = *hidden_value == "true";
    if (!position || !min || !max || !hidden)
        return std::nullopt;
    return protocol::TableEntry { *position, *min, *max, *hidden };
}

// Reads one axis as a whole: a single bad entry, limit or offset rejects it, and with it the table
// in parse_table_selected, so callers never get half an axis.
std::optional<protocol::TableAxis> read_table_axis(Json const& table, char const* name)
{
    auto const* axis_value = member(table, name);
    if (!axis_value || !axis_value->is_object())
        return std::nullopt;
    protocol::TableAxis axis;

    auto const* entries = member(*axis_value, "entries");
    if (!entries)
        return std::nullopt;
    // Entries come as an array, or as an empty string that stands for an empty list. Any other
    // form is refused.
    if (entries->is_array()) {
        for (auto const& element : *entries) {
            auto entry = read_table_entry(element);
            if (!entry)
                return std::nullopt;
            axis.entries.push_back(*entry);
        }
    } else if (!(entries->is_string() && entries->get_ref<std::string const&>().empty())) {
        return std::nullopt;
    }

    char const* limit_keys[] = { "leftMin", "leftMax", "rightMin", "rightMax" };
    // The four limits come together or not at all. Without "leftMin", any of the others makes the
    // axis unreadable; with it, all four must be readable. `limits` stays unset when none is
    // there.
    if (!member(*axis_value, "leftMin")) {
        for (auto const* key : limit_keys)
            if (member(*axis_value, key))
                return std::nullopt;
    } else {
        std::int32_t values[4];
        for (int i = 0; i < 4; ++i) {
            auto value = json_i32(member(*axis_value, limit_keys[i]));
            if (!value)
                return std::nullopt;
            values[i] = *value;
        }
        axis.limits = protocol::TableLimits { values[0], values[1], values[2], values[3] };
    }

    auto left = json_i32(member(*axis_value, "left"));
    auto right = json_i32(member(*axis_value, "right"));
    auto offset = json_i32(member(*axis_value, "tableOffset"));
    if (!left || !right || !offset)
        return std::nullopt;
    axis.left = *left;
    axis.right = *right;
    axis.table_offset = *offset;
    return axis;
}

// The number after a quoted key in a ruler tab piece: spaces, quotes and colons skipped, then the
// longest run of '-' and digits.
std::optional<std::int32_t> ruler_value(std::string_view piece, std::string_view key)
{
    // For the piece "position": "1251" the search lands after the key, the colon, space and quote
    // are skipped, and the run of digits gives 1251. The callers' keys include their quotes, so a
    // longer name that only contains the word does not match.
    auto at = piece.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    auto rest = piece.substr(at + key.size());
    auto start = rest.find_first_not_of(" \":");
    if (start == std::string_view::npos)
        return std::nullopt;
    rest.remove_prefix(start);
    auto end = rest.find_first_not_of("-0123456789");
    return sheet::parse_i32(rest.substr(0, end));
}

void set_optional_u64(std::optional<std::uint64_t>& field, Json const* value)
{
    // Assigns even when the value is unreadable, so a bad number clears the field instead of
    // leaving the old one standing.
    field = json_u64(value);
}

}

ParsedRect parse_rect(std::string_view text)
{
    text = sheet::trim_white_space(text);
    // Text that is empty, or starts with EMPTY, returns the default result without trying to read
    // numbers, so it does not end as Malformed.
    if (text.empty() || (text.size() >= 5 && text.starts_with("EMPTY")))
        return {};
    std::int32_t values[4];
    for (int i = 0; i < 4; ++i) {
        auto comma = text.find(',');
        auto piece = sheet::trim_white_space(text.substr(0, comma));
        auto value = sheet::parse_i32(piece);
        if (!value)
            return { ParsedRect::Kind::Malformed, {} };
        values[i] = *value;
        // Fewer than four numbers are malformed: "10, 20, 300" runs out of commas at the third.
        // Text after a fourth comma is ignored, so "1, 2, 3, 4, 5" reads as the first four.
        if (comma == std::string_view::npos) {
            if (i < 3)
                return { ParsedRect::Kind::Malformed, {} };
            break;
        }
        text.remove_prefix(comma + 1);
    }
    return { ParsedRect::Kind::Some, Rect { values[0], values[1], values[2], values[3] } };
}

// Only malformed text leaves a notice; an empty rectangle gives no value and no notice, since the
// engine may well mean it.
std::optional<Rect> read_rect_payload(std::vector<std::string>& notices, std::string_view label, std::string_view payload)
{
    auto parsed = parse_rect(payload);
    if (parsed.kind == ParsedRect::Kind::Malformed)
        notices.push_back(fmt::format("an unreadable {}: {}", label, payload));
    if (parsed.kind != ParsedRect::Kind::Some)
        return std::nullopt;
    return parsed.rect;
}

std::vector<Rect> read_selection_payload(std::vector<std::string>& notices, std::string_view payload)
{
    std::int64_t dx = 0, dy = 0;
    // A "::" after the rectangles gives a corner they are relative to: "0, 0, 50, 20::100, 200"
    // becomes x 100, y 200 with the size kept. An unreadable corner drops the whole selection, as
    // no rectangle could be placed without it.
    if (auto marker = payload.find("::"); marker != std::string_view::npos) {
        auto corner = payload.substr(marker + 2);
        auto comma = corner.find(',');
        auto x = comma == std::string_view::npos ? std::nullopt : sheet::parse_i32(sheet::trim_white_space(corner.substr(0, comma)));
        auto y = comma == std::string_view::npos ? std::nullopt : sheet::parse_i32(sheet::trim_white_space(corner.substr(comma + 1)));
        if (!x || !y) {
            notices.push_back(fmt::format("an unreadable selection: {}", payload));
            return {};
        }
        dx = *x;
        dy = *y;
        payload = payload.substr(0, marker);
    }
    auto moved = [&](Rect rect) {
        // The offsets are 64-bit, so the sum cannot overflow before it is held to the 32-bit
        // range.
        rect.x = base::saturating_cast<std::int32_t>(rect.x + dx);
        rect.y = base::saturating_cast<std::int32_t>(rect.y + dy);
        return rect;
    };
    std::vector<Rect> rects;
    for (;;) {
        auto semicolon = payload.find(';');
        // An unreadable rectangle is left out with a notice and the others are kept. An empty
        // payload makes one empty piece, and so an empty list.
        if (auto rect = read_rect_payload(notices, "selection", payload.substr(0, semicolon)))
            rects.push_back(moved(*rect));
        if (semicolon == std::string_view::npos)
            return rects;
        payload.remove_prefix(semicolon + 1);
    }
}

std::optional<std::pair<std::string, std::string>> parse_state_changed(std::string_view payload)
{
    // The payload is either a JSON object or plain "command=state" text; the first character
    // decides which.
    if (payload.starts_with('{')) {
        auto value = read_json(payload);
        if (!value)
            return std::nullopt;
        auto command = string_member(*value, "commandName");
        if (!command)
            return std::nullopt;
        auto const* dont_care = member(*value, "dontcare");
        // A true "dontcare" wins over "state", so a mixed selection is reported as MIXED_STATE
        // whatever else the object holds.
        if (dont_care && dont_care->is_boolean() && dont_care->get<bool>())
            return std::pair { std::move(*command), std::string(MIXED_STATE) };
        auto const* state = member(*value, "state");
        // A missing state gives the text "null", the same as a JSON null does through compact, so
        // callers see one form for both.
        if (!state)
            return std::pair { std::move(*command), std::string("null") };
        if (state->is_string())
            return std::pair { std::move(*command), state->get<std::string>() };
        return std::pair { std::move(*command), compact(*state) };
    }
    // Split at the first equals sign, so a state may hold more of them: "a=b=c" gives command "a"
    // and state "b=c".
    auto equals = payload.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    return std::pair { std::string(payload.substr(0, equals)), std::string(payload.substr(equals + 1)) };
}

std::optional<std::vector<Rect>> parse_search_results(std::string_view payload)
{
    auto value = read_json(payload);
    if (!value)
        return std::nullopt;
    auto const* selection = member(*value, "searchResultSelection");
    if (!selection || !selection->is_array())
        return std::nullopt;
    std::vector<Rect> rects;
    for (auto const& element : *selection) {
        auto text = string_member(element, "rectangles");
        if (!text)
            return std::nullopt;
        std::string_view first = *text;
        // A result that spans several rectangles is represented by its first one. An entry without
        // a readable first rectangle rejects the list, so the output has exactly one rectangle for
        // each result, in the same order.
        first = first.substr(0, first.find(';'));
        auto parsed = parse_rect(first);
        if (parsed.kind != ParsedRect::Kind::Some)
            return std::nullopt;
        rects.push_back(parsed.rect);
    }
    return rects;
}

std::optional<std::pair<std::string, bool>> parse_command_result(std::string_view payload)
{
    auto value = read_json(payload);
    if (!value)
        return std::nullopt;
    auto command = string_member(*value, "commandName");
    // Both members are required, and success must be a JSON boolean; the text "true" does not
    // count.
    auto success = bool_member(*value, "success");
    if (!command || !success)
        return std::nullopt;
    return std::pair { std::move(*command), *success };
}

// Searches the text instead of parsing it as JSON, so a repeated "tabs" key can be told apart:
// only the stretch between the first and the second is read. Without the key the list is empty,
// the same as for a ruler with no tabs.
std::vector<std::int32_t> parse_ruler_tabs(std::string_view payload)
{
    constexpr std::string_view KEY = "\"tabs\"";
    std::vector<std::int32_t> tabs;
    auto at = payload.find(KEY);
    if (at == std::string_view::npos)
        return tabs;
    auto text = payload.substr(at + KEY.size());
    text = text.substr(0, text.find(KEY));

    std::size_t piece_index = 0;
    for (;;) {
        auto brace = text.find('{');
        auto piece = text.substr(0, brace);
        // The text is cut at each opening brace. In :[{X{Y the pieces are ":[", "X" and "Y", so
        // reading starts at Y, after the second brace.
        if (piece_index >= 2) {
            auto position = ruler_value(piece, "\"position\"");
            auto style = ruler_value(piece, "\"style\"");
            // A piece lacking a readable position or style is passed over, as is style 4, without
            // giving up on the rest.
            if (position && style && *style != 4)
                tabs.push_back(*position);
        }
        ++piece_index;
        if (brace == std::string_view::npos)
            return tabs;
        text.remove_prefix(brace + 1);
    }
}

namespace {

// Whether a control of this id stands anywhere in the dialog's tree of children.
bool holds_control(Json const& node, std::string_view control)
{
    // Tests the node itself before its children, depth first, and stops at the first match. A node
    // without a child array is a leaf.
    if (member_is(node, "id", control))
        return true;
    auto const* children = member(node, "children");
    if (!children || !children->is_array())
        return false;
    return std::ranges::any_of(*children, [&](Json const& child) { return holds_control(child, control); });
}

}

// Gives the default message for whatever it does not recognise, including bad JSON and a missing
// id. `dialog_mode` selects which of two payload layouts is expected.
WindowMessage parse_window_message(bool dialog_mode, std::string_view payload)
{
    auto value = read_json(payload);
    if (!value)
        return {};
    auto action = string_member(*value, "action").value_or(std::string());
    auto id = window_id(member(*value, "id"));
    if (!id)
        return {};
    // The title falls back to "text" and may still be missing; a window is reported as opened even
    // then.
    auto title = string_member(*value, "title");
    if (!title)
        title = string_member(*value, "text");

    if (dialog_mode) {
        // Every dialog message other than a close counts as an opening, so the caller can get
        // WindowOpened more than once for the same id.
        if (member_is(*value, "jsontype", "dialog") && action != "close") {
            // A dialog with this control anywhere in its tree is reported as a filter list,
            // without a title.
            if (holds_control(*value, "check_list_box"))
                return FilterListOpened { *id };
            return WindowOpened { *id, std::move(title) };
        }
        return {};
    }
    if (action == "created") {
        // Tooltips are dropped here, so they never appear as opened windows.
        if (member_is(*value, "type", "tooltip"))
            return {};
        return WindowOpened { *id, std::move(title), member_is(*value, "type", "child") };
    }
    if (action == "title_changed" && title)
        return WindowTitleChanged { *id, std::move(*title) };
    return {};
}

base::Result<std::optional<TableHandles>, std::string> parse_table_selected(std::string_view payload)
{
    auto unreadable = [&] { return fmt::format("an unreadable table: {}", payload); };
    auto value = read_json(payload);
    if (!value || !value->is_object())
        return unreadable();
    // An empty object is a valid answer meaning no table, and gives an empty optional. It is kept
    // apart from the error text, which means the payload could not be read.
    if (value->empty())
        return std::optional<TableHandles> {};
    auto columns = read_table_axis(*value, "columns");
    if (!columns)
        return unreadable();
    auto rows = read_table_axis(*value, "rows");
    if (!rows)
        return unreadable();
    return std::optional<TableHandles> { TableHandles { std::move(*columns), std::move(*rows) } };
}

std::optional<std::vector<ReferenceMark>> parse_reference_marks(std::string_view payload)
{
    auto value = read_json(payload);
    if (!value)
        return std::nullopt;
    auto const* marks = member(*value, "marks");
    if (!marks || !marks->is_array())
        return std::nullopt;
    std::vector<ReferenceMark> result;
    for (auto const& element : *marks) {
        auto rectangle = string_member(element, "rectangle");
        auto colour = string_member(element, "color");
        auto part = string_member(element, "part");
        // All three members must be texts, and one bad mark rejects the whole list. The colour is
        // read as hexadecimal and the part as decimal, so "10" means 16 in one and 10 in the
        // other.
        if (!rectangle || !colour || !part)
            return std::nullopt;
        auto rect = parse_rect(*rectangle);
        auto colour_value = hex_u32(*colour);
        auto part_value = plus_decimal_u64(*part);
        if (rect.kind != ParsedRect::Kind::Some || !colour_value || !part_value)
            return std::nullopt;
        result.push_back({ rect.rect, *colour_value, *part_value });
    }
    return result;
}

std::optional<std::string> parse_formula_bar_text(std::string_view payload)
{
    auto value = read_json(payload);
    // Several kinds of message share this channel's shape; only a setText for sc_input_window
    // carries the formula text. An empty text is a value, not a missing one.
    if (!value || !member_is(*value, "jsontype", "formulabar"))
        return std::nullopt;
    auto const* data = member(*value, "data");
    if (!data || !member_is(*data, "control_id", "sc_input_window") || !member_is(*data, "action_type", "setText"))
        return std::nullopt;
    return string_member(*data, "text");
}

std::optional<std::vector<FunctionHint>> parse_function_list(std::string_view payload)
{
    // "hidetip" is not JSON, so it must be caught before parsing. It gives an empty list, which
    // tells the caller to show none, while an empty optional means unreadable.
    if (payload == "hidetip")
        return std::vector<FunctionHint> {};
    auto value = read_json(payload);
    if (!value || !value->is_array())
        return std::nullopt;
    std::vector<FunctionHint> hints;
    for (auto const& element : *value) {
        auto signature = string_member(element, "signature");
        auto description = string_member(element, "description");
        if (!signature || !description)
            return std::nullopt;
        std::string_view head = *signature;
        head = sheet::trim_white_space(head.substr(0, head.find('(')));
        // `head` is a view into the signature, so it must be copied before the signature is moved;
        // the braces guarantee this by evaluating left to right. "SUM(a; b)" gives the name "SUM".
        hints.push_back({ std::string(head), std::move(*signature), std::move(*description) });
    }
    return hints;
}

std::optional<std::vector<std::string>> parse_fonts_missing(std::string_view payload)
{
    auto value = read_json(payload);
    if (!value)
        return std::nullopt;
    auto const* fonts = member(*value, "fontsmissing");
    if (!fonts || !fonts->is_array())
        return std::nullopt;
    std::vector<std::string> names;
    for (auto const& font : *fonts) {
        // One entry that is not a text rejects the list, so a caller never takes a partial list
        // for the full one.
        if (!font.is_string())
            return std::nullopt;
        names.push_back(font.get<std::string>());
    }
    return names;
}

void apply_a11y_event(protocol::DocSnapshot& state, int type, std::string_view payload)
{
    auto value = read_json(payload);
    if (!value) {
        LOG_WARN(TARGET, "lok: an a11y payload is not JSON");
        return;
    }
    // This type starts afresh: text, caret and selection are cleared first, and only the text may
    // be set again, unless the action is "remove".
    if (type == 69) {
        state.focus_text.clear();
        state.a11y_caret.reset();
        state.a11y_selection.reset();
        if (!member_is(*value, "action", "remove"))
            if (auto text = string_member(*value, "text"))
                state.focus_text = std::move(*text);
        return;
    }
    Json const* object = &*value;
    // These two types carry their fields one level down, in "paragraph". Without it the snapshot
    // stays as it was.
    if (type == 67 || type == 68) {
        object = member(*value, "paragraph");
        if (!object)
            return;
    }
    // From here each field is updated on its own, and one missing from the payload keeps its old
    // value.
    if (auto content = string_member(*object, "content"))
        state.focus_text = std::move(*content);
    // A missing or null position leaves the caret alone; a position that is there but unreadable,
    // such as -1, clears it.
    if (auto const* position = member(*object, "position"); position && !position->is_null())
        set_optional_u64(state.a11y_caret, position);
    // The start decides: missing or null keeps the old selection. Once it is there, both ends must
    // be readable or the selection is cleared, so a new start is never paired with an old end.
    if (auto const* start = member(*object, "start"); start && !start->is_null()) {
        auto first = json_u64(start);
        auto last = json_u64(member(*object, "end"));
        if (first && last)
            state.a11y_selection = std::pair { *first, *last };
        else
            state.a11y_selection.reset();
    }
}

std::optional<std::string> parse_formula_usage(std::string_view payload)
{
    auto value = read_json(payload);
    if (!value || !member_is(*value, "type", "formulausage"))
        return std::nullopt;
    return string_member(*value, "text");
}

std::optional<CellPopup> parse_cell_popup(std::string_view payload)
{
    auto value = read_json(payload);
    if (!value)
        return std::nullopt;
    auto type = string_member(*value, "type");
    if (!type)
        return std::nullopt;
    // Both types name their cell by column and row, which must be JSON numbers; a text such as "3"
    // is refused here.
    if (*type == "autofilter" || *type == "datalist") {
        auto column = json_u32_number(member(*value, "col"));
        auto row = json_u32_number(member(*value, "row"));
        if (!column || !row)
            return std::nullopt;
        if (*type == "autofilter")
            return CellPopup { protocol::FilterMenu { *column, *row } };
        return CellPopup { protocol::ChoiceList { *column, *row } };
    }
    if (*type == "validityerror") {
        auto title = string_member(*value, "title");
        auto message = string_member(*value, "message");
        auto style = string_member(*value, "style");
        auto accepted = bool_member(*value, "accepted");
        // All four members are needed; an empty title or message still counts as present.
        if (!title || !message || !style || !accepted)
            return std::nullopt;
        return CellPopup { protocol::EntryNotice { std::move(*title), std::move(*message), std::move(*style), *accepted } };
    }
    return std::nullopt;
}

base::Result<std::vector<UndoAction>> parse_undo_actions(std::string_view json)
{
    Json value;
    try {
        // Parsed with exceptions on, unlike read_json, so that the parser's own message can go
        // into the error.
        value = Json::parse(json);
    } catch (Json::parse_error const& error) {
        return base::Error::other(fmt::format("a bad undo list: {}", error.what()));
    }
    std::vector<UndoAction> actions;
    auto const* list = member(value, "actions");
    // Valid JSON without an "actions" array counts as an empty undo list, not as an error.
    if (!list || !list->is_array())
        return actions;
    // The engine's order is kept. Members that are missing or not texts become empty strings
    // rather than dropping the entry, so the number of actions always matches the engine's list.
    for (auto const& element : *list)
        actions.push_back({ string_member(element, "comment").value_or(std::string()),
            string_member(element, "dateTime").value_or(std::string()), string_member(element, "viewId").value_or(std::string()) });
    return actions;
}

}
