#include <com/sun/star/sheet/XCalculatable.hpp>
#include <fmt/format.h>

#include "lok/worker/model/model.h"
#include "lok/worker/model/uno.h"

// The document's automatic calculation. The engine never reports the setting as a state, so the
// worker reads it from the model and reports it itself.
namespace ulvo_lok::worker::model {

namespace {

std::string_view state_of(uno::Reference<sheet::XCalculatable> const& document)
{
    return document->isAutomaticCalculationEnabled() ? "true" : "false";
}

}

base::Result<std::optional<std::string>> automatic_calculation(ffi::Office& office, std::string_view url)
{
    try {
        auto at = TRY(current(office, AUTOMATIC_CALCULATION));
        // Another document in front (the load's own view not yet current) has nothing to say of it.
        if (utf8(at.model->getURL()) != url)
            return std::nullopt;
        return std::string(state_of(uno::Reference<sheet::XCalculatable>(at.document, uno::UNO_QUERY_THROW)));
    } catch (uno::Exception const& failure) {
        return base::Error::other(fmt::format("the calculation setting was not read: {}", utf8(failure.Message)));
    }
}

base::Result<std::string> set_automatic_calculation(ffi::Office& office, bool on)
{
    try {
        auto at = TRY(current(office, AUTOMATIC_CALCULATION));
        uno::Reference<sheet::XCalculatable> document(at.document, uno::UNO_QUERY_THROW);
        document->enableAutomaticCalculation(on);
        // What changed while it was off is brought up to date, as the engine's own switch does.
        if (on)
            document->calculate();
        return std::string(state_of(document));
    } catch (uno::Exception const& failure) {
        return base::Error::other(fmt::format("the model failed on calc.auto: {}", utf8(failure.Message)));
    }
}

}
