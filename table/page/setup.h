#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lok/sheet/page.h"

// Page Setup's fields as they open and what its Apply sends: only the commands of the parts that
// changed, after every field has been checked.
namespace ulvo_table::page {

// The three texts the dialog's inputs start with: the print areas without their sheet (the
// settings are the shown sheet's) joined by ",", and the repeated rows and columns as "$1:$3" and
// "$A:$C", empty for none.
struct Fields {
    std::string area;
    std::string rows;
    std::string columns;
    bool operator==(Fields const&) const = default;
};
Fields page_fields(ulvo_lok::sheet::PrintLayout const& layout);

// What the dialog holds when Apply is pressed.
struct Typed {
    std::string_view area;
    std::string_view rows;
    std::string_view columns;
    bool landscape = false;
    ulvo_lok::sheet::PageScale scale {};
};

struct PageCommand {
    std::string id;
    std::vector<std::string> arguments;
    bool operator==(PageCommand const&) const = default;
};
// A field refused: the warning's key; the dialog stays open as the user left it.
struct Refusal {
    std::string key;
    bool operator==(Refusal const&) const = default;
};
// "print.area" first when the areas or the repeated lines changed, then "page.setup" when the
// orientation or the scale did; nothing at all when nothing changed.
using Applied = std::variant<Refusal, std::vector<PageCommand>>;
Applied apply_page_fields(Typed const& typed, ulvo_lok::sheet::PrintLayout const& opened);

}
