/*
 * Checks grapheme and word segmentation against Unicode's break tables, then against short
 * hand-made strings, and checks the conversion between UTF-8 byte offsets and UTF-16 units. A
 * table file is parsed into cases that hold a text and its expected break offsets in bytes. The
 * two table tests walk those cases, rebuild the offsets with the functions under test and name the
 * table's line on a mismatch. The grapheme test also deletes through a TextModel, so that stepping
 * and editing are held to the same breaks. Both table tests need the Unicode data files on the
 * machine.
 */
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/utf8.h"
#include "components/forms/text/model.h"
#include "components/forms/text/segments.h"
#include "components/forms/text/utf16.h"

namespace ulvo_ivra_component::forms::text {
namespace {

// One line of a Unicode break test: the text and the byte offsets where it breaks.
struct BreakCase {
    // Counted from 1 over the whole file, comments and blank lines included, so a failure message
    // leads straight to the table's line.
    int line = 0;
    std::string text;
    // Holds the start and the end of the text as well, so n segments give n + 1 offsets in
    // ascending order.
    std::vector<std::size_t> breaks;
};

// Lines whose text cannot be UTF-8 (a lone surrogate) are counted apart and left out.
struct BreakTable {
    std::vector<BreakCase> cases;
    std::vector<int> unencodable;
};

BreakTable read_break_test(std::string const& path)
{
    BreakTable table;
    std::ifstream in(path);
    // A non-fatal check, because gtest's ASSERT macros need a function that returns void. If the
    // file cannot be opened the loop reads nothing, and the callers' size checks stop the test on
    // the empty table.
    EXPECT_TRUE(in) << path << " is missing: scripts/setup installs unicode-data";
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Without a '#', find gives npos and the whole line is kept.
        line = line.substr(0, line.find('#'));
        if (line.find_first_not_of(" \t") == std::string::npos)
            continue;
        BreakCase item { number, {}, {} };
        bool encodable = true;
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            // A division sign records the bytes gathered so far as a break, and a multiplication
            // sign adds nothing. "÷ 0061 × 0308 ÷ 0062 ÷" gives breaks 0, 3 and 4, since U+0308
            // takes two bytes.
            if (word == "\u00f7") {
                item.breaks.push_back(item.text.size());
            } else if (word != "\u00d7") {
                auto c = static_cast<char32_t>(std::stoul(word, nullptr, 16));
                // The rest of the line is still read after a surrogate; the item is dropped at the
                // end, so its text and offsets no longer matter.
                if (c >= 0xD800 && c <= 0xDFFF)
                    encodable = false;
                base::append_utf8(item.text, c);
            }
        }
        if (encodable)
            table.cases.push_back(std::move(item));
        else
            table.unencodable.push_back(number);
    }
    return table;
}

constexpr char const* UNICODE_TESTS = "/usr/share/unicode/auxiliary/";

TEST(Segments, GraphemeMovesAndDeletionsFollowTheStandardsTable)
{
    BreakTable table = read_break_test(std::string(UNICODE_TESTS) + "GraphemeBreakTest.txt");
    // Guards against a vacuous pass: with an empty table the loop below would check nothing.
    ASSERT_GT(table.cases.size(), 500u);
    EXPECT_TRUE(table.unencodable.empty());
    for (BreakCase const& item : table.cases) {
        std::vector<std::size_t> forward { 0 };
        // Ends because next_grapheme must return an offset past the one it is given; the last one
        // pushed is the text's size.
        for (std::size_t at = 0; at < item.text.size();)
            forward.push_back(at = next_grapheme(item.text, at));
        EXPECT_EQ(forward, item.breaks) << "line " << item.line;
        std::vector<std::size_t> backward { item.text.size() };
        // Inserting at the front keeps the offsets ascending, so they compare directly with the
        // table's.
        for (std::size_t at = item.text.size(); at > 0;)
            backward.insert(backward.begin(), at = previous_grapheme(item.text, at));
        EXPECT_EQ(backward, item.breaks) << "line " << item.line;
        EXPECT_EQ(grapheme_count(item.text), item.breaks.size() - 1) << "line " << item.line;

        // Backspace from the end takes one cluster a press.
        TextModel model;
        model.set_multi_line(1, 1);
        model.set_value(item.text);
        // The caret is read from the model again at each press, so an edit that left it in the
        // wrong place would spoil the next deletion. After the press for k, the text must be the
        // prefix that ends at break k - 1.
        for (std::size_t k = item.breaks.size() - 1; k > 0; --k) {
            std::size_t caret = model.selection().end;
            model.replace_range(previous_grapheme(model.text(), caret), caret, "", false, {});
            EXPECT_EQ(model.text(), item.text.substr(0, item.breaks[k - 1])) << "line " << item.line;
        }
    }
}

