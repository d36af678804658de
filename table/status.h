#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "components/shell/bars.h"
#include "components/shell/status.h"
#include "framework/value/shared_string.h"

// The window's status bar: the document's state, manual calculation, the selection's figures and
// the document's zoom.
namespace ulvo_table::status {

// A zoom factor in whole percent, half away from zero: held to what the percent can hold before
// it is made a number of it, so no factor the engine or a setting gives is undefined to convert.
std::uint32_t zoom_percent(double factor);

struct Facts {
    ivra_shared_string::SharedString state;
    bool manual = false;
    std::optional<std::string> figures;
    // None without a document.
    std::optional<std::uint32_t> zoom;
};

ulvo_ivra_component::shell::bars::StatusBar bar(Facts facts, ulvo_ivra_component::shell::status::ZoomChange on_zoom, ivra::App& app);

}
