#pragma once

#include <optional>

#include "framework/value/color.h"
#include "framework/value/style.h"

namespace ivra {

// How highlighted text differs from the text around it; every field is optional.
struct HighlightStyle {
    std::optional<Hsla> color {};
    std::optional<float> font_weight {};
    std::optional<Hsla> background_color {};
    // A fraction 0..1 by which the colour's alpha is reduced.
    std::optional<float> fade_out {};
    std::optional<UnderlineStyle> underline {};
    std::optional<StrikethroughStyle> strikethrough {};
    std::optional<FontStyle> font_style {};

    friend bool operator==(HighlightStyle const&, HighlightStyle const&) = default;

    // The style of text both apply to, top laid over base.
    static HighlightStyle overlay(HighlightStyle const& base, HighlightStyle const& top);
    // The text style changed by the highlight: the colour blended with it, then faded.
    TextStyle applied_to(TextStyle style) const;
};

}
