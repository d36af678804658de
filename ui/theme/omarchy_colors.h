#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "components/theme/palette.h"
#include "framework/value/color.h"

// The Omarchy desktop's colour file and the palette made from it. Pure: text and flags in, a value
// or an error out.
namespace ulvo_ui::theme::omarchy {

struct OmarchyColors {
    ivra::Hsla background;
    ivra::Hsla foreground;
    ivra::Hsla bright_foreground;
    ivra::Hsla selection;
    std::optional<ivra::Hsla> accent;
    std::optional<ivra::Hsla> red;
    std::optional<ivra::Hsla> green;
    std::optional<ivra::Hsla> yellow;
    std::optional<ivra::Hsla> blue;
    std::optional<ivra::Hsla> magenta;
    std::optional<ivra::Hsla> cyan;
    std::optional<ivra::Hsla> bright_red;
    std::optional<ivra::Hsla> bright_green;
    std::optional<ivra::Hsla> bright_yellow;
    std::optional<ivra::Hsla> bright_blue;
    std::optional<ivra::Hsla> bright_magenta;
    std::optional<ivra::Hsla> bright_cyan;
    std::optional<ivra::Hsla> orange;
    bool dark { false };
};

struct Built {
    ulvo_ivra_component::theme::Palette palette;
    // Out of "red", "green", "yellow", "blue", "magenta", "cyan", "accent", in that order: the hues
    // the built-in palette stood in for.
    std::vector<std::string> missing;
};

using KeyMap = std::map<std::string, std::string, std::less<>>;

// `light_mode_file`: whether "light.mode" exists beside the file, which makes a theme without a
// mode light.
base::Result<OmarchyColors> parse_omarchy_colors(std::string_view text, bool light_mode_file);
base::Result<Built> build_palette(OmarchyColors const& colors);

// The first of `keys` in the map; none when absent, an error when its value is not "#rrggbb".
base::Result<std::optional<ivra::Hsla>> lookup_color(KeyMap const& map, std::span<std::string_view const> keys);

// The first of 41 steps from `start` through `mid` to `end` that reads at least `minimum` on every
// background; `end` when none does.
ivra::Hsla pick_readable(ivra::Hsla start, ivra::Hsla mid, ivra::Hsla end, std::span<ivra::Hsla const> backgrounds, float minimum);

// `f` laid over `b` with f's alpha; opaque.
ivra::Hsla over(ivra::Hsla f, ivra::Hsla b);

}
