/*
 * Finds caret stops and word segments in UTF-8 text through ICU break iterators, and counts
 * characters by looking at the bytes alone. The segmentation functions deal with empty text or
 * offsets at the ends, then build a short-lived Breaks, which points this thread's cached iterator
 * at the text, and ask it for boundaries. Because that iterator is shared, two Breaks of one kind
 * must not be in use at once on a thread: the later one would move the earlier one to its own
 * text.
 */
#include "components/forms/text/segments.h"

#include <cstdint>
#include <limits>
#include <memory>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include "base/fatal.h"

namespace ulvo_ivra_component::forms::text {

namespace {

struct CloseBreaks {
    void operator()(UBreakIterator* breaks) const { ubrk_close(breaks); }
};
struct CloseText {
    void operator()(UText* text) const { utext_close(text); }
};

// One iterator of each kind per thread, pointed at the text of each call: opening one loads and
// clones the rules, setting a text over UTF-8 copies nothing.
class Breaks {
public:
    Breaks(UBreakIteratorType type, std::string_view text)
    {
        // The methods below narrow offsets to ICU's 32-bit type, and those casts hold only for
        // text within this limit.
        if (text.size() > std::size_t(std::numeric_limits<std::int32_t>::max()))
            base::fatal("a text input's text fits a 32-bit offset");
        UErrorCode status = U_ZERO_ERROR;
        auto& cached = type == UBRK_CHARACTER ? s_characters : s_words;
        if (!cached)
            cached.reset(ubrk_open(type, "", nullptr, 0, &status));
        if (U_FAILURE(status) || !cached)
            base::fatal("the text segmentation rules load");
        // ICU calls do nothing once `status` holds a failure, so one check after both covers
        // either. The UText reads the caller's bytes in place, so a Breaks must not outlive its
        // text.
        m_text.reset(utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status));
        ubrk_setUText(cached.get(), m_text.get(), &status);
        if (U_FAILURE(status))
            base::fatal("the text segmentation takes the text");
        m_breaks = cached.get();
    }

    std::optional<std::size_t> preceding(std::size_t offset) const { return checked(ubrk_preceding(m_breaks, static_cast<std::int32_t>(offset))); }
    std::optional<std::size_t> following(std::size_t offset) const { return checked(ubrk_following(m_breaks, static_cast<std::int32_t>(offset))); }
    // Moves on from wherever the iterator stands, while preceding() and following() take an
    // absolute offset; a walk therefore begins with first().
    std::optional<std::size_t> next() const { return checked(ubrk_next(m_breaks)); }
    bool is_boundary(std::size_t offset) const { return ubrk_isBoundary(m_breaks, static_cast<std::int32_t>(offset)) != 0; }
    std::size_t first() const { return static_cast<std::size_t>(ubrk_first(m_breaks)); }

private:
    static std::optional<std::size_t> checked(std::int32_t at)
    {
        // UBRK_DONE is -1 and would turn into a huge offset if it reached the cast.
        if (at == UBRK_DONE)
            return std::nullopt;
        return static_cast<std::size_t>(at);
    }

    static thread_local std::unique_ptr<UBreakIterator, CloseBreaks> s_characters;
    static thread_local std::unique_ptr<UBreakIterator, CloseBreaks> s_words;
    std::unique_ptr<UText, CloseText> m_text;
    UBreakIterator* m_breaks = nullptr;
};

thread_local std::unique_ptr<UBreakIterator, CloseBreaks> Breaks::s_characters;
thread_local std::unique_ptr<UBreakIterator, CloseBreaks> Breaks::s_words;

// Decodes whole characters, so a multi-byte space such as U+3000 counts too. Ill-formed bytes come
// out of U8_NEXT as a negative value and count as not white space; an empty range gives true.
bool only_white_space(std::string_view text, std::size_t start, std::size_t end)
{
    auto const* bytes = reinterpret_cast<std::uint8_t const*>(text.data());
    auto at = static_cast<std::int32_t>(start);
    while (static_cast<std::size_t>(at) < end) {
        UChar32 c = 0;
        U8_NEXT(bytes, at, static_cast<std::int32_t>(end), c);
        if (c < 0 || !u_isUWhiteSpace(c))
            return false;
    }
    return true;
}

}

std::size_t previous_grapheme(std::string_view text, std::size_t offset)
{
    if (offset == 0)
        return 0;
    return Breaks(UBRK_CHARACTER, text).preceding(std::min(offset, text.size())).value_or(0);
}

