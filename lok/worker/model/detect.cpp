/*
 * Asks the engine's type detection about a URL and looks up the filter that would open it. The
 * type comes first; the filter is the one detection wrote into the descriptor, or else the type's
 * preferred one, and the filter's properties complete the answer. An unknown type or filter gives
 * an empty optional, while an exception of the engine becomes an error.
 */
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/document/XTypeDetection.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>

#include "lok/worker/model/model.h"
#include "lok/worker/model/uno.h"

namespace ulvo_lok::worker::model {

namespace {

using star::beans::PropertyValue;

// A missing property and one that holds no string both give the empty text, which detect_type
// reads as absent. With duplicate names the last string wins.
OUString text_of(uno::Sequence<PropertyValue> const& properties, char const* name)
{
    OUString value;
    for (auto const& property : properties) {
        if (property.Name.equalsAscii(name))
            property.Value >>= value;
    }
    return value;
}

uno::Reference<uno::XInterface> service(uno::Reference<uno::XComponentContext> const& context, char const* name)
{
    return context->getServiceManager()->createInstanceWithContext(OUString::createFromAscii(name), context);
}

}

base::Result<std::optional<Detected>> detect_type(ffi::Office& office, std::string_view url)
{
    auto context = TRY(component_context(office));
    try {
        uno::Reference<star::document::XTypeDetection> types(service(context, "com.sun.star.document.TypeDetection"), uno::UNO_QUERY_THROW);
        uno::Reference<container::XNameAccess> type_table(types, uno::UNO_QUERY_THROW);
        uno::Reference<container::XNameAccess> filters(service(context, "com.sun.star.document.FilterFactory"), uno::UNO_QUERY_THROW);

        uno::Sequence<PropertyValue> descriptor(1);
        descriptor.getArray()[0].Name = OUString::createFromAscii("URL");
        descriptor.getArray()[0].Value <<= ustring(url);
        // The descriptor is passed in and out, so detection may add a FilterName to it. The true
        // allows deep detection, which may look into the content and not at the URL alone.
        auto type = types->queryTypeByDescriptor(descriptor, true);
        if (type.isEmpty())
            return std::optional<Detected> {};
        auto filter = text_of(descriptor, "FilterName");
        if (filter.isEmpty()) {
            uno::Sequence<PropertyValue> type_properties;
            type_table->getByName(type) >>= type_properties;
            filter = text_of(type_properties, "PreferredFilter");
        }
        // hasByName comes before getByName, which throws on an unknown name and would turn an
        // unsupported type into an error.
        if (filter.isEmpty() || !filters->hasByName(filter))
            return std::optional<Detected> {};
        uno::Sequence<PropertyValue> filter_properties;
        filters->getByName(filter) >>= filter_properties;
        return std::optional<Detected> { Detected {
            utf8(type),
            utf8(filter),
            utf8(text_of(filter_properties, "DocumentService")),
            !text_of(filter_properties, "UIComponent").isEmpty(),
        } };
    } catch (uno::Exception const& failure) {
        return base::Error::other(fmt::format("the engine's type detection failed: {}", utf8(failure.Message)));
    }
}

}
