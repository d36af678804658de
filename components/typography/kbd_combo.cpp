#include "components/typography/kbd_combo.h"

#include "components/theme/theme.h"
#include "framework/app/app.h"
#include "framework/elements/text.h"

namespace ulvo_ivra_component::typography::inline_ {

namespace {

using ivra::elements::div::Div;
using ivra::elements::div::div;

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

}

ivra::elements::div::Div KbdCombo::render(ivra::Window&, ivra::App& app) &&
{
    auto subtle = app.global<theme::Theme>().palette.fg_subtle;
    auto combo = row(0.5f);
    for (auto chord : keys::split_sequence(m_sequence)) {
        auto parts = keys::keystroke_parts(keys::parse_chord(chord, m_style), m_style);
        auto group = row(0.125f);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i > 0 && m_style != 0)
                group = Div(std::move(group).child(div().text_color(subtle).child(label("+"))));
            group = Div(std::move(group).child(div().child(label(std::move(parts[i])))));
        }
        combo = Div(std::move(combo).child(std::move(group)));
    }
    return combo;
}

}
