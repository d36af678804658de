/*
 * Answers two questions about a sheet as JSON, how it prints and which formulas and names
 * elsewhere refer to it, and changes one thing, the page style it prints with. Page settings
 * belong to the style, which a sheet points to by name, so reading and writing both go through a
 * lookup of that name among the document's page styles. A change runs in a fixed order: read the
 * old state, write the new one, then hand both states to the undo manager. The reference count
 * walks the formula cells of the other sheets, then the defined names, and writes nothing.
 */
#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include <com/sun/star/awt/Size.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/document/XUndoAction.hpp>
#include <com/sun/star/document/XUndoManager.hpp>
#include <com/sun/star/document/XUndoManagerSupplier.hpp>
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
#include <cppuhelper/implbase1.hxx>

#include "lok/sheet/page.h"

#include "lok/worker/model/model.h"
#include "lok/worker/model/uno.h"

// The answers about a sheet as a whole: its page layout, and what refers to it from elsewhere.
namespace ulvo_lok::worker::model {

namespace {

// Gives a null reference when the document has no page style of that name; set_page_style turns
// that into an error before it reads or writes anything.
uno::Reference<star::beans::XPropertySet> page_style(Current const& at, OUString const& name)
{
    uno::Reference<star::style::XStyleFamiliesSupplier> supplier(at.document, uno::UNO_QUERY_THROW);
    uno::Reference<container::XNameAccess> pages(supplier->getStyleFamilies()->getByName(OUString::createFromAscii("PageStyles")), uno::UNO_QUERY_THROW);
    if (!pages->hasByName(name))
        return nullptr;
    return uno::Reference<star::beans::XPropertySet>(pages->getByName(name), uno::UNO_QUERY);
}

// Automatic breaks are in the same sequence and are passed over, so a break the engine placed at
// this position still gives false. Positions are compared as the engine counts them, from 0.
bool manual_break_at(uno::Sequence<sheet::TablePageBreakData> const& breaks, std::int32_t position)
{
    for (auto const& at : breaks) {
        if (at.ManualBreak && at.Position == position)
            return true;
    }
    return false;
}

using ulvo_lok::sheet::PageScale;

// What the page settings command changes of a page style.
struct PageState {
    bool landscape { false };
    star::awt::Size size;
    // Holds one kind at a time, so a state can't carry a percentage and a page count together.
    PageScale scale;
};

// The scale read as the print-layout answer reads it: a page count first, then pages wide and
// tall, else the percentage.
PageState read_page_state(uno::Reference<star::beans::XPropertySet> const& style)
{
    PageState state { property<bool>(style, "IsLandscape"), property<star::awt::Size>(style, "Size"), {} };
    auto pages = property<sal_Int16>(style, "ScaleToPages");
    auto wide = property<sal_Int16>(style, "ScaleToPagesX");
    auto tall = property<sal_Int16>(style, "ScaleToPagesY");
    // The order decides when several values are set: a page count wins over a width or height.
    // With ScaleToPages 0, ScaleToPagesX 1 and ScaleToPagesY 0 the result is Fit { 1, 0 }, where
    // the 0 leaves the height without a limit. Negative values are raised to 0 before the cast, as
    // -1 would otherwise become 65535.
    if (pages > 0)
        state.scale.kind = PageScale::Pages { static_cast<std::uint16_t>(pages) };
    else if (wide > 0 || tall > 0)
        state.scale.kind = PageScale::Fit { static_cast<std::uint16_t>(std::max<sal_Int16>(wide, 0)), static_cast<std::uint16_t>(std::max<sal_Int16>(tall, 0)) };
    else
        state.scale.kind = PageScale::Percent { static_cast<std::uint16_t>(std::max<sal_Int16>(property<sal_Int16>(style, "PageScale", 100), 0)) };
    return state;
}

// Each scale the style takes clears the other two, so only the chosen one is written.
void write_page_state(uno::Reference<star::beans::XPropertySet> const& style, PageState const& state)
{
    auto set = [&](char const* name, uno::Any const& value) { style->setPropertyValue(OUString::createFromAscii(name), value); };
    set("IsLandscape", uno::Any(state.landscape));
    set("Size", uno::Any(state.size));
    // The last branch takes whatever is neither Percent nor Fit. A further kind added to PageScale
    // would land there and make std::get throw std::bad_variant_access, which the uno::Exception
    // handlers in set_page_style don't catch.
    if (auto const* percent = std::get_if<PageScale::Percent>(&state.scale.kind)) {
        set("PageScale", uno::Any(static_cast<sal_Int16>(percent->scale)));
    } else if (auto const* fit = std::get_if<PageScale::Fit>(&state.scale.kind)) {
        set("ScaleToPagesX", uno::Any(static_cast<sal_Int16>(fit->width)));
        set("ScaleToPagesY", uno::Any(static_cast<sal_Int16>(fit->height)));
    } else {
        set("ScaleToPages", uno::Any(static_cast<sal_Int16>(std::get<PageScale::Pages>(state.scale.kind).count)));
    }
}

// The engine's API writes a page style without an undo step: this one takes the style back to
// what it was, and forward again.
class PageStyleUndo : public cppu::WeakImplHelper1<star::document::XUndoAction> {
public:
    // Expects the style to hold `after` already: building the action writes nothing, and the first
    // write comes with undo().
    PageStyleUndo(uno::Reference<star::beans::XPropertySet> style, PageState before, PageState after)
        : m_style(std::move(style))
        , m_before(before)
        , m_after(after)
    {
    }

