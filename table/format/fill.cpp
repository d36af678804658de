/*
 * Converts the cells' fill between the engine's decimal text, the palette's colour values and the
 * command that sets it. Reading goes from `fill_of_state` to `fill_selection`, and a pick goes
 * back through `fill_argument` into `pick_fill`. Both directions build the palette colours with
 * the same `from_rgb`, which is why exact equality is enough to match them.
 */
#include "table/format/fill.h"

#include <charconv>
#include <utility>

#include <fmt/format.h>

#include "components/theme/palette.h"
#include "framework/app/app.h"

namespace ulvo_table::format {

namespace {

constexpr std::uint32_t LARGEST_COLOUR = 0xFFFFFF;

}

std::optional<std::uint32_t> fill_of_state(std::optional<std::string_view> state)
{
    if (!state)
        return std::nullopt;
    auto text = *state;
    // The reader takes a minus sign but no plus sign of its own.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    // One plus sign is dropped, so "+255" reads as 255, while "+" and "++255" are refused.
    if (text.empty() || text.front() == '+')
        return std::nullopt;
    // Signed and 64 bits wide, so -1 and 16777216 are read correctly and then fail the range
    // check; longer numbers fail in `from_chars`.
    std::int64_t value = 0;
    auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Comparing `end` refuses trailing text, such as "255x".
    if (failed != std::errc() || end != text.data() + text.size() || value < 0 || value > LARGEST_COLOUR)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::string fill_name(std::uint32_t colour)
{
    return fmt::format("#{:06X}", colour);
}

std::vector<ulvo_ivra_component::forms::color::swatch::PaletteEntry> fill_entries()
{
    std::vector<ulvo_ivra_component::forms::color::swatch::PaletteEntry> entries;
    for (auto colour : FILL_COLOURS)
        entries.push_back({ ivra::SharedString(fill_name(colour)), ulvo_ivra_component::theme::from_rgb(colour) });
    return entries;
}

std::optional<ivra::Hsla> fill_selection(std::optional<std::uint32_t> fill)
{
    for (auto colour : FILL_COLOURS)
        if (fill == colour)
            return ulvo_ivra_component::theme::from_rgb(colour);
    return std::nullopt;
}

std::optional<std::string> fill_argument(ivra::Hsla picked)
{
    for (auto colour : FILL_COLOURS)
        if (ulvo_ivra_component::theme::from_rgb(colour) == picked)
            return fmt::format("{}", colour);
    return std::nullopt;
}

ulvo_ivra_component::forms::color::swatch::PickFn pick_fill(ulvo_ivra_component::forms::color::swatch::ClickFn close, SendFn send)
{
    return std::make_shared<std::function<void(ivra::Hsla, ivra::Window&, ivra::App&)> const>([close = std::move(close), send = std::move(send)](ivra::Hsla picked, ivra::Window& window, ivra::App& app) {
        // A colour outside the palette still closes the popover but sends nothing.
        auto argument = fill_argument(picked);
        if (close)
            (*close)(window, app);
        if (argument)
            send("cells.fill", { std::move(*argument) }, app);
    });
}

}
