#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace ulvo_office::files {

// What the generic document code knows of one app's files. Extensions are lower-case, without the
// dot.
struct DocumentProfile {
    // The formats a document can be saved to in place.
    std::span<std::string_view const> save_formats;
    // The formats Save As offers.
    std::span<std::string_view const> save_as_formats;
    // Extensions that announce macros by themselves; an app without the list never looks for any.
    std::optional<std::span<std::string_view const>> macro_extensions;
};

}