    OUString SAL_CALL getTitle() override { return OUString::createFromAscii("Page Style"); }
    void SAL_CALL undo() override { write_page_state(m_style, m_before); }
    void SAL_CALL redo() override { write_page_state(m_style, m_after); }

private:
    // The style object itself is kept, not the sheet or the style's name, so undo and redo reach
    // the same style even if the sheet has since been given another one.
    uno::Reference<star::beans::XPropertySet> m_style;
    PageState m_before;
    PageState m_after;
};

// Turns the engine's 0-based, inclusive bounds into 1-based ones: rows 0 to 2 become first 1, last
// 3. Columns come out as numbers too, not letters.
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
    // Appends without merging, so a name defined on two sheets gives two entries, each with its
    // own content.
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
        // Only the skipped sheet's own names are left out. Document-wide names were added above
        // and stay in, even where their content points at that sheet.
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
    // The "rows" and "columns" keys are present only when the sheet repeats titles, so a reader
    // must treat a missing key as none.
    if (print->getPrintTitleRows()) {
        auto rows = print->getTitleRows();
        answer["rows"] = span(rows.StartRow, rows.EndRow);
    }
    if (print->getPrintTitleColumns()) {
        auto columns = print->getTitleColumns();
        answer["columns"] = span(columns.StartColumn, columns.EndColumn);
    }
    // Lists the sheets that share this page style, this one included, since a change to the style
    // shows on each of them.
    auto sheets = Json::array();
    uno::Reference<container::XIndexAccess> all(at.document->getSheets(), uno::UNO_QUERY_THROW);
    for (sal_Int32 index = 0; index < all->getCount(); ++index) {
        uno::Reference<star::beans::XPropertySet> other(all->getByIndex(index), uno::UNO_QUERY);
        if (property<OUString>(other, "PageStyle") == style_name)
            sheets.push_back(sheet_name(at, index));
    }
    answer["sheets"] = sheets;
    // Without a selected range both break answers are false. With one, only its first row and
    // first column are checked: a selection from row index 4 to 9 reports a manual break at 4, but
    // not one at 7.
    auto cursor = selected_range(at);
    uno::Reference<sheet::XSheetPageBreak> breaks(at.sheet, uno::UNO_QUERY_THROW);
    answer["rowBreak"] = cursor && manual_break_at(breaks->getRowPageBreaks(), cursor->StartRow);
    answer["columnBreak"] = cursor && manual_break_at(breaks->getColumnPageBreaks(), cursor->StartColumn);
    return dump(answer);
}

base::Result<void> set_page_style(ffi::Office& office, std::string_view argument)
{
    // Parsed before the document is touched, so a malformed argument changes nothing.
    auto setup = TRY(ulvo_lok::sheet::parse_page_setup(argument));
    auto at = TRY(current(office, ".uno:PageFormatDialog"));
    try {
        uno::Reference<star::beans::XPropertySet> on(at.sheet, uno::UNO_QUERY_THROW);
        auto style = page_style(at, property<OUString>(on, "PageStyle"));
        if (!style.is())
            return base::Error::other("page.setup: the sheet has no page style");
        // Must be read before the first write: it supplies the paper size for the new state, the
        // values to restore on failure and the undo step's starting point.
        auto before = read_page_state(style);
        // The flag alone leaves the paper as it stands: a landscape page is wider than tall.
        PageState after { setup.landscape, before.size, setup.scale };
        // Swaps only when the paper's shape disagrees with the request. A size of 21000 by 29700
        // with landscape asked for becomes 29700 by 21000; asking for landscape again leaves it
        // alone. Square paper may be swapped, to no effect.
        if ((after.size.Width > after.size.Height) != setup.landscape)
            std::swap(after.size.Width, after.size.Height);
        // The properties are set one by one, so a failure can come with some already changed. The
        // old state is written back, and the rethrow lets the outer handler turn the exception
        // into an error result, before any undo step is added.
        try {
            write_page_state(style, after);
        } catch (uno::Exception const&) {
            write_page_state(style, before);
            throw;
        }
        uno::Reference<star::document::XUndoManagerSupplier> undo(at.model, uno::UNO_QUERY_THROW);
        // The action is reference counted: the raw pointer turns into a UNO reference on the way
        // in, so it must not be deleted here.
        undo->getUndoManager()->addUndoAction(new PageStyleUndo(style, before, after));
    } catch (uno::Exception const& failure) {
        return base::Error::other(fmt::format("the model failed on page.setup: {}", utf8(failure.Message)));
    }
    return {};
}

base::Result<std::string> sheet_references_json(Current const& at, std::uint64_t target)
{
    uno::Reference<container::XIndexAccess> sheets(at.document->getSheets(), uno::UNO_QUERY_THROW);
    // Compared at 64 bits before any narrowing, so a huge target is refused instead of wrapping to
    // a valid index. The casts to 32 bits below depend on this check.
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
            // Counted ahead of the early return, because a formula using an indirect reference may
            // reach the sheet without naming it. One that does both adds to `dynamic` and to
            // `formulas`.
            dynamic += uses_indirect(formula);
            if (!refers_to_sheet(formula, name))
                return;
            ++formulas;
            // Keeps the first match in sheet order and then in the engine's cell order. It stays
            // empty when only defined names refer to the sheet.
            if (first.empty()) {
                uno::Reference<sheet::XCellAddressable> address(cell, uno::UNO_QUERY_THROW);
                auto place = address->getCellAddress();
                // A single cell is passed as a range whose start and end are the same.
                first = absolute_range_name(at, table::CellRangeAddress { place.Sheet, place.Column, place.Row, place.Column, place.Row });
            }
        });
    }
    std::uint64_t names = 0;
    // Names are tested by their content, with the same two checks as the formulas. The target's
    // own names are skipped, just as its cells were.
    for (auto const& [defined, content] : names_outside(at, static_cast<sal_Int32>(target))) {
        names += refers_to_sheet(content, name);
        dynamic += uses_indirect(content);
    }
    return dump(Json { { "formulas", formulas }, { "names", names }, { "first", first }, { "dynamic", dynamic } });
}

}
