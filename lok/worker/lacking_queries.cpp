/*
 * Answers the document queries listed in LACKING. answer_lacking_query cuts the command off at the
 * "?" and picks a source for it: command_count for the count queries, the states recorded by the
 * events, the name check here, or the model. It returns nullopt for a query that is not listed,
 * while a listed one that finds no answer is an error. The parsing and JSON helpers keep no state
 * and work on their arguments alone.
 */
#include "lok/worker/lacking_queries.h"

#include <algorithm>
#include <array>
#include <cctype>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/hex.h"
#include "lok/worker/model/model.h"
#include "lok/worker/undo_list.h"
#include "lok/worker/worker.h"

namespace ulvo_lok::worker {

namespace {

// The engine gives nothing for these (docs/engine.md); their answers come from here.
constexpr std::array<std::string_view, 27> LACKING {
    ".uno:UndoCount",
    ".uno:RedoCount",
    ".uno:CommandStates",
    ".uno:SelectedRange",
    ".uno:DefinedNames",
    ".uno:SheetReferences",
    ".uno:Validation",
    ".uno:DataSelectValues",
    ".uno:AutoFilterValues",
    ".uno:NumberFormatCode",
    ".uno:ExternalLinks",
    ".uno:ConditionalFormats",
    ".uno:Chart",
    ".uno:PivotTable",
    ".uno:PrintLayout",
    ".uno:SheetProtection",
    ".uno:Formula",
    ".uno:WordCount",
    ".uno:Outline",
    ".uno:SlideDesign",
    ".uno:SlideObjects",
    ".uno:SlideNotes",
    ".uno:SlideTransition",
    ".uno:SlideAnimations",
    ".uno:SlideMedia",
    ".uno:SlideShow",
    ".uno:SlideCheck",
};

// Works on bytes and leaves a "%" without two hex digits as it stands: "a%2Cb" becomes "a,b",
// "100%" stays. A "+" is not turned into a space.
std::string percent_decoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            auto high = base::hex_digit(text[i + 1]);
            auto low = base::hex_digit(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

bool ascii_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool ascii_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Letters are the ASCII ones and every character beyond ASCII (the engine also takes accented and
// other scripts' letters); digits, "_" and "." may follow the first character.
bool name_character(char c, bool first)
{
    // Each byte of a multi-byte UTF-8 character has its top bit set, so those letters pass byte by
    // byte.
    if (ascii_letter(c) || c == '_' || c == '\\' || (static_cast<unsigned char>(c) & 0x80))
        return true;
    return !first && (ascii_digit(c) || c == '.');
}

// "B7", "XFD1048576": one to three letters up to XFD, then a row from 1 to 1048576.
bool a1_reference(std::string_view name)
{
    std::size_t letters = 0;
    while (letters < name.size() && ascii_letter(name[letters]))
        ++letters;
    // Letters alone, such as "ABC", are a name, not a cell.
    if (letters == 0 || letters > 3 || letters == name.size())
        return false;
    // Base 26 with A as 1: "XFD" is (24 * 26 + 6) * 26 + 4 = 16384, the last column; "XFE" is
    // 16385 and so no cell.
    std::uint64_t column = 0;
    for (std::size_t i = 0; i < letters; ++i)
        column = column * 26 + static_cast<std::uint64_t>(std::toupper(static_cast<unsigned char>(name[i])) - 'A' + 1);
    std::uint64_t row = 0;
    for (auto c : name.substr(letters)) {
        // Stopping once the row is past the limit keeps a long run of digits from overflowing.
        if (!ascii_digit(c) || row > 1048576)
            return false;
        row = row * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return column <= 16384 && row >= 1 && row <= 1048576;
}

// "R1C1", "r2c", "RC3": the row and column form.
bool r1c1_reference(std::string_view name)
{
    if (name.empty() || std::toupper(static_cast<unsigned char>(name[0])) != 'R')
        return false;
    // Both numbers may be missing and have no upper limit here, so "RC" and "R99999999C" are
    // addresses too, while "Rate" is not.
    std::size_t at = 1;
    while (at < name.size() && ascii_digit(name[at]))
        ++at;
    if (at == name.size() || std::toupper(static_cast<unsigned char>(name[at])) != 'C')
        return false;
    ++at;
    while (at < name.size() && ascii_digit(name[at]))
        ++at;
    return at == name.size();
}

std::string not_supported(std::string_view command)
{
    return fmt::format("{} is not supported by this engine", command);
}

base::Result<std::string> command_states(Worker& worker, std::uint64_t id, std::string_view list)
{
    auto commands = requested_commands(list);
    auto record = worker.events().peek(id);
    if (!record)
        return base::Error::other("the document left the event watch");
    // What the events recorded comes first; the model is asked only about the rest, and not at all
    // when nothing is left.
    auto unknown = unreported_commands(commands, record->command_states);
    std::map<std::string, bool, std::less<>> asked;
    if (!unknown.empty())
        asked = TRY(model::command_enabled(worker.office(), unknown));
    return command_states_json(commands, record->command_states, asked);
}

}

// "?a=1&b&a=2" gives a = "2" and b = "": a repeated key keeps its last value, a key without "="
// gets an empty one, and pairs with an empty key are dropped.
std::map<std::string, std::string, std::less<>> query_parameters(std::string_view query)
{
    std::map<std::string, std::string, std::less<>> parameters;
    auto mark = query.find('?');
    if (mark == std::string_view::npos)
        return parameters;
    auto rest = query.substr(mark + 1);
    while (!rest.empty()) {
        auto end = rest.find('&');
        auto pair = rest.substr(0, end);
        auto equals = pair.find('=');
        // Decoding comes after the split, so an encoded "%26" or "%3D" stays inside its key or
        // value.
        auto key = percent_decoded(pair.substr(0, equals));
        auto value = equals == std::string_view::npos ? std::string {} : percent_decoded(pair.substr(equals + 1));
        if (!key.empty())
            parameters[std::move(key)] = std::move(value);
        if (end == std::string_view::npos)
            break;
        rest = rest.substr(end + 1);
    }
    return parameters;
}

// Empty pieces are skipped, repeats are kept: ",x,,y,x" gives x, y, x.
std::vector<std::string> requested_commands(std::string_view list)
{
    std::vector<std::string> commands;
    while (!list.empty()) {
        auto end = list.find(',');
        if (auto command = list.substr(0, end); !command.empty())
            commands.emplace_back(command);
        if (end == std::string_view::npos)
            break;
        list = list.substr(end + 1);
    }
    return commands;
}

// Anything but the exact text "disabled" counts as enabled, an empty state or "false" included.
bool state_is_enabled(std::string_view state)
{
    return state != "disabled";
}

std::vector<std::string> unreported_commands(std::span<std::string const> commands, ReportedStates const& reported)
{
    std::vector<std::string> unknown;
    for (auto const& command : commands) {
        // A command requested twice is asked about once, in the order of first appearance.
        if (!reported.contains(command) && std::ranges::find(unknown, command) == unknown.end())
            unknown.push_back(command);
    }
    return unknown;
}

std::string command_states_json(std::span<std::string const> commands, ReportedStates const& reported,
    std::map<std::string, bool, std::less<>> const& asked)
{
    auto states = nlohmann::json::object();
    for (auto const& command : commands) {
        if (auto found = reported.find(command); found != reported.end()) {
            states[command] = state_is_enabled(found->second);
        } else {
            auto model = asked.find(command);
            // A command known to neither source reads as disabled.
            states[command] = model != asked.end() && model->second;
        }
    }
    // The replace handler puts a substitute character for invalid UTF-8 in a command name, where
    // the default one would throw.
    return nlohmann::json { { "commandStates", states } }.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Characters are checked first, so the address tests see only names made of allowed ones: "A 1"
// gives "characters", "B7" and "r2c" give "address", "B0" gives "valid" because rows start at 1.
std::string_view name_verdict(std::string_view name)
{
    if (name.empty())
        return "characters";
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (!name_character(name[i], i == 0))
            return "characters";
    }
    if (a1_reference(name) || r1c1_reference(name))
        return "address";
    return "valid";
}

std::optional<base::Result<std::string>> answer_lacking_query(Worker& worker, DocEntry& entry, std::uint64_t id,
    std::string_view query)
{
    auto command = query.substr(0, query.find('?'));
    if (std::ranges::find(LACKING, command) == LACKING.end())
        return std::nullopt;
    if (list_of_count_query(command)) {
        auto count = command_count(entry.document, command);
        if (!count)
            return count.error();
        return std::to_string(*count);
    }
    auto parameters = query_parameters(query);
    // Without a "commands" parameter the lookup yields an empty text, which means an empty command
    // list, not an error.
    if (command == ".uno:CommandStates")
        return command_states(worker, id, parameters["commands"]);
    // Only with a name is this the name check, answering for example {"name":"valid"}; without one
    // the query goes on to the model.
    if (command == ".uno:DefinedNames" && parameters.contains("name"))
        return nlohmann::json { { "name", name_verdict(parameters["name"]) } }.dump();
    if (auto answered = model::answer(worker.office(), command, parameters))
        return std::move(*answered);
    return base::Error::other(not_supported(command));
}

}
