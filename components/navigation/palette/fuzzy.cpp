/*
 * Matches a query against a label as a subsequence, ignoring case and the query's white space, and
 * yields a score with the byte ranges to highlight. A forward pass finds the earliest place where
 * the whole query has been seen, and a backward pass from there pulls the characters as close
 * together as it can. Scoring then walks the chosen positions. A caller with many labels folds the
 * query once with fold_query and passes the result to fuzzy_match_folded for each.
 */
#include "components/navigation/palette/fuzzy.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/fatal.h"

namespace ulvo_ivra_component::navigation::palette {

namespace {

// Offset and length count bytes of the label, for the ranges. Matching compares the folded
// character; word starts need the original, whose case is still there.
struct LabelChar {
    std::uint32_t offset;
    std::uint8_t length;
    char32_t original;
    char32_t folded;
};

char32_t fold(char32_t c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + 32 : c;
    // The simple mapping is always one character, the first of the full one.
    UChar32 lower = u_tolower(UChar32(c));
    if (lower < 0)
        base::fatal("a char lowercases to at least one char");
    return char32_t(lower);
}

bool is_ascii_alnum(char32_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_alnum(char32_t c)
{
    if (c < 0x80)
        return is_ascii_alnum(c);
    if (u_isUAlphabetic(UChar32(c)))
        return true;
    auto category = u_charType(UChar32(c));
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

bool is_lower(char32_t c)
{
    return c < 0x80 ? (c >= 'a' && c <= 'z') : bool(u_isULowercase(UChar32(c)));
}

bool is_upper(char32_t c)
{
    // No character from 0x80 up to 191 is uppercase, so the table lookup is skipped for them.
    return c < 0x80 ? (c >= 'A' && c <= 'Z') : c >= 192 && u_isUUppercase(UChar32(c));
}

// A word starts after anything not alphanumeric, or where lower case turns to upper: F in
// "openFile" does, S in "HTTPServer" does not. Position 0 gives false and is left to the scorer.
bool word_start(std::vector<LabelChar> const& chars, std::size_t p)
{
    if (p == 0)
        return false;
    char32_t prev = chars[p - 1].original;
    char32_t cur = chars[p].original;
    if (!is_alnum(prev))
        return true;
    if ((prev >= '0' && prev <= '9') || (prev >= 'A' && prev <= 'Z'))
        return false;
    if (is_lower(prev))
        return is_upper(cur);
    return false;
}

// The label decoded into storage reused across calls, so that matching thousands of labels a
// keystroke allocates nothing but the ranges of the labels that match; only as far as the forward
// pass reads it, since nothing after its end takes part.
std::vector<LabelChar>& scratch_chars()
{
    thread_local std::vector<LabelChar> chars;
    chars.clear();
    return chars;
}

}

std::vector<char32_t> fold_query(std::string_view text)
{
    std::vector<char32_t> folded;
    folded.reserve(text.size());
    auto const* bytes = reinterpret_cast<std::uint8_t const*>(text.data());
    std::int32_t length = std::int32_t(text.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // Malformed bytes become U+FFFD here and in the label alike, so they can match each other.
        if (c < 0)
            c = 0xfffd;
        if (u_isUWhiteSpace(c))
            continue;
        folded.push_back(fold(char32_t(c)));
    }
    return folded;
}

std::optional<FuzzyMatch> fuzzy_match(std::string_view query, std::string_view label)
{
    auto folded = fold_query(query);
    return fuzzy_match_folded(folded, label);
}

// The query must already be folded, as it is compared as it stands. An empty one matches any
// label, with no ranges.
std::optional<FuzzyMatch> fuzzy_match_folded(std::span<char32_t const> query, std::string_view label)
{
    if (query.empty())
        return FuzzyMatch {};
    // A label with fewer bytes than the query has characters cannot hold them all.
    if (label.size() < query.size())
        return std::nullopt;
    auto& chars = scratch_chars();
    auto const* bytes = reinterpret_cast<std::uint8_t const*>(label.data());
    std::int32_t length = std::int32_t(label.size());
    std::int32_t i = 0;
    std::size_t j = 0;
    while (i < length && j < query.size()) {
        std::int32_t start = i;
        UChar32 c;
        if (bytes[i] < 0x80) {
            c = bytes[i++];
        } else {
            U8_NEXT(bytes, i, length, c);
            if (c < 0)
                c = 0xfffd;
        }
        char32_t folded = fold(char32_t(c));
        chars.push_back({ std::uint32_t(start), std::uint8_t(i - start), char32_t(c), folded });
        if (folded == query[j])
            ++j;
    }
    if (j < query.size())
        return std::nullopt;
    // The forward loop stops right after the last query character is found, so that match is the
    // last element, and there is at least one.
    std::size_t end = chars.size() - 1;

    // Back from the end, the latest start that still holds the whole query.
    thread_local std::vector<std::size_t> positions;
    positions.assign(query.size(), 0);
    std::size_t wanted = query.size();
    // Query "ab" in "axab": the forward pass ends at b in position 3, and going back takes a at 2
    // rather than 0, which makes one run. The forward pass has shown that the query fits, so each
    // position gets filled.
    for (std::size_t p = end + 1; p-- > 0 && wanted > 0;) {
        if (chars[p].folded == query[wanted - 1])
            positions[--wanted] = p;
    }

    FuzzyMatch match;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        LabelChar const& c = chars[positions[i]];
        // A character starting where the last range ends extends it, so neighbours give one range,
        // not one each.
        if (!match.ranges.empty() && match.ranges.back().second == c.offset)
            match.ranges.back().second = c.offset + c.length;
        else
            match.ranges.emplace_back(c.offset, c.offset + c.length);

        std::size_t p = positions[i];
        bool starts = word_start(chars, p);
        if (i == 0) {
            // A first hit at the label's start or a word start counts double. "op" in "open"
            // scores 32, then 16 + 4 for the adjacent p: 52.
            match.score = starts || p == 0 ? 32 : 16;
            continue;
        }
        std::size_t before = positions[i - 1];
        match.score += 16 + (starts ? 8 : 0);
        match.score += p == before + 1 ? 4 : -std::int32_t(p - before + 1);
    }
    return match;
}

}
