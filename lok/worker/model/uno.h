#pragma once

// The UNO side of the model answers; included only by the files of this folder, which are the
// only ones compiled against the generated API headers.

#include <optional>
#include <string>
#include <string_view>

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/sheet/XDatabaseRange.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/table/CellAddress.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <nlohmann/json.hpp>
#include <rtl/ustring.hxx>

#include "base/error.h"
#include "lok/worker/ffi.h"

namespace ulvo_lok::worker::model {

namespace star = ::com::sun::star;
namespace uno = star::uno;
namespace container = star::container;
namespace sheet = star::sheet;
namespace table = star::table;
using rtl::OUString;
using Json = nlohmann::json;

std::string utf8(rtl::OUString const& text);
// The answer's text: members sorted by name, text that is not UTF-8 replaced.
std::string dump(nlohmann::json const& answer);
rtl::OUString ustring(std::string_view text);

// The model of the current view: the spreadsheet, its active sheet and the selection's range.
struct Current {
    uno::Reference<uno::XComponentContext> context;
    uno::Reference<star::frame::XModel> model;
    uno::Reference<star::sheet::XSpreadsheetDocument> document;
    uno::Reference<star::sheet::XSpreadsheet> sheet;
    std::int32_t sheet_index { 0 };
};

// Fails with "{command} asks for a spreadsheet" when the current component is none.
base::Result<Current> current(ffi::Office& office, std::string_view command);
base::Result<uno::Reference<uno::XComponentContext>> component_context(ffi::Office& office);

// The selection of the current view as one range; none when no cell range is selected (a shape).
std::optional<star::table::CellRangeAddress> selected_range(Current const& at);
// How many ranges the selection holds; 0 when it is no cell selection.
std::uint32_t selected_range_count(Current const& at);

// A database range with filter buttons and the cells it covers, header row included.
struct FilterRange {
    star::table::CellRangeAddress area;
    uno::Reference<star::sheet::XDatabaseRange> range;
};
// The database range with filter buttons that holds the cell of the active sheet: a named one, or
// the sheet's own unnamed one (where an autofilter set on plain cells lives).
std::optional<FilterRange> filter_range_at(Current const& at, std::uint32_t column, std::uint32_t row);

// A property of an object, read into `Value`; an absent or other-typed one gives `fallback`.
template<typename Value>
Value property(uno::Reference<star::beans::XPropertySet> const& object, char const* name, Value fallback = {})
{
    if (!object.is())
        return fallback;
    Value value = fallback;
    try {
        if (!(object->getPropertyValue(rtl::OUString::createFromAscii(name)) >>= value))
            return fallback;
    } catch (uno::Exception const&) {
        return fallback;
    }
    return value;
}

// "B2", or "A1:C3" for more than one cell: the name box's form, without the sheet.
std::string range_name(star::table::CellRangeAddress const& range);
// "$Sheet.$A$1:$C$3", the absolute form with the sheet's name.
std::string absolute_range_name(Current const& at, star::table::CellRangeAddress const& range);
std::string sheet_name(Current const& at, std::int32_t index);
// The text a cell shows.
std::string cell_text(uno::Reference<star::table::XCell> const& cell);

// The engine's own test for a header row is not reachable through the API; this one says a data
// area has a header when its top row holds text and nothing else (empty cells allowed) and the row
// below holds something that is not text.
bool has_header(uno::Reference<star::table::XCellRange> const& area, star::table::CellRangeAddress const& bounds);
// "$Sheet.$A$2:$A$6", "'My sheet'.A2:A6" or "A2:A6" (on `fallback`); none for a sheet the
// document lacks or cells that do not read as a range.
uno::Reference<star::table::XCellRange> referenced_cells(Current const& at, uno::Reference<star::sheet::XSpreadsheet> const& fallback,
    std::string_view reference);

// The cursor cell's horizontal and vertical justification (the API's CellHoriJustify and
// CellVertJustify2 numbers); none without a cell under the cursor.
std::optional<std::pair<std::int32_t, std::int32_t>> cursor_justification(Current const& at);

// The answers, one per query (cells.cpp, document.cpp).
base::Result<std::string> selected_range_json(Current const& at);
base::Result<std::string> validation_json(Current const& at);
base::Result<std::string> choices_json(Current const& at, std::uint32_t column, std::uint32_t row);
base::Result<std::string> filter_values_json(Current const& at, std::uint32_t column, std::uint32_t row);
base::Result<std::string> number_format_json(Current const& at);
base::Result<std::string> format_check_json(Current const& at, std::string_view code);
base::Result<std::string> defined_names_json(Current const& at);
base::Result<std::string> external_links_json(Current const& at);
base::Result<std::string> conditional_formats_json(Current const& at);
base::Result<std::string> sheet_protection_json(Current const& at);
base::Result<std::string> print_layout_json(Current const& at);
base::Result<std::string> sheet_references_json(Current const& at, std::uint64_t sheet);
base::Result<std::string> chart_json(Current const& at);
base::Result<std::string> pivot_table_json(Current const& at);

}
