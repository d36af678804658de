/*
 * Builds three JSON answers by reading properties of the document and its sheets through UNO. Each
 * starts with an empty array, appends what it finds and dumps it under one key, so a document
 * without such items answers with an empty list and not with null. Nothing here changes the
 * document. The functions let UNO exceptions pass; answer() runs them inside guarded(), which
 * turns those into errors.
 */
#include <algorithm>

#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/sheet/ConditionEntryType.hpp>
#include <com/sun/star/sheet/XAreaLink.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeReferrer.hpp>
#include <com/sun/star/sheet/XConditionEntry.hpp>
#include <com/sun/star/sheet/XConditionalFormat.hpp>
#include <com/sun/star/sheet/XConditionalFormats.hpp>
#include <com/sun/star/sheet/XNamedRange.hpp>
#include <com/sun/star/sheet/XNamedRanges.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/table/CellAddress.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "lok/worker/model/uno.h"

// The answers about the whole document or sheet: defined names, external links, conditional
// formats.
namespace ulvo_lok::worker::model {

namespace {

uno::Reference<star::beans::XPropertySet> document_properties(Current const& at)
{
    // Throws where the document offers no properties, so callers never hold an empty reference.
    return uno::Reference<star::beans::XPropertySet>(at.document, uno::UNO_QUERY_THROW);
}

void add_names(Current const& at, Json& list, uno::Reference<sheet::XNamedRanges> const& names, std::string const& scope)
{
    // A property that yields no collection counts as one without names.
    if (!names.is())
        return;
    for (auto const& name : names->getElementNames()) {
        uno::Reference<sheet::XNamedRange> entry(names->getByName(name), uno::UNO_QUERY_THROW);
        auto formula = utf8(entry->getContent());
        std::string range;
        // Only content that stands for cells refers to a range. A name for a constant or a
        // calculation keeps the empty range, and its formula alone describes it.
        uno::Reference<sheet::XCellRangeReferrer> referrer(entry, uno::UNO_QUERY);
        if (referrer.is()) {
            uno::Reference<sheet::XCellRangeAddressable> cells(referrer->getReferredCells(), uno::UNO_QUERY);
            if (cells.is())
                range = absolute_range_name(at, cells->getRangeAddress());
        }
        list.push_back(Json {
            { "name", utf8(name) },
            { "scope", scope },
            { "formula", formula },
            { "range", range },
            { "broken", formula.find("#REF!") != std::string::npos },
        });
    }
}

void add_unique(Json& list, std::string text)
{
    // Json(text) is in parentheses because braces may build an array holding the text, which would
    // match no entry. The search walks the list for each text; adding a, b, a leaves a, b.
    if (!text.empty() && std::ranges::find(list, Json(text)) == list.end())
        list.push_back(std::move(text));
}

// The returned views point at literals, so they stay valid after the call. A type not listed here
// reads as "other" and is still reported.
std::string_view entry_kind(sal_Int32 type)
{
    switch (type) {
    case sheet::ConditionEntryType::CONDITION: return "cell";
    case sheet::ConditionEntryType::COLORSCALE: return "scale";
    case sheet::ConditionEntryType::DATABAR: return "databar";
    case sheet::ConditionEntryType::ICONSET: return "iconset";
    case sheet::ConditionEntryType::DATE: return "date";
    default: return "other";
    }
}

}

// Names of the whole document have the empty scope, the one the window offers and sends for them
// (a sheet may itself be called "global"); a sheet's own names carry its name.
base::Result<std::string> defined_names_json(Current const& at)
{
    auto list = Json::array();
    add_names(at, list, property<uno::Reference<sheet::XNamedRanges>>(document_properties(at), "NamedRanges"), "");
    uno::Reference<container::XIndexAccess> sheets(at.document->getSheets(), uno::UNO_QUERY_THROW);
    // Index order is sheet order, and the same index gives both the names and the sheet name used
    // as their scope. Two sheets may thus each list a name of the same spelling.
    for (sal_Int32 index = 0; index < sheets->getCount(); ++index) {
        uno::Reference<star::beans::XPropertySet> on(sheets->getByIndex(index), uno::UNO_QUERY);
        add_names(at, list, property<uno::Reference<sheet::XNamedRanges>>(on, "NamedRanges"), sheet_name(at, index));
    }
    return dump(Json { { "names", list } });
}

// The sources of sheet links, area links, external references and DDE links, each once.
base::Result<std::string> external_links_json(Current const& at)
{
    auto document = document_properties(at);
    auto list = Json::array();
    if (auto sheet_links = property<uno::Reference<container::XNameAccess>>(document, "SheetLinks"); sheet_links.is()) {
        for (auto const& url : sheet_links->getElementNames())
            add_unique(list, utf8(url));
    }
    // Area links are reached by index and not by name, so the source is read from each link's Url
    // property; several areas fed from one file come out as one entry.
    if (auto area_links = property<uno::Reference<container::XIndexAccess>>(document, "AreaLinks"); area_links.is()) {
        for (sal_Int32 index = 0; index < area_links->getCount(); ++index) {
            uno::Reference<star::beans::XPropertySet> link(area_links->getByIndex(index), uno::UNO_QUERY);
            add_unique(list, utf8(property<OUString>(link, "Url")));
        }
    }
    if (auto external = property<uno::Reference<container::XNameAccess>>(document, "ExternalDocLinks"); external.is()) {
        for (auto const& url : external->getElementNames())
            add_unique(list, utf8(url));
    }
    if (auto dde = property<uno::Reference<container::XNameAccess>>(document, "DDELinks"); dde.is()) {
        // A DDE link is listed by the name the collection gives it, in the same list as the URLs.
        for (auto const& name : dde->getElementNames())
            add_unique(list, utf8(name));
    }
    return dump(Json { { "links", list } });
}

// The active sheet's formats; a format's kind is that of its first entry.
base::Result<std::string> conditional_formats_json(Current const& at)
{
    uno::Reference<star::beans::XPropertySet> on(at.sheet, uno::UNO_QUERY_THROW);
    auto formats = property<uno::Reference<sheet::XConditionalFormats>>(on, "ConditionalFormats");
    auto list = Json::array();
    if (formats.is()) {
        for (auto const& format : formats->getConditionalFormats()) {
            uno::Reference<star::beans::XPropertySet> properties(format, uno::UNO_QUERY);
            auto ranges = property<uno::Reference<sheet::XSheetCellRanges>>(properties, "Range");
            auto key = property<sal_Int32>(properties, "ID");
            uno::Reference<container::XIndexAccess> entries(format, uno::UNO_QUERY);
            // A negative ID is skipped before the cast below, where -1 would turn into
            // 18446744073709551615. A format without entries has no first one to take the kind
            // from.
            if (!entries.is() || entries->getCount() == 0 || key < 0)
                continue;
            uno::Reference<sheet::XConditionEntry> first(entries->getByIndex(0), uno::UNO_QUERY_THROW);
            auto kind = entry_kind(first->getType());
            Json item { { "kind", kind }, { "key", static_cast<std::uint64_t>(key) },
                { "range", ranges.is() ? utf8(ranges->getRangeAddressesAsString()) : std::string {} } };
            // The style and value1 keys exist for this kind alone, so a reader must expect items
            // without them.
            if (kind == "cell") {
                uno::Reference<star::beans::XPropertySet> entry(first, uno::UNO_QUERY);
                item["style"] = utf8(property<OUString>(entry, "StyleName"));
                item["value1"] = utf8(property<OUString>(entry, "Formula1"));
            }
            list.push_back(std::move(item));
        }
    }
    return dump(Json { { "formats", list } });
}

}
