#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/datatransfer/XTransferableSupplier.hpp>
#include <com/sun/star/datatransfer/clipboard/XClipboard.hpp>
#include <com/sun/star/document/XUndoAction.hpp>
#include <com/sun/star/document/XUndoManager.hpp>
#include <com/sun/star/document/XUndoManagerSupplier.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/DispatchHelper.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XDispatchProvider.hpp>
#include <com/sun/star/io/SequenceInputStream.hpp>
#include <com/sun/star/sheet/ColorScaleEntryType.hpp>
#include <com/sun/star/sheet/ConditionEntryType.hpp>
#include <com/sun/star/sheet/ConditionFormatOperator.hpp>
#include <com/sun/star/sheet/ConditionOperator.hpp>
#include <com/sun/star/sheet/ConditionOperator2.hpp>
#include <com/sun/star/sheet/DataBarEntryType.hpp>
#include <com/sun/star/sheet/TableValidationVisibility.hpp>
#include <com/sun/star/sheet/ValidationAlertStyle.hpp>
#include <com/sun/star/sheet/ValidationType.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XColorScaleEntry.hpp>
#include <com/sun/star/sheet/XConditionEntry.hpp>
#include <com/sun/star/sheet/XConditionalFormat.hpp>
#include <com/sun/star/sheet/XConditionalFormats.hpp>
#include <com/sun/star/sheet/XDataBarEntry.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSheetCondition.hpp>
#include <com/sun/star/sheet/XSheetConditionalEntries.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/view/XSelectionSupplier.hpp>
#include <cppuhelper/implbase1.hxx>
#include <fmt/format.h>

#include "base/log.h"
#include "lok/sheet/data.h"
#include "lok/sheet/naming.h"
#include "lok/worker/model/model.h"
#include "lok/worker/model/uno.h"

