/*
 * Draws a key sequence in two passes: the whole sequence is first parsed into label parts per
 * chord, then the parts become caps inside nested flex rows. Parsing comes first so that one bad
 * chord turns the entire sequence into a single plain cap instead of a half-drawn combination. The
 * only state that lasts between frames is an app-wide set of sequences already warned of. Sizes
 * are in rems and follow the theme's text and radius scales.
 */
#include "components/typography/kbd_combo.h"

#include <unordered_set>

#include "base/log.h"
#include "components/theme/theme.h"
#include "framework/app/app.h"
#include "framework/elements/text.h"

namespace ulvo_ivra_component::typography::inline_ {

namespace {

constexpr std::string_view LOG_TARGET = "ulvo_ivra_component::typography::inline";

using ivra::elements::div::Div;
using ivra::elements::div::div;

// The sequences already warned of; a menu shows its rows every frame.
struct Warned {
    // Keyed by the sequence text, so two combos with the same bad text share one warning.
    std::unordered_set<std::string> sequences;
};

// The gap is set for both axes; callers use 0.5 between chords and 0.125 within one.
Div row(float gap_rems)
{
    return div().style([gap_rems](ivra::StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Row;
        s.align_items = ivra::AlignItems::Center;
        s.gap = { ivra::DefiniteLength::rems(gap_rems), ivra::DefiniteLength::rems(gap_rems) };
    });
}

ivra::ElementBox label(std::string text)
{
    return ivra::ElementBox::make(ivra::elements::text::Text { ivra::SharedString(std::move(text)) });
}

// The parts of every chord, or nothing when one does not parse.
std::optional<std::vector<std::vector<std::string>>> chords(std::string_view sequence, keys::KeystrokeStyle style)
{
    std::vector<std::vector<std::string>> out;
    // A sequence that is empty or only whitespace has no chords: the result is then an empty list,
    // not nullopt, and the combo renders as an empty row without a warning.
    for (auto chord : keys::split_sequence(sequence)) {
        auto parsed = keys::try_parse_chord(chord);
        if (!parsed)
            return std::nullopt;
        out.push_back(keys::keystroke_parts(*parsed, style));
    }
    return out;
}

}

Div key_chip(std::string text, ivra::Window&, ivra::App& app)
{
    auto const& theme = app.global<theme::Theme>();
    // Text height in pixels at a 16 px rem; the divisions by 16 below turn such pixel figures into
    // rems.
    float t = 11 * theme.text_scale;
    auto const& palette = theme.palette;
    float radius = 4 * theme.radius_scale / 16;
    return div()
        .style([&](ivra::StyleRefinement& s) {
            s.display = ivra::Display::Flex;
            s.justify_content = ivra::JustifyContent::Center;
            s.padding.left = ivra::DefiniteLength::rems(0.25f);
            s.padding.right = ivra::DefiniteLength::rems(0.25f);
            // At text scale 1 this is 1.8 * 11 / 16 = 1.2375 rem, so a cap with a single narrow
            // letter still looks like a key.
            s.min_size.width = ivra::Length::rems(1.8f * t / 16);
            s.background = ivra::Background::solid_color(palette.surface);
            auto& e = s.extras();
            auto one = ivra::AbsoluteLength::rems(1.0f / 16);
            // The third entry is the bottom edge, twice as thick as the others.
            e.border_widths = { one, one, ivra::AbsoluteLength::rems(2.0f / 16), one };
            e.border_color = palette.border_strong;
            e.corner_radii = ivra::Corners<std::optional<ivra::AbsoluteLength>>::all(ivra::AbsoluteLength::rems(radius));
            auto& text_style = s.text();
            text_style.font_size = ivra::AbsoluteLength::rems(t / 16);
            text_style.font_weight = 500;
            text_style.color = palette.fg_muted;
        })
        .child(label(std::move(text)));
}

Div KbdCombo::render(ivra::Window& window, ivra::App& app) &&
{
    auto const& theme = app.global<theme::Theme>();
    auto style = m_style.value_or(theme.platform_style);
    auto subtle = theme.palette.fg_subtle;
    auto combo = row(0.5f);
    auto parsed = chords(m_sequence, style);
    if (!parsed) {
        // The global is created by the first warning, so its presence is checked before it is
        // read.
        if (!app.has_global<Warned>() || !app.global<Warned>().sequences.contains(m_sequence)) {
            LOG_WARN(LOG_TARGET, "key combination \"{}\" does not parse; shown as it stands", m_sequence);
            app.default_global<Warned>().sequences.insert(m_sequence);
        }
        return Div(std::move(combo).child(key_chip(m_sequence, window, app)));
    }
    // Builder calls consume the Div they are called on, so each step moves the row out and assigns
    // the result back.
    for (auto& parts : *parsed) {
        auto group = row(0.125f);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            // Style 0 is the symbol style and gets no "+". In a word style, Ctrl, Shift and K give
            // five children: three caps with two "+" between them.
            if (i > 0 && style != 0)
                group = Div(std::move(group).child(div().text_color(subtle).child(label("+"))));
            group = Div(std::move(group).child(key_chip(std::move(parts[i]), window, app)));
        }
        combo = Div(std::move(combo).child(std::move(group)));
    }
    return combo;
}

}
