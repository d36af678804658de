#include <array>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>

#include "lok/worker/model/model.h"
#include "lok/worker/model/uno.h"

// A document opened with a password is stored with it: the kit's save writes it in the clear.
namespace ulvo_lok::worker::model {

namespace {

namespace frame = star::frame;

constexpr char const* CANNOT_KEEP = "the document's password protection cannot be kept; nothing was written";

// The formats whose filters encrypt.
constexpr std::array<std::pair<std::string_view, char const*>, 3> ENCRYPTING_FILTERS { {
    { "ods", "calc8" },
    { "xlsx", "Calc MS Excel 2007 XML" },
    { "xls", "MS Excel 97" },
} };

}

base::Result<bool> store_encrypted(ffi::Office& office, std::string_view url, std::string_view format, bool take_ownership)
{
    try {
        auto context = TRY(component_context(office));
        auto desktop = frame::Desktop::create(context);
        uno::Reference<frame::XModel> model(desktop->getCurrentComponent(), uno::UNO_QUERY);
        if (!model.is())
            return false;
        // What the load left in the media descriptor: the keys, never the password itself.
        uno::Any encryption;
        bool encrypted = false;
        for (auto const& argument : model->getArgs())
            if (argument.Name == "EncryptionData" && argument.Value.hasValue()) {
                encryption = argument.Value;
                encrypted = true;
            }
        if (!encrypted)
            return false;
        char const* filter = nullptr;
        for (auto const& [name, engine_filter] : ENCRYPTING_FILTERS)
            if (name == format)
                filter = engine_filter;
        if (!filter)
            return base::Error::other(CANNOT_KEEP);
        uno::Sequence<star::beans::PropertyValue> arguments(2);
        auto* values = arguments.getArray();
        values[0].Name = OUString::createFromAscii("FilterName");
        values[0].Value <<= OUString::createFromAscii(filter);
        values[1].Name = OUString::createFromAscii("EncryptionData");
        values[1].Value = encryption;
        uno::Reference<frame::XStorable> storable(model, uno::UNO_QUERY_THROW);
        if (take_ownership)
            storable->storeAsURL(ustring(url), arguments);
        else
            storable->storeToURL(ustring(url), arguments);
        return true;
    } catch (uno::Exception const&) {
        return base::Error::other(CANNOT_KEEP);
    }
}

}