// The rules the window writes onto cells: a validation rule on the selection, the conditional
// formats of the shown sheet.
namespace ulvo_lok::worker::model {

namespace {

namespace rules = ulvo_lok::sheet::data;

// The words of the rule readers (cells.cpp) against the API's values.
constexpr std::pair<std::string_view, sheet::ValidationType> TYPES[] = {
    { "any", sheet::ValidationType_ANY },
    { "whole", sheet::ValidationType_WHOLE },
    { "decimal", sheet::ValidationType_DECIMAL },
    { "date", sheet::ValidationType_DATE },
    { "time", sheet::ValidationType_TIME },
    { "textlength", sheet::ValidationType_TEXT_LEN },
    { "list", sheet::ValidationType_LIST },
    { "custom", sheet::ValidationType_CUSTOM },
};

constexpr std::pair<std::string_view, sheet::ConditionOperator> OPERATORS[] = {
    { "equal", sheet::ConditionOperator_EQUAL },
    { "notequal", sheet::ConditionOperator_NOT_EQUAL },
    { "greater", sheet::ConditionOperator_GREATER },
    { "greaterequal", sheet::ConditionOperator_GREATER_EQUAL },
    { "less", sheet::ConditionOperator_LESS },
    { "lessequal", sheet::ConditionOperator_LESS_EQUAL },
    { "between", sheet::ConditionOperator_BETWEEN },
    { "notbetween", sheet::ConditionOperator_NOT_BETWEEN },
    { "formula", sheet::ConditionOperator_FORMULA },
};

constexpr std::pair<std::string_view, sheet::ValidationAlertStyle> STYLES[] = {
    { "stop", sheet::ValidationAlertStyle_STOP },
    { "warning", sheet::ValidationAlertStyle_WARNING },
    { "info", sheet::ValidationAlertStyle_INFO },
    { "macro", sheet::ValidationAlertStyle_MACRO },
};

template<typename Value, std::size_t N>
base::Result<Value> word(std::pair<std::string_view, Value> const (&words)[N], std::string_view action, std::string_view what, std::string_view text)
{
    for (auto const& [name, value] : words) {
        if (name == text)
            return value;
    }
    return base::Error::invalid_input(fmt::format("{}: no {} {}", action, what, text));
}

// The selection of the shown sheet as one range of cells.
base::Result<uno::Reference<star::beans::XPropertySet>> selected_cells(Current const& at, std::string_view action)
{
    auto selected = selected_range(at);
    if (!selected || selected->Sheet != at.sheet_index)
        return base::Error::invalid_input(fmt::format("{}: no cells of the shown sheet are selected", action));
    auto range = at.sheet->getCellRangeByPosition(selected->StartColumn, selected->StartRow, selected->EndColumn, selected->EndRow);
    return uno::Reference<star::beans::XPropertySet>(range, uno::UNO_QUERY_THROW);
}

void put(uno::Reference<star::beans::XPropertySet> const& object, char const* name, uno::Any const& value)
{
    object->setPropertyValue(OUString::createFromAscii(name), value);
}

}

base::Result<void> set_validation(ffi::Office& office, std::string_view argument)
{
    auto rule = TRY(rules::parse_validation(argument));
    if (rule.operator_.empty())
        return base::Error::invalid_input("rules.validation: a rule needs its operator");
    auto type = TRY(word(TYPES, "rules.validation", "type", rule.type));
    auto op = TRY(word(OPERATORS, "rules.validation", "operator", rule.operator_));
    auto style = TRY(word(STYLES, "rules.validation", "error style", rule.error_style));
    // Written entries become the quoted list the engine keeps; a range or formula that supplies
    // them is written as it stands, the "=" the entries box shows it with dropped.
    auto formula1 = rule.value1;
    if (type == sheet::ValidationType_LIST && !rule.list.empty())
        formula1 = rules::list_formula(rule.list);
    else if (formula1.starts_with('='))
        formula1.erase(0, 1);
    auto at = TRY(current(office, ".uno:Validation"));
    auto cells = TRY(selected_cells(at, "rules.validation"));
    try {
        // The rule object of the selection, written back whole: the engine stores it as one
        // attribute change of the view, one undo step.
        auto validation = property<uno::Reference<star::beans::XPropertySet>>(cells, "Validation");
        uno::Reference<sheet::XSheetCondition> condition(validation, uno::UNO_QUERY);
        if (!validation.is() || !condition.is())
            return base::Error::other("rules.validation: the cells have no validation to write");
        put(validation, "Type", uno::Any(type));
        // A list shown sorted stays sorted.
        auto shown = property<sal_Int16>(validation, "ShowList");
        if (!rule.dropdown)
            shown = sheet::TableValidationVisibility::INVISIBLE;
        else if (shown == sheet::TableValidationVisibility::INVISIBLE)
            shown = sheet::TableValidationVisibility::UNSORTED;
        put(validation, "ShowList", uno::Any(shown));
        put(validation, "IgnoreBlankCells", uno::Any(rule.ignore_blank));
        put(validation, "ShowInputMessage", uno::Any(rule.show_input));
        put(validation, "InputTitle", uno::Any(ustring(rule.input_title)));
        put(validation, "InputMessage", uno::Any(ustring(rule.input_message)));
        put(validation, "ShowErrorMessage", uno::Any(rule.show_error));
        put(validation, "ErrorTitle", uno::Any(ustring(rule.error_title)));
        put(validation, "ErrorMessage", uno::Any(ustring(rule.error_message)));
        put(validation, "ErrorAlertStyle", uno::Any(style));
        condition->setOperator(op);
        condition->setFormula1(ustring(formula1));
        condition->setFormula2(ustring(rule.value2));
        put(cells, "Validation", uno::Any(validation));
    } catch (uno::Exception const& failure) {
        return base::Error::other(fmt::format("the model failed on rules.validation: {}", utf8(failure.Message)));
    }
    return {};
}

namespace {

namespace formats_op = sheet::ConditionFormatOperator;

// The window's condition words against the conditional format's operators.
constexpr std::pair<std::string_view, sal_Int32> CONDITIONS[] = {
    { "greater", formats_op::GREATER },
    { "less", formats_op::LESS },
    { "between", formats_op::BETWEEN },
    { "notbetween", formats_op::NOT_BETWEEN },
    { "equal", formats_op::EQUAL },
    { "notequal", formats_op::NOT_EQUAL },
    { "greaterequal", formats_op::GREATER_EQUAL },
    { "lessequal", formats_op::LESS_EQUAL },
    { "duplicate", formats_op::DUPLICATE },
    { "unique", formats_op::UNIQUE },
    { "contains", formats_op::CONTAINS },
    { "beginswith", formats_op::BEGINS_WITH },
    { "endswith", formats_op::ENDS_WITH },
    { "top10", formats_op::TOP_N_ELEMENTS },
    { "bottom10", formats_op::BOTTOM_N_ELEMENTS },
    { "aboveaverage", formats_op::ABOVE_AVERAGE },
    { "belowaverage", formats_op::BELOW_AVERAGE },
    { "error", formats_op::ERROR },
};

// One condition entry of a format, as the API reads and writes it.
struct Condition {
    sal_Int32 op;
    OUString formula1;
    OUString formula2;
    OUString style;
};

// A format made only of condition entries: what it takes to make it again.
struct ConditionFormat {
    uno::Reference<sheet::XSheetCellRanges> ranges;
    std::vector<Condition> entries;
};

uno::Reference<star::beans::XPropertySet> format_by_id(uno::Reference<sheet::XConditionalFormats> const& formats, sal_Int32 id)
{
    for (auto const& format : formats->getConditionalFormats()) {
        uno::Reference<star::beans::XPropertySet> properties(format, uno::UNO_QUERY);
        if (properties.is() && property<sal_Int32>(properties, "ID", -1) == id)
            return properties;
    }
    return nullptr;
}

std::set<sal_Int32> format_ids(uno::Reference<sheet::XConditionalFormats> const& formats)
{
    std::set<sal_Int32> ids;
    for (auto const& format : formats->getConditionalFormats()) {
        uno::Reference<star::beans::XPropertySet> properties(format, uno::UNO_QUERY);
        if (properties.is())
            ids.insert(property<sal_Int32>(properties, "ID", -1));
    }
    return ids;
}

bool meet(table::CellRangeAddress const& a, table::CellRangeAddress const& b)
{
    return a.Sheet == b.Sheet && a.StartColumn <= b.EndColumn && b.StartColumn <= a.EndColumn && a.StartRow <= b.EndRow && b.StartRow <= a.EndRow;
}

// Whether a format other than `except` lies over any of these cells.
bool shares_cells(uno::Reference<sheet::XConditionalFormats> const& formats, sal_Int32 except, uno::Sequence<table::CellRangeAddress> const& cells)
{
    for (auto const& format : formats->getConditionalFormats()) {
        uno::Reference<star::beans::XPropertySet> properties(format, uno::UNO_QUERY);
        if (!properties.is() || property<sal_Int32>(properties, "ID", -1) == except)
            continue;
        auto ranges = property<uno::Reference<sheet::XSheetCellRanges>>(properties, "Range");
        if (!ranges.is())
            continue;
        for (auto const& theirs : ranges->getRangeAddresses()) {
            for (auto const& ours : cells) {
                if (meet(theirs, ours))
                    return true;
            }
        }
    }
    return false;
}

// The older interface's operator for a condition that has one; the others are written as "equal"
// and set through the format's own entry once it exists.
sal_Int32 older_operator(sal_Int32 op)
{
    namespace older = sheet::ConditionOperator2;
    switch (op) {
    case formats_op::EQUAL: return older::EQUAL;
    case formats_op::NOT_EQUAL: return older::NOT_EQUAL;
    case formats_op::GREATER: return older::GREATER;
    case formats_op::GREATER_EQUAL: return older::GREATER_EQUAL;
    case formats_op::LESS: return older::LESS;
    case formats_op::LESS_EQUAL: return older::LESS_EQUAL;
    case formats_op::BETWEEN: return older::BETWEEN;
    case formats_op::NOT_BETWEEN: return older::NOT_BETWEEN;
    case formats_op::DUPLICATE: return older::DUPLICATE;
    case formats_op::UNIQUE: return older::NOT_DUPLICATE;
    default: return older::NONE;
    }
}

star::beans::PropertyValue named(char const* name, uno::Any const& value)
{
    star::beans::PropertyValue named;
    named.Name = OUString::createFromAscii(name);
    named.Value = value;
    return named;
}

// Writes the entries over the cells through their "ConditionalFormat" property. Only this write
// marks the cells with the format it makes, and the engine paints a format only on the cells it
// marks: a format made through `XConditionalFormats::createByRange` is listed but never painted.
// The write first takes every format off these cells (an older format over them loses them), so
// it goes only over cells no other format holds; no entries takes the cells' format away. The
// engine records the write as an undo step of its own, which the caller keeps out (the step would
// bring back the entries as first written, without what is set on them after).
void write_entries(uno::Reference<sheet::XSheetCellRanges> const& ranges, std::vector<Condition> const& entries)
{
    uno::Reference<star::beans::XPropertySet> cells(ranges, uno::UNO_QUERY_THROW);
    auto written = property<uno::Reference<sheet::XSheetConditionalEntries>>(cells, "ConditionalFormat");
    if (!written.is())
        throw uno::RuntimeException(OUString::createFromAscii("the cells have no conditional entries to write"));
    written->clear();
    auto addresses = ranges->getRangeAddresses();
    if (!addresses.hasElements())
        throw uno::RuntimeException(OUString::createFromAscii("the format covers no cells"));
    // Relative references in the values count from the first cell, as in the engine's own dialog.
    table::CellAddress const first { addresses[0].Sheet, addresses[0].StartColumn, addresses[0].StartRow };
    for (auto const& condition : entries) {
        auto older = older_operator(condition.op);
        star::beans::PropertyValue const values[] { named("Operator", uno::Any(older == sheet::ConditionOperator2::NONE ? sheet::ConditionOperator2::EQUAL : older)),
            named("Formula1", uno::Any(condition.formula1)), named("Formula2", uno::Any(condition.formula2)), named("StyleName", uno::Any(condition.style)),
            named("SourcePosition", uno::Any(first)) };
        written->addNew(uno::Sequence<star::beans::PropertyValue>(values, std::size(values)));
    }
    cells->setPropertyValue(OUString::createFromAscii("ConditionalFormat"), uno::Any(written));
}

// Takes the format off its cells and out of the sheet's list. Taken from the list alone, it would
// leave its key on the cells, and the next format made, given the same key, would paint there too.
// A format sharing cells with another (made by the engine's own dialogs or read from a file) can
// only be taken from the list: the write over its cells would take the other's cells as well.
void remove_format(uno::Reference<sheet::XConditionalFormats> const& formats, sal_Int32 id)
{
    auto format = format_by_id(formats, id);
    if (!format.is())
        return;
    auto ranges = property<uno::Reference<sheet::XSheetCellRanges>>(format, "Range");
    if (ranges.is() && ranges->getRangeAddresses().hasElements() && !shares_cells(formats, id, ranges->getRangeAddresses())) {
        write_entries(ranges, {});
        if (!format_by_id(formats, id).is())
            return;
    } else {
        LOG_WARN("ulvo_lok::worker::input", "lok-worker: conditional format {} taken from the list alone: it shares its cells with another", id);
    }
    formats->removeByID(id);
}

// Makes the format over its ranges; its ID, found as the one the sheet's list did not hold before.
sal_Int32 make_format(uno::Reference<sheet::XConditionalFormats> const& formats, ConditionFormat const& made)
{
    auto before = format_ids(formats);
    write_entries(made.ranges, made.entries);
    std::optional<sal_Int32> id;
    for (auto made_id : format_ids(formats)) {
        if (!before.contains(made_id))
            id = made_id;
    }
    if (!id)
        throw uno::RuntimeException(OUString::createFromAscii("the new format is not among the sheet's"));
    try {
        uno::Reference<container::XIndexAccess> made_entries(format_by_id(formats, *id), uno::UNO_QUERY_THROW);
        for (sal_Int32 i = 0; i < static_cast<sal_Int32>(made.entries.size()); ++i) {
            auto const& condition = made.entries[static_cast<std::size_t>(i)];
            if (older_operator(condition.op) != sheet::ConditionOperator2::NONE)
                continue;
            uno::Reference<star::beans::XPropertySet> entry(made_entries->getByIndex(i), uno::UNO_QUERY_THROW);
            put(entry, "Operator", uno::Any(condition.op));
        }
    } catch (...) {
        remove_format(formats, *id);
        throw;
    }
    return *id;
}

// The engine's own undo step of a write over the cells kept out while it lasts.
class UndoLock {
public:
    explicit UndoLock(uno::Reference<star::document::XUndoManager> undo)
        : m_undo(std::move(undo))
    {
        m_undo->lock();
    }
    ~UndoLock()
    {
        try {
            m_undo->unlock();
        } catch (uno::Exception const& failure) {
            LOG_WARN("ulvo_lok::worker::input", "lok-worker: the undo manager stayed locked: {}", utf8(failure.Message));
        }
    }
    UndoLock(UndoLock const&) = delete;
    UndoLock& operator=(UndoLock const&) = delete;

private:
    uno::Reference<star::document::XUndoManager> m_undo;
};

// The format as its condition entries; none when it holds another kind of entry (a colour scale,
// a data bar, icons, dates), which the API cannot make again.
std::optional<ConditionFormat> conditions_of(uno::Reference<star::beans::XPropertySet> const& format)
{
    ConditionFormat copy { property<uno::Reference<sheet::XSheetCellRanges>>(format, "Range"), {} };
    uno::Reference<container::XIndexAccess> entries(format, uno::UNO_QUERY_THROW);
    for (sal_Int32 i = 0; i < entries->getCount(); ++i) {
        uno::Reference<sheet::XConditionEntry> entry(entries->getByIndex(i), uno::UNO_QUERY_THROW);
        if (entry->getType() != sheet::ConditionEntryType::CONDITION)
            return std::nullopt;
        uno::Reference<star::beans::XPropertySet> values(entry, uno::UNO_QUERY_THROW);
        copy.entries.push_back({ property<sal_Int32>(values, "Operator"), property<OUString>(values, "Formula1"),
            property<OUString>(values, "Formula2"), property<OUString>(values, "StyleName") });
    }
    if (!copy.ranges.is())
        return std::nullopt;
    return copy;
}

// The undo step of a format added (undo removes it) or removed (undo makes it again). A format made
// again gets a new ID.
class FormatUndo : public cppu::WeakImplHelper1<star::document::XUndoAction> {
public:
    FormatUndo(uno::Reference<sheet::XConditionalFormats> formats, ConditionFormat format, sal_Int32 id, bool added)
        : m_formats(std::move(formats))
        , m_format(std::move(format))
        , m_id(id)
        , m_added(added)
    {
    }

