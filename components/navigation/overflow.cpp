/*
 * Draws the chevron button and hands it to the shared select picker, which shows the list. The
 * picker works with positions while the host works with tab ids, so this code translates both
 * ways: the active id to an index going in, the picked index to an id coming out.
 */
#include "components/navigation/overflow.h"

#include <cassert>

#include "base/log.h"
#include "components/forms/select.h"
#include "components/primitives/focus.h"
#include "components/primitives/icon.h"
#include "components/theme/theme.h"
#include "framework/window/window.h"

namespace ulvo_ivra_component::navigation::overflow {

using ivra::Length;
using ivra::StyleRefinement;
using ivra::elements::div::div;

// Moves the choices out of the menu, so it can be rendered once.
ivra::ElementBox TabOverflowMenu::render(ivra::Window& window, ivra::App& app) &&
{
    // The document strip builds the menu only with tabs; an empty list is its fault, not the user's.
    assert(!m_choices.empty() && "tab overflow menu has no tabs");
    auto const& theme = app.global<theme::Theme>();
    auto const& palette = theme.palette;
    // Looked up by an id derived from the menu's, so the button asks for the same handle on each
    // render.
    ivra::FocusHandle focus = primitives::focus::element_focus_handle(ivra::ElementId::named_child(m_id, ivra::SharedString::from_static("focus")), true, window, app);
    bool focused = window.focused() == focus.id();

    // Must run before the choices are moved away below. The first match wins, and none remains if
    // no key equals the active id.
    std::optional<std::size_t> current;
    for (std::size_t i = 0; i < m_choices.size() && m_active && !current; ++i)
        if (m_choices[i].key == *m_active)
            current = i;
    // Shared because the picker and the pick callback both need the list after this call returns.
    auto choices = std::make_shared<std::vector<forms::options::Choice> const>(std::move(m_choices));

    // Named by the tab its list has checked, the one a reader would be told is current.
    ivra::SharedString name = current ? (*choices)[*current].label : ivra::SharedString();
    float side = 1.25f + 0.25f * float(theme.density);
    auto trigger = div()
                       .id(ivra::ElementId::named_child(m_id, ivra::SharedString::from_static("button")))
                       .role(ivra::a11y::Role::Button)
                       .a11y_label(name)
                       .track_focus(focus)
                       .border(1, focused ? palette.focus : ivra::Hsla::transparent_black())
                       .rounded(0.375f * window.rem_size().value * theme.radius_scale)
                       .cursor(ivra::CursorStyle::PointingHand)
                       .hover([hover = palette.hover](StyleRefinement& s) { s.background = ivra::Background::solid_color(hover); })
                       .style([side](StyleRefinement& s) {
                           s.position = ivra::Position::Relative;
                           s.display = ivra::Display::Flex;
                           s.flex_grow = 0;
                           s.flex_shrink = 0;
                           s.align_items = ivra::AlignItems::Center;
                           s.justify_content = ivra::JustifyContent::Center;
                           s.size = { Length::rems(side), Length::rems(side) };
                       })
                       .child(primitives::icon::Icon(primitives::icon::IconKind::ChevronDown).size(0).color(palette.fg_muted).render(window, app));
    auto pick = std::make_shared<std::function<void(std::size_t, ivra::Window&, ivra::App&)> const>(
        [choices, on_pick = m_pick](std::size_t index, ivra::Window& window, ivra::App& app) {
            // An index beyond the list, or a missing callback, is dropped silently.
            if (index < choices->size() && on_pick)
                (*on_pick)((*choices)[index].key, window, app);
        });
    return forms::select::Picker::attach(std::move(trigger), m_id, choices, current, focus, std::move(pick), window, app);
}

}
