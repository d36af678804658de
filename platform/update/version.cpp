/*
 * Parses, prints and orders semantic versions. parse cuts the text from the back, build metadata
 * first, then pre-release, then the three numbers, and refuses the whole text at the first bad
 * piece. Comparison goes the other way, from the numbers to the pre-release to the build, and
 * stops at the first difference. Identifiers are kept as text, so printing gives them back
 * unchanged and digit strings are compared without being converted.
 */
#include "platform/update/version.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace ulvo_platform::update {

namespace {

bool all_digits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// "0" is a number, "01" is not. A value above the 64-bit range, from 18446744073709551616 on,
// makes from_chars report an error and gives none instead of wrapping.
std::optional<std::uint64_t> number(std::string_view text)
{
    if (!all_digits(text) || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc {} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Empty pieces are kept: "1..2" gives three pieces and "" gives one. That is how parse refuses
// "1.2.3-" or "1.2.3+a.", since is_identifier fails on an empty piece.
std::vector<std::string_view> split_dots(std::string_view text)
{
    std::vector<std::string_view> out;
    for (std::size_t at = 0;;) {
        auto dot = text.find('.', at);
        out.push_back(text.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at));
        if (dot == std::string_view::npos)
            return out;
        at = dot + 1;
    }
}

// Digit strings by value, without a limit on their length.
std::strong_ordering by_value(std::string_view a, std::string_view b)
{
    // For a string of zeros find_first_not_of gives npos, and min turns that into the full length.
    // "0" and "000" both become empty and compare equal.
    a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
    b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
    // With leading zeros gone, the longer string is the larger number, so "10" follows "9"; at
    // equal length byte order is numeric order.
    if (a.size() != b.size())
        return a.size() <=> b.size();
    return a.compare(b) <=> 0;
}

// Numbers go by value and come before identifiers with letters: "2" < "11" < "beta".
std::strong_ordering pre_release_order(std::string_view a, std::string_view b)
{
    bool a_number = all_digits(a);
    bool b_number = all_digits(b);
    if (a_number && b_number)
        return by_value(a, b);
    if (a_number != b_number)
        return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

std::strong_ordering build_order(std::string_view a, std::string_view b)
{
    bool a_number = all_digits(a);
    bool b_number = all_digits(b);
    if (a_number && b_number) {
        auto order = by_value(a, b);
        // Equal in value: fewer leading zeros first.
        return order != 0 ? order : a.size() <=> b.size();
    }
    if (a_number != b_number)
        return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

template<typename Order>
std::strong_ordering lists(std::vector<std::string> const& a, std::vector<std::string> const& b, Order order)
{
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (auto o = order(a[i], b[i]); o != 0)
            return o;
    }
    // When one list begins with the other, the shorter comes first: "beta" before "beta.1", and no
    // build before "+7".
    return a.size() <=> b.size();
}

}

std::optional<Version> Version::parse(std::string_view text)
{
    Version version;
    // The build is cut off before the dash is sought, because it may hold dashes itself:
    // "1.0.0+a-b" has no pre-release. Taking the first dash likewise leaves "a-b" whole in
    // "1.0.0-a-b".
    auto plus = text.find('+');
    if (plus != std::string_view::npos) {
        for (auto identifier : split_dots(text.substr(plus + 1))) {
            if (!is_identifier(identifier))
                return std::nullopt;
            version.build.emplace_back(identifier);
        }
        text = text.substr(0, plus);
    }
    auto dash = text.find('-');
    if (dash != std::string_view::npos) {
        for (auto identifier : split_dots(text.substr(dash + 1))) {
            // Numeric pre-release identifiers may have no leading zeros and must fit 64 bits.
            // Build identifiers are free of both limits, so "+007" is accepted.
            if (!is_identifier(identifier) || (all_digits(identifier) && !number(identifier)))
                return std::nullopt;
            version.pre.emplace_back(identifier);
        }
        text = text.substr(0, dash);
    }
    auto core = split_dots(text);
    if (core.size() != 3)
        return std::nullopt;
    auto major = number(core[0]);
    auto minor = number(core[1]);
    auto patch = number(core[2]);
    if (!major || !minor || !patch)
        return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

std::string Version::text() const
{
    auto out = fmt::format("{}.{}.{}", major, minor, patch);
    if (!pre.empty())
        out += fmt::format("-{}", fmt::join(pre, "."));
    if (!build.empty())
        out += fmt::format("+{}", fmt::join(build, "."));
    return out;
}

std::strong_ordering Version::operator<=>(Version const& other) const
{
    if (auto o = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch); o != 0)
        return o;
    // A pre-release comes before its release.
    if (pre.empty() != other.pre.empty())
        return pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    if (auto o = lists(pre, other.pre, pre_release_order); o != 0)
        return o;
    return lists(build, other.build, build_order);
}

}
