#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/dbus/value.h"
#include "base/error.h"

// The two translations between the program and the desktop's print dialog: the page setup it is
// offered and the choices it gives back. Sizes are PDF points here and millimetres in the dialog.
namespace ulvo_platform::print {

// The last number of an open page range ("3-" up to the last page).
inline constexpr std::uint32_t TO_LAST_PAGE = 4294967295u;
// Larger counts make a print job that no printer should be handed: one page object per copy.
inline constexpr std::uint32_t MAX_COPIES = 999;
inline constexpr std::uint32_t MAX_NUMBER_UP = 16;

enum class PageSet { All,
    Even,
    Odd };

// The order of the pages on a sheet.
struct NupLayout {
    bool rows_first { true };
    bool right_to_left { false };
    bool bottom_to_top { false };
    bool operator==(NupLayout const&) const = default;
};

struct PrintPlan {
    // 0-based (first, last) pages in the order written; none means every page.
    std::optional<std::vector<std::pair<std::uint32_t, std::uint32_t>>> ranges;
    double scale { 1 };
    double sheet_width { 0 };
    double sheet_height { 0 };
    std::uint32_t copies { 1 };
    std::uint32_t number_up { 1 };
    bool reverse { false };
    bool collate { true };
    NupLayout layout;
    // Half a turn: the reverse orientations.
    bool turned { false };
    PageSet page_set { PageSet::All };
    bool operator==(PrintPlan const&) const = default;
};

double mm_to_points(double mm);
double points_to_mm(double points);

// The page setup offered with the dialog: the standard paper the size matches, else a custom one.
base::dbus::Value page_setup_dict(double width, double height);

// The plan from the dialog's settings and page setup (both "a{sv}"); the first problem in reading
// order is the error. For a printer the plan leaves out what the printer does itself: the page
// set, the copies and their collation, the reverse order and the pages per sheet.
base::Result<PrintPlan> read_print_plan(base::dbus::Value const& settings, base::dbus::Value const& page_setup);

// The value under a key of a portal dictionary ("a{sv}"), looking through a variant inside the
// entry's own variant; null when the key is absent.
base::dbus::Value const* setting(base::dbus::Value const& dict, std::string_view key);

// A number as the messages write it: the shortest text that reads back the same, 612 not 612.0.
std::string shortest(double value);

}
