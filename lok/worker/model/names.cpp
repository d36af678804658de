#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/sheet/XNamedRange.hpp>
#include <com/sun/star/sheet/XNamedRanges.hpp>
#include <com/sun/star/table/CellAddress.hpp>
#include <fmt/format.h>

#include "lok/worker/model/model.h"
#include "lok/worker/model/uno.h"

// Defined names changed through the list of the scope they belong to. The engine's own command puts
// every name into the document's scope, cannot remove one, and adds no undo step by which its
// effect could be seen.
namespace ulvo_lok::worker::model {

namespace {

// The names of `scope`: the document's own for the empty scope, else those of the sheet so named.
base::Result<uno::Reference<sheet::XNamedRanges>> scope_names(Current const& at, std::string_view command, std::string_view scope)
{
    uno::Reference<star::beans::XPropertySet> owner(at.document, uno::UNO_QUERY_THROW);
    if (!scope.empty()) {
        uno::Reference<container::XNameAccess> sheets(at.document->getSheets(), uno::UNO_QUERY_THROW);
        if (!sheets->hasByName(ustring(scope)))
            return base::Error::not_found(fmt::format("{}: no sheet {}", command, scope));
        owner.set(sheets->getByName(ustring(scope)), uno::UNO_QUERY_THROW);
    }
    auto names = property<uno::Reference<sheet::XNamedRanges>>(owner, "NamedRanges");
    if (!names.is())
        return base::Error::other(fmt::format("{}: the scope keeps no names", command));
    return names;
}

}

base::Result<void> define_name(ffi::Office& office, std::string_view name, std::string_view content, std::string_view scope)
{
    try {
        auto at = TRY(current(office, ".uno:DefineName"));
        auto names = TRY(scope_names(at, "names.define", scope));
        // A relative reference counts from the cursor, as the engine's own command does.
        table::CellAddress position { static_cast<sal_Int16>(at.sheet_index), 0, 0 };
        if (auto selected = selected_range(at)) {
            position.Column = selected->StartColumn;
            position.Row = selected->StartRow;
        }
        if (names->hasByName(ustring(name))) {
            uno::Reference<sheet::XNamedRange> entry(names->getByName(ustring(name)), uno::UNO_QUERY_THROW);
            entry->setContent(ustring(content));
            entry->setReferencePosition(position);
        } else {
            names->addNewByName(ustring(name), ustring(content), position, 0);
        }
        return {};
    } catch (uno::Exception const& failure) {
        return base::Error::other(fmt::format("the model failed on names.define: {}", utf8(failure.Message)));
    }
}

base::Result<void> remove_name(ffi::Office& office, std::string_view name, std::string_view scope)
{
    try {
        auto at = TRY(current(office, ".uno:DefineName"));
        auto names = TRY(scope_names(at, "names.remove", scope));
        // The window names an entry it was shown; one gone since is no failure of the engine's.
        if (!names->hasByName(ustring(name)))
            return base::Error::not_found(fmt::format("names.remove: no name {} in this scope", name));
        names->removeByName(ustring(name));
        return {};
    } catch (uno::Exception const& failure) {
        return base::Error::other(fmt::format("the model failed on names.remove: {}", utf8(failure.Message)));
    }
}

}