std::size_t next_grapheme(std::string_view text, std::size_t offset)
{
    if (offset >= text.size())
        return text.size();
    return Breaks(UBRK_CHARACTER, text).following(offset).value_or(text.size());
}

std::size_t grapheme_ceil(std::string_view text, std::size_t offset)
{
    if (offset == 0 || offset >= text.size())
        return std::min(offset, text.size());
    // An offset between "e" and a following U+0301 is a character boundary but not a cluster
    // boundary: offset 1 gives 3, past the two-byte accent.
    Breaks breaks(UBRK_CHARACTER, text);
    if (breaks.is_boundary(offset))
        return offset;
    return breaks.following(offset).value_or(text.size());
}

std::size_t grapheme_count(std::string_view text)
{
    if (text.empty())
        return 0;
    Breaks breaks(UBRK_CHARACTER, text);
    breaks.first();
    std::size_t count = 0;
    // Boundary 0 is where the walk starts and is not counted, so each step closes one cluster:
    // "\r\n" followed by "a" gives 2.
    while (breaks.next())
        ++count;
    return count;
}

std::size_t offset_after_graphemes(std::string_view text, std::size_t count)
{
    if (count == 0 || text.empty())
        return 0;
    Breaks breaks(UBRK_CHARACTER, text);
    breaks.first();
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        auto next = breaks.next();
        if (!next)
            return text.size();
        at = *next;
    }
    return at;
}

std::vector<std::size_t> word_boundaries(std::string_view text)
{
    // The walk reports only what follows 0, so 0 is put in first; "foo bar" gives 0, 3, 4, 7.
    std::vector<std::size_t> boundaries { 0 };
    if (text.empty())
        return boundaries;
    Breaks breaks(UBRK_WORD, text);
    breaks.first();
    while (auto next = breaks.next())
        boundaries.push_back(*next);
    return boundaries;
}

std::size_t previous_word_start(std::string_view text, std::size_t offset)
{
    offset = std::min(offset, text.size());
    if (offset == 0)
        return 0;
    Breaks breaks(UBRK_WORD, text);
    // Inside a segment the search starts from that segment's end, so the word around `offset` is
    // the first candidate. In "foo bar", offset 5 moves up to 7 and gives 4; offset 4 stays, skips
    // the space at 3 and gives 0.
    std::size_t end = breaks.is_boundary(offset) ? offset : breaks.following(offset).value_or(text.size());
    while (auto start = breaks.preceding(end)) {
        if (!only_white_space(text, *start, end) && *start < offset)
            return *start;
        end = *start;
    }
    return 0;
}

std::size_t next_word_end(std::string_view text, std::size_t offset)
{
    if (offset >= text.size())
        return text.size();
    Breaks breaks(UBRK_WORD, text);
    // The mirror case rounds down to the start of the segment around `offset`. In "foo bar",
    // offset 1 gives 3, and offset 3 skips the space and gives 7. Punctuation is not white space,
    // so it counts as a stop of its own.
    std::size_t start = breaks.is_boundary(offset) ? offset : breaks.preceding(offset).value_or(0);
    while (auto end = breaks.following(start)) {
        if (!only_white_space(text, start, *end))
            return *end;
        start = *end;
    }
    return text.size();
}

std::optional<std::pair<std::size_t, std::size_t>> word_segment_at(std::string_view text, std::size_t offset)
{
    if (offset >= text.size())
        return std::nullopt;
    Breaks breaks(UBRK_WORD, text);
    std::size_t end = breaks.following(offset).value_or(text.size());
    // On a boundary the segment to the right is taken: in "foo bar", offset 3 gives the space, 3
    // to 4, and offset 5 gives 4 to 7.
    std::size_t start = breaks.is_boundary(offset) ? offset : breaks.preceding(offset).value_or(0);
    return std::pair { start, end };
}

std::size_t char_count(std::string_view text)
{
    std::size_t count = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx; counting the others counts each character
    // once, at its first byte.
    for (char byte : text)
        count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

std::size_t offset_after_chars(std::string_view text, std::size_t count)
{
    std::size_t at = 0;
    std::size_t seen = 0;
    for (; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) {
            // The check waits for the next leading byte, so the result never falls inside a
            // character: for a two-byte character followed by "a", a count of 1 gives 2.
            if (seen == count)
                return at;
            ++seen;
        }
    }
    return text.size();
}

}