    OUString SAL_CALL getTitle() override { return OUString::createFromAscii("Conditional Formatting"); }
    void SAL_CALL undo() override { flip(!m_added); }
    void SAL_CALL redo() override { flip(m_added); }

private:
    // The undo manager records nothing while it undoes or redoes, so the engine's own step of the
    // write stays out without a lock.
    void flip(bool present)
    {
        if (present)
            m_id = make_format(m_formats, m_format);
        else
            remove_format(m_formats, m_id);
    }

    uno::Reference<sheet::XConditionalFormats> m_formats;
    ConditionFormat m_format;
    sal_Int32 m_id;
    bool m_added;
};

// A colour text of the window's presets, "#RRGGBB", checked before it goes into the document
// the engine reads.
std::optional<std::string> colour_text(std::string_view text)
{
    if (text.size() != 7 || text[0] != '#')
        return std::nullopt;
    for (auto c : text.substr(1)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return std::nullopt;
    }
    return std::string(text);
}

// A flat spreadsheet whose empty cells A1 to the selection's size hold the colour scale or data bar,
// as the engine's own file import reads it: the one way 25.2 makes such a format whole.
base::Result<std::string> scale_document(std::variant<rules::ColorScale, rules::DataBar> const& kind, table::CellRangeAddress const& size)
{
    std::string entries;
    if (auto const* scale = std::get_if<rules::ColorScale>(&kind)) {
        if (scale->colors.size() != 2 && scale->colors.size() != 3)
            return base::Error::invalid_input(fmt::format("rules.conditional: a colour scale has 2 or 3 colours, not {}", scale->colors.size()));
        std::vector<std::string> colours;
        for (auto const& text : scale->colors) {
            auto colour = colour_text(text);
            if (!colour)
                return base::Error::invalid_input(fmt::format("rules.conditional: no colour {}", text));
            colours.push_back(*colour);
        }
        entries = "<calcext:color-scale>";
        entries += fmt::format(R"(<calcext:color-scale-entry calcext:value="0" calcext:type="minimum" calcext:color="{}"/>)", colours.front());
        if (colours.size() == 3)
            entries += fmt::format(R"(<calcext:color-scale-entry calcext:value="50" calcext:type="percentile" calcext:color="{}"/>)", colours[1]);
        entries += fmt::format(R"(<calcext:color-scale-entry calcext:value="0" calcext:type="maximum" calcext:color="{}"/>)", colours.back());
        entries += "</calcext:color-scale>";
    } else {
        auto const& bar = std::get<rules::DataBar>(kind);
        auto colour = colour_text(bar.color);
        if (!colour)
            return base::Error::invalid_input(fmt::format("rules.conditional: no colour {}", bar.color));
        // A solid bar in the preset's colour, its length from the cells' own lowest and highest.
        entries = fmt::format(R"(<calcext:data-bar calcext:max-length="100" calcext:gradient="false" calcext:positive-color="{}" )"
                              R"(calcext:negative-color="#FF0000" calcext:axis-color="#000000" calcext:axis-position="automatic">)"
                              R"(<calcext:formatting-entry calcext:value="0" calcext:type="auto-minimum"/>)"
                              R"(<calcext:formatting-entry calcext:value="0" calcext:type="auto-maximum"/></calcext:data-bar>)",
            *colour);
    }
    auto columns = size.EndColumn - size.StartColumn + 1;
    auto rows = size.EndRow - size.StartRow + 1;
    auto last = ulvo_lok::sheet::cell_name(static_cast<std::uint32_t>(columns - 1), static_cast<std::uint32_t>(rows - 1));
    return fmt::format(R"(<?xml version="1.0" encoding="UTF-8"?>)"
                       R"(<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
                       R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
                       R"(xmlns:calcext="urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0" )"
                       R"(office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">)"
                       R"(<office:body><office:spreadsheet><table:table table:name="Sheet1">)"
                       R"(<table:table-column table:number-columns-repeated="{}"/>)"
                       R"(<table:table-row table:number-rows-repeated="{}"><table:table-cell table:number-columns-repeated="{}"/></table:table-row>)"
                       R"(<calcext:conditional-formats><calcext:conditional-format calcext:target-range-address="Sheet1.A1:Sheet1.{}">{})"
                       R"(</calcext:conditional-format></calcext:conditional-formats></table:table></office:spreadsheet></office:body></office:document>)",
        columns, rows, columns, last, entries);
}

// A document opened out of sight for as long as it is needed.
class HiddenDocument {
public:
    explicit HiddenDocument(uno::Reference<star::lang::XComponent> document)
        : m_document(std::move(document))
    {
    }
    ~HiddenDocument()
    {
        try {
            uno::Reference<star::util::XCloseable> closeable(m_document, uno::UNO_QUERY);
            if (closeable.is())
                closeable->close(true);
            else if (m_document.is())
                m_document->dispose();
        } catch (uno::Exception const& failure) {
            LOG_WARN("ulvo_lok::worker::input", "lok-worker: a scale's scratch document stayed open: {}", utf8(failure.Message));
        }
    }
    HiddenDocument(HiddenDocument const&) = delete;
    HiddenDocument& operator=(HiddenDocument const&) = delete;

