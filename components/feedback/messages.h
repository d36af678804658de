#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "components/feedback/toast.h"
#include "framework/element/element_id.h"
#include "framework/elements/div.h"
#include "framework/value/shared_string.h"

namespace ulvo_ivra_component::feedback::messages {

// A full-width strip with one message in a tone, and optional action and dismiss buttons. It keeps
// nothing: whoever shows it stops when its dismiss handler runs.
class Banner {
public:
    Banner(ivra::ElementId id, ivra::SharedString message, Tone tone)
        : m_id(std::move(id))
        , m_message(std::move(message))
        , m_tone(tone)
    {
    }
    Banner&& action(ivra::SharedString label, Handler handler) &&
    {
        m_action = std::pair { std::move(label), std::move(handler) };
        return std::move(*this);
    }
    Banner&& on_dismiss(Handler handler) &&
    {
        m_on_dismiss = std::move(handler);
        return std::move(*this);
    }

    ivra::elements::div::Div render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::ElementId m_id;
    ivra::SharedString m_message;
    Tone m_tone;
    std::optional<std::pair<ivra::SharedString, Handler>> m_action;
    Handler m_on_dismiss;
};

// A short line beside a field or a section: an icon and the text in the kind's colour. Kinds 0 to 3
// are info, success, warning and danger; any other byte reads as danger.
class InlineMessage {
public:
    InlineMessage(ivra::SharedString message, std::uint8_t kind)
        : m_message(std::move(message))
        , m_kind(kind)
    {
    }

    ivra::elements::div::Div render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::SharedString m_message;
    std::uint8_t m_kind;
};

}
