#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "components/forms/text/text_input.h"
#include "components/overlays/dialog.h"
#include "framework/app/entity.h"
#include "framework/element/element.h"
#include "framework/element/element_id.h"

namespace ulvo_ivra_component::overlays::dialogs {

using dialog::Callback;

inline constexpr std::string_view LOG_TARGET = "ulvo_ivra_component::overlays::dialogs";

// The badge beside a message; none shows no badge.
enum class MessageTone : std::uint8_t { Info,
    Success,
    Warning,
    Danger,
    None };

// The question's row: an optional tone badge and the message, read out as a label.
ivra::elements::div::Div message_block(ivra::ElementId const& parent, MessageTone tone, ivra::SharedString message, ivra::App& app);

// Asks to confirm or cancel an action. Escape and the scrim cancel; confirming logs, closes and then
// runs the owner's confirm handler.
class ConfirmDialog {
public:
    ConfirmDialog(ivra::ElementId id, ivra::SharedString title, ivra::SharedString message, ivra::SharedString confirm_label, Callback on_cancel)
        : m_id(std::move(id))
        , m_title(std::move(title))
        , m_message(std::move(message))
        , m_confirm_label(std::move(confirm_label))
        , m_on_cancel(std::move(on_cancel))
    {
    }
    ConfirmDialog&& on_confirm(Callback callback) &&
    {
        m_on_confirm = std::move(callback);
        return std::move(*this);
    }
    ConfirmDialog&& destructive(bool destructive) &&
    {
        m_destructive = destructive;
        return std::move(*this);
    }

    ivra::ElementBox render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::ElementId m_id;
    ivra::SharedString m_title;
    ivra::SharedString m_message;
    ivra::SharedString m_confirm_label;
    Callback m_on_cancel;
    Callback m_on_confirm;
    bool m_destructive = false;
};

// An error message for a text it will not take, nothing for one it takes.
using Validator = std::shared_ptr<std::function<std::optional<ivra::SharedString>(std::string_view)> const>;
using Submit = std::shared_ptr<std::function<void(std::string const&, ivra::Window&, ivra::App&)> const>;

// Asks for one line of text in the owner's text input, checked by an optional validator. The text
// is selected when the prompt opens, so that typing replaces it.
class PromptDialog {
public:
    PromptDialog(ivra::ElementId id, ivra::SharedString title, ivra::Entity<forms::text::TextInput> input, Callback on_cancel)
        : m_id(std::move(id))
        , m_title(std::move(title))
        , m_input(std::move(input))
        , m_on_cancel(std::move(on_cancel))
    {
    }
    PromptDialog&& message(ivra::SharedString text) &&
    {
        m_message = std::move(text);
        return std::move(*this);
    }
    PromptDialog&& submit_label(ivra::SharedString text) &&
    {
        m_submit_label = std::move(text);
        return std::move(*this);
    }
    PromptDialog&& validator(Validator validator) &&
    {
        m_validator = std::move(validator);
        return std::move(*this);
    }
    PromptDialog&& on_submit(Submit submit) &&
    {
        m_on_submit = std::move(submit);
        return std::move(*this);
    }

    ivra::ElementBox render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::ElementId m_id;
    ivra::SharedString m_title;
    ivra::Entity<forms::text::TextInput> m_input;
    Callback m_on_cancel;
    ivra::SharedString m_submit_label = ivra::SharedString::from_static("OK");
    std::optional<ivra::SharedString> m_message;
    Validator m_validator;
    Submit m_on_submit;
};

}
