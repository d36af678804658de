/*
 * Cuts a line of text to a pixel width and splices an affix in at the end, the start or the
 * middle, keeping the styled runs in step with the new bytes. Widths are sums of cached
 * per-character measurements, so a cut is found without shaping the whole line. truncate_line
 * finds the cut and hands it to the helper for its mode; truncate_line_with_limit can also replay
 * wrapping first. Offsets and run lengths are UTF-8 bytes, and an uncut line keeps the caller's
 * own runs.
 */
#include "framework/text/line_wrapper.h"

#include <cmath>

#include <unicode/uchar.h>

#include "base/utf8.h"
#include "framework/text/utf8_chars.h"

namespace ivra::text_system {

namespace {

struct CharAt {
    std::size_t index;
    char32_t c;
    std::size_t len;
};

std::vector<CharAt> chars_of(std::string_view text)
{
    std::vector<CharAt> chars;
    for (std::size_t i = 0; i < text.size();) {
        auto [c, len] = text::decode_char(text, i);
        chars.push_back({ i, c, len });
        i += len;
    }
    return chars;
}

// Picks the characters that may not stand right before the affix at an end cut: a head of "Hello,
// " shrinks to "Hello". Punctuation is ASCII only, white space is Unicode-wide.
bool trims_from_end(char32_t c)
{
    bool ascii_punctuation = (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
    return ascii_punctuation || u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool only_white_space(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        auto [c, len] = text::decode_char(text, i);
        if (!u_isUWhiteSpace(static_cast<UChar32>(c)))
            return false;
        i += len;
    }
    return true;
}

SharedString concat(std::string_view a, std::string_view b, std::string_view c = {})
{
    std::string text;
    text.reserve(a.size() + b.size() + c.size());
    text.append(a).append(b).append(c);
    return SharedString(std::move(text));
}

}

// The kinds are numbered differently from the enum, where Start is 0 and End is 1, so a plain cast
// would swap those two. Unknown kinds fall back to End.
TruncateFrom truncate_from_kind(std::uint8_t kind)
{
    switch (kind) {
    case 1:
        return TruncateFrom::Start;
    case 2:
        return TruncateFrom::Middle;
    default:
        return TruncateFrom::End;
    }
}

// The span points into this object when it owns its runs and otherwise into the caller's array, so
// it must not outlive whichever holds them.
std::span<TextRun const> TruncatedLine::run_list() const
{
    if (auto const* owned = std::get_if<std::vector<TextRun>>(&runs))
        return *owned;
    return std::get<std::span<TextRun const>>(runs);
}

LineWrapper::LineWrapper(FontId font_id, Pixels font_size, std::shared_ptr<platform::PlatformTextSystem> platform)
    : m_platform(std::move(platform))
    , m_font_id(font_id)
    , m_font_size(font_size)
{
}

Pixels LineWrapper::width_for_char(char32_t c)
{
    if (c < 128) {
        auto& cached = m_ascii_widths[c];
        if (!cached)
            cached = measure_char(c);
        return *cached;
    }
    if (auto it = m_other_widths.find(c); it != m_other_widths.end())
        return it->second;
    Pixels width = measure_char(c);
    m_other_widths.emplace(c, width);
    return width;
}

// Shapes the character on its own, so kerning and ligatures with its neighbours are not part of
// the widths summed here.
Pixels LineWrapper::measure_char(char32_t c)
{
    std::string text;
    base::append_utf8(text, c);
    FontRun run { text.size(), m_font_id };
    return m_platform->layout_line(text, m_font_size, std::span(&run, 1)).width;
}

Pixels LineWrapper::text_width(std::string_view text)
{
    Pixels width {};
    for (std::size_t i = 0; i < text.size();) {
        auto [c, len] = text::decode_char(text, i);
        width += width_for_char(c);
        i += len;
    }
    return width;
}

// Walks from the side that is kept, and before adding a character records its index if the affix
// and the characters already passed stay narrower than the width. With 10-pixel characters, a
// 10-pixel affix and a width of 35, "abcdef" gives 2 for End ("ab" stays) and 3 for Start ("ef"
// stays).
std::optional<std::size_t> LineWrapper::should_truncate_line(std::string_view line, Pixels width, std::string_view affix, TruncateFrom mode)
{
    if (mode == TruncateFrom::Middle)
        return std::nullopt;
    Pixels affix_width = text_width(affix);
    Pixels line_width {};
    std::size_t cut = 0;
    auto chars = chars_of(line);
    auto visit = [&](CharAt const& ch) -> bool {
        if (affix_width + line_width < width)
            cut = ch.index;
        line_width += width_for_char(ch.c);
        // Rounding down lets a line overrun by a fraction of a pixel: at width 50, a line of 50.9
        // still fits and one of 51 does not.
        return Pixels(std::floor(line_width.value)) > width;
    };
    if (mode == TruncateFrom::End) {
        for (auto const& ch : chars)
            if (visit(ch))
                return cut;
    } else {
        for (auto it = chars.rbegin(); it != chars.rend(); ++it)
            if (visit(*it))
                return cut;
    }
    return std::nullopt;
}

// Trims the head before fitting the runs, because their lengths must add up to the trimmed head
// plus the affix.
TruncatedLine LineWrapper::truncate_end(SharedString const& line, std::size_t cut, std::string_view affix, std::span<TextRun const> runs)
{
    std::string_view head = line.view().substr(0, cut);
    while (!head.empty()) {
        std::size_t start = text::previous_char_start(head, head.size());
        if (!trims_from_end(text::decode_char(head, start).c))
            break;
        head = head.substr(0, start);
    }
    std::vector<TextRun> adjusted(runs.begin(), runs.end());
    std::size_t remaining = head.size();
    for (std::size_t r = 0; r < adjusted.size(); ++r) {
        // The comparison is strict, so a head ending exactly on a run boundary hands the affix to
        // the next run. With runs of 3 and 4 bytes, a 3-byte head and a 3-byte affix, the second
        // run becomes 0 + 3 long.
        if (adjusted[r].len > remaining) {
            adjusted[r].len = remaining + affix.size();
            adjusted.resize(r + 1);
            break;
        }
        remaining -= adjusted[r].len;
    }
    return { concat(head, affix), std::move(adjusted) };
}

TruncatedLine LineWrapper::truncate_start(SharedString const& line, std::size_t cut, std::string_view affix, std::span<TextRun const> runs)
{
    std::string_view text = line.view();
    // The character at the cut is dropped even when it would fit.
    std::size_t tail_start = std::min(text.size(), cut + 1);
    // cut + 1 can land inside a multi-byte character, and a tail starting there would be broken
    // UTF-8.
    while (!text::is_char_boundary(text, tail_start))
        ++tail_start;
    std::string_view tail = text.substr(tail_start);
    std::vector<TextRun> adjusted(runs.begin(), runs.end());
    std::size_t remaining = tail.size();
    for (std::size_t r = adjusted.size(); r-- > 0;) {
        if (adjusted[r].len > remaining) {
            adjusted[r].len = remaining + affix.size();
            adjusted.erase(adjusted.begin(), adjusted.begin() + static_cast<std::ptrdiff_t>(r));
            break;
        }
        remaining -= adjusted[r].len;
    }
    return { concat(affix, tail), std::move(adjusted) };
}

// Gives about two thirds of the room beside the affix to the head and the rest to the tail. At
// width 100 with a 10-pixel affix and 8-pixel characters, 90 splits into 60 and 30, so 7
// characters stay in front and 3 at the back. Without room, only the affix remains.
TruncatedLine LineWrapper::truncate_middle(SharedString const& line, Pixels width, std::string_view affix, std::span<TextRun const> runs)
{
    std::string_view text = line.view();
    Pixels affix_width = text_width(affix);
    if (text_width(text) <= width)
        return { line, runs };

    std::size_t head_end = 0;
    std::size_t tail_start = text.size();
    Pixels available = width - affix_width;
    auto chars = chars_of(text);
    if (available > Pixels(0) && !text.empty()) {
        Pixels head_share = available * 0.6666667f;
        Pixels tail_share = available - head_share;
        Pixels sum {};
        for (auto const& ch : chars) {
            sum += width_for_char(ch.c);
            if (sum > head_share)
                break;
            head_end = ch.index + ch.len;
        }
        sum = Pixels(0);
        for (auto it = chars.rbegin(); it != chars.rend(); ++it) {
            sum += width_for_char(it->c);
            if (sum > tail_share)
                break;
            tail_start = it->index;
        }
        // Head and tail must not overlap, or bytes would appear twice in the result.
        if (!(head_end < tail_start)) {
            head_end = 0;
            tail_start = text.size();
        }
    }

    std::vector<TextRun> adjusted;
    std::size_t run_start = 0;
    bool affix_placed = false;
    for (TextRun const& run : runs) {
        std::size_t run_end = run_start + run.len;
        if (run_end <= head_end) {
            adjusted.push_back(run);
        } else {
            TextRun& cut = adjusted.emplace_back(run);
            cut.len = head_end - run_start + affix.size();
            affix_placed = true;
            break;
        }
        run_start = run_end;
    }
    if (!affix_placed && !adjusted.empty())
        adjusted.back().len += affix.size();
    run_start = 0;
    for (TextRun const& run : runs) {
        std::size_t run_end = run_start + run.len;
        // A run that spans both cuts is added again for its tail part. One 20-byte run with
        // head_end 7, tail_start 17 and a 3-byte affix becomes runs of 10 and 3, matching the 13
        // bytes of new text.
        if (run_end > tail_start) {
            TextRun& kept = adjusted.emplace_back(run);
            kept.len = run_end - std::max(run_start, tail_start);
        }
        run_start = run_end;
    }
    return { concat(text.substr(0, head_end), affix, text.substr(tail_start)), std::move(adjusted) };
}

TruncatedLine LineWrapper::truncate_line(SharedString const& line, Pixels width, std::string_view affix, std::span<TextRun const> runs, TruncateFrom mode)
{
    if (mode == TruncateFrom::Middle)
        return truncate_middle(line, width, affix, runs);
    auto cut = should_truncate_line(line.view(), width, affix, mode);
    if (!cut)
        return { line, runs };
    if (mode == TruncateFrom::Start)
        return truncate_start(line, *cut, affix, runs);
    return truncate_end(line, *cut, affix, runs);
}

// Start treats the lines as one strip max_lines widths long. An end cut over several lines replays
// the wrapping, since where rows break decides what the last row holds.
TruncatedLine LineWrapper::truncate_line_with_limit(SharedString const& line, std::size_t max_lines, std::string_view affix, Pixels width,
    std::span<TextRun const> runs, TruncateFrom mode)
{
    if (max_lines < 2)
        return truncate_line(line, width * float(max_lines), affix, runs, mode);
    if (mode == TruncateFrom::Middle)
        return truncate_line(line, width, affix, runs, mode);
    if (mode == TruncateFrom::Start)
        return truncate_line(line, width * float(max_lines), affix, runs, mode);

    std::string_view text = line.view();
    if (text.empty())
        return { line, runs };
    Pixels affix_width = text_width(affix);
    std::size_t last_line = max_lines - 1;
    std::size_t line_count = 0;
    Pixels line_width {};
    std::size_t last_break = 0;
    // A break candidate and an indent are plain values with a flag: GCC cannot follow optionals
    // through this loop and warns.
    bool has_candidate = false;
    std::size_t candidate_index = 0;
    Pixels candidate_width {};
    std::optional<std::size_t> first_non_space;
    bool has_indent = false;
    std::size_t indent = 0;
    std::optional<char32_t> previous;
    std::size_t cut = 0;

    for (std::size_t i = 0; i < text.size();) {
        auto [c, len] = text::decode_char(text, i);
        std::size_t next = i + len;
        if (c == '\n') {
            // On the last row a newline means overflow unless only white space follows. In that
            // case line_count moves past last_line and neither width check below applies any more.
            if (line_count == last_line && !only_white_space(text.substr(next)))
                return truncate_end(line, cut, affix, runs);
            ++line_count;
            line_width = Pixels(0);
            has_candidate = false;
            first_non_space.reset();
            has_indent = false;
            previous.reset();
            last_break = next;
            cut = next;
            i = next;
            continue;
        }
        Pixels char_width = width_for_char(c);
        // A row may break before a word that follows a space or before a non-word character, but
        // not within the leading spaces.
        if (first_non_space && previous && ((is_word_char(c) && *previous == ' ') || (!is_word_char(c) && c != ' '))) {
            has_candidate = true;
            candidate_index = i;
            candidate_width = line_width;
        }
        if (c != ' ' && !first_non_space)
            first_non_space = i;
        line_width += char_width;

        if (line_count == last_line) {
            if (affix_width + line_width <= width)
                cut = next;
            if (line_width > width)
                return truncate_end(line, cut, affix, runs);
        } else if (line_count < last_line && line_width > width && i > last_break) {
            // Taken before last_break moves, as the indent counts from the start of the row. Later
            // rows of the same paragraph reuse it.
            if (!has_indent && first_non_space) {
                has_indent = true;
                indent = std::min<std::size_t>(256, *first_non_space - last_break);
            }
            if (has_candidate && candidate_index > last_break) {
                // What follows the candidate moves to the new row. At width 50 with 10-pixel
                // characters, "ab cde" reaches 60 at e; breaking before c leaves 60 - 30 = 30 for
                // "cde".
                last_break = candidate_index;
                line_width -= candidate_width;
                has_candidate = false;
            } else {
                last_break = i;
                line_width = char_width;
            }
            if (has_indent)
                line_width += width_for_char(' ') * float(indent);
            ++line_count;
            cut = last_break;
        }
        previous = c;
        i = next;
    }
    return { line, runs };
}

}
