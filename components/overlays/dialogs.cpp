/*
 * Builds two ready-made questions on top of dialog::Dialog, one that confirms an action and one
 * that asks for text. Each render puts together a body and footer builders, then hands them to
 * Dialog::render, which calls the builders with its dismiss callback. An accepted answer dismisses
 * the dialog first and runs the owner's handler after that. The objects last for one frame; the
 * prompt's text lives in the owner's input entity and its opened flag in keyed window state.
 */
#include "components/overlays/dialogs.h"

#include "base/log.h"
#include "components/buttons/button.h"
#include "components/forms/input.h"
#include "components/i18n/i18n.h"
#include "components/primitives/icon.h"
#include "components/theme/theme.h"
#include "framework/element/view.h"
#include "framework/elements/div.h"
#include "framework/elements/text.h"
#include "framework/window/entity_bindings.h"
#include "framework/window/window.h"

namespace ulvo_ivra_component::overlays::dialogs {

namespace {

using ivra::AbsoluteLength;
using ivra::DefiniteLength;
using ivra::ElementBox;
using ivra::ElementId;
using ivra::Length;
using ivra::SharedString;
using ivra::StyleRefinement;
using ivra::elements::div::div;
using ivra::elements::div::Div;

// These ids share their parent with the ones Dialog::render makes, so a new name here must differ
// from its takeover, body, close, in, scrim and raised.
ElementId child_id(ElementId const& parent, char const* name)
{
    return ElementId::named_child(parent, SharedString::from_static(name));
}

// The footer's Cancel: the same in every question.
dialog::FooterBuilder cancel_button(ElementId id, ivra::App& app)
{
    // The label is looked up now and captured, so the builder needs no reference to the app when
    // it runs.
    return [id = child_id(id, "cancel"), label = i18n::text(app, "dialog.cancel")](Callback const& dismiss) {
        return ivra::into_element(buttons::button::Button(id, label, buttons::ButtonVariant::Ghost)
                                      .on_click(buttons::click_callback([dismiss](ivra::elements::div::ClickEvent const&, ivra::Window& window, ivra::App& app) { (*dismiss)(window, app); })));
    };
}

}

Div message_block(ElementId const& parent, MessageTone tone, SharedString message, ivra::App& app)
{
    auto const& theme = app.global<theme::Theme>();
    auto const& palette = theme.palette;
    // The message is used here as the label and moved into the text element only at the end, so
    // that order has to stay.
    auto row = div().id(child_id(parent, "said")).role(ivra::a11y::Role::Label).a11y_label(message).style([](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Row;
        s.align_items = ivra::AlignItems::FlexStart;
        s.gap = { DefiniteLength::rems(0.75f), DefiniteLength::rems(0.75f) };
    });
    // None has to be kept out of this branch: its value is 4, one past the last entry of the table
    // below.
    if (tone != MessageTone::None) {
        struct Look {
            primitives::icon::IconKind icon;
            ivra::Hsla colour;
            ivra::Hsla background;
        };
        // Indexed by the tone's value, so the entries follow the order of MessageTone: Warning is
        // 2 and picks the triangle. A new tone needs its entry at the same position, ahead of
        // None.
        Look const looks[] = {
            { primitives::icon::IconKind::Info, palette.info, palette.info_subtle },
            { primitives::icon::IconKind::CircleCheck, palette.success, palette.success_subtle },
            { primitives::icon::IconKind::TriangleAlert, palette.warning, palette.warning_subtle },
            { primitives::icon::IconKind::CircleAlert, palette.danger, palette.danger_subtle },
        };
        Look const& look = looks[std::size_t(tone)];
        float sizes[] = { 1.75f, 2.0f, 2.25f };
        // Densities above 2 use the last size: 0 gives 1.75 rem, 1 gives 2, and 2 or 5 gives 2.25.
        float size = sizes[std::min<std::uint8_t>(theme.density, 2)];
        row = Div(std::move(row).child(div()
                                           .style([&](StyleRefinement& s) {
                                               s.flex_grow = 0;
                                               s.flex_shrink = 0;
                                               s.display = ivra::Display::Flex;
                                               s.align_items = ivra::AlignItems::Center;
                                               s.justify_content = ivra::JustifyContent::Center;
                                               s.size = { Length::rems(size), Length::rems(size) };
                                               // A radius far beyond half the badge's side makes
                                               // the square a circle.
                                               s.extras().corner_radii = ivra::Corners<std::optional<AbsoluteLength>>::all(AbsoluteLength::pixels(9999));
                                               s.background = ivra::Background::solid_color(look.background);
                                           })
                                           .child(ivra::into_element(primitives::icon::Icon(look.icon).color(look.colour).unchecked()))));
    }
    return std::move(row).child(div()
                                    .style([&](StyleRefinement& s) {
                                        // Lets the text become narrower than its content, so that
                                        // a long message wraps and does not push the row wider.
                                        s.min_size.width = Length::pixels(0);
                                        s.flex_shrink = 1;
                                        // The row aligns its children at the top, so this brings
                                        // the first line down beside the badge. It applies without
                                        // a badge too.
                                        s.padding.top = DefiniteLength::rems(0.375f);
                                        s.text().font_size = AbsoluteLength::rems(0.75f * theme.text_scale);
                                        s.text().color = palette.fg_muted;
                                    })
                                    .child(ivra::elements::text::Text { std::move(message) }));
}

ElementBox ConfirmDialog::render(ivra::Window& window, ivra::App& app) &&
{
    // Captures copies, because the click comes after this ConfirmDialog is gone.
    auto confirm = [id = m_id, label = m_confirm_label, destructive = m_destructive, on_confirm = m_on_confirm](Callback const& dismiss) {
        auto click = [id, dismiss, on_confirm](ivra::elements::div::ClickEvent const&, ivra::Window& window, ivra::App& app) {
            // Dismissing comes first, so the keyboard has been handed back and the close handler
            // has run by the time the confirm handler starts. A null confirm handler leaves just
            // the closing.
            LOG_INFO(LOG_TARGET, "confirm dialog {}: confirmed", id.debug());
            (*dismiss)(window, app);
            if (on_confirm)
                (*on_confirm)(window, app);
        };
        return ivra::into_element(buttons::button::Button(child_id(id, "confirm"), label, destructive ? buttons::ButtonVariant::Danger : buttons::ButtonVariant::Primary)
                                      .on_click(buttons::click_callback(std::move(click))));
    };
    // The cancel handler is passed as the dialog's close handler, so it runs on every dismissal, a
    // confirmed one included. Cancel is added before confirm, which puts confirm at the outer
    // edge.
    return dialog::Dialog(m_id, m_title, m_on_cancel)
        .child(ElementBox::make(message_block(m_id, MessageTone::None, m_message, app)))
        .footer_item(cancel_button(m_id, app))
        .footer_item(std::move(confirm))
        .render(window, app);
}

// The validator runs in two places: here for each frame, to set the look of the field and button,
// and again in submit, to decide whether the text is taken.
ElementBox PromptDialog::render(ivra::Window& window, ivra::App& app) &&
{
    auto const& theme = app.global<theme::Theme>();
    auto const& palette = theme.palette;

    // Once per open prompt: the old text is selected, so typing replaces it.
    auto primed = ivra::use_keyed_state<bool>(window, child_id(m_id, "primed"), app, false);
    // Later frames find the flag set and leave the selection alone; selecting again would make
    // each typed character replace the text before it.
    if (!app.read(primed)) {
        app.update_entity(primed, [](bool& value, auto&) { value = true; });
        app.update_entity(m_input, [](forms::text::TextInput& input, ivra::Context<forms::text::TextInput>& cx) { input.select_range(0, input.text().size(), cx); });
    }

    std::string text = app.read(m_input).text();
    std::optional<SharedString> error;
    if (m_validator)
        error = (*m_validator)(text);
    // An empty text is not marked as wrong, so a prompt that opens empty shows no error. The
    // button is still disabled if the validator rejects it.
    bool shown_error = error && !text.empty();

    // The single path for both Enter and the button, shared by pointer between their callbacks.
    auto submit = std::make_shared<std::function<void(Callback const&, ivra::Window&, ivra::App&)> const>(
        [id = m_id, input = m_input, validator = m_validator, on_submit = m_on_submit](Callback const& dismiss, ivra::Window& window, ivra::App& app) {
            // Reads the input again, since the text may have changed after this frame was built.
            // The copy also keeps what was sent, whatever the close handler does to the input.
            std::string text = app.read(input).text();
            if (validator) {
                // Enter does not pass through the disabled button, so this check is what holds
                // back a rejected text. Returning before the dismissal keeps the prompt open.
                if (auto error = (*validator)(text)) {
                    LOG_INFO(LOG_TARGET, "prompt dialog {}: held back, {}", id.debug(), error->view());
                    return;
                }
            }
            LOG_INFO(LOG_TARGET, "prompt dialog {}: sent", id.debug());
            (*dismiss)(window, app);
            if (on_submit)
                (*on_submit)(text, window, app);
        });

    auto column = div().style([](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Column;
        s.gap = { DefiniteLength::rems(0.375f), DefiniteLength::rems(0.375f) };
    });
    if (m_message) {
        column = Div(std::move(column).child(div()
                                                 .style([&](StyleRefinement& s) {
                                                     s.text().font_size = AbsoluteLength::rems(0.75f * theme.text_scale);
                                                     s.text().color = palette.fg_muted;
                                                 })
                                                 .child(ivra::elements::text::Text { *m_message })));
    }
    // The field's invalid look and the message below it follow the same flag, so they appear and
    // go together.
    column = Div(std::move(column).child(ivra::into_element(forms::input::Input(m_input).invalid(shown_error))));
    if (shown_error) {
        column = Div(std::move(column).child(div()
                                                 .id(child_id(m_id, "error"))
                                                 .role(ivra::a11y::Role::Label)
                                                 .a11y_label(*error)
                                                 .style([&](StyleRefinement& s) {
                                                     s.text().font_size = AbsoluteLength::rems(0.6875f * theme.text_scale);
                                                     s.text().color = palette.danger;
                                                 })
                                                 .child(ivra::elements::text::Text { *error })));
    }

    // Uses the error itself and not shown_error, so a rejected empty text blocks the button
    // without a message.
    bool blocked = error.has_value();
    auto submit_button = [id = m_id, label = m_submit_label, blocked, submit](Callback const& dismiss) {
        return ivra::into_element(buttons::button::Button(child_id(id, "submit"), label, buttons::ButtonVariant::Primary)
                                      .disabled(blocked)
                                      .on_click(buttons::click_callback([submit, dismiss](ivra::elements::div::ClickEvent const&, ivra::Window& window, ivra::App& app) {
                                          (*submit)(dismiss, window, app);
                                      })));
    };
    // on_enter needs focus_first beside it, or Dialog::render stops with a fatal error. As in the
    // confirm dialog, the cancel handler serves every dismissal, so it also runs on a submit,
    // before on_submit.
    return dialog::Dialog(m_id, m_title, m_on_cancel)
        .focus_first(app.read(m_input).focus_handle())
        .on_enter([submit](Callback const& dismiss) { return dialog::callback([submit, dismiss](ivra::Window& window, ivra::App& app) { (*submit)(dismiss, window, app); }); })
        .child(ElementBox::make(std::move(column)))
        .footer_item(cancel_button(m_id, app))
        .footer_item(std::move(submit_button))
        .render(window, app);
}

}
