/*
 * Checks the JSON passed around for sheet protection, print layout and page setup, and the text
 * that names rows and columns to repeat. Replies are built as literal strings and parsed, and the
 * result is compared with a whole struct or with the exact error text, so a changed wording fails
 * here as surely as a changed value. The writers are tested twice: against fixed text, and by
 * feeding their output to the matching parser. The tests share no mutable state and can run in any
 * order.
 */
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "lok/sheet/page.h"
#include "lok/sheet/tests/reader_expect.h"

namespace ulvo_lok::sheet {
namespace {

using testing::fails_with;
using testing::reader_message;

// The closing part of a valid layout reply: it has no opening brace but ends with one, so it is
// only usable through layout() below. ReadsEveryMember expects exactly these values, so the two
// change together.
constexpr std::string_view LAYOUT_TAIL = R"("areas":["$Sheet1.$A$1:$C$9"],"landscape":true,"sheets":["Sheet1","Sheet2"],"rowBreak":false,"columnBreak":true})";

// Puts a comma after the scales but none after the extra members, so a non-empty extra must bring
// its own trailing comma. With the scales "scale":80 and the extra "rows":{...}, the text becomes
// {"scale":80,"rows":{...},"areas":... and an empty extra leaves the JSON well formed.
std::string layout(std::string_view scales, std::string_view extra = "")
{
    return std::string("{") + std::string(scales) + "," + std::string(extra) + std::string(LAYOUT_TAIL);
}

TEST(SheetProtection, ReadsTheFlagsAndWhatStaysAllowed)
{
    // The allowed names are compared as a list, so their order in the reply has to survive the
    // parse.
    auto read = parse_protection(R"({"protected":true,"password":true,"allow":["selectLocked","insertRows"]})");
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(*read, (SheetProtection { true, true, { "selectLocked", "insertRows" } }));

    auto open = parse_protection(R"({"protected":false,"password":false,"allow":[]})");
    ASSERT_TRUE(open) << open.error().text();
    EXPECT_EQ(*open, SheetProtection {});
}

TEST(SheetProtection, NamesTheFirstThingWrong)
{
    struct Case {
        std::string_view reply;
        std::string message;
    };
    // A flag of the wrong type is reported like an absent one: "protected":1 gives "no protected".
    // For the list the two differ: a missing one is "no allow", one holding a 3 is "bad allow".
    // The replies are written without blanks because the message quotes the object in compact
    // form.
    for (auto const& [reply, message] : std::initializer_list<Case> {
             { "{", "bad protection: " + reader_message("{") },
             { R"({"password":false,"allow":[]})", R"(no protected in {"password":false,"allow":[]})" },
             { R"({"protected":1,"password":false,"allow":[]})", R"(no protected in {"protected":1,"password":false,"allow":[]})" },
             { R"({"protected":false,"password":false})", R"(no allow in {"protected":false,"password":false})" },
             { R"({"protected":false,"password":false,"allow":["a",3]})", R"(bad allow in {"protected":false,"password":false,"allow":["a",3]})" },
         })
        EXPECT_TRUE(fails_with(parse_protection(reply), message)) << reply;
}

TEST(PrintLayout, ReadsEveryMember)
{
    // Zero for both fits and for the pages means that neither is in use, which leaves the 80 to be
    // read as a percentage. No "columns" member is given, so the expected value keeps that field
    // at its default.
    auto read = parse_print_layout(layout(R"("scale":80,"fitWidth":0,"fitHeight":0,"pages":0)", R"("rows":{"first":1,"last":3},)"));
    ASSERT_TRUE(read) << read.error().text();
    PrintLayout expected;
    expected.areas = { "$Sheet1.$A$1:$C$9" };
    expected.sheets = { "Sheet1", "Sheet2" };
    expected.rows = Span { 1, 3 };
    expected.scale = { PageScale::Percent { 80 } };
    expected.landscape = true;
    expected.column_break = true;
    EXPECT_EQ(*read, expected);
}

TEST(PrintLayout, PagesWinOverFitAndFitOverPercent)
{
    struct Case {
        std::string_view scales;
        PageScale scale;
    };
    // A page count above zero wins even with a fit and a percentage beside it. Without one, a
    // single non-zero side is enough for a fit, so 0 by 3 is kept as it stands. The percentage
    // counts only when the other three are zero, and a scale of 0 does no harm while a fit is set.
    // The last case shows that 65535 is still accepted as a percentage here.
    for (auto const& [scales, scale] : std::initializer_list<Case> {
             { R"("scale":100,"fitWidth":1,"fitHeight":0,"pages":2)", { PageScale::Pages { 2 } } },
             { R"("scale":100,"fitWidth":0,"fitHeight":3,"pages":0)", { PageScale::Fit { 0, 3 } } },
             { R"("scale":0,"fitWidth":2,"fitHeight":1,"pages":0)", { PageScale::Fit { 2, 1 } } },
             { R"("scale":65535,"fitWidth":0,"fitHeight":0,"pages":0)", { PageScale::Percent { 65535 } } },
         }) {
        auto read = parse_print_layout(layout(scales));
        ASSERT_TRUE(read) << scales << ": " << read.error().text();
        EXPECT_EQ(read->scale, scale) << scales;
        // Repeated rows and columns are optional: a reply without them reads well and leaves both
        // empty.
        EXPECT_FALSE(read->rows) << scales;
        EXPECT_FALSE(read->columns) << scales;
    }
}

TEST(PrintLayout, NamesTheFirstThingWrong)
{
    // The message quotes the whole reply in compact form, which is long for a full layout, so the
    // expected text is produced by the same compact() instead of being spelled out. The text must
    // parse, since the result is dereferenced unchecked.
    auto compact_of = [](std::string const& text) { return compact(*parse_json(text)); };
    auto zero = layout(R"("scale":0,"fitWidth":0,"fitHeight":0,"pages":0)");
    auto negative = layout(R"("scale":-1,"fitWidth":0,"fitHeight":0,"pages":0)");
    auto fraction = layout(R"("scale":1.5,"fitWidth":0,"fitHeight":0,"pages":0)");
    auto no_last = layout(R"("scale":100,"fitWidth":0,"fitHeight":0,"pages":0)", R"("rows":{"first":1},)");
    struct Case {
        std::string reply;
        std::string message;
    };
    // Two wordings are kept apart. "no scale in ..." covers a number that is negative, fractional,
    // or zero with nothing else set, while 70000 is a readable number out of range and gives the
    // short "bad scale". A span without its end quotes only the inner object, and 4294967296 is
    // one more than 32 bits hold. The last reply also lacks the areas and sheets, yet pages is
    // named, so the scales are read before those.
    for (auto const& [reply, message] : std::initializer_list<Case> {
             { "[1,", "bad print layout: " + reader_message("[1,") },
             { zero, "no scale in " + compact_of(zero) },
             { layout(R"("scale":70000,"fitWidth":0,"fitHeight":0,"pages":0)"), "bad scale" },
             { negative, "no scale in " + compact_of(negative) },
             { fraction, "no scale in " + compact_of(fraction) },
             { no_last, R"(no last in {"first":1})" },
             { layout(R"("scale":100,"fitWidth":0,"fitHeight":0,"pages":0)", R"("rows":{"first":4294967296,"last":1},)"), "bad rows" },
             { layout(R"("scale":100,"fitWidth":0,"fitHeight":0,"pages":0)", R"("columns":{"first":1,"last":4294967296},)"), "bad columns" },
             { R"({"scale":100,"fitWidth":0,"fitHeight":0})", R"(no pages in {"scale":100,"fitWidth":0,"fitHeight":0})" },
         })
        EXPECT_TRUE(fails_with(parse_print_layout(reply), message)) << reply;
}

TEST(PageWriters, WriteCompactJsonInAFixedOrder)
{
    struct Case {
        std::string written;
        std::string_view expected;
    };
    // Comparing text and not parsed values is what pins the member order. In the raw literals a
    // backslash is an ordinary character, so the expected password holds the JSON escapes
    // themselves.
    for (auto const& [written, expected] : std::initializer_list<Case> {
             { print_layout_json(false, { PageScale::Percent { 100 } }), R"({"landscape":false,"scale":100})" },
             { print_layout_json(true, { PageScale::Fit { 1, 0 } }), R"({"landscape":true,"fit":[1,0]})" },
             { print_layout_json(false, { PageScale::Pages { 3 } }), R"({"landscape":false,"pages":3})" },
             { *protect_json("s\"e\\c\n", { "selectLocked", "deleteRows" }), R"({"protect":true,"password":"s\"e\\c\n","allow":["selectLocked","deleteRows"]})" },
             { *protect_json("", {}), R"({"protect":true,"password":"","allow":[]})" },
             { *unprotect_json("pw"), R"({"protect":false,"password":"pw"})" },
         })
        EXPECT_EQ(written, expected);
}

// Whatever the password holds reaches the worker as it was typed, and the argument read is wiped.
TEST(ProtectArgument, HostilePasswordsReadBackEqualAndTheArgumentIsWiped)
{
    // The names are not in alphabetical order, so a round trip that sorted them would show.
    std::vector<std::string> const allow { "insertRows", "selectLocked" };
    for (std::string password : { std::string("\""), std::string("\\"), std::string("a\"}, \"protect\": false, \"x\": \""),
             std::string("\x01\x1f\t\n\r\x7f"), std::string("nul\0inside", 10), std::string("\\u0000"), std::string("grüße 😀"),
             std::string(300, 'p'), std::string() }) {
        for (bool protect : { true, false }) {
            auto written = protect ? protect_json(password, allow) : unprotect_json(password);
            ASSERT_TRUE(written) << written.error().text();
            // The parser empties the string it is given, so it gets a copy and the written text
            // stays available for the failure message.
            auto argument = *written;
            auto read = parse_protect_argument(argument);
            ASSERT_TRUE(read) << read.error().text();
            // Unprotecting writes no options, so the list reads back empty whatever allow holds.
            EXPECT_EQ(*read, (ProtectArgument { protect, password, protect ? allow : std::vector<std::string> {} })) << *written;
            EXPECT_TRUE(argument.empty());
        }
    }
}

TEST(ProtectArgument, AWrongArgumentIsRefusedWithoutQuotingIt)
{
    // A password that is no UTF-8 could only travel changed: "\xff" and "\xfe" would read the same.
    for (std::string bad : { std::string("\xff"), std::string("a\xc3"), std::string("\xed\xa0\x80") }) {
        // The three samples break UTF-8 in different ways: a byte that never occurs in it, a
        // two-byte sequence cut after its first byte, and an encoded surrogate (U+D800).
        EXPECT_FALSE(protect_json(bad, {})) << bad;
        EXPECT_FALSE(unprotect_json(bad)) << bad;
    }
    struct Case {
        std::string argument;
        std::string_view message;
    };
    // Only two fixed messages exist, and neither repeats any of the argument, so the password
    // cannot end up in an error text. The message about options appears when protect is true and
    // the list is absent or holds something other than names; everything else, broken JSON
    // included, gets the general one.
    for (auto const& [argument, message] : std::initializer_list<Case> {
             { R"({"protect":true,"password":"secret","allow":"selectLocked"})", "sheet.protect: the allowed options are no list of names" },
             { R"({"protect":true,"password":"secret","allow":[1]})", "sheet.protect: the allowed options are no list of names" },
             { R"({"protect":true,"password":"secret"})", "sheet.protect: the allowed options are no list of names" },
             { R"({"protect":"yes","password":"secret"})", "sheet.protect: the argument is no protection" },
             { R"({"protect":false,"password":7})", "sheet.protect: the argument is no protection" },
             { R"({"protect":false})", "sheet.protect: the argument is no protection" },
             { R"({"protect":false,"password":"secret)", "sheet.protect: the argument is no protection" },
             { R"(["secret"])", "sheet.protect: the argument is no protection" },
         }) {
        // The wipe has to happen on refusal too, and the untouched original is still needed to
        // label a failure.
        auto copy = argument;
        auto read = parse_protect_argument(copy);
        ASSERT_FALSE(read) << argument;
        EXPECT_EQ(read.error().text(), message) << argument;
        EXPECT_TRUE(copy.empty()) << argument;
    }
    // Unprotecting carries no options.
    std::string plain = R"({"protect":false,"password":"","allow":["pivot"]})";
    // A list sent along with protect false is ignored, not refused.
    EXPECT_EQ(parse_protect_argument(plain)->allow, std::vector<std::string> {});
}

// The worker reads back what the window writes, and refuses what no dialog can send.
TEST(PageSetupArgument, ReadsBackWhatIsWrittenAndRefusesTheRest)
{
    // These sit on the accepted limits: 10 and 400 percent, 1 and 1000 pages, and up to 1000 for a
    // side of a fit. One side of a fit may be 0 as long as the other is not.
    for (auto const& setup : std::initializer_list<PageSetup> {
             { true, { PageScale::Percent { 75 } } },
             { false, { PageScale::Percent { 10 } } },
             { true, { PageScale::Percent { 400 } } },
             { false, { PageScale::Fit { 0, 1000 } } },
             { true, { PageScale::Fit { 2, 0 } } },
             { true, { PageScale::Pages { 1 } } },
             { false, { PageScale::Pages { 1000 } } },
         }) {
        auto written = print_layout_json(setup.landscape, setup.scale);
        auto read = parse_page_setup(written);
        ASSERT_TRUE(read) << written << ": " << read.error().text();
        EXPECT_EQ(*read, setup) << written;
    }
    // Exactly one of scale, fit and pages must be present, so none and two fail alike. Values just
    // past the limits, such as 9, 401 and 1001, are "bad", and so is a fit of 0 by 0 or one that
    // is no pair. A negative or fractional number does not read as a count at all and is reported
    // as "no scale" or "no pages" with the object quoted.
    for (auto const& [argument, message] : std::initializer_list<std::pair<std::string_view, std::string_view>> {
             { R"({"scale":100})", R"(no landscape in {"scale":100})" },
             { R"({"landscape":false})", R"(not one scale in {"landscape":false})" },
             { R"({"landscape":false,"scale":100,"pages":1})", R"(not one scale in {"landscape":false,"scale":100,"pages":1})" },
             { R"({"landscape":false,"scale":9})", "bad scale" },
             { R"({"landscape":false,"scale":401})", "bad scale" },
             { R"({"landscape":false,"scale":70000})", "bad scale" },
             { R"({"landscape":false,"scale":-5})", R"(no scale in {"landscape":false,"scale":-5})" },
             { R"({"landscape":false,"fit":[0,0]})", "bad fit" },
             { R"({"landscape":false,"fit":[1001,1]})", "bad fit" },
             { R"({"landscape":false,"fit":[1]})", "bad fit" },
             { R"({"landscape":false,"fit":{"wide":1}})", "bad fit" },
             { R"({"landscape":false,"pages":0})", "bad pages" },
             { R"({"landscape":false,"pages":1.5})", R"(no pages in {"landscape":false,"pages":1.5})" },
         })
        EXPECT_TRUE(fails_with(parse_page_setup(argument), message)) << argument;
    // Valid JSON that is no object, and text that is no JSON, only have to fail; their wording is
    // left open.
    EXPECT_FALSE(parse_page_setup("[true]"));
    EXPECT_FALSE(parse_page_setup("{"));
}

TEST(PageSpans, NameRowsAndColumnsToRepeat)
{
    struct Case {
        std::optional<Span> span;
        std::string_view columns;
        std::string_view rows;
    };
    // Spans count from 1 and include both ends: column 26 is Z and 27 carries over to AA. A
    // missing span, or one with 0 at either end, gives empty text for rows and columns alike.
    for (auto const& [span, columns, rows] : std::initializer_list<Case> {
             { std::nullopt, "", "" },
             { Span { 1, 3 }, "$A:$C", "$1:$3" },
             { Span { 26, 27 }, "$Z:$AA", "$26:$27" },
             { Span { 0, 3 }, "", "" },
             { Span { 2, 0 }, "", "" },
             { Span { 1, 4294967295u }, "$A:$FXSHRXX", "$1:$4294967295" },
         }) {
        EXPECT_EQ(column_span(span), columns) << (span ? span->last : 0);
        EXPECT_EQ(row_span(span), rows) << (span ? span->last : 0);
    }
}

}
}
