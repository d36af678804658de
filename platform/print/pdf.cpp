/*
 * Wraps access to library objects in checks, so a malformed document yields an error value instead
 * of a default. The kind checks hand the object back, which lets callers nest them in TRY, and
 * numbers() builds on array() and number().
 */
#include "platform/print/pdf.h"

namespace ulvo_platform::print::pdf {

namespace {

std::string_view kind_name(Object object)
{
    switch (object.getTypeCode()) {
    case ::ot_boolean: return "Boolean";
    case ::ot_integer: return "Integer";
    case ::ot_real: return "Real";
    case ::ot_string: return "String";
    case ::ot_name: return "Name";
    case ::ot_array: return "Array";
    case ::ot_dictionary: return "Dictionary";
    case ::ot_stream: return "Stream";
    // Type codes without a case above are reported as Null too.
    default: return "Null";
    }
}

}

base::Error type_error(std::string_view expected, Object found)
{
    return base::Error::invalid_data(fmt::format("a PDF {} where {} belongs", kind_name(found), expected));
}

base::Error missing_key(std::string_view key)
{
    return base::Error::invalid_data(fmt::format("a PDF dictionary lacks {}", key));
}

base::Result<Object> dictionary(Object object)
{
    // A stream fails this test; its dictionary has to be taken out with getDict() first.
    if (!object.isDictionary())
        return type_error("Dictionary", object);
    return object;
}

base::Result<Object> array(Object object)
{
    if (!object.isArray())
        return type_error("Array", object);
    return object;
}

base::Result<Object> stream(Object object)
{
    if (!object.isStream())
        return type_error("Stream", object);
    return object;
}

base::Result<double> number(Object object)
{
    if (!object.isNumber())
        return type_error("Integer or Real", object);
    return object.getNumericValue();
}

base::Result<Object> required(Object dictionary, std::string const& key)
{
    // The library counts a key whose value is null as absent, so that is reported as missing too.
    if (!dictionary.hasKey(key))
        return missing_key(key);
    return dictionary.getKey(key);
}

base::Result<std::vector<double>> numbers(Object object)
{
    TRY(array(object));
    std::vector<double> values;
    // One item that is no number fails the whole array.
    for (auto const& item : object.aitems())
        values.push_back(TRY(number(item)));
    return values;
}

}
