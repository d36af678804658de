/*
 * Checks the page setup in both directions: page_setup_dict turns a page size in points into the
 * dictionary offered to the print dialog, and read_print_plan turns the dialog's settings and page
 * setup into a PrintPlan or the first error it meets. The cases are tables of hand-written
 * dictionaries, plus one recorded answer of a real dialog. Plans hold points and the dictionaries
 * millimetres, so expected figures differ by the factor 72 / 25.4. Nothing is printed, and the
 * tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "platform/print/plan.h"

namespace ulvo_platform::print {
namespace {

using base::dbus::Value;
using Entries = std::vector<std::pair<std::string, Value>>;

// Values of an a{sv} dictionary sit in variants, so unwrapped() takes the variant off before the
// conversion. The key must be present and hold a text, since the lookup's result is used as it
// comes.
std::string text_of(Value const& dict, std::string const& key)
{
    return dict.lookup(key)->unwrapped().to<std::string>().value();
}

double number_of(Value const& dict, std::string const& key)
{
    return dict.lookup(key)->unwrapped().to<double>().value();
}

// These three entries are enough for read_print_plan, while page_setup_dict writes nine. A width
// of 210 mm becomes 210 * 72 / 25.4 = 595.2755905511812 points, the figure the plans below are
// compared with.
Value a4_portrait() { return Value::dict({ { "Width", 210.0 }, { "Height", 297.0 }, { "Orientation", "portrait" } }); }

TEST(PageSetup, NamesTheStandardPaperASizeFitsOrACustomOne)
{
    double const mm2 = 2 * 72 / 25.4;
    double const a4w = 595.2755905511812;
    double const a4h = 841.8897637795276;
    struct Case {
        double width, height;
        char const* name;
        char const* display;
        char const* orientation;
    };
    // A custom name carries the sides rounded to whole millimetres: 612 x 936 points are 215.9 x
    // 330.2 mm, hence 216x330. A square counts as portrait. A side that is not a number takes the
    // value of the other one, so NAN x 842 becomes 297 x 297 mm.
    for (auto [width, height, name, display, orientation] : std::initializer_list<Case> {
             { 595, 842, "iso_a4", "A4", "portrait" },
             { 842, 595, "iso_a4", "A4", "landscape" },
             { a4w - mm2, a4h - mm2, "iso_a4", "A4", "portrait" },
             { a4w + 0.5, a4h + 0.5, "iso_a4", "A4", "portrait" },
             { a4w + 1, a4h, "custom_210x297mm", "210 \u00d7 297 mm", "portrait" },
             { 612, 1008, "na_legal", "US Legal", "portrait" },
             { 612, 792, "na_letter", "US Letter", "portrait" },
             { 1190.55, 841.89, "iso_a3", "A3", "landscape" },
             { 612, 936, "custom_216x330mm", "216 \u00d7 330 mm", "portrait" },
             { 100 * 72 / 25.4, 150 * 72 / 25.4, "custom_100x150mm", "100 \u00d7 150 mm", "portrait" },
             { 500, 500, "custom_176x176mm", "176 \u00d7 176 mm", "portrait" },
             { NAN, 842, "custom_297x297mm", "297 \u00d7 297 mm", "portrait" },
         }) {
        auto dict = page_setup_dict(width, height);
        // text_of returns a std::string, so this compares characters; two char pointers would be
        // compared by address.
        EXPECT_EQ(text_of(dict, "Name"), name) << width << " x " << height;
        EXPECT_EQ(text_of(dict, "DisplayName"), display) << width << " x " << height;
        EXPECT_EQ(text_of(dict, "Orientation"), orientation) << width << " x " << height;
    }

    auto a4 = page_setup_dict(595, 842);
    EXPECT_EQ(a4.signature(), "a{sv}");
    std::vector<std::string> keys;
    // The dictionary is an array of entries with an order of its own, so the comparison below pins
    // the order of the nine keys as well as their presence.
    for (auto const& item : a4.get_if<base::dbus::Array>()->items)
        keys.push_back(item.get_if<base::dbus::DictEntry>()->key->to<std::string>().value());
    EXPECT_EQ(keys, (std::vector<std::string> { "Name", "DisplayName", "Width", "Height", "MarginTop", "MarginBottom", "MarginLeft", "MarginRight", "Orientation" }));
    // The page's own sides, not the table's.
    EXPECT_EQ(number_of(a4, "Width"), 209.90277777777777);
    // 842 * 25.4 / 72 = 297.0389 mm, although the name says A4 with its 297 mm.
    EXPECT_EQ(number_of(a4, "Height"), 297.0388888888889);
    for (auto margin : { "MarginTop", "MarginBottom", "MarginLeft", "MarginRight" })
        EXPECT_EQ(number_of(a4, margin), 0.0);
    // A landscape page still gives its short side as Width, and Orientation alone says that it
    // lies on its side. read_print_plan swaps the sides for landscape, so a dictionary with
    // swapped sides would be turned twice.
    EXPECT_EQ(number_of(page_setup_dict(842, 595), "Width"), 209.90277777777777);
}

// Every setting may be absent, but the page setup may not: a missing Width, Height or Orientation
// is an error, as ReportsTheFirstProblemInReadingOrder shows.
TEST(PrintPlan, ReadsTheDefaultsFromEmptySettings)
{
    auto plan = read_print_plan(Value::dict({}), a4_portrait());
    ASSERT_TRUE(plan) << plan.error().text();
    EXPECT_EQ(plan->ranges, std::nullopt);
    EXPECT_EQ(plan->page_set, PageSet::All);
    EXPECT_EQ(plan->scale, 1.0);
    EXPECT_EQ(plan->sheet_width, 595.2755905511812);
    EXPECT_EQ(plan->sheet_height, 841.8897637795276);
    EXPECT_EQ(plan->copies, 1u);
    EXPECT_EQ(plan->number_up, 1u);
    EXPECT_TRUE(plan->collate);
    EXPECT_FALSE(plan->reverse);
    // By the layout cases of the next test, the first flag is set when the horizontal direction
    // comes first, the second for right to left and the third for bottom to top. The default is
    // therefore lrtb: rows from left to right, filled downwards.
    EXPECT_EQ(plan->layout, (NupLayout { true, false, false }));
    EXPECT_FALSE(plan->turned);
}

TEST(PrintPlan, ReadsEachSetting)
{
    using Ranges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    // The checks use EXPECT macros, since an ASSERT inside a lambda would leave only that lambda
    // and not the test.
    struct Case {
        Entries settings;
        std::function<void(PrintPlan const&)> check;
    };
    // print-pages names the kind of choice and page-ranges carries its text; the first without the
    // second is an error.
    auto ranges = [](char const* text) {
        return Entries { { "print-pages", "ranges" }, { "page-ranges", text } };
    };
    // Printed to a file, whose sheets carry every choice.
    auto to_file = [](Entries entries) {
        // The output-uri is what makes the plan keep copies, n-up, order and page set; without it
        // they fall back to neutral values.
        entries.emplace_back("output-uri", "file:///tmp/x.pdf");
        return entries;
    };
    // A range is split at its first dash, so an end of -1 can follow it: 3--1 gives 3 and -1,
    // which is read as TO_LAST_PAGE. Blanks and a leading plus are accepted, empty items between
    // commas are skipped, and ranges keep the order given, so 5 stays before 2. The page-set rows
    // show even read as All without an output file and as Even with one; lpr-commandline has the
    // same effect as output-uri.
    std::vector<Case> cases = {
        { ranges("0-2, 4"), [](auto const& p) { EXPECT_EQ(p.ranges, (Ranges { { 0, 2 }, { 4, 4 } })); } },
        { ranges("3--1"), [](auto const& p) { EXPECT_EQ(p.ranges, (Ranges { { 3, TO_LAST_PAGE } })); } },
        { ranges("4--1"), [](auto const& p) { EXPECT_EQ(p.ranges, (Ranges { { 4, TO_LAST_PAGE } })); } },
        { ranges(" 2 - 7 "), [](auto const& p) { EXPECT_EQ(p.ranges, (Ranges { { 2, 7 } })); } },
        { ranges("1,,3,"), [](auto const& p) { EXPECT_EQ(p.ranges, (Ranges { { 1, 1 }, { 3, 3 } })); } },
        { ranges("5-5,+2"), [](auto const& p) { EXPECT_EQ(p.ranges, (Ranges { { 5, 5 }, { 2, 2 } })); } },
        { { { "page-set", "even" } }, [](auto const& p) { EXPECT_EQ(p.page_set, PageSet::All); } },
        { { { "page-set", "even" }, { "output-uri", "file:///tmp/x.pdf" } },
            [](auto const& p) { EXPECT_EQ(p.page_set, PageSet::Even); } },
        { { { "page-set", "odd" }, { "lpr-commandline", std::uint32_t { 1 } } },
            [](auto const& p) { EXPECT_EQ(p.page_set, PageSet::Odd); } },
        { { { "scale", " 50 " } }, [](auto const& p) { EXPECT_EQ(p.scale, 0.5); } },
        { { { "scale", "+1.5e2" } }, [](auto const& p) { EXPECT_EQ(p.scale, 1.5); } },
        { { { "number-up-layout", "btrl" } },
            [](auto const& p) { EXPECT_EQ(p.layout, (NupLayout { false, true, true })); } },
        { { { "number-up-layout", "rltb" } },
            [](auto const& p) { EXPECT_EQ(p.layout, (NupLayout { true, true, false })); } },
        { { { "number-up-layout", "tblr" } },
            [](auto const& p) { EXPECT_EQ(p.layout, (NupLayout { false, false, false })); } },
        { to_file({ { "n-copies", " 3" } }), [](auto const& p) { EXPECT_EQ(p.copies, 3u); } },
        { to_file({ { "n-copies", "999" }, { "number-up", "16" } }),
            [](auto const& p) {
                // 999 copies and 16 pages on a sheet are the largest values taken; 1000 and 17 are
                // refused in ReportsTheFirstProblemInReadingOrder.
                EXPECT_EQ(p.copies, 999u);
                EXPECT_EQ(p.number_up, 16u);
            } },
        { to_file({ { "reverse", "true" }, { "collate", "false" } }),
            [](auto const& p) {
                EXPECT_TRUE(p.reverse);
                EXPECT_FALSE(p.collate);
            } },
        // A printer applies these itself (seen with CUPS through the desktop's dialog): in its
        // sheets too they would be applied twice. Ranges and scale it leaves to the sheets.
        { { { "n-copies", "3" }, { "number-up", "4" }, { "reverse", "true" }, { "collate", "false" }, { "page-set", "odd" },
              { "print-pages", "ranges" }, { "page-ranges", "1" }, { "scale", "50" }, { "printer", "PDF" } },
            [](auto const& p) {
                // From here to the page set these are the values that empty settings give as well.
                EXPECT_EQ(p.copies, 1u);
                EXPECT_EQ(p.number_up, 1u);
                EXPECT_FALSE(p.reverse);
                EXPECT_TRUE(p.collate);
                EXPECT_EQ(p.page_set, PageSet::All);
                EXPECT_EQ(p.ranges, (Ranges { { 1, 1 } }));
                EXPECT_EQ(p.scale, 0.5);
            } },
        // A value in a variant inside the entry's own variant counts as the value.
        { to_file({ { "n-copies", Value::variant("2") } }), [](auto const& p) { EXPECT_EQ(p.copies, 2u); } },
    };
    for (auto const& [settings, check] : cases) {
        auto plan = read_print_plan(Value::dict(settings), a4_portrait());
        ASSERT_TRUE(plan) << Value::dict(settings).signature() << ": " << plan.error().text();
        check(*plan);
    }
}

// Width and Height arrive as the portrait sides in all four cases. Landscape swaps them, giving a
// sheet of 841.89 x 595.28 points; the reverse- forms keep the size of their plain form and only
// set turned.
TEST(PrintPlan, TurnsTheSheetByOrientation)
{
    double const w = 595.2755905511812;
    double const h = 841.8897637795276;
    struct Case {
        char const* orientation;
        double sheet_width, sheet_height;
        bool turned;
    };
    for (auto [orientation, sheet_width, sheet_height, turned] : std::initializer_list<Case> {
             { "portrait", w, h, false },
             { "landscape", h, w, false },
             { "reverse-portrait", w, h, true },
             { "reverse-landscape", h, w, true },
         }) {
        auto plan = read_print_plan(Value::dict({}),
            Value::dict({ { "Width", 210.0 }, { "Height", 297.0 }, { "Orientation", orientation } }));
        ASSERT_TRUE(plan) << orientation;
        EXPECT_EQ(plan->sheet_width, sheet_width) << orientation;
        EXPECT_EQ(plan->sheet_height, sheet_height) << orientation;
        EXPECT_EQ(plan->turned, turned) << orientation;
    }
}

// Copies and n-up are refused here although no output file is named and a good value would be
// dropped for the printer. Checking them only for files would let zero copies through in silence.
TEST(PrintPlan, ReportsTheFirstProblemInReadingOrder)
{
    // A null cause demands that the error has none; a text demands a cause with exactly that
    // message.
    struct Case {
        Entries settings;
        Entries page_setup;
        char const* message;
        char const* cause;
    };
    // A valid page setup, so that a case about settings can fail only on its settings.
    Entries a4 = { { "Width", 210.0 }, { "Height", 297.0 }, { "Orientation", "portrait" } };
    auto ranges = [](char const* text) {
        return Entries { { "print-pages", "ranges" }, { "page-ranges", text } };
    };
    // Edges of the range rule: 3-4-5 leaves 4-5 as its end, -5 has nothing before the dash, 5-
    // nothing after it, and 4294967296 is one more than 32 bits hold. Scales such as 0, -10, inf
    // and NaN do parse as numbers and are refused afterwards, which is why they carry no cause
    // while abc does. Switch words match by exact case, so TRUE is an error.
    std::vector<Case> cases = {
        { { { "print-pages", std::uint32_t { 1 } } }, a4, "the print setting print-pages is no text", nullptr },
        { { { "print-pages", "ranges" } }, a4, "the print dialog gave no page ranges", nullptr },
        { ranges("3-4-5"), a4, "the page range 3-4-5 is unreadable", "not a whole number from 0 to 4294967295" },
        { ranges("-5"), a4, "the page range -5 is unreadable", "not a whole number from 0 to 4294967295" },
        { ranges("5-"), a4, "the page range 5- is unreadable", "not a whole number from 0 to 4294967295" },
        { ranges("4294967296"), a4, "the page range 4294967296 is unreadable", "not a whole number from 0 to 4294967295" },
        { ranges("7-2"), a4, "the page range 7-2 runs backwards", nullptr },
        { ranges(""), a4, "the page ranges are empty", nullptr },
        { ranges(","), a4, "the page ranges are empty", nullptr },
        { { { "print-pages", "current" } }, a4, "the print dialog chose the current pages; Ulvo offers none", nullptr },
        { { { "print-pages", "selection" } }, a4, "the print dialog chose the selection pages; Ulvo offers none", nullptr },
        { { { "page-set", "most" } }, a4, "the print dialog chose the page set most", nullptr },
        { { { "scale", "abc" } }, a4, "the print setting scale is abc", "not a decimal number" },
        { { { "scale", "0" } }, a4, "the print dialog chose a scale of 0%", nullptr },
        { { { "scale", "-10" } }, a4, "the print dialog chose a scale of -10%", nullptr },
        { { { "scale", "inf" } }, a4, "the print dialog chose a scale of inf%", nullptr },
        { { { "scale", "NaN" } }, a4, "the print dialog chose a scale of NaN%", nullptr },
        { { { "number-up-layout", "lrlr" } }, a4, "the n-up layout lrlr is unknown", nullptr },
        { { { "number-up-layout", "lrt" } }, a4, "the n-up layout lrt is unknown", nullptr },
        { {}, { { "Height", 297.0 } }, "the page setup gives no Width", nullptr },
        { {}, { { "Width", "210" } }, "the page setup's Width is no number", nullptr },
        { {}, { { "Width", 210.0 }, { "Height", std::int32_t { 297 } } }, "the page setup's Height is no number", nullptr },
        { {}, { { "Width", 210.0 }, { "Height", 297.0 } }, "the page setup gives no orientation", nullptr },
        { {}, { { "Width", 210.0 }, { "Height", 297.0 }, { "Orientation", 1.0 } }, "the page setup's orientation is no text",
            nullptr },
        { {}, { { "Width", 210.0 }, { "Height", 297.0 }, { "Orientation", "upside" } },
            "the page setup's orientation is upside", nullptr },
        { { { "reverse", "yes" } }, a4, "the print setting reverse is yes", nullptr },
        { { { "collate", "TRUE" } }, a4, "the print setting collate is TRUE", nullptr },
        { { { "n-copies", "0" } }, a4, "the print setting n-copies is zero", nullptr },
        { { { "n-copies", "-1" } }, a4, "the print setting n-copies is -1", "not a whole number from 0 to 4294967295" },
        { { { "n-copies", "3.5" } }, a4, "the print setting n-copies is 3.5", "not a whole number from 0 to 4294967295" },
        { { { "n-copies", std::int32_t { 3 } } }, a4, "the print setting n-copies is no text", nullptr },
        { { { "n-copies", "1000" } }, a4, "the print setting n-copies is 1000", nullptr },
        { { { "n-copies", "4294967295" } }, a4, "the print setting n-copies is 4294967295", nullptr },
        { { { "number-up", "17" } }, a4, "the print setting number-up is 17", nullptr },
        { { { "number-up", "0" } }, a4, "the print setting number-up is zero", nullptr },
        // Reading stops at the first problem: the scale comes before the copies.
        { { { "n-copies", "0" }, { "scale", "0" } }, a4, "the print dialog chose a scale of 0%", nullptr },
        { { { "number-up", "x" }, { "reverse", "x" } }, a4, "the print setting reverse is x", nullptr },
    };
    for (auto const& [settings, page_setup, message, cause] : cases) {
        auto plan = read_print_plan(Value::dict(settings), Value::dict(page_setup));
        ASSERT_FALSE(plan) << message;
        EXPECT_EQ(plan.error().message(), message);
        if (cause) {
            ASSERT_NE(plan.error().cause(), nullptr) << message;
            EXPECT_EQ(plan.error().cause()->message(), cause);
        } else {
            EXPECT_EQ(plan.error().cause(), nullptr) << message;
        }
    }
}

// The two dictionaries of a Response as dbus-monitor printed them: "settings" holds texts,
// "page-setup" texts and doubles.
std::map<std::string, Value> read_capture(std::filesystem::path const& path)
{
    // Reads line by line with two pieces of state: last_key is the latest bare string, current the
    // dictionary being filled. The lines settings, variant array [, n-copies and variant string
    // "2" thus end up as n-copies = 2 under settings.
    std::map<std::string, Entries> dicts;
    // A file that cannot be opened yields no lines and so an empty map, which the caller's count
    // checks report.
    std::ifstream in(path);
    // Matches a string that stands alone on its line. Lines with values begin with variant, so a
    // value is never taken for a key.
    std::regex key(R"re(^\s*string "([^"]*)"$)re");
    std::regex text(R"re(^\s*variant\s+string "([^"]*)"$)re");
    std::regex number(R"re(^\s*variant\s+double (\S+)$)re");
    std::regex opens(R"re(^\s*variant\s+array \[$)re");
    std::string current;
    std::string last_key;
    std::smatch match;
    for (std::string line; std::getline(in, line);) {
        if (std::regex_match(line, match, key)) {
            last_key = match[1];
        } else if (std::regex_match(line, opens)) {
            current = last_key;
        } else if (std::regex_match(line, match, text) && !current.empty()) {
            // str() makes a copy, because the match points into line, which the next getline
            // overwrites.
            dicts[current].emplace_back(last_key, match[1].str());
        } else if (std::regex_match(line, match, number) && !current.empty()) {
            dicts[current].emplace_back(last_key, std::stod(match[1]));
        } else if (line.find("variant") != std::string::npos && line.find("uint32") != std::string::npos) {
            // A uint32 variant closes the dictionary, so that texts and doubles after it are not
            // added to the one before.
            current.clear();
        }
    }
    std::map<std::string, Value> out;
    for (auto& [name, entries] : dicts)
        out.emplace(name, Value::dict(entries));
    return out;
}

TEST(PrintPlan, ReadsWhatTheRealPrintDialogAnswered)
{
    // Captured from xdg-desktop-portal-gtk's dialog: Print to File, 2 copies, reversed.
    auto capture = read_capture(std::filesystem::path(ULVO_SOURCE_DIR) / "platform/print/tests/fixtures/portal-response.txt");
    // Both names must exist before at() is called below, which throws for an absent one.
    ASSERT_EQ(capture.count("settings"), 1u);
    ASSERT_EQ(capture.count("page-setup"), 1u);
    auto plan = read_print_plan(capture.at("settings"), capture.at("page-setup"));
    ASSERT_TRUE(plan) << plan.error().text();
    EXPECT_EQ(plan->copies, 2u);
    EXPECT_TRUE(plan->reverse);
    EXPECT_TRUE(plan->collate);
    EXPECT_EQ(plan->number_up, 1u);
    EXPECT_EQ(plan->scale, 1.0);
    EXPECT_EQ(plan->ranges, std::nullopt);
    EXPECT_EQ(plan->page_set, PageSet::All);
    // The dialog's own 210.01 mm is kept and not pulled to A4's 210 mm; the two lie about 0.03
    // points apart, far more than the tolerance.
    EXPECT_NEAR(plan->sheet_width, mm_to_points(210.01), 1e-9);
    EXPECT_NEAR(plan->sheet_height, mm_to_points(297), 1e-9);
    EXPECT_FALSE(plan->turned);
}

}
}
