#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "lok/sheet/json_access.h"

// The engine's answers about the current sheet's protection and page settings, and the argument
// texts of the commands that change them.
namespace ulvo_lok::sheet {

struct SheetProtection {
    bool is_protected { false };
    // Whether a password is set; the engine never sends the password itself.
    bool password { false };
    std::vector<std::string> allow;
    bool operator==(SheetProtection const&) const = default;
};

// Rows or columns to repeat on each page, 1-based as the engine counts them.
struct Span {
    std::uint32_t first { 0 };
    std::uint32_t last { 0 };
    bool operator==(Span const&) const = default;
};

struct PercentScale {
    std::uint16_t scale { 100 };
    bool operator==(PercentScale const&) const = default;
};
// Pages wide and tall; one of them may be 0, not both.
struct FitScale {
    std::uint16_t width { 0 };
    std::uint16_t height { 0 };
    bool operator==(FitScale const&) const = default;
};
struct PagesScale {
    std::uint16_t count { 0 };
    bool operator==(PagesScale const&) const = default;
};

struct PageScale {
    using Percent = PercentScale;
    using Fit = FitScale;
    using Pages = PagesScale;
    std::variant<Percent, Fit, Pages> kind;
    bool operator==(PageScale const&) const = default;
};

struct PrintLayout {
    std::vector<std::string> areas;
    std::vector<std::string> sheets;
    std::optional<Span> rows;
    std::optional<Span> columns;
    PageScale scale;
    bool landscape { false };
    bool row_break { false };
    bool column_break { false };
    bool operator==(PrintLayout const&) const = default;
};

// The answer to ".uno:SheetProtection", or the first thing wrong with it.
base::Result<SheetProtection> parse_protection(std::string_view reply);
// The answer to ".uno:PrintLayout", or the first thing wrong with it.
base::Result<PrintLayout> parse_print_layout(std::string_view reply);

// A non-negative integer member; negative, fractional or missing is "no {key} in {object}".
base::Result<std::uint64_t> json_u64(Json const& object, std::string_view key);
// The same, refusing values above 65535 with "bad {key}".
base::Result<std::uint16_t> json_u16(Json const& object, std::string_view key);
// An optional {"first", "last"} object; a value past 32 bits is "bad {key}".
base::Result<std::optional<Span>> json_span(Json const& object, std::string_view key);

// The argument of the page settings command.
std::string print_layout_json(bool landscape, PageScale const& scale);

// What the page settings command sets: the orientation and one scale.
struct PageSetup {
    bool landscape { false };
    PageScale scale;
    bool operator==(PageSetup const&) const = default;
};
// The argument of the page settings command read back: "landscape" and exactly one of "scale"
// (10 to 400 percent), "fit" ([wide, tall], 0 to 1000 each, not both 0) or "pages" (1 to 1000),
// or the first thing wrong with it.
base::Result<PageSetup> parse_page_setup(std::string_view argument);
// The arguments of the protection command: the password as typed, the allowed options in the
// order given. A password that is no UTF-8 text is refused: JSON could carry it only changed, and
// two such passwords could then open each other's sheets.
base::Result<std::string> protect_json(std::string_view password, std::vector<std::string> const& allow);
base::Result<std::string> unprotect_json(std::string_view password);
// The protection command's argument read back. The caller wipes `password`.
struct ProtectArgument {
    bool protect { false };
    std::string password;
    std::vector<std::string> allow;
    bool operator==(ProtectArgument const&) const = default;
};
// Wipes `argument` and every copy of the password it made; a failure never quotes the argument.
base::Result<ProtectArgument> parse_protect_argument(std::string& argument);

// "$A:$C" and "$1:$3"; the empty text for no span, or for one that names column or row 0.
std::string column_span(std::optional<Span> const& span);
std::string row_span(std::optional<Span> const& span);

}
