#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "platform/print/pdf.h"

// GNU mode predefines `linux`; the module is named after the platform.
#undef linux

namespace ulvo_platform::print::linux::sheets {

// Draws the annotations a page marks for printing into its page form: one drawing line after the
// content and one "UlvoAnnot{n}" entry in the form's XObject resources for each. Sheets carry no
// annotations of their own, so a printer shows form fields and stamps as the page shows them.
base::Result<void> flatten_annotations(pdf::Object page, std::int64_t rotation, std::string& content,
    pdf::Object xobjects);

}
