#include <fmt/format.h>

#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/TablePageBreakData.hpp>
#include <com/sun/star/sheet/XCellAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XNamedRange.hpp>
#include <com/sun/star/sheet/XNamedRanges.hpp>
#include <com/sun/star/sheet/XPrintAreas.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSheetPageBreak.hpp>
#include <com/sun/star/style/XStyleFamiliesSupplier.hpp>
#include <com/sun/star/table/XCell.hpp>

#include "lok/worker/model/model.h"
#include "lok/worker/model/uno.h"

// The answers about a sheet as a whole: its page layout, and what refers to it from elsewhere.
namespace ulvo_lok::worker::model {

namespace {

uno::Reference<star::beans::XPropertySet> page_style(Current const& at, OUString const& name)
{
    uno::Reference<star::style::XStyleFamiliesSupplier> supplier(at.document, uno::UNO_QUERY_THROW);
    uno::Reference<container::XNameAccess> pages(supplier->getStyleFamilies()->getByName(OUString::createFromAscii("PageStyles")), uno::UNO_QUERY_THROW);
    if (!pages->hasByName(name))
        return nullptr;
    return uno::Reference<star::beans::XPropertySet>(pages->getByName(name), uno::UNO_QUERY);
}

bool manual_break_at(uno::Sequence<sheet::TablePageBreakData> const& breaks, std::int32_t position)
{
    for (auto const& at : breaks) {
        if (at.ManualBreak && at.Position == position)
            return true;
    }
    return false;
}

Json span(std::int32_t first, std::int32_t last)
{
    return Json { { "first", first + 1 }, { "last", last + 1 } };
}

// Every formula cell of a sheet, in the engine's order.
template<typename Each>
void for_each_formula(uno::Reference<sheet::XSpreadsheet> const& on, Each&& each)
{
    uno::Reference<sheet::XCellRangesQuery> query(on, uno::UNO_QUERY_THROW);
    auto ranges = query->queryContentCells(sheet::CellFlags::FORMULA);
    if (!ranges.is())
        return;
    auto cells = ranges->getCells()->createEnumeration();
    while (cells->hasMoreElements()) {
        uno::Reference<table::XCell> cell(cells->nextElement(), uno::UNO_QUERY);
        if (cell.is())
            each(cell);
    }
}

// The document's names and the sheets' own, but for those of the sheet `skipped`.
std::vector<std::pair<std::string, std::string>> names_outside(Current const& at, sal_Int32 skipped)
{
    std::vector<std::pair<std::string, std::string>> names;
    auto add = [&](uno::Reference<sheet::XNamedRanges> const& list) {
        if (!list.is())
            return;
        for (auto const& name : list->getElementNames()) {
            uno::Reference<sheet::XNamedRange> entry(list->getByName(name), uno::UNO_QUERY_THROW);
            names.emplace_back(utf8(name), utf8(entry->getContent()));
        }
    };
    uno::Reference<star::beans::XPropertySet> document(at.document, uno::UNO_QUERY_THROW);
    add(property<uno::Reference<sheet::XNamedRanges>>(document, "NamedRanges"));
    uno::Reference<container::XIndexAccess> sheets(at.document->getSheets(), uno::UNO_QUERY_THROW);
    for (sal_Int32 index = 0; index < sheets->getCount(); ++index) {
        if (index == skipped)
            continue;
        uno::Reference<star::beans::XPropertySet> on(sheets->getByIndex(index), uno::UNO_QUERY);
        add(property<uno::Reference<sheet::XNamedRanges>>(on, "NamedRanges"));
    }
    return names;
}

}

base::Result<std::string> print_layout_json(Current const& at)
{
    uno::Reference<star::beans::XPropertySet> on(at.sheet, uno::UNO_QUERY_THROW);
    auto style_name = property<OUString>(on, "PageStyle");
    auto style = page_style(at, style_name);
    Json answer {
        { "scale", property<sal_Int16>(style, "PageScale", 100) },
        { "fitWidth", property<sal_Int16>(style, "ScaleToPagesX") },
        { "fitHeight", property<sal_Int16>(style, "ScaleToPagesY") },
        { "pages", property<sal_Int16>(style, "ScaleToPages") },
        { "landscape", property<bool>(style, "IsLandscape") },
    };
    uno::Reference<sheet::XPrintAreas> print(at.sheet, uno::UNO_QUERY_THROW);
    auto areas = Json::array();
    for (auto const& area : print->getPrintAreas())
        areas.push_back(absolute_range_name(at, area));
    answer["areas"] = areas;
    if (print->getPrintTitleRows()) {
        auto rows = print->getTitleRows();
        answer["rows"] = span(rows.StartRow, rows.EndRow);
    }
    if (print->getPrintTitleColumns()) {
        auto columns = print->getTitleColumns();
        answer["columns"] = span(columns.StartColumn, columns.EndColumn);
    }
    auto sheets = Json::array();
    uno::Reference<container::XIndexAccess> all(at.document->getSheets(), uno::UNO_QUERY_THROW);
    for (sal_Int32 index = 0; index < all->getCount(); ++index) {
        uno::Reference<star::beans::XPropertySet> other(all->getByIndex(index), uno::UNO_QUERY);
        if (property<OUString>(other, "PageStyle") == style_name)
            sheets.push_back(sheet_name(at, index));
    }
    answer["sheets"] = sheets;
    auto cursor = selected_range(at);
    uno::Reference<sheet::XSheetPageBreak> breaks(at.sheet, uno::UNO_QUERY_THROW);
    answer["rowBreak"] = cursor && manual_break_at(breaks->getRowPageBreaks(), cursor->StartRow);
    answer["columnBreak"] = cursor && manual_break_at(breaks->getColumnPageBreaks(), cursor->StartColumn);
    return dump(answer);
}

base::Result<std::string> sheet_references_json(Current const& at, std::uint64_t target)
{
    uno::Reference<container::XIndexAccess> sheets(at.document->getSheets(), uno::UNO_QUERY_THROW);
    if (target >= static_cast<std::uint64_t>(sheets->getCount()))
        return base::Error::invalid_input(fmt::format("no sheet {}", target));
    auto name = sheet_name(at, static_cast<std::int32_t>(target));
    std::uint64_t formulas = 0;
    std::uint64_t dynamic = 0;
    std::string first;
    // What stands on the sheet itself goes with it.
    for (sal_Int32 index = 0; index < sheets->getCount(); ++index) {
        if (index == static_cast<sal_Int32>(target))
            continue;
        uno::Reference<sheet::XSpreadsheet> on(sheets->getByIndex(index), uno::UNO_QUERY_THROW);
        for_each_formula(on, [&](uno::Reference<table::XCell> const& cell) {
            auto formula = utf8(cell->getFormula());
            dynamic += uses_indirect(formula);
            if (!refers_to_sheet(formula, name))
                return;
            ++formulas;
            if (first.empty()) {
                uno::Reference<sheet::XCellAddressable> address(cell, uno::UNO_QUERY_THROW);
                auto place = address->getCellAddress();
                first = absolute_range_name(at, table::CellRangeAddress { place.Sheet, place.Column, place.Row, place.Column, place.Row });
            }
        });
    }
    std::uint64_t names = 0;
    for (auto const& [defined, content] : names_outside(at, static_cast<sal_Int32>(target))) {
        names += refers_to_sheet(content, name);
        dynamic += uses_indirect(content);
    }
    return dump(Json { { "formulas", formulas }, { "names", names }, { "first", first }, { "dynamic", dynamic } });
}

}
