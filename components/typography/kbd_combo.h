#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "components/typography/keys.h"
#include "framework/elements/div.h"

namespace ivra {
class App;
class Window;
}

// "inline" is a keyword; the module keeps its name with a trailing underscore.
namespace ulvo_ivra_component::typography::inline_ {

// One key as a raised cap: a thicker bottom edge, at least 1.8 times as wide as its text is high.
ivra::elements::div::Div key_chip(std::string text, ivra::Window& window, ivra::App& app);

// A key sequence as rows of key caps: one group per chord, 0.5 rem apart, and in each group one cap
// per label part, 0.125 rem apart. The word styles put a "+" between the caps of a chord. Without a
// style of its own it takes the theme's. A sequence that does not parse, as a user's key map may
// hold, shows as its text on one cap and is warned of once.
class KbdCombo {
public:
    explicit KbdCombo(std::string sequence)
        : m_sequence(std::move(sequence))
    {
    }
    KbdCombo(std::string sequence, keys::KeystrokeStyle style)
        : m_sequence(std::move(sequence))
        , m_style(style)
    {
    }

    ivra::elements::div::Div render(ivra::Window& window, ivra::App& app) &&;

private:
    std::string m_sequence;
    std::optional<keys::KeystrokeStyle> m_style;
};

}
