#include <algorithm>
#include <array>
#include <vector>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <fmt/format.h>

#include "lok/worker/model/model.h"
#include "lok/worker/model/uno.h"

// Stores the engine writes through its model rather than the kit's save: a document opened with a
// password is stored with it (the kit's save writes it in the clear), and a copy for the program's
// own reading goes without the preview picture the kit cannot leave out.
namespace ulvo_lok::worker::model {

namespace {

namespace frame = star::frame;
using star::beans::PropertyValue;

constexpr char const* CANNOT_KEEP = "the document's password protection cannot be kept; nothing was written";

// The formats whose filters encrypt.
constexpr std::array<std::pair<std::string_view, char const*>, 3> ENCRYPTING_FILTERS { {
    { "ods", "calc8" },
    { "xlsx", "Calc MS Excel 2007 XML" },
    { "xls", "MS Excel 97" },
} };

// The one format whose save draws the first page into a thumbnail: the zipped OpenDocument.
constexpr std::string_view THUMBNAIL_FORMAT = "ods";

PropertyValue named(char const* name, uno::Any value)
{
    PropertyValue property;
    property.Name = OUString::createFromAscii(name);
    property.Value = std::move(value);
    return property;
}

uno::Reference<frame::XModel> current_model(ffi::Office& office)
{
    auto context = component_context(office);
    if (!context)
        return {};
    auto desktop = frame::Desktop::create(*context);
    return uno::Reference<frame::XModel>(desktop->getCurrentComponent(), uno::UNO_QUERY);
}

char const* filter_of(std::string_view format)
{
    for (auto const& [name, engine_filter] : ENCRYPTING_FILTERS)
        if (name == format)
            return engine_filter;
    return nullptr;
}

void store(uno::Reference<frame::XModel> const& model, std::string_view url, std::vector<PropertyValue> const& arguments, bool take_ownership)
{
    uno::Sequence<PropertyValue> sequence(static_cast<sal_Int32>(arguments.size()));
    std::ranges::copy(arguments, sequence.getArray());
    uno::Reference<frame::XStorable> storable(model, uno::UNO_QUERY_THROW);
    if (take_ownership)
        storable->storeAsURL(ustring(url), sequence);
    else
        storable->storeToURL(ustring(url), sequence);
}

// What a copy the program reads back at once leaves out: the thumbnail, and the engine's own sync
// to disk (the copy is read and removed before anything could need it there).
void leave_out_for_copy(std::vector<PropertyValue>& arguments)
{
    arguments.push_back(named("NoThumbnail", uno::Any(true)));
    arguments.push_back(named("NoFileSync", uno::Any(true)));
}

}

base::Result<bool> store_encrypted(ffi::Office& office, std::string_view url, std::string_view format, StoreKind kind)
{
    try {
        auto model = current_model(office);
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
        auto const* filter = filter_of(format);
        if (!filter)
            return base::Error::other(CANNOT_KEEP);
        std::vector<PropertyValue> arguments { named("FilterName", uno::Any(OUString::createFromAscii(filter))), named("EncryptionData", encryption) };
        if (kind == StoreKind::ReadBack)
            leave_out_for_copy(arguments);
        store(model, url, arguments, kind == StoreKind::Own);
        return true;
    } catch (uno::Exception const&) {
        return base::Error::other(CANNOT_KEEP);
    }
}

base::Result<bool> store_copy_to_read(ffi::Office& office, std::string_view url, std::string_view format)
{
    if (format != THUMBNAIL_FORMAT)
        return false;
    try {
        auto model = current_model(office);
        if (!model.is())
            return false;
        std::vector<PropertyValue> arguments { named("FilterName", uno::Any(OUString::createFromAscii(filter_of(format)))), named("Overwrite", uno::Any(true)) };
        leave_out_for_copy(arguments);
        store(model, url, arguments, false);
        return true;
    } catch (uno::Exception const& failed) {
        return base::Error::other(fmt::format("the engine did not store the copy: {}", utf8(failed.Message)));
    }
}

}
