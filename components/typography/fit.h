#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "framework/elements/div.h"
#include "framework/value/shared_string.h"

namespace ivra {
class App;
class Window;
}

namespace ulvo_ivra_component::typography::fit {

// The text cut with "…" to fit `max_width` as one line, measured by `width`: unchanged when it
// fits, empty when not even "…" does. Cuts fall only between grapheme clusters, so a letter keeps
// its marks and an emoji sequence stays whole; whitespace before the "…" is dropped. Measures at
// most ceil(log2 n) + 2 texts for a text of n clusters.
std::string fit_with(std::string_view text, float max_width, std::function<float(std::string_view)> const& width);

// The same, measured in the window's current text style.
ivra::SharedString fit(ivra::SharedString const& text, ivra::Window& window, float max_width);

// One line of text that shows as much of itself as the width it is laid out with allows, cut with
// "…". It takes its natural width and can shrink below it in a flex row.
class Ellipsis {
public:
    explicit Ellipsis(ivra::SharedString text)
        : m_text(std::move(text))
    {
    }

    ivra::elements::div::Div render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::SharedString m_text;
};

}
