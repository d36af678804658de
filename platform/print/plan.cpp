/*
 * Translates between the print dialog's D-Bus dictionaries and the program's own terms.
 * page_setup_dict() describes a page size for the dialog, and read_print_plan() turns the dialog's
 * answer into a PrintPlan. Reading goes through setting(), which unwraps variants, then through
 * typed readers that apply a default when a key is absent and return an error when its value is
 * malformed. The first error ends the reading, so a caller gets a complete plan or none. Lengths
 * are millimetres in the dictionaries and points in the plan.
 */
#include "platform/print/plan.h"

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "base/tokens.h"

namespace ulvo_platform::print {

using base::Error;
using base::Result;
using base::dbus::Value;

namespace {

// Sides are sorted by length, not by width and height, so one entry matches both orientations.
struct Paper {
    char const* name;
    char const* display_name;
    double short_mm;
    double long_mm;
};

// Tried in this order; the first that fits names the paper.
constexpr Paper PAPERS[] = {
    { "iso_a3", "A3", 297, 420 },
    { "iso_a4", "A4", 210, 297 },
    { "iso_a5", "A5", 148, 210 },
    { "iso_b5", "B5", 176, 250 },
    { "na_letter", "US Letter", 215.9, 279.4 },
    { "na_legal", "US Legal", 215.9, 355.6 },
};

// A page may be up to 2 mm smaller than its paper (printers' own margins creep into sizes that
// programs write) but only half a point larger, which is rounding.
bool fits(double side, double paper_side)
{
    // For the 297 mm side of A4, 841.89 points, this takes 836.22 to 842.39, so a page side
    // rounded to 842 still counts as A4.
    return paper_side - mm_to_points(2) <= side && side <= paper_side + 0.5;
}

Error invalid(std::string message) { return Error::invalid_input(std::move(message)); }

Result<std::optional<std::string>> text_setting(Value const& settings, std::string_view key)
{
    // Absence is passed on as an empty optional so that the caller picks the default; a value of
    // another type is an error, not a reason to fall back.
    Value const* value = setting(settings, key);
    if (!value)
        return std::nullopt;
    if (auto const* text = value->get_if<std::string>())
        return *text;
    return invalid(fmt::format("the print setting {} is no text", key));
}

Result<bool> yes_no_setting(Value const& settings, std::string_view key, bool fallback)
{
    auto text = TRY(text_setting(settings, key));
    if (!text)
        return fallback;
    // Only these exact spellings count: "True" or "1" is refused, not read as the fallback.
    if (*text == "true")
        return true;
    if (*text == "false")
        return false;
    return invalid(fmt::format("the print setting {} is {}", key, *text));
}

// The range describes what the number parser takes. Zero parses, so count_setting() refuses it in
// a step of its own.
Error not_a_count() { return Error::invalid_input("not a whole number from 0 to 4294967295"); }

Result<std::uint32_t> count_setting(Value const& settings, std::string_view key, std::uint32_t cap)
{
    auto text = TRY(text_setting(settings, key));
    // An absent count means one copy, or one page per sheet.
    if (!text)
        return 1;
    auto count = base::parse_u32(base::trim_white_space(*text));
    if (!count)
        return invalid(fmt::format("the print setting {} is {}", key, *text)).with_cause(not_a_count());
    if (*count == 0)
        return invalid(fmt::format("the print setting {} is zero", key));
    // A count above the cap is refused, not lowered to it, so nobody gets fewer copies than asked
    // for without being told.
    if (*count > cap)
        return invalid(fmt::format("the print setting {} is {}", key, *text));
    return *count;
}

// Splits at commas and keeps the pairs in the order given, overlaps and duplicates included, with
// the numbers as written. "0-2, 5,,7--1" becomes (0, 2), (5, 5) and (7, TO_LAST_PAGE): a single
// number is a range of one, and the empty piece is skipped.
Result<std::vector<std::pair<std::uint32_t, std::uint32_t>>> parse_ranges(std::string const& text)
{
    auto unreadable = [&] {
        return invalid(fmt::format("the page range {} is unreadable", text)).with_cause(not_a_count());
    };
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    std::string_view rest = text;
    while (true) {
        auto comma = rest.find(',');
        auto piece = base::trim_white_space(rest.substr(0, comma));
        if (!piece.empty()) {
            // The first dash separates the two numbers, so in "7--1" the right side is "-1", which
            // stands for an open end.
            auto dash = piece.find('-');
            auto left = base::trim_white_space(piece.substr(0, dash));
            auto first = base::parse_u32(left);
            if (!first)
                return unreadable();
            std::uint32_t last = *first;
            if (dash != std::string_view::npos) {
                auto right = base::trim_white_space(piece.substr(dash + 1));
                if (right == "-1") {
                    last = TO_LAST_PAGE;
                } else {
                    auto parsed = base::parse_u32(right);
                    if (!parsed)
                        return unreadable();
                    last = *parsed;
                }
            }
            // This also covers TO_LAST_PAGE, which therefore must not compare lower than a first
            // page.
            if (last < *first)
                return invalid(fmt::format("the page range {} runs backwards", text));
            ranges.emplace_back(*first, last);
        }
        // This has to come before the next step: npos + 1 wraps to 0, so nothing would be removed
        // and the last piece would be read forever.
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    // Text made only of commas and white space gets here without an error. An empty list must not
    // leave this function, since the plan's ranges are also left untouched when all pages are
    // chosen.
    if (ranges.empty())
        return invalid("the page ranges are empty");
    return ranges;
}

// Decimal and exponent notation, "inf" and "NaN" in any case, with an optional sign.
std::optional<double> parse_double(std::string_view text)
{
    // from_chars takes no leading plus, so one is dropped. It stays in front of another sign, or
    // "+-5" would be read as -5.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+')
        text.remove_prefix(1);
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number has to use up the whole text, so "50%" is refused, and so is a value too large
    // for a double.
    if (error != std::errc {} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Reads a code of two pairs, one horizontal and one vertical, where the first names the direction
// filled first. "lrtb" gives rows_first with both other flags false; "tbrl" fills columns first,
// from right to left.
Result<NupLayout> parse_layout(std::string const& code)
{
    auto unknown = [&] { return invalid(fmt::format("the n-up layout {} is unknown", code)); };
    if (code.size() != 4)
        return unknown();
    auto horizontal = [](std::string_view pair) { return pair == "lr" || pair == "rl"; };
    auto vertical = [](std::string_view pair) { return pair == "tb" || pair == "bt"; };
    std::string_view first = std::string_view(code).substr(0, 2);
    std::string_view second = std::string_view(code).substr(2);
    bool rows_first = horizontal(first) && vertical(second);
    // Two pairs of the same direction, such as "lrrl", fail here.
    if (!rows_first && !(vertical(first) && horizontal(second)))
        return unknown();
    return NupLayout {
        .rows_first = rows_first,
        .right_to_left = first == "rl" || second == "rl",
        .bottom_to_top = first == "bt" || second == "bt",
    };
}

Result<double> page_setup_length(Value const& page_setup, std::string_view key)
{
    Value const* value = setting(page_setup, key);
    if (!value)
        return invalid(fmt::format("the page setup gives no {}", key));
    auto const* number = value->get_if<double>();
    if (!number)
        return invalid(fmt::format("the page setup's {} is no number", key));
    return mm_to_points(*number);
}

}

Value const* setting(Value const& dict, std::string_view key)
{
    Value const* value = dict.lookup(key);
    if (!value)
        return nullptr;
    // A value may arrive wrapped in variants; up to two layers are taken off. With a third the
    // result is still a variant, which the typed readers then refuse.
    for (int level = 0; level < 2; ++level)
        if (auto const* variant = value->get_if<base::dbus::Variant>())
            value = &*variant->inner;
    return value;
}

double mm_to_points(double mm) { return mm * 72.0 / 25.4; }
double points_to_mm(double points) { return points * 25.4 / 72.0; }

std::string shortest(double value)
{
    // fmt would write "nan" in lower case.
    if (std::isnan(value))
        return "NaN";
    return fmt::format("{}", value);
}

Value page_setup_dict(double width, double height)
{
    // The sides are sorted because Width and Height describe the paper upright, and Orientation
    // alone says how it lies. A page of 842 by 595 points goes out as about 209.9 by 297.0 mm,
    // "landscape", and read_print_plan() swaps the sides back.
    double long_side = std::fmax(width, height);
    double short_side = std::fmin(width, height);
    double short_mm = points_to_mm(short_side);
    double long_mm = points_to_mm(long_side);
    // The fallback name if no paper fits: 300 by 400 points becomes "custom_106x141mm". A match
    // replaces the names only; the measured sides are still what is sent.
    std::string name = fmt::format("custom_{:.0f}x{:.0f}mm", short_mm, long_mm);
    std::string display_name = fmt::format("{:.0f} \u00d7 {:.0f} mm", short_mm, long_mm);
    for (auto const& paper : PAPERS) {
        if (fits(long_side, mm_to_points(paper.long_mm)) && fits(short_side, mm_to_points(paper.short_mm))) {
            name = paper.name;
            display_name = paper.display_name;
            break;
        }
    }
    return Value::dict({
        { "Name", name },
        { "DisplayName", display_name },
        { "Width", short_mm },
        { "Height", long_mm },
        { "MarginTop", 0.0 },
        { "MarginBottom", 0.0 },
        { "MarginLeft", 0.0 },
        { "MarginRight", 0.0 },
        { "Orientation", width > height ? "landscape" : "portrait" },
    });
}

Result<PrintPlan> read_print_plan(Value const& settings, Value const& page_setup)
{
    PrintPlan plan;

    auto pages = TRY(text_setting(settings, "print-pages")).value_or("all");
    if (pages == "ranges") {
        auto text = TRY(text_setting(settings, "page-ranges"));
        if (!text)
            return invalid("the print dialog gave no page ranges");
        plan.ranges = TRY(parse_ranges(*text));
    } else if (pages != "all") {
        // Values such as "current" or "selection" end here instead of printing all pages.
        return invalid(fmt::format("the print dialog chose the {} pages; Ulvo offers none", pages));
    }

    // Checked for a printer too, although its plan does not take the value over.
    auto page_set = TRY(text_setting(settings, "page-set")).value_or("all");
    PageSet chosen_set = PageSet::All;
    if (page_set == "even")
        chosen_set = PageSet::Even;
    else if (page_set == "odd")
        chosen_set = PageSet::Odd;
    else if (page_set != "all")
        return invalid(fmt::format("the print dialog chose the page set {}", page_set));
    // A file or a command takes the sheets as they are. A printer applies the page set, the
    // copies with their collation, the reverse order and the pages per sheet itself, so those are
    // left out of its sheets or it would apply them a second time.
    bool printer = !settings.lookup("output-uri") && !settings.lookup("lpr-commandline");
    if (!printer)
        plan.page_set = chosen_set;

    auto scale_text = TRY(text_setting(settings, "scale")).value_or("100");
    auto percent = parse_double(base::trim_white_space(scale_text));
    if (!percent)
        return invalid(fmt::format("the print setting scale is {}", scale_text))
            .with_cause(Error::invalid_input("not a decimal number"));
    // The setting is a percentage: "50" becomes 0.5.
    plan.scale = *percent / 100;
    // parse_double() accepts "inf" and "nan", so both are caught here; the negated comparison is
    // true for NaN as well as for zero and negative scales.
    if (!std::isfinite(plan.scale) || !(plan.scale > 0))
        return invalid(fmt::format("the print dialog chose a scale of {}%", shortest(plan.scale * 100)));

    plan.layout = TRY(parse_layout(TRY(text_setting(settings, "number-up-layout")).value_or("lrtb")));

    double width = TRY(page_setup_length(page_setup, "Width"));
    double height = TRY(page_setup_length(page_setup, "Height"));
    Value const* orientation_value = setting(page_setup, "Orientation");
    if (!orientation_value)
        return invalid("the page setup gives no orientation");
    auto const* orientation = orientation_value->get_if<std::string>();
    if (!orientation)
        return invalid("the page setup's orientation is no text");
    bool landscape = *orientation == "landscape" || *orientation == "reverse-landscape";
    if (!landscape && *orientation != "portrait" && *orientation != "reverse-portrait")
        return invalid(fmt::format("the page setup's orientation is {}", *orientation));
    // Width and Height are those of upright paper, so a landscape sheet of 210 by 297 mm becomes
    // 297 wide and 210 high.
    plan.sheet_width = landscape ? height : width;
    plan.sheet_height = landscape ? width : height;
    // Both reverse orientations keep the sheet size of their plain form and differ in this flag
    // only.
    plan.turned = orientation->starts_with("reverse-");

    // These are read before the printer case resets them, so a malformed value is an error for a
    // printer as well.
    plan.reverse = TRY(yes_no_setting(settings, "reverse", false));
    plan.copies = TRY(count_setting(settings, "n-copies", MAX_COPIES));
    plan.collate = TRY(yes_no_setting(settings, "collate", true));
    plan.number_up = TRY(count_setting(settings, "number-up", MAX_NUMBER_UP));
    // One plain copy in page order goes to the printer. The page ranges and the scale stay in the
    // plan, as they are not among the settings left to it.
    if (printer) {
        plan.reverse = false;
        plan.copies = 1;
        plan.collate = true;
        plan.number_up = 1;
    }
    return plan;
}

}
