/*
 * Turns the text of a colour file into a complete theme palette, in two steps that the caller
 * chains. parse_omarchy_colors reads "key = value" lines into a map, resolves each colour through
 * its aliases and settles whether the theme is dark. build_palette then mixes surfaces from
 * background and foreground, moves text colours until they read on what lies under them, and fills
 * hues the file lacks from the built-in palette. Before it returns, it measures the finished pairs
 * again and gives an error instead of a palette when one falls short. No state is kept between
 * calls.
 */
#include "ui/theme/omarchy_colors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "base/log.h"
#include "components/theme/theme.h"

namespace ulvo_ui::theme::omarchy {

namespace {

constexpr char const* TARGET = "ulvo_ui::theme::omarchy::colors";

using ulvo_ivra_component::theme::contrast_ratio;
using ulvo_ivra_component::theme::Palette;

ivra::Hsla mix(ivra::Hsla a, ivra::Hsla b, float t)
{
    return Palette::mix(a, b, t);
}

bool is_key_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Wider than a hex colour needs, so values of keys that are never looked up can pass without a
// warning. parse_hex does the strict check, and only on the keys that are used.
bool is_value_char(char c)
{
    static constexpr std::string_view EXTRA = "#(),._+/% -";
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || EXTRA.find(c) != std::string_view::npos;
}

std::string_view trim(std::string_view text)
{
    constexpr std::string_view SPACE = " \t\r\n\v\f";
    auto first = text.find_first_not_of(SPACE);
    // Blank text has to leave here: with `first` at npos, the substr below would throw.
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(SPACE);
    return text.substr(first, last - first + 1);
}

// With quotes, the value is what stands between the first quote and the next, so ` "#1e1e2e" #
// base` gives `#1e1e2e`; a quote that is never closed takes the rest of the line. Without quotes,
// the whole trimmed text is the value.
std::string value_of(std::string_view text)
{
    auto quote = text.find_first_of("\"'");
    if (quote == std::string_view::npos)
        return std::string(trim(text));
    auto rest = text.substr(quote + 1);
    auto close = rest.find_first_of("\"'");
    return std::string(close == std::string_view::npos ? rest : rest.substr(0, close));
}

// Never fails: a line with an unsupported name or value is logged and skipped, and the rest still
// counts. When a key comes twice, the later line wins. A name without '=' is stored with an empty
// value.
KeyMap read_keys(std::string_view text)
{
    KeyMap map;
    for (;;) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        // A blank line ending in "\r\n" would otherwise leave "\r" as its key and be logged as a
        // bad name.
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        auto equals = line.find('=');
        auto key_text = line.substr(0, equals);
        // Without the npos test, equals + 1 would wrap to 0 and the entire line would become its
        // own value.
        auto value_text = equals == std::string_view::npos ? std::string_view {} : line.substr(equals + 1);
        std::string key;
        for (char c : key_text)
            if (c != ' ' && c != '"' && c != '\'')
                key.push_back(c);
        // Tested on the key after spaces and quotes are dropped, so an indented "# note" is still
        // a comment. Blank lines end here too, without a warning.
        if (!key.empty() && key.front() != '#') {
            if (!std::ranges::all_of(key, is_key_char)) {
                LOG_WARN(TARGET, "theme: omarchy colors skip '{}', its name has unsupported characters", key);
            } else {
                auto value = value_of(value_text);
                if (!std::ranges::all_of(value, is_value_char))
                    LOG_WARN(TARGET, "theme: omarchy colors skip '{}', its value has unsupported characters", key);
                else
                    map.insert_or_assign(std::move(key), std::move(value));
            }
        }
        // Checked after the line is handled, so a last line without a newline is read as well.
        if (end == std::string_view::npos)
            break;
        text = text.substr(end + 1);
    }
    return map;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Takes exactly '#' and six digits of either case. "#fff" and "#rrggbbaa" forms give nullopt
// because of their length.
std::optional<std::uint32_t> parse_hex(std::string_view value)
{
    if (value.size() != 7 || value[0] != '#')
        return std::nullopt;
    std::uint32_t out = 0;
    for (char c : value.substr(1)) {
        int digit = hex_digit(c);
        if (digit < 0)
            return std::nullopt;
        // Each digit moves the earlier ones up four bits: "#ff8000" ends as 0xff8000. Six digits
        // fill 24 bits, so the value cannot overflow.
        out = out << 4 | static_cast<std::uint32_t>(digit);
    }
    return out;
}

ivra::Hsla from_hex(std::uint32_t hex)
{
    auto channel = [hex](int shift) { return static_cast<float>((hex >> shift) & 0xFF) / 255.0f; };
    auto out = ivra::rgb_to_hsl(channel(16), channel(8), channel(0));
    out.a = 1;
    return out;
}

// Lets callers write the aliases in braces. The span points into the list's own array, which lives
// until this call returns.
base::Result<std::optional<ivra::Hsla>> lookup(KeyMap const& map, std::initializer_list<std::string_view> keys)
{
    return lookup_color(map, std::span<std::string_view const>(keys.begin(), keys.size()));
}

// Returns true for dark. A non-empty "mode" decides first, then "theme_type", then the light mode
// flag, and last the brightness of the background.
base::Result<bool> read_mode(KeyMap const& map, bool light_mode_file, ivra::Hsla background)
{
    std::optional<std::string> value;
    for (auto key : { "mode", "theme_type" }) {
        auto it = map.find(key);
        if (it != map.end() && !it->second.empty()) {
            value = it->second;
            break;
        }
    }
    if (value) {
        if (*value == "dark")
            return true;
        if (*value == "light")
            return false;
        // Words are matched exactly, so "Dark" is an error too and does not fall through to the
        // background.
        return base::Error::invalid_data(fmt::format("mode is '{}', not dark or light", *value));
    }
    if (light_mode_file)
        return false;
    // The three channels sum to at most 765, and 383 is the first whole number above half. #1e1e2e
    // gives 30 + 30 + 46 = 106 and is dark; #808080 gives 384 and is light.
    auto rgb = background.to_rgba();
    // Rounds before the cast because the colour has been through HSL floats: a channel that comes
    // back as 29.9999 must count as 30, not 29.
    auto byte = [](float c) { return std::clamp(static_cast<int>(std::round(c * 255.0f)), 0, 255); };
    return byte(rgb.r) + byte(rgb.g) + byte(rgb.b) < 383;
}

// The worst ratio over the list, which is what a colour used on every one of them has to live
// with. An empty list gives infinity.
float min_contrast(ivra::Hsla color, std::span<ivra::Hsla const> backgrounds)
{
    float least = std::numeric_limits<float>::infinity();
    for (auto g : backgrounds) {
        float ratio = contrast_ratio(color, g);
        if (!std::isnan(ratio))
            least = std::min(least, ratio);
    }
    return least;
}

std::string number(float minimum)
{
    return fmt::format("{}", minimum);
}

}

base::Result<std::optional<ivra::Hsla>> lookup_color(KeyMap const& map, std::span<std::string_view const> keys)
{
    for (auto key : keys) {
        auto it = map.find(key);
        if (it == map.end())
            continue;
        if (auto hex = parse_hex(it->second))
            return std::optional<ivra::Hsla> { from_hex(*hex) };
        // A bad value stops the search instead of trying the next alias: `red = "crimson"` is an
        // error even when color1 holds a good colour. An empty value is an error as well.
        return base::Error::invalid_data(fmt::format("'{}' is not #rrggbb", it->second)).context(fmt::format("key '{}'", key));
    }
    return std::optional<ivra::Hsla> {};
}

base::Result<OmarchyColors> parse_omarchy_colors(std::string_view text, bool light_mode_file)
{
    auto map = read_keys(text);
    // Turns "absent" into an error that names the first alias, so a file without any of the three
    // background keys reports 'background'.
    auto required = [&](std::initializer_list<std::string_view> keys) -> base::Result<ivra::Hsla> {
        auto found = TRY(lookup(map, keys));
        if (!found)
            return base::Error::invalid_data(fmt::format("'{}' is missing", *keys.begin()));
        return *found;
    };
    auto brightened = [](std::optional<ivra::Hsla> read, std::optional<ivra::Hsla> base) {
        if (read || !base)
            return read;
        return std::optional<ivra::Hsla> { mix(*base, ivra::Hsla::white(), 0.2f) };
    };
    OmarchyColors out;
    // Background and foreground are the only colours a file must have. They are read first because
    // the mode, bright_foreground and selection fall back on them below.
    out.background = TRY(required({ "background", "bg", "color0" }));
    out.foreground = TRY(required({ "foreground", "fg", "color7" }));
    out.red = TRY(lookup(map, { "red", "color1" }));
    out.bright_red = brightened(TRY(lookup(map, { "bright_red", "color9" })), out.red);
    out.green = TRY(lookup(map, { "green", "color2" }));
    out.bright_green = brightened(TRY(lookup(map, { "bright_green", "color10" })), out.green);
    out.yellow = TRY(lookup(map, { "yellow", "color3" }));
    out.bright_yellow = brightened(TRY(lookup(map, { "bright_yellow", "color11" })), out.yellow);
    out.blue = TRY(lookup(map, { "blue", "color4" }));
    out.bright_blue = brightened(TRY(lookup(map, { "bright_blue", "color12" })), out.blue);
    out.magenta = TRY(lookup(map, { "magenta", "color5", "purple" }));
    out.bright_magenta = brightened(TRY(lookup(map, { "bright_magenta", "color13", "bright_purple" })), out.magenta);
    out.cyan = TRY(lookup(map, { "cyan", "color6" }));
    out.bright_cyan = brightened(TRY(lookup(map, { "bright_cyan", "color14" })), out.cyan);
    out.dark = TRY(read_mode(map, light_mode_file, out.background));
    out.bright_foreground = TRY(lookup(map, { "bright_foreground", "bright_fg", "color15" })).value_or(out.foreground);
    out.accent = TRY(lookup(map, { "accent" }));
    out.selection = TRY(lookup(map, { "selection", "selection_background", "color8" })).value_or(out.background);
    auto orange = TRY(lookup(map, { "orange" }));
    // Still empty when yellow is absent too; build_palette then uses its own yellow, and orange is
    // not listed as missing.
    out.orange = orange ? orange : out.yellow;
    return out;
}

ivra::Hsla pick_readable(ivra::Hsla start, ivra::Hsla mid, ivra::Hsla end, std::span<ivra::Hsla const> backgrounds, float minimum)
{
    auto passes = [&](ivra::Hsla candidate) {
        return std::ranges::all_of(backgrounds, [&](ivra::Hsla g) { return contrast_ratio(candidate, g) >= minimum; });
    };
    // Step 0 tries `start` itself, so a colour that already reads is not shifted further than it
    // must be. Step 20 reaches `mid`, which is why the second loop begins at 1.
    for (int k = 0; k <= 20; ++k) {
        auto candidate = mix(start, mid, static_cast<float>(k) / 20.0f);
        if (passes(candidate))
            return candidate;
    }
    for (int k = 1; k <= 20; ++k) {
        auto candidate = mix(mid, end, static_cast<float>(k) / 20.0f);
        if (passes(candidate))
            return candidate;
    }
    // Returned without having passed, so a caller that needs the minimum must measure the result,
    // as build_palette does at its end.
    return end;
}

// Blends in RGB, where each channel can be weighted by coverage; hue angles cannot. A channel of
// 1.0 at alpha 0.5 over 0.2 gives 0.6. The alpha of `b` is not read.
ivra::Hsla over(ivra::Hsla f, ivra::Hsla b)
{
    auto top = f.to_rgba();
    auto under = b.to_rgba();
    float a = top.a;
    auto channel = [a](float x, float y) { return x * a + y * (1 - a); };
    auto out = ivra::rgb_to_hsl(channel(top.r, under.r), channel(top.g, under.g), channel(top.b, under.b));
    out.a = 1;
    return out;
}

base::Result<Built> build_palette(OmarchyColors const& c)
{
    // The starting point for the result: a role that is not assigned below keeps its value from
    // this palette.
    Palette const base = c.dark ? ulvo_ivra_component::theme::palette::dark(false) : ulvo_ivra_component::theme::palette::light(false);
    auto const bg = c.background;
    auto const fg = c.foreground;
    auto const white = ivra::Hsla::white();
    auto const black = ivra::Hsla::black();
    // In order: bg, surface, overlay, sunken, hover, active. The assignments below pick them by
    // index, so the order must stay in step with them.
    std::array<ivra::Hsla, 6> const surfaces { bg, mix(bg, fg, 0.04f), mix(bg, fg, 0.06f), mix(bg, fg, 0.08f), mix(bg, fg, 0.08f), mix(bg, fg, 0.14f) };
    // White or black, whichever has the better worst case over all six surfaces; a tie goes to
    // black. It is the end point for every colour that has to be moved.
    auto const ink = min_contrast(white, surfaces) > min_contrast(black, surfaces) ? white : black;
    // The file's foreground if it reads on all six surfaces, otherwise the first step toward the
    // ink that does.
    auto const text = pick_readable(fg, ink, ink, surfaces, 4.5f);
    // Toward the adjusted foreground, then the ink, until it reads on `on`.
    auto readable = [&](ivra::Hsla start, std::span<ivra::Hsla const> on, float minimum) { return pick_readable(start, text, ink, on, minimum); };

    Built built { base, {} };
    auto effective = [&](std::optional<ivra::Hsla> read, ivra::Hsla fallback, char const* name) {
        if (read)
            return *read;
        built.missing.emplace_back(name);
        return fallback;
    };
    auto const red = effective(c.red, base.danger, "red");
    auto const green = effective(c.green, base.success, "green");
    auto const yellow = effective(c.yellow, base.warning, "yellow");
    auto const blue = effective(c.blue, base.info, "blue");
    auto const magenta = effective(c.magenta, base.categorical[4], "magenta");
    auto const cyan = effective(c.cyan, base.categorical[1], "cyan");
    auto const orange = c.orange.value_or(yellow);
    // Looks at c.blue, not at `blue`: a built-in blue must not pass for the theme's accent. Only
    // the last branch adds "accent" to the missing names.
    auto const accent = c.accent ? *c.accent : c.blue ? *c.blue
                                                      : effective(std::nullopt, base.accent, "accent");

    auto& p = built.palette;
    p.bg = bg;
    p.surface = surfaces[1];
    p.overlay = surfaces[2];
    p.sunken = surfaces[3];
    p.hover = surfaces[4];
    p.active = surfaces[5];
    p.border = mix(bg, fg, 0.16f);
    p.border_strong = mix(bg, fg, 0.32f);
    p.fg = text;
    // Starts a quarter of the way to the background and moves back toward the text only as far as
    // 4.5:1 asks. fg_subtle does the same from 0.45, while fg_disabled is set without a contrast
    // minimum.
    p.fg_muted = readable(mix(text, bg, 0.25f), surfaces, 4.5f);
    p.fg_subtle = readable(mix(text, bg, 0.45f), surfaces, 4.5f);
    p.fg_disabled = mix(text, bg, 0.65f);
    p.accent = accent;
    p.on_accent = contrast_ratio(white, accent) > contrast_ratio(black, accent) ? white : black;
    {
        auto away = p.on_accent == white ? black : white;
        auto toward_text = mix(accent, text, 0.12f);
        auto toward_away = mix(accent, away, 0.12f);
        // The label on the button stays the same on hover, so the shade has to keep 4.5:1 with it.
        // Twelve percent toward the text is preferred, then the same step away from the label's
        // colour; if neither reads, hover equals the accent.
        p.accent_hover = contrast_ratio(p.on_accent, toward_text) >= 4.5f ? toward_text
            : contrast_ratio(p.on_accent, toward_away) >= 4.5f            ? toward_away
                                                                          : accent;
    }
    std::array<ivra::Hsla, 2> const bg_surface { bg, p.surface };
    // A focus ring is held to 3:1 on two surfaces, link text from the same accent to 4.5:1 on all
    // six, so the two can end up as different shades.
    p.focus = readable(accent, bg_surface, 3.0f);
    p.link = readable(accent, surfaces, 4.5f);
    p.selection = c.selection;
    // The tints use the hues as read, before any shift for contrast. They must be set before the
    // on_subtle calls, which fit each text hue to its own tint and to the background.
    p.success_subtle = mix(bg, green, 0.16f);
    p.warning_subtle = mix(bg, yellow, 0.16f);
    p.danger_subtle = mix(bg, red, 0.16f);
    p.info_subtle = mix(bg, blue, 0.16f);
    auto on_subtle = [&](ivra::Hsla hue, ivra::Hsla subtle) {
        std::array<ivra::Hsla, 2> const on { bg, subtle };
        return readable(hue, on, 4.5f);
    };
    p.success = on_subtle(green, p.success_subtle);
    p.warning = on_subtle(yellow, p.warning_subtle);
    p.danger = on_subtle(red, p.danger_subtle);
    p.info = on_subtle(blue, p.info_subtle);
    // The tooltip swaps text and background. The text was already fitted to bg, and the swapped
    // pair is measured again below.
    p.tooltip_bg = text;
    p.tooltip_fg = bg;
    std::array<ivra::Hsla, 1> const only_bg { bg };
    std::array<ivra::Hsla, 8> const chart { blue, cyan, yellow, red, magenta, green, orange, c.bright_cyan.value_or(cyan) };
    for (std::size_t i = 0; i < chart.size(); ++i)
        p.categorical[i] = readable(chart[i], only_bg, 3.0f);
    // The sixteen terminal colours in ANSI order, eight normal and then eight bright. The hues go
    // in as read, without a contrast shift, and a bright one that is empty repeats its normal hue.
    p.terminal = { bg, red, green, yellow, blue, magenta, cyan, text, p.fg_subtle, c.bright_red.value_or(red), c.bright_green.value_or(green),
        c.bright_yellow.value_or(yellow), c.bright_blue.value_or(blue), c.bright_magenta.value_or(magenta), c.bright_cyan.value_or(cyan),
        c.bright_foreground };
    auto code = [&](ivra::Hsla hue) { return readable(hue, surfaces, 4.5f); };
    p.syntax.keyword = code(magenta);
    p.syntax.string = code(green);
    p.syntax.number = code(orange);
    p.syntax.comment = p.fg_subtle;
    p.syntax.function = code(blue);
    p.syntax.type_name = code(yellow);
    p.syntax.constant = code(orange);
    p.syntax.property = code(cyan);
    p.syntax.tag = code(red);
    p.syntax.attribute = code(yellow);
    p.syntax.operator_ = code(cyan);
    p.syntax.punctuation = p.fg_muted;
    p.syntax.variable = text;

    // The last word: every text colour against what it is drawn on.
    struct Pair {
        std::string text;
        ivra::Hsla color;
        std::vector<std::pair<char const*, ivra::Hsla>> on;
        float minimum;
    };
    std::vector<std::pair<char const*, ivra::Hsla>> const six { { "bg", p.bg }, { "surface", p.surface }, { "sunken", p.sunken },
        { "overlay", p.overlay }, { "hover", p.hover }, { "active", p.active } };
    std::vector<std::pair<char const*, ivra::Hsla>> const code_on { { "surface", p.surface }, { "sunken", p.sunken }, { "hover", p.hover } };
    // Holds copies of the colours, so it has to be built after the last assignment to `p`; a later
    // change would go unmeasured.
    std::vector<Pair> checks {
        { "fg", p.fg, six, 4.5f },
        { "fg_muted", p.fg_muted, six, 4.5f },
        { "fg_subtle", p.fg_subtle, six, 4.5f },
        { "link", p.link, { { "bg", p.bg }, { "surface", p.surface }, { "sunken", p.sunken } }, 4.5f },
        { "on_accent", p.on_accent, { { "accent", p.accent }, { "accent_hover", p.accent_hover } }, 4.5f },
        { "tooltip_fg", p.tooltip_fg, { { "tooltip_bg", p.tooltip_bg } }, 4.5f },
        { "success", p.success, { { "bg", p.bg }, { "success_subtle", p.success_subtle } }, 4.5f },
        { "warning", p.warning, { { "bg", p.bg }, { "warning_subtle", p.warning_subtle } }, 4.5f },
        { "danger", p.danger, { { "bg", p.bg }, { "danger_subtle", p.danger_subtle } }, 4.5f },
        { "info", p.info, { { "bg", p.bg }, { "info_subtle", p.info_subtle } }, 4.5f },
    };
    // These names are keys for p.syntax.color, which is why the field operator_ appears as
    // "operator".
    for (auto name : { "keyword", "string", "number", "comment", "function", "type_name", "constant", "property", "tag", "attribute", "operator",
             "punctuation", "variable" })
        checks.push_back({ fmt::format("syntax.{}", name), p.syntax.color(name), code_on, 4.5f });
    checks.push_back({ "focus", p.focus, { { "bg", p.bg }, { "surface", p.surface } }, 3.0f });
    for (std::size_t i = 0; i < p.categorical.size(); ++i)
        checks.push_back({ fmt::format("chart hue {}", i), p.categorical[i], { { "bg", p.bg } }, 3.0f });
    for (auto const& check : checks) {
        for (auto const& [name, under] : check.on) {
            // Measures the colour as it appears once laid over its background, so a translucent
            // one is judged by the blend.
            float ratio = contrast_ratio(over(check.color, under), under);
            // Written as a negated >= so that a NaN ratio fails too. The first pair that falls
            // short ends the build with a message such as "link on sunken reads 4.31:1, needs
            // 4.5:1".
            if (!(ratio >= check.minimum))
                return base::Error::invalid_data(fmt::format("{} on {} reads {:.2f}:1, needs {}:1", check.text, name, ratio, number(check.minimum)));
        }
    }
    return built;
}

}
