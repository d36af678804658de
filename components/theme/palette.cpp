/*
 * Turns tables of packed hex colours into palettes of HSL colours with alpha, looks colours up by
 * name and blends one palette into another. INTERFACE and SYNTAX tie names to members, and
 * building, lookup and blending loop over them, so their order is also the slot order. light() and
 * dark() go through build(), which converts a Builtin with from_rgb() and from_rgba(). Blends
 * interpolate in RGB and convert back: Palette::lerp does so slot by slot from HSL, while
 * PaletteBlend keeps the RGB form of both ends for repeated steps.
 */
#include "components/theme/palette.h"

#include <fmt/format.h>

#include "base/fatal.h"

namespace ulvo_ivra_component::theme {

namespace {

using ivra::Hsla;

// A lookup name and a pointer to member, so that one loop can read or write the colour in
// whichever Palette it is applied to.
struct Named {
    std::string_view name;
    Hsla Palette::*member;
};

// In slot order, 24 to 59.
constexpr Named INTERFACE[] = {
    { "bg", &Palette::bg },
    { "surface", &Palette::surface },
    { "sunken", &Palette::sunken },
    { "overlay", &Palette::overlay },
    { "hover", &Palette::hover },
    { "active", &Palette::active },
    { "border", &Palette::border },
    { "border_strong", &Palette::border_strong },
    { "fg", &Palette::fg },
    { "fg_muted", &Palette::fg_muted },
    { "fg_subtle", &Palette::fg_subtle },
    { "fg_disabled", &Palette::fg_disabled },
    { "accent", &Palette::accent },
    { "accent_hover", &Palette::accent_hover },
    { "on_accent", &Palette::on_accent },
    { "on_media", &Palette::on_media },
    { "focus", &Palette::focus },
    { "link", &Palette::link },
    { "selection", &Palette::selection },
    { "success", &Palette::success },
    { "warning", &Palette::warning },
    { "danger", &Palette::danger },
    { "info", &Palette::info },
    { "success_subtle", &Palette::success_subtle },
    { "warning_subtle", &Palette::warning_subtle },
    { "danger_subtle", &Palette::danger_subtle },
    { "info_subtle", &Palette::info_subtle },
    { "backdrop", &Palette::backdrop },
    { "media_backdrop", &Palette::media_backdrop },
    { "shimmer", &Palette::shimmer },
    { "glass", &Palette::glass },
    { "shadow", &Palette::shadow },
    { "tooltip_bg", &Palette::tooltip_bg },
    { "tooltip_fg", &Palette::tooltip_fg },
    { "paper", &Palette::paper },
    { "ink", &Palette::ink },
};
// Checks the count alone. build() pairs entry i with interface[i] of a Builtin, so a reordering
// here must be repeated in LIGHT and DARK, or colours land under the wrong names with no compile
// error.
static_assert(std::size(INTERFACE) == 36);

struct NamedSyntax {
    std::string_view name;
    Hsla Syntax::*member;
};

// Slots 60 to 72, in the order of Builtin::syntax. The name "operator" differs from its member
// operator_ because operator is a C++ keyword.
constexpr NamedSyntax SYNTAX[] = {
    { "keyword", &Syntax::keyword },
    { "string", &Syntax::string },
    { "number", &Syntax::number },
    { "comment", &Syntax::comment },
    { "function", &Syntax::function },
    { "type_name", &Syntax::type_name },
    { "constant", &Syntax::constant },
    { "property", &Syntax::property },
    { "tag", &Syntax::tag },
    { "attribute", &Syntax::attribute },
    { "operator", &Syntax::operator_ },
    { "punctuation", &Syntax::punctuation },
    { "variable", &Syntax::variable },
};
static_assert(std::size(SYNTAX) == 13);

// One built-in appearance: the interface colours (0xRRGGBBAA, so that the few translucent ones
// need no second table), terminal, categorical and syntax colours, and the high-contrast values.
struct Builtin {
    // Indexed like INTERFACE: 0 is bg, 18 is selection, 35 is ink.
    std::uint32_t interface[36];
    // From here down the values are 0xRRGGBB without alpha; from_rgb() makes them opaque.
    std::array<std::uint32_t, 16> terminal;
    std::array<std::uint32_t, 8> categorical;
    // build() does not apply these. A caller fetches them with alternative_categorical() and
    // writes them with set_categorical_colors().
    std::array<std::uint32_t, 8> alternative;
    std::uint32_t syntax[13];
    // The four contrast values replace the interface entries of the same names, and only when
    // build() is asked for high contrast.
    std::uint32_t contrast_border;
    std::uint32_t contrast_border_strong;
    std::uint32_t contrast_fg_muted;
    std::uint32_t contrast_fg_subtle;
};

// Moves the colour up one byte and fills in full alpha: 0x3772BB becomes 0x3772BBFF. The argument
// must fit in 24 bits, since a higher byte would be shifted out.
constexpr std::uint32_t opaque(std::uint32_t rgb) { return (rgb << 8) | 0xFF; }

// The interface values stand six to a row, so the fourth row starts at index 18 with selection:
// the focus colour at alpha 0x33, which is 51/255 = 0.2. glass, at index 30, is the colour of bg
// at alpha 0xB8.
constexpr Builtin LIGHT {
    .interface = {
        opaque(0xFCFAF7), opaque(0xFFFFFF), opaque(0xF6F4F1), opaque(0xFFFFFF), opaque(0xF2F0ED), opaque(0xE9E7E5),
        opaque(0xE1DFDD), opaque(0xCCCAC8), opaque(0x181613), opaque(0x605D5A), opaque(0x696764), opaque(0xACAAA8),
        opaque(0x181613), opaque(0x302D2B), opaque(0xFCFAF7), opaque(0xFFFFFF), opaque(0x3772BB), opaque(0x2863AB),
        0x3772BB33, opaque(0x267B4C), opaque(0xA25F12), opaque(0xBA3E38), opaque(0x2E69B2), opaque(0xE7F9EC),
        opaque(0xFEF2DD), opaque(0xFFEFEC), opaque(0xEBF4FF), 0x18161352, 0x0E0D0BF8, 0xFFFFFFB3,
        0xFCFAF7B8, opaque(0x181613), opaque(0x181613), opaque(0xFCFAF7), opaque(0xFFFFFF), opaque(0x181613) },
    .terminal = { 0x181613, 0xA34942, 0x287C42, 0x8C5F00, 0x346AAC, 0x875093, 0x007C84, 0xACAAA8, 0x605D5A, 0xBD6158, 0x439458, 0xA57710, 0x4C82C6, 0xA067AC, 0x00959C, 0xCCCAC8 },
    .categorical = { 0x5182C1, 0x009589, 0xAA732B, 0xB8636B, 0x8572BB, 0x539156, 0xB66946, 0x138DB1 },
    .alternative = { 0x0240B1, 0x08A399, 0xCD8017, 0x844954, 0xA276E3, 0x184606, 0xB84F10, 0x20789D },
    .syntax = { 0x714CA6, 0x317A45, 0xA3591B, 0x696764, 0x2863AB, 0x1E7777, 0xAA5529, 0xA14759, 0xA14759, 0x9F5D12, 0x605D5A, 0x605D5A, 0x181613 },
    .contrast_border = 0xA6A4A2,
    .contrast_border_strong = 0x82807D,
    .contrast_fg_muted = 0x44423F,
    .contrast_fg_subtle = 0x575552,
};

// Laid out as LIGHT. active and border are both 0x3F3F3F here, so a border on an active fill
// blends into it until high contrast lifts border to 0x6A6966.
constexpr Builtin DARK {
    .interface = {
        opaque(0x252525), opaque(0x2C2C2C), opaque(0x202020), opaque(0x323232), opaque(0x383838), opaque(0x3F3F3F),
        opaque(0x3F3F3F), opaque(0x555555), opaque(0xF3F1F0), opaque(0xC4C2C0), opaque(0xACAAA8), opaque(0x5C5A58),
        opaque(0xF3F1F0), opaque(0xD9D7D5), opaque(0x252525), opaque(0xFFFFFF), opaque(0x69A1E8), opaque(0x7EB1F3),
        0x69A1E84D, opaque(0x6BBC89), opaque(0xE8B45E), opaque(0xE5756E), opaque(0x77ABEC), opaque(0x182C1F),
        opaque(0x342611), opaque(0x3A1D1B), opaque(0x19273A), 0x00000080, 0x000000F8, 0xFFFFFF10,
        0x252525B8, opaque(0x000000), opaque(0x4A4A4A), opaque(0xF3F1F0), opaque(0xF3F1F0), opaque(0x181613) },
    .terminal = { 0x3F3F3F, 0xE1897F, 0x6FB880, 0xC99D4E, 0x74A7E8, 0xC38ECF, 0x35B9C0, 0xAFADAB, 0x5C5A58, 0xFDA297, 0x89D298, 0xE3B667, 0x8DC1FF, 0xDDA7EA, 0x56D3DA, 0xF3F1F0 },
    .categorical = { 0x79A7E2, 0x4EB9AD, 0xCD995C, 0xDC8A90, 0xA998DD, 0x7CB57D, 0xD9906F, 0x56B2D4 },
    .alternative = { 0x3471E3, 0x57B6B2, 0xF6A537, 0xDE545A, 0x9D8DEC, 0xC4ECB7, 0xFFD93D, 0x52DAFE },
    .syntax = { 0xBBA3E8, 0x8AC596, 0xEAAB78, 0xACAAA8, 0x85B6E9, 0x84C9C8, 0xEDA382, 0xE29FA9, 0xE29FA9, 0xE1B671, 0xAFADAB, 0xAFADAB, 0xF3F1F0 },
    .contrast_border = 0x6A6966,
    .contrast_border_strong = 0x858380,
    .contrast_fg_muted = 0xCFCDCB,
    .contrast_fg_subtle = 0xAFADAB,
};

Hsla to_hsla(ivra::Rgba c)
{
    // The conversion is given the three colour channels only, so alpha has to be carried over
    // separately.
    Hsla out = ivra::rgb_to_hsl(c.r, c.g, c.b);
    out.a = c.a;
    return out;
}

Palette build(Builtin const& values, bool high_contrast)
{
    Palette palette {};
    for (std::size_t i = 0; i < std::size(INTERFACE); ++i)
        palette.*INTERFACE[i].member = from_rgba(values.interface[i]);
    set_categorical_colors(palette, values.categorical);
    set_terminal_colors(palette, values.terminal);
    for (std::size_t i = 0; i < std::size(SYNTAX); ++i)
        palette.syntax.*SYNTAX[i].member = from_rgb(values.syntax[i]);
    // Must follow the loops, because it replaces values they wrote and reads the finished bg.
    // glass takes bg with its alpha, so it turns from translucent to opaque.
    if (high_contrast) {
        palette.fg_muted = from_rgb(values.contrast_fg_muted);
        palette.fg_subtle = from_rgb(values.contrast_fg_subtle);
        palette.border = from_rgb(values.contrast_border);
        palette.border_strong = from_rgb(values.contrast_border_strong);
        palette.glass = palette.bg;
    }
    return palette;
}

}

Hsla from_rgb(std::uint32_t hex)
{
    return to_hsla(ivra::rgb(hex));
}

// The lowest byte is the alpha: 0x00000080 is black at 128/255, about half.
Hsla from_rgba(std::uint32_t hex)
{
    return to_hsla(ivra::rgba(hex));
}

void set_terminal_colors(Palette& palette, std::array<std::uint32_t, 16> const& colors)
{
    for (std::size_t i = 0; i < colors.size(); ++i)
        palette.terminal[i] = from_rgb(colors[i]);
}

// Overwrites slots 16 to 23 and leaves the rest, so it can be applied to a palette that is already
// built.
void set_categorical_colors(Palette& palette, std::array<std::uint32_t, 8> const& colors)
{
    for (std::size_t i = 0; i < colors.size(); ++i)
        palette.categorical[i] = from_rgb(colors[i]);
}

namespace {

// The blend of two colours already in RGB, for 0 < t < 1.
Hsla mix_rgb(ivra::Rgba a, ivra::Rgba b, float t)
{
    // Alpha is interpolated on its own and not multiplied into the channels: from alpha 0.2 to 1
    // at t = 0.5 gives 0.6.
    auto lerp = [t](float x, float y) { return x + (y - x) * t; };
    Hsla out = ivra::rgb_to_hsl(lerp(a.r, b.r), lerp(a.g, b.g), lerp(a.b, b.b));
    out.a = lerp(a.a, b.a);
    return out;
}

// Calls `visit` with every slot of `palette` in slot order, 0 to 72.
template<typename P, typename F>
void each_slot(P& palette, F&& visit)
{
    // This walk fixes the slot numbers: terminal 0 to 15, categorical 16 to 23, interface 24 to
    // 59, syntax 60 to 72. P may be a const or a mutable palette, so the same order serves reading
    // and writing.
    for (auto& c : palette.terminal)
        visit(c);
    for (auto& c : palette.categorical)
        visit(c);
    for (auto const& entry : INTERFACE)
        visit(palette.*entry.member);
    for (auto const& entry : SYNTAX)
        visit(palette.syntax.*entry.member);
}

}

Hsla Palette::mix(Hsla from, Hsla to, float t)
{
    // Handing back the input skips the trip through RGB, whose rounding could change its last
    // bits.
    if (t <= 0)
        return from;
    if (t >= 1)
        return to;
    return mix_rgb(from.to_rgba(), to.to_rgba(), t);
}

Syntax Syntax::lerp(Syntax const& from, Syntax const& to, float t)
{
    Syntax out;
    for (auto const& entry : SYNTAX)
        out.*entry.member = Palette::mix(from.*entry.member, to.*entry.member, t);
    return out;
}

Palette Palette::lerp(Palette const& from, Palette const& to, float t)
{
    // The loops and Syntax::lerp must between them write every slot of out. A colour array added
    // to Palette needs its own loop here and in each_slot().
    Palette out;
    for (std::size_t i = 0; i < out.terminal.size(); ++i)
        out.terminal[i] = mix(from.terminal[i], to.terminal[i], t);
    for (std::size_t i = 0; i < out.categorical.size(); ++i)
        out.categorical[i] = mix(from.categorical[i], to.categorical[i], t);
    for (auto const& entry : INTERFACE)
        out.*entry.member = mix(from.*entry.member, to.*entry.member, t);
    out.syntax = Syntax::lerp(from.syntax, to.syntax, t);
    return out;
}

Hsla Palette::color(std::string_view name) const
{
    // The comparison is exact and case-sensitive, and covers the interface names only: "keyword"
    // is fatal here and has to be asked of syntax.
    for (auto const& entry : INTERFACE) {
        if (entry.name == name)
            return this->*entry.member;
    }
    base::fatal(fmt::format("no Palette color {}", name));
}

Hsla Syntax::color(std::string_view name) const
{
    for (auto const& entry : SYNTAX) {
        if (entry.name == name)
            return this->*entry.member;
    }
    base::fatal(fmt::format("no Syntax color {}", name));
}

std::array<Hsla, 73> Palette::slots() const
{
    std::array<Hsla, 73> out;
    std::size_t n = 0;
    // n ends at 16 + 8 + 36 + 13 = 73, the size of out. Adding a colour means enlarging this array
    // and the two in PaletteBlend, or the index runs past their ends.
    each_slot(*this, [&](Hsla const& c) { out[n++] = c; });
    return out;
}

PaletteBlend::PaletteBlend(Palette const& from, Palette const& to)
    : m_from(from)
    , m_to(to)
{
    // The counter restarts for the second palette, so that one index means the same slot in both
    // arrays.
    std::size_t n = 0;
    each_slot(m_from, [&](Hsla const& c) { m_from_rgb[n++] = c.to_rgba(); });
    n = 0;
    each_slot(m_to, [&](Hsla const& c) { m_to_rgb[n++] = c.to_rgba(); });
}

Palette PaletteBlend::at(float t) const
{
    // The ends are the palettes themselves, as `Palette::mix` keeps them.
    if (t <= 0)
        return m_from;
    if (t >= 1)
        return m_to;
    Palette out;
    std::size_t n = 0;
    // The walk repeats the constructor's order, so n finds both ends of the slot being written.
    // mix_rgb() gets the same RGB inputs as in Palette::mix, which keeps the two results equal to
    // the bit.
    each_slot(out, [&](Hsla& c) {
        c = mix_rgb(m_from_rgb[n], m_to_rgb[n], t);
        ++n;
    });
    return out;
}

namespace palette {

Palette light(bool high_contrast)
{
    return build(LIGHT, high_contrast);
}

Palette dark(bool high_contrast)
{
    return build(DARK, high_contrast);
}

// The reference points into a constant table and stays valid for the whole run. Inside the body
// the parameter hides the function dark().
std::array<std::uint32_t, 8> const& alternative_categorical(bool dark)
{
    return dark ? DARK.alternative : LIGHT.alternative;
}

}

}
