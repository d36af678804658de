/*
 * Puts an engine error inside a translated sentence, or picks a sentence without one when the
 * error is blank.
 */
#include "table/notices.h"

#include "base/tokens.h"
#include "ui/i18n/catalog.h"

namespace ulvo_table::notices {

ivra_shared_string::SharedString engine_error_text(std::string_view error, ivra::App& app)
{
    // Trimming only decides the case; the error is inserted as it came.
    if (base::trim_white_space(error).empty())
        return ulvo_ui::i18n::t(app, "office.error.engine.none");
    return ulvo_ui::i18n::t(app, "office.error.engine", { { "error", error } });
}

}
