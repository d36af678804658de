#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "framework/text/platform_text_system.h"
#include "framework/text/text_run.h"

namespace ivra::text_system {

enum class TruncateFrom : std::uint8_t {
    Start = 0,
    End = 1,
    Middle = 2,
};

// A text style's truncation kind: kind 0 (the ellipsis builder's) cuts at the end, 1 at the start,
// 2 in the middle.
TruncateFrom truncate_from_kind(std::uint8_t kind);

// A line after truncation, with the runs that style it: the caller's own when nothing was cut.
struct TruncatedLine {
    SharedString text;
    std::variant<std::span<TextRun const>, std::vector<TextRun>> runs;

    bool is_truncated() const { return std::holds_alternative<std::vector<TextRun>>(runs); }
    std::span<TextRun const> run_list() const;
};

// Measures text of one face at one size a character at a time, and cuts lines down to a width.
// Every character is measured once per wrapper; the text system pools wrappers so that the widths
// outlive a frame.
class LineWrapper {
public:
    LineWrapper(FontId font_id, Pixels font_size, std::shared_ptr<platform::PlatformTextSystem> platform);

    static bool is_word_char(char32_t c) { return ivra::is_word_char(c); }

    FontId font_id() const { return m_font_id; }
    Pixels font_size() const { return m_font_size; }

    Pixels width_for_char(char32_t c);
    // The byte index to cut at, or nothing when the line fits. Middle truncation is decided by
    // `truncate_line` alone, so it answers nothing here.
    std::optional<std::size_t> should_truncate_line(std::string_view line, Pixels width, std::string_view affix, TruncateFrom mode);
    TruncatedLine truncate_line(SharedString const& line, Pixels width, std::string_view affix, std::span<TextRun const> runs, TruncateFrom mode);
    // The same for text that may wrap onto up to `max_lines` lines of the width.
    TruncatedLine truncate_line_with_limit(SharedString const& line, std::size_t max_lines, std::string_view affix, Pixels width,
        std::span<TextRun const> runs, TruncateFrom mode);

private:
    Pixels measure_char(char32_t c);
    Pixels text_width(std::string_view text);
    TruncatedLine truncate_end(SharedString const& line, std::size_t cut, std::string_view affix, std::span<TextRun const> runs);
    TruncatedLine truncate_start(SharedString const& line, std::size_t cut, std::string_view affix, std::span<TextRun const> runs);
    TruncatedLine truncate_middle(SharedString const& line, Pixels width, std::string_view affix, std::span<TextRun const> runs);

    std::array<std::optional<Pixels>, 128> m_ascii_widths {};
    std::shared_ptr<platform::PlatformTextSystem> m_platform;
    std::unordered_map<char32_t, Pixels> m_other_widths;
    FontId m_font_id;
    Pixels m_font_size;
};

}
