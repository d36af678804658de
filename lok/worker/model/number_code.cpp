/*
 * Resolves the code to a key in the document's number format table, then writes that key to the
 * selected cells. The selection's start cell supplies the locale, which both the lookup and the
 * insertion use. The cells change only in the last write, so an earlier failure leaves their
 * format as it was.
 */
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/lang/Locale.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>
#include <com/sun/star/util/MalformedNumberFormatException.hpp>
#include <com/sun/star/util/XNumberFormats.hpp>
#include <com/sun/star/util/XNumberFormatsSupplier.hpp>
#include <com/sun/star/view/XSelectionSupplier.hpp>
#include <fmt/format.h>

#include "lok/worker/model/model.h"
#include "lok/worker/model/uno.h"

namespace ulvo_lok::worker::model {

base::Result<void> set_number_code(ffi::Office& office, std::string_view code)
{
    auto at = TRY(current(office, ".uno:NumberFormat"));
    if (code.empty())
        return base::Error::invalid_input("number.code: an empty code is no format");
    try {
        uno::Reference<star::view::XSelectionSupplier> view(at.model->getCurrentController(), uno::UNO_QUERY);
        auto selection = view.is() ? view->getSelection() : uno::Any();
        // With no controller the selection is an empty Any, and this query then yields a null
        // reference instead of throwing.
        uno::Reference<star::beans::XPropertySet> cells(selection, uno::UNO_QUERY);
        auto range = selected_range(at);
        // The sheet must match because the cursor cell below is fetched from at.sheet by column
        // and row alone.
        if (!cells.is() || !range || range->Sheet != at.sheet_index)
            return base::Error::invalid_input("number.code: no cells of the shown sheet are selected");
        // The code is read in the language of the cursor cell's format, as the check read it.
        uno::Reference<star::util::XNumberFormatsSupplier> supplier(at.document, uno::UNO_QUERY_THROW);
        auto formats = supplier->getNumberFormats();
        uno::Reference<star::beans::XPropertySet> cursor(at.sheet->getCellByPosition(range->StartColumn, range->StartRow), uno::UNO_QUERY_THROW);
        auto locale = property<star::lang::Locale>(formats->getByKey(property<sal_Int32>(cursor, "NumberFormat")), "Locale");
        auto text = ustring(code);
        auto key = formats->queryKey(text, locale, false);
        // queryKey gives -1 for a code the table lacks; 0 is a valid key, so only negatives lead
        // to an insertion.
        if (key < 0)
            key = formats->addNew(text, locale);
        cells->setPropertyValue(rtl::OUString::createFromAscii("NumberFormat"), uno::Any(key));
    } catch (star::util::MalformedNumberFormatException const&) {
        // Caught before its base uno::Exception, so a code addNew cannot parse counts as invalid
        // input, not a model failure.
        return base::Error::invalid_input(fmt::format("number.code: {} is no format code", code));
    } catch (uno::Exception const& failure) {
        return base::Error::other(fmt::format("the model failed on number.code: {}", utf8(failure.Message)));
    }
    return {};
}

}
