#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/XCellAddressable.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSheetOperation.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/util/XMergeable.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "lok/worker/model/model.h"
#include "lok/worker/model/uno.h"

namespace ulvo_lok::worker::model {

namespace {

constexpr sal_Int32 CONTENTS = sheet::CellFlags::VALUE | sheet::CellFlags::DATETIME | sheet::CellFlags::STRING | sheet::CellFlags::FORMULA;

// The shown texts of the range's filled cells row by row, joined by spaces, into its first cell; the
// other cells emptied. Only the filled cells are visited, so a whole column costs what it holds.
void move_into_first(uno::Reference<table::XCellRange> const& range, table::CellRangeAddress const& bounds)
{
    auto filled = uno::Reference<sheet::XCellRangesQuery>(range, uno::UNO_QUERY_THROW)->queryContentCells(CONTENTS);
    if (!filled.is())
        return;
    std::vector<std::pair<std::pair<sal_Int32, sal_Int32>, std::string>> texts;
    auto cells = filled->getCells()->createEnumeration();
    while (cells->hasMoreElements()) {
        uno::Reference<table::XCell> cell(cells->nextElement(), uno::UNO_QUERY_THROW);
        auto address = uno::Reference<sheet::XCellAddressable>(cell, uno::UNO_QUERY_THROW)->getCellAddress();
        texts.push_back({ { address.Row, address.Column }, cell_text(cell) });
    }
    std::ranges::sort(texts);
    // A lone top-left value keeps its kind: a number stays a number.
    bool others = std::ranges::any_of(texts, [&](auto const& entry) { return entry.first != std::pair { bounds.StartRow, bounds.StartColumn }; });
    if (!others)
        return;
    std::vector<std::string> joined;
    for (auto& [place, text] : texts)
        joined.push_back(std::move(text));
    uno::Reference<sheet::XSheetOperation>(filled, uno::UNO_QUERY_THROW)->clearContents(CONTENTS);
    uno::Reference<star::text::XText>(range->getCellByPosition(0, 0), uno::UNO_QUERY_THROW)->setString(ustring(fmt::format("{}", fmt::join(joined, " "))));
}

}

base::Result<void> merge_cells(ffi::Office& office, bool move)
{
    auto at = TRY(current(office, ".uno:MergeCells"));
    auto selected = selected_range(at);
    if (!selected || selected->Sheet != at.sheet_index)
        return base::Error::invalid_input("cells.merge: no cells of the shown sheet are selected");
    if (selected->StartColumn == selected->EndColumn && selected->StartRow == selected->EndRow)
        return base::Error::invalid_input("cells.merge: one cell is no merge");
    // No undo context around the steps: the kit's undo takes back only what its own view did, and
    // a context's step belongs to none.
    try {
        auto range = at.sheet->getCellRangeByPosition(selected->StartColumn, selected->StartRow, selected->EndColumn, selected->EndRow);
        if (move)
            move_into_first(range, *selected);
        uno::Reference<star::util::XMergeable>(range, uno::UNO_QUERY_THROW)->merge(true);
    } catch (uno::Exception const& failure) {
        return base::Error::other(fmt::format("the model failed on cells.merge: {}", utf8(failure.Message)));
    }
    return {};
}

}
