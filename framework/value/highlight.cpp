/*
 * Stacks text highlights and applies them to a text style. overlay folds two highlights into one,
 * and applied_to writes the fields that are set over a TextStyle and leaves the rest alone. Both
 * send colour through Hsla::blend; the other fields, apart from the fade, are replaced whole.
 */
#include "framework/value/highlight.h"

#include <algorithm>

namespace ivra {

namespace {

template<typename T>
std::optional<T> top_else_base(std::optional<T> const& base, std::optional<T> const& top)
{
    return top ? top : base;
}

}

HighlightStyle HighlightStyle::overlay(HighlightStyle const& base, HighlightStyle const& top)
{
    HighlightStyle out;
    out.color = base.color && top.color ? Hsla::blend(*base.color, *top.color) : top_else_base(base.color, top.color);
    out.font_weight = top_else_base(base.font_weight, top.font_weight);
    out.background_color = top_else_base(base.background_color, top.background_color);
    // With both set, base grows by top's share: base 0.4 and top 0.5 give 1.5 * 0.4 = 0.6, while
    // base 0.8 gives 1.2, held to 1.
    out.fade_out = base.fade_out && top.fade_out ? std::clamp((*top.fade_out + 1) * *base.fade_out, 0.0f, 1.0f)
                                                 : top_else_base(base.fade_out, top.fade_out);
    out.underline = top_else_base(base.underline, top.underline);
    out.strikethrough = top_else_base(base.strikethrough, top.strikethrough);
    out.font_style = top_else_base(base.font_style, top.font_style);
    return out;
}

TextStyle HighlightStyle::applied_to(TextStyle style) const
{
    if (font_weight)
        style.font_weight = *font_weight;
    if (font_style)
        style.font_style = *font_style;
    if (color)
        style.color = Hsla::blend(style.color, *color);
    // Must follow the blend, which returns an opaque highlight colour whole, alpha included, and
    // would lose an earlier fade. Alpha 0.8 with a fade of 0.25 ends at 0.6.
    if (fade_out)
        style.color.a *= 1 - std::clamp(*fade_out, 0.0f, 1.0f);
    if (background_color)
        style.background_color = background_color;
    if (underline)
        style.underline = underline;
    if (strikethrough)
        style.strikethrough = strikethrough;
    return style;
}

}
