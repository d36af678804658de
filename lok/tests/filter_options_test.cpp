/*
 * Compares option strings, JSON and quoted log text with exact expected text, so a moved field or
 * a changed default fails here. The list readers are also fed broken input, to pin which error is
 * reported and how it is worded. The tests share no state.
 */
#include <gtest/gtest.h>

#include "lok/worker/filter_options.h"
#include "lok/worker/requests/documents.h"

namespace ulvo_lok::worker {
namespace {

using namespace requests;

TEST(FilterOptions, ImportTextNamesSeparatorQuoteCharsetAndColumns)
{
    struct Case {
        char32_t separator;
        std::optional<char32_t> quote;
        std::uint8_t encoding;
        std::vector<std::uint8_t> kinds;
        std::string_view text;
    };
    // The text starts with the separator and quote as decimal code points, 0 standing for no
    // quote, then the mapped encoding: 0 gives 76, 6 gives 1. Column kinds become pairs numbered
    // from 1, so { 2, 3, 4, 5 } gives 1/3/2/4/3/5/4/9; kind 5 maps to 9, not 6. Without kinds the
    // field is empty but keeps its comma.
    for (auto const& c : std::initializer_list<Case> {
             { ',', '"', 0, { 0, 1 }, "44,34,76,1,1/1/2/2,1033,false,false,false,false,false,0,false,false,true" },
             { ',', std::nullopt, 0, { 0, 1 }, "44,0,76,1,1/1/2/2,1033,false,false,false,false,false,0,false,false,true" },
             { '\t', '\'', 6, {}, "9,39,1,1,,1033,false,false,false,false,false,0,false,false,true" },
             { U'→', '"', 1, { 2, 3, 4, 5 }, "8594,34,65535,1,1/3/2/4/3/5/4/9,1033,false,false,false,false,false,0,false,false,true" },
             { ';', '"', 8, {}, "59,34,12,1,,1033,false,false,false,false,false,0,false,false,true" },
         })
        EXPECT_EQ(csv_import_options(c.separator, c.quote, c.encoding, c.kinds), c.text) << c.text;
}

TEST(FilterOptions, ExportTextNamesTheSeparator)
{
    EXPECT_EQ(csv_export_options(';'), "59,34,76,1,1/1,1033,false,false,true,false,false,0,false,false,false");
    EXPECT_EQ(csv_export_options('\t'), "9,34,76,1,1/1,1033,false,false,true,false,false,0,false,false,false");
}

TEST(FilterOptions, ColumnKindsStopAtTheFirstBadOne)
{
    // The innermost call writes first, so the payload holds 5, 6, 0 at eight bytes each.
    auto payload = ulvo_ipc::put_u64(ulvo_ipc::put_u64(ulvo_ipc::put_u64({}, 5), 6), 0);
    ulvo_ipc::PayloadReader good(payload);
    EXPECT_EQ(read_column_kinds(good, 1).value(), std::vector<std::uint8_t> { 5 });
    ulvo_ipc::PayloadReader bad(payload);
    auto refused = read_column_kinds(bad, 3);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), base::ErrorKind::InvalidInput);
    EXPECT_EQ(refused.error().text(), "a bad column");
    // Four kinds are asked of three, yet the bad value is reported, as reading stops there before
    // the bytes run out.
    ulvo_ipc::PayloadReader short_payload(payload);
    EXPECT_EQ(read_column_kinds(short_payload, 4).error().text(), "a bad column");
    // Eight bytes hold just the 5, so the second read runs short.
    ulvo_ipc::PayloadReader cut(std::span<std::uint8_t const>(payload).first(8));
    EXPECT_EQ(read_column_kinds(cut, 2).error().text(), "a short frame");
}

TEST(FilterOptions, StringListsAndLongArguments)
{
    EXPECT_EQ(read_string_list("font", nlohmann::json::parse(R"(["a","b"])")).value(), (std::vector<std::string> { "a", "b" }));
    auto refused = read_string_list("font", nlohmann::json::parse(R"(["a",{"x":1}])"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "a bad font entry: {\"x\":1}");
    // The value stays text and is not checked as a number, so x passes.
    auto objects = long_argument_objects({ "1", "x" });
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[1].dump(), R"({"type":"long","value":"x"})");
}

TEST(PdfOptions, MembersInNameOrderWithRangeAndHandouts)
{
    struct Case {
        std::uint64_t first, last;
        bool margin, changes;
        std::uint64_t handouts;
        std::string_view json;
    };
    // First page 0 leaves PageRange out although last is 7, and 0 handouts leaves out
    // ExportHandouts.
    for (auto const& c : std::initializer_list<Case> {
             { 0, 7, false, false, 0,
                 R"({"ExportNotes":{"type":"boolean","value":"false"},"ExportNotesInMargin":{"type":"boolean","value":"false"},"ExportTrackedChanges":{"type":"boolean","value":"false"}})" },
             { 2, 2, true, true, 1,
                 R"({"ExportHandouts":{"type":"long","value":"1"},"ExportNotes":{"type":"boolean","value":"false"},"ExportNotesInMargin":{"type":"boolean","value":"true"},"ExportTrackedChanges":{"type":"boolean","value":"true"},"PageRange":{"type":"string","value":"2-2"}})" },
         })
        EXPECT_EQ(pdf_filter_options(c.first, c.last, c.margin, c.changes, c.handouts).value(), c.json);
    auto backwards = pdf_filter_options(3, 2, false, false, 0);
    ASSERT_FALSE(backwards);
    EXPECT_EQ(backwards.error().kind(), base::ErrorKind::InvalidInput);
    EXPECT_EQ(backwards.error().text(), "a page range ends first");
}

TEST(ProbeTile, CountsOnlyStrongRedInBlueGreenRedOrder)
{
    std::vector<std::uint8_t> pixels {
        0, 0, 255, 255, // red
        79, 79, 201, 0, // just red enough
        80, 0, 255, 255, // too blue
        255, 0, 0, 255, // red in the other byte order
        0xAB, 0xAB, 0xAB, 0xAB, // the fill nothing painted over
    };
    // Blue 79, green 79 and red 201 still count, even with a fourth byte of 0, while blue 80 rules
    // the third pixel out. The 0xAB fill has red 171 but as much blue and green.
    EXPECT_EQ(count_red_pixels(pixels), 2u);
    EXPECT_EQ(count_red_pixels(std::vector<std::uint8_t>(16384, 0xAB)), 0u);
}

TEST(LogQuotes, EscapeQuotesBackslashesAndControls)
{
    EXPECT_EQ(debug_quoted("", '"'), "\"\"");
    EXPECT_EQ(debug_quoted("FilterName=x,\"q\"\\", '"'), R"("FilterName=x,\"q\"\\")");
    EXPECT_EQ(debug_quoted("\t", '\''), R"('\t')");
    EXPECT_EQ(debug_quoted("'", '\''), R"('\'')");
    // A control character without a short escape becomes its hex code in braces; the two UTF-8
    // bytes after it pass unchanged.
    EXPECT_EQ(debug_quoted("\x01\xc3\xa9", '\''), "'\\u{1}\xc3\xa9'");
}

}
}