    uno::Reference<star::lang::XComponent> const& get() const { return m_document; }

private:
    uno::Reference<star::lang::XComponent> m_document;
};

// Gives the view's clipboard back what it held before.
class ClipboardKept {
public:
    explicit ClipboardKept(uno::Reference<star::datatransfer::clipboard::XClipboard> clipboard)
        : m_clipboard(std::move(clipboard))
        , m_kept(m_clipboard->getContents())
    {
    }
    ~ClipboardKept()
    {
        try {
            m_clipboard->setContents(m_kept, nullptr);
        } catch (uno::Exception const& failure) {
            LOG_WARN("ulvo_lok::worker::input", "lok-worker: the clipboard was not given back: {}", utf8(failure.Message));
        }
    }
    ClipboardKept(ClipboardKept const&) = delete;
    ClipboardKept& operator=(ClipboardKept const&) = delete;

private:
    uno::Reference<star::datatransfer::clipboard::XClipboard> m_clipboard;
    uno::Reference<star::datatransfer::XTransferable> m_kept;
};

// Puts a colour scale or a data bar over the selection. 25.2's interface makes neither whole (its
// colour scale has no entries, its data bar no limits, and writing them indexes the missing ones),
// so the format comes from the engine's own import of a flat spreadsheet holding it over empty
// cells of the selection's size, and the engine's own paste of formats, skipping empty cells, lays
// it over the selection: that keeps the cells' contents and their other formats, marks them with
// the format so it paints, and is one undo step of the view. The paste goes through the view's
// clipboard, which gets back what it held.
sal_Int32 paste_scale(Current const& at, uno::Reference<sheet::XConditionalFormats> const& formats, table::CellRangeAddress const& selected, std::string const& flat)
{
    namespace frame = star::frame;
    auto clipboard = uno::Reference<star::datatransfer::clipboard::XClipboard>(
        at.context->getServiceManager()->createInstanceWithContext(OUString::createFromAscii("com.sun.star.datatransfer.clipboard.LokClipboard"), at.context),
        uno::UNO_QUERY_THROW);
    auto controller = at.model->getCurrentController();
    uno::Reference<frame::XDispatchProvider> target(controller.is() ? controller->getFrame() : nullptr, uno::UNO_QUERY_THROW);
    auto before = format_ids(formats);

    uno::Sequence<sal_Int8> bytes(reinterpret_cast<sal_Int8 const*>(flat.data()), static_cast<sal_Int32>(flat.size()));
    star::beans::PropertyValue const load[] { named("Hidden", uno::Any(true)), named("ReadOnly", uno::Any(false)),
        named("FilterName", uno::Any(OUString::createFromAscii("OpenDocument Spreadsheet Flat"))),
        named("InputStream", uno::Any(star::io::SequenceInputStream::createStreamFromSequence(at.context, bytes))) };
    HiddenDocument scratch(frame::Desktop::create(at.context)->loadComponentFromURL(OUString::createFromAscii("private:stream"), OUString::createFromAscii("_blank"), 0, uno::Sequence<star::beans::PropertyValue>(load, std::size(load))));
    uno::Reference<sheet::XSpreadsheetDocument> source(scratch.get(), uno::UNO_QUERY_THROW);
    uno::Reference<container::XIndexAccess> sheets(source->getSheets(), uno::UNO_QUERY_THROW);
    uno::Reference<table::XCellRange> first(sheets->getByIndex(0), uno::UNO_QUERY_THROW);
    auto cells = first->getCellRangeByPosition(0, 0, selected.EndColumn - selected.StartColumn, selected.EndRow - selected.StartRow);
    auto source_view = uno::Reference<frame::XModel>(scratch.get(), uno::UNO_QUERY_THROW)->getCurrentController();
    uno::Reference<star::view::XSelectionSupplier>(source_view, uno::UNO_QUERY_THROW)->select(uno::Any(cells));
    auto copied = uno::Reference<star::datatransfer::XTransferableSupplier>(source_view, uno::UNO_QUERY_THROW)->getTransferable();
    if (!copied.is())
        throw uno::RuntimeException(OUString::createFromAscii("the scale's cells gave nothing to paste"));

    ClipboardKept kept(clipboard);
    clipboard->setContents(copied, nullptr);
    // Formats only, empty cells skipped: the cells keep what they hold and how they look.
    star::beans::PropertyValue const paste[] { named("Flags", uno::Any(OUString::createFromAscii("T"))), named("FormulaCommand", uno::Any(sal_Int16(0))),
        named("SkipEmptyCells", uno::Any(true)), named("Transpose", uno::Any(false)), named("AsLink", uno::Any(false)), named("MoveMode", uno::Any(sal_Int16(4))),
        named("SynchronMode", uno::Any(true)) };
    frame::DispatchHelper::create(at.context)->executeDispatch(target, OUString::createFromAscii(".uno:InsertContents"), OUString(), 0, uno::Sequence<star::beans::PropertyValue>(paste, std::size(paste)));
    std::vector<sal_Int32> made;
    for (auto id : format_ids(formats)) {
        if (!before.contains(id))
            made.push_back(id);
    }
    if (made.size() != 1)
        throw uno::RuntimeException(OUString::createFromAscii(made.empty() ? "the engine's paste laid no format over the cells" : "the engine's paste laid more than one format"));
    return made.front();
}

std::string colour_of(sal_Int32 colour)
{
    return fmt::format("#{:06X}", static_cast<std::uint32_t>(colour) & 0xFFFFFF);
}

// A colour scale or data bar as the window's presets make it (a scale from its lowest through the
// 50th percentile to its highest, a solid bar from the automatic lowest to highest): what it takes
// to make it again. None for any other, which comes from a file or the engine's own dialogs.
std::optional<std::variant<rules::ColorScale, rules::DataBar>> preset_of(uno::Reference<star::beans::XPropertySet> const& format)
{
    uno::Reference<container::XIndexAccess> entries(format, uno::UNO_QUERY_THROW);
    if (entries->getCount() != 1)
        return std::nullopt;
    uno::Reference<sheet::XConditionEntry> entry(entries->getByIndex(0), uno::UNO_QUERY_THROW);
    uno::Reference<star::beans::XPropertySet> values(entry, uno::UNO_QUERY_THROW);
    if (entry->getType() == sheet::ConditionEntryType::COLORSCALE) {
        auto points = property<uno::Sequence<uno::Reference<sheet::XColorScaleEntry>>>(values, "ColorScaleEntries");
        if (points.getLength() != 2 && points.getLength() != 3)
            return std::nullopt;
        rules::ColorScale scale;
        for (sal_Int32 i = 0; i < points.getLength(); ++i) {
            auto const& point = points[i];
            auto type = point->getType();
            bool const fits = i == 0          ? type == sheet::ColorScaleEntryType::COLORSCALE_MIN
                : i + 1 == points.getLength() ? type == sheet::ColorScaleEntryType::COLORSCALE_MAX
                                              : type == sheet::ColorScaleEntryType::COLORSCALE_PERCENTILE && point->getFormula() == "50";
            if (!fits)
                return std::nullopt;
            scale.colors.push_back(colour_of(point->getColor()));
        }
        return scale;
    }
    if (entry->getType() == sheet::ConditionEntryType::DATABAR) {
        auto limits = property<uno::Sequence<uno::Reference<sheet::XDataBarEntry>>>(values, "DataBarEntries");
        if (limits.getLength() != 2 || limits[0]->getType() != sheet::DataBarEntryType::DATABAR_AUTO
            || limits[1]->getType() != sheet::DataBarEntryType::DATABAR_AUTO || property<bool>(values, "UseGradient", true))
            return std::nullopt;
        return rules::DataBar { colour_of(property<sal_Int32>(values, "Color")) };
    }
    return std::nullopt;
}

// The undo step of a colour scale or data bar removed: undo lays it over its cells again (under a
// new ID), through the same paste, which the undo manager does not record while it undoes; the
// cells become the view's selection, as the engine's own undo of a paste selects them.
class ScaleUndo : public cppu::WeakImplHelper1<star::document::XUndoAction> {
public:
    ScaleUndo(Current at, uno::Reference<sheet::XConditionalFormats> formats, table::CellRangeAddress cells,
        std::variant<rules::ColorScale, rules::DataBar> scale, sal_Int32 id)
        : m_at(std::move(at))
        , m_formats(std::move(formats))
        , m_cells(cells)
        , m_scale(std::move(scale))
        , m_id(id)
    {
    }

