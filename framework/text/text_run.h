#pragma once

#include <cstddef>
#include <optional>

#include "framework/value/style.h"

namespace ivra {

// One styled stretch of text, `len` bytes long.
struct TextRun {
    std::size_t len { 0 };
    Font font;
    Hsla color;
    std::optional<Hsla> background_color;
    std::optional<UnderlineStyle> underline;
    std::optional<StrikethroughStyle> strikethrough;
};

}
