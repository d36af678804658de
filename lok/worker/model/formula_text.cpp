#include <algorithm>
#include <cctype>

#include "lok/worker/model/model.h"

namespace ulvo_lok::worker::model {

namespace {

// The formula with its string literals blanked out, so that text inside quotes is never read as
// a reference.
std::string without_strings(std::string_view formula)
{
    std::string out;
    bool quoted = false;
    for (auto c : formula) {
        if (c == '"') {
            // A doubled quote inside a literal closes and reopens it: the literal stays blank.
            quoted = !quoted;
            out += ' ';
            continue;
        }
        out += quoted ? ' ' : c;
    }
    return out;
}

bool name_byte(char c)
{
    auto byte = static_cast<unsigned char>(c);
    return std::isalnum(byte) || c == '_' || c == '.' || c == '\'' || byte >= 0x80;
}

}

bool refers_to_sheet(std::string_view formula, std::string_view sheet)
{
    if (sheet.empty())
        return false;
    auto text = without_strings(formula);
    std::string quoted = "'";
    for (auto c : sheet)
        quoted += c == '\'' ? std::string("''") : std::string(1, c);
    quoted += "'.";
    if (text.find(quoted) != std::string::npos)
        return true;
    auto plain = std::string(sheet) + ".";
    for (auto at = text.find(plain); at != std::string::npos; at = text.find(plain, at + 1)) {
        if (at == 0 || !name_byte(text[at - 1]))
            return true;
    }
    return false;
}

bool uses_indirect(std::string_view formula)
{
    auto text = without_strings(formula);
    std::ranges::transform(text, text.begin(), [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    return text.find("INDIRECT(") != std::string::npos;
}

}