    OUString SAL_CALL getTitle() override { return OUString::createFromAscii("Conditional Formatting"); }
    void SAL_CALL undo() override
    {
        auto flat = scale_document(m_scale, m_cells);
        if (!flat)
            throw uno::RuntimeException(ustring(flat.error().text()));
        auto range = m_at.sheet->getCellRangeByPosition(m_cells.StartColumn, m_cells.StartRow, m_cells.EndColumn, m_cells.EndRow);
        uno::Reference<star::view::XSelectionSupplier>(m_at.model->getCurrentController(), uno::UNO_QUERY_THROW)->select(uno::Any(range));
        m_id = paste_scale(m_at, m_formats, m_cells, *flat);
    }
    void SAL_CALL redo() override { remove_format(m_formats, m_id); }

private:
    Current m_at;
    uno::Reference<sheet::XConditionalFormats> m_formats;
    table::CellRangeAddress m_cells;
    std::variant<rules::ColorScale, rules::DataBar> m_scale;
    sal_Int32 m_id;
};

}

base::Result<void> change_conditional_formats(ffi::Office& office, std::string_view argument)
{
    auto change = TRY(rules::parse_conditional_change(argument));
    std::optional<Condition> condition;
    if (auto const* cell = std::get_if<rules::CellCondition>(&change)) {
        condition = Condition { TRY(word(CONDITIONS, "rules.conditional", "condition", cell->operator_)), ustring(cell->value1), ustring(cell->value2),
            ustring(cell->style) };
    }
    auto at = TRY(current(office, ".uno:ConditionalFormatEasy"));
    try {
        uno::Reference<star::beans::XPropertySet> on(at.sheet, uno::UNO_QUERY_THROW);
        auto formats = property<uno::Reference<sheet::XConditionalFormats>>(on, "ConditionalFormats");
        if (!formats.is())
            return base::Error::other("rules.conditional: the sheet has no conditional formats");
        auto undo = uno::Reference<star::document::XUndoManagerSupplier>(at.model, uno::UNO_QUERY_THROW)->getUndoManager();
        if (auto const* removal = std::get_if<rules::FormatRemoval>(&change)) {
            auto id = static_cast<sal_Int32>(removal->key);
            auto format = removal->key <= 0x7FFFFFFF ? format_by_id(formats, id) : nullptr;
            if (!format.is())
                return base::Error::invalid_input(fmt::format("rules.conditional: the sheet has no format {}", removal->key));
            auto copy = conditions_of(format);
            std::optional<std::variant<rules::ColorScale, rules::DataBar>> scale;
            std::optional<table::CellRangeAddress> cells;
            if (!copy) {
                auto ranges = property<uno::Reference<sheet::XSheetCellRanges>>(format, "Range");
                auto addresses = ranges.is() ? ranges->getRangeAddresses() : uno::Sequence<table::CellRangeAddress> {};
                if (addresses.getLength() == 1) {
                    cells = addresses[0];
                    scale = preset_of(format);
                }
            }
            {
                UndoLock locked(undo);
                remove_format(formats, id);
            }
            if (copy)
                undo->addUndoAction(new FormatUndo(formats, std::move(*copy), id, false));
            else if (scale && cells)
                undo->addUndoAction(new ScaleUndo(at, formats, *cells, std::move(*scale), id));
            else
                LOG_WARN("ulvo_lok::worker::input", "lok-worker: conditional format {} removed with no undo step: its entries cannot be made again", id);
            return {};
        }
        auto selected = selected_range(at);
        if (!selected || selected->Sheet != at.sheet_index)
            return base::Error::invalid_input("rules.conditional: no cells of the shown sheet are selected");
        // The interface holds one format to a cell: a new one over cells of another would take them
        // from it, and no undo would give them back.
        if (shares_cells(formats, -1, uno::Sequence<table::CellRangeAddress>(&*selected, 1)))
            return base::Error::invalid_input("rules.conditional: the selection already has a conditional format");
        if (auto const* scale = std::get_if<rules::ColorScale>(&change)) {
            (void)paste_scale(at, formats, *selected, TRY(scale_document(*scale, *selected)));
            return {};
        }
        if (auto const* bar = std::get_if<rules::DataBar>(&change)) {
            (void)paste_scale(at, formats, *selected, TRY(scale_document(*bar, *selected)));
            return {};
        }
        ConditionFormat made { uno::Reference<sheet::XCellRangesQuery>(at.sheet, uno::UNO_QUERY_THROW)->queryIntersection(*selected), { *condition } };
        sal_Int32 id = 0;
        {
            UndoLock locked(undo);
            id = make_format(formats, made);
        }
        undo->addUndoAction(new FormatUndo(formats, std::move(made), id, true));
    } catch (uno::Exception const& failure) {
        return base::Error::other(fmt::format("the model failed on rules.conditional: {}", utf8(failure.Message)));
    }
    return {};
}

}
