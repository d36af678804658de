#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "components/forms/text/text_input.h"
#include "framework/app/entity.h"
#include "framework/element/element.h"
#include "framework/elements/div.h"

namespace ulvo_ivra_component::forms::input {

// The bordered, padded box around a text input, sized by a step (0 small, 1 medium, 2 large) and the
// theme's density, with optional elements before and after the text and a clear button. Built each
// frame from the input's state: the border follows its focus and the owner's verdict on its text.
class Input {
public:
    explicit Input(ivra::Entity<text::TextInput> input)
        : m_input(std::move(input))
    {
    }
    Input&& prefix(ivra::ElementBox element) &&
    {
        m_prefix = std::move(element);
        return std::move(*this);
    }
    Input&& suffix(ivra::ElementBox element) &&
    {
        m_suffix = std::move(element);
        return std::move(*this);
    }
    // Laid out and never shown: the text box is at least as wide as this text.
    Input&& label(ivra::SharedString text) &&
    {
        m_label = std::move(text);
        return std::move(*this);
    }
    Input&& size(std::uint8_t step) &&
    {
        m_size = step > 2 ? 2 : step;
        return std::move(*this);
    }
    Input&& clearable(bool clearable) &&
    {
        m_clearable = clearable;
        return std::move(*this);
    }
    Input&& invalid(bool invalid) &&
    {
        m_invalid = invalid;
        return std::move(*this);
    }

    ivra::elements::div::Div render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::Entity<text::TextInput> m_input;
    std::optional<ivra::ElementBox> m_prefix;
    std::optional<ivra::ElementBox> m_suffix;
    std::optional<ivra::SharedString> m_label;
    std::uint8_t m_size = 1;
    bool m_clearable = false;
    bool m_invalid = false;
};

}