TEST(Segments, WordSegmentsFollowTheStandardsTable)
{
    BreakTable table = read_break_test(std::string(UNICODE_TESTS) + "WordBreakTest.txt");
    ASSERT_GT(table.cases.size(), 1000u);
    EXPECT_TRUE(table.unencodable.empty());
    // The segmentation rules of ICU's root locale (CLDR's) leave the colon out of the letters that
    // join a word ("a:b" is three segments), where the standard's default joins them: exactly
    // these lines of the table differ, and each is left out.
    std::vector<int> colon_joined;
    for (BreakCase const& item : table.cases) {
        // A line is set aside when it both differs and has a colon. A colon line that agrees goes
        // through all the checks below, and a difference without a colon fails.
        if (word_boundaries(item.text) != item.breaks && item.text.find(':') != std::string::npos) {
            colon_joined.push_back(item.line);
            continue;
        }
        EXPECT_EQ(word_boundaries(item.text), item.breaks) << "line " << item.line;
        // The moves stop at the ends of segments that are not white space alone.
        auto is_word = [&](std::size_t k) {
            auto const* bytes = reinterpret_cast<std::uint8_t const*>(item.text.data());
            auto at = static_cast<std::int32_t>(item.breaks[k]);
            // U8_NEXT moves `at` past one code point, so the loop ends at the segment's end. It
            // reads break k + 1, which the caller's loop bound keeps in range.
            while (static_cast<std::size_t>(at) < item.breaks[k + 1]) {
                UChar32 c = 0;
                U8_NEXT(bytes, at, static_cast<std::int32_t>(item.text.size()), c);
                if (!u_isUWhiteSpace(c))
                    return true;
            }
            return false;
        };
        for (std::size_t k = 0; k + 1 < item.breaks.size(); ++k) {
            if (!is_word(k))
                continue;
            EXPECT_EQ(previous_word_start(item.text, item.breaks[k + 1]), item.breaks[k]) << "line " << item.line;
            EXPECT_EQ(next_word_end(item.text, item.breaks[k]), item.breaks[k + 1]) << "line " << item.line;
        }
    }
    // Pinned line by line, so that a new difference, or one that goes away, fails here instead of
    // being skipped unseen.
    EXPECT_EQ(colon_joined, (std::vector<int> { 1253, 1254, 1267, 1268, 1283, 1284, 1285, 1286, 1287, 1288, 1289, 1290, 1291, 1292, 1712 }));
}

TEST(Segments, WordMovesSkipSpacesButNotPunctuation)
{
    // The segments are "a", ",", " " and "b". From 2 the space is passed over and the move ends
    // after "b", at 4.
    EXPECT_EQ(next_word_end("a, b", 0), 1u);
    EXPECT_EQ(next_word_end("a, b", 1), 2u);
    EXPECT_EQ(next_word_end("a, b", 2), 4u);
    EXPECT_EQ(previous_word_start("hello world", 11), 6u);
    EXPECT_EQ(previous_word_start("hello world", 6), 0u);
    // With nothing but spaces left to cross, a move runs on to the end of the text on its side.
    EXPECT_EQ(previous_word_start("   ", 3), 0u);
    EXPECT_EQ(next_word_end("ab   ", 2), 5u);
    // Unlike the moves, this lookup treats the space as a segment of its own, bytes 3 to 4; an
    // offset at the text's end lies in no segment.
    EXPECT_EQ(word_segment_at("two words", 3), (std::pair<std::size_t, std::size_t> { 3, 4 }));
    EXPECT_EQ(word_segment_at("two words", 5), (std::pair<std::size_t, std::size_t> { 4, 9 }));
    EXPECT_FALSE(word_segment_at("two", 3));
}

TEST(Segments, ClustersOfSeveralCodePointsAreOneStep)
{
    struct Case {
        std::string_view text;
        std::size_t clusters;
    };
    // Regional indicators pair up into flags, so three of them make two clusters: the first two
    // together and the third alone.
    for (auto [text, clusters] : std::initializer_list<Case> {
             { "\U0001F44D\U0001F3FD", 1 },
             { "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466", 1 },
             { "\U0001F1E9\U0001F1EA\U0001F1EB", 2 },
             { "e\u0301x", 2 },
             { "\r\n", 1 } }) {
        EXPECT_EQ(grapheme_count(text), clusters) << text;
        EXPECT_EQ(next_grapheme(text, 0), offset_after_graphemes(text, 1)) << text;
    }
    std::string_view family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    EXPECT_EQ(previous_grapheme(family, family.size()), 0u);
    // The family is 4 + 3 + 4 + 3 + 4 = 18 bytes. Offset 3 lies inside the first emoji, yet
    // rounding up goes to 18, the end of the cluster and not of the code point.
    EXPECT_EQ(grapheme_ceil(family, 3), family.size());
}

TEST(Segments, Utf16OffsetsCountSurrogatePairsTwice)
{
    // The emoji fills bytes 1 to 5 and two UTF-16 units, so the text is 6 bytes and 4 units long.
    std::string_view text = "a\U0001F600b";
    EXPECT_EQ(utf16_offset(text, 5), 3u);
    EXPECT_EQ(utf16_range(text, 1, 6), (std::pair<std::size_t, std::size_t> { 1, 4 }));
    struct Case {
        std::size_t units;
        std::size_t bytes;
    };
    // Inside the pair rounds up to the emoji's end; past the end clamps.
    for (auto [units, bytes] : std::initializer_list<Case> { { 0, 0 }, { 1, 1 }, { 2, 5 }, { 3, 5 }, { 4, 6 }, { 40, 6 } })
        EXPECT_EQ(byte_offset(text, units), bytes) << units;
    EXPECT_EQ(byte_offset("\u00e9\u6f22", 1), 2u);
}

}
}
