#pragma once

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

// A key sequence as rows of key caps: one group per chord, 0.5 rem apart, and in each group one cap
// per label part, 0.125 rem apart. The word styles put a "+" between the caps of a chord.
class KbdCombo {
public:
    KbdCombo(std::string sequence, keys::KeystrokeStyle style)
        : m_sequence(std::move(sequence))
        , m_style(style)
    {
    }

    ivra::elements::div::Div render(ivra::Window& window, ivra::App& app) &&;

private:
    std::string m_sequence;
    keys::KeystrokeStyle m_style;
};

}
