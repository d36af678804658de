#pragma once

#include <string>
#include <string_view>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/error.h"

// What the print sheets need of the PDF object library: errors as values, kinds checked before use
// (the library answers a wrong kind with a warning and a default value, not an error), and its
// exceptions kept inside the calls that load and write documents.
namespace ulvo_platform::print::pdf {

using Object = QPDFObjectHandle;

// "a PDF Integer where Dictionary belongs".
base::Error type_error(std::string_view expected, Object found);
base::Error missing_key(std::string_view key);

base::Result<Object> dictionary(Object object);
base::Result<Object> array(Object object);
base::Result<Object> stream(Object object);
base::Result<double> number(Object object);
// A required entry of a dictionary (or of a stream's dictionary).
base::Result<Object> required(Object dictionary, std::string const& key);
// An array of integers and reals.
base::Result<std::vector<double>> numbers(Object object);

// Runs a step that uses the library, turning its exceptions into errors.
template<typename F>
auto guarded(F&& step) -> decltype(step())
{
    try {
        return step();
    } catch (std::exception const& error) {
        return base::Error::invalid_data(error.what());
    }
}

}
