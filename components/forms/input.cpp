/*
 * Frames a text field in a row of prefix, text, clear button and suffix. Focus, disabled state,
 * line mode and emptiness are read from the field's entity while rendering, so the frame keeps no
 * copy of them between frames. Rendering itself leaves the field alone; the press and clear
 * handlers change it later through the entity and focus handles they captured. Prefix and suffix
 * are moved out, so an Input can be rendered once.
 */
#include "components/forms/input.h"

#include "components/buttons/icon_button.h"
#include "components/buttons/press.h"
#include "components/i18n/i18n.h"
#include "components/theme/theme.h"
#include "framework/app/app.h"
#include "framework/element/view.h"
#include "framework/elements/text.h"

namespace ulvo_ivra_component::forms::input {

namespace {

using ivra::StyleRefinement;
using ivra::elements::div::Div;
using ivra::elements::div::div;

// Indexed by the size step, which Input::size caps at 2.
constexpr float TEXT_SIZE[] = { 12, 13, 14 };

}

Div Input::render(ivra::Window& window, ivra::App& app) &&
{
    auto const& theme = app.global<theme::Theme>();
    auto const& palette = theme.palette;
    auto const& field = app.read(m_input);
    auto focus = field.focus_handle();
    // What is needed of the field is copied out here, before `app` is handed on for changes; the
    // reference is not used past these lines.
    bool focused = window.focused() == focus.id();
    bool disabled = field.model().disabled();
    bool multi_line = field.model().multi_line().has_value();
    bool empty = field.text().empty();
    // The step is cast straight to ControlSize, so both have to number their sizes alike.
    auto metrics = buttons::control_metrics(static_cast<buttons::ControlSize>(m_size), theme.density);
    auto padding = ivra::DefiniteLength::rems(buttons::rems(metrics.padding));
    // The owner's verdict outranks focus: an invalid field keeps the danger border while it is
    // being edited.
    auto border = m_invalid ? palette.danger : focused ? palette.focus
                                                       : palette.border_strong;

    auto root = div().style([&](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Row;
        s.gap = { ivra::DefiniteLength::rems(0.5f), ivra::DefiniteLength::rems(0.5f) };
        s.padding.left = s.padding.right = padding;
        // Several lines get padding above and below and no fixed height, so the box can grow with
        // its text. A single line takes the control height of its size and is centred in it.
        if (multi_line) {
            s.align_items = ivra::AlignItems::FlexStart;
            s.padding.top = s.padding.bottom = ivra::DefiniteLength::rems(0.375f);
        } else {
            s.align_items = ivra::AlignItems::Center;
            s.size.height = ivra::Length::rems(buttons::rems(metrics.height));
        }
        s.background = ivra::Background::solid_color(disabled ? palette.sunken : palette.surface);
        auto& e = s.extras();
        e.border_widths = ivra::Edges<std::optional<ivra::AbsoluteLength>>::all(ivra::AbsoluteLength::pixels(1));
        e.border_color = border;
        e.corner_radii = ivra::Corners<std::optional<ivra::AbsoluteLength>>::all(ivra::AbsoluteLength::rems(buttons::press::corner_rems(app)));
        auto& t = s.text();
        t.font_size = ivra::AbsoluteLength::rems(buttons::rems(TEXT_SIZE[m_size] * theme.text_scale));
        t.color = disabled ? palette.fg_disabled : palette.fg;
    });
    // A press on the padding or on a prefix lands in the field as a press on its text would.
    root = Div(std::move(root).on_mouse_down([focus](ivra::MouseDownEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox, ivra::Window& window, ivra::App& app) {
        if (phase == ivra::DispatchPhase::Bubble && event.button == ivra::MouseButton::Left && hitbox.is_hovered(window))
            window.focus(focus, app);
    }));
    if (m_prefix)
        root = Div(std::move(root).child(std::move(*m_prefix)));

    // A child of zero height whose text still counts towards the column's width. The side padding
    // and the invisible side borders add to that width, and without NoWrap the label could break
    // and ask for less.
    auto sizer = div().style([&](StyleRefinement& s) {
        s.padding.left = s.padding.right = padding;
        s.size.height = ivra::Length::pixels(0);
        s.overflow_x = s.overflow_y = ivra::Overflow::Hidden;
        auto& e = s.extras();
        e.border_widths.left = e.border_widths.right = ivra::AbsoluteLength::pixels(1);
        e.border_color = ivra::Hsla::transparent_black();
        s.text().white_space = ivra::WhiteSpace::NoWrap;
    });
    if (m_label)
        sizer = Div(std::move(sizer).child(ivra::elements::text::Text { *m_label }));
    auto box = div()
                   .style([](StyleRefinement& s) {
                       s.display = ivra::Display::Flex;
                       s.flex_direction = ivra::FlexDirection::Column;
                       s.flex_grow = 1;
                       s.flex_shrink = 1;
                       // With no basis and no minimum width the text column takes what prefix,
                       // button and suffix leave, and in a narrow row it may become smaller than
                       // its text.
                       s.flex_basis = ivra::Length::pixels(0);
                       s.min_size.width = ivra::Length::pixels(0);
                   })
                   .child(ivra::into_element(m_input))
                   .child(std::move(sizer));
    root = Div(std::move(root).child(std::move(box)));

    // The button is left out, not greyed, when there is nothing to clear or the field is disabled.
    if (m_clearable && !empty && !disabled) {
        auto clear_label = i18n::text(app, "input.clear");
        // The entity's number keeps the clear buttons of different fields apart.
        auto id = ivra::ElementId::named_integer(ivra::SharedString::from_static("input-clear"), m_input.entity_id().as_u64());
        auto clear = buttons::icon_button::IconButton(id, primitives::icon::IconKind::CircleX, buttons::ControlSize::Small, buttons::ButtonVariant::Ghost)
                         .tooltip(clear_label)
                         .on_click(buttons::click_callback([input = m_input, focus](auto const&, ivra::Window& window, ivra::App& app) {
                             app.update_entity(input, [](text::TextInput& field, ivra::Context<text::TextInput>& cx) { field.set_value("", cx); });
                             // The click was on the button, so focus is sent to the field for
                             // typing to go on there.
                             window.focus(focus, app);
                         }));
        root = Div(std::move(root).child(std::move(clear).render(window, app)));
    }
    // Added after the clear button, so the owner's suffix stays at the outer end.
    if (m_suffix)
        root = Div(std::move(root).child(std::move(*m_suffix)));
    return root;
}

}
