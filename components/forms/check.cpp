/*
 * Draws checkboxes and groups of them from state that the caller supplies. A Checkbox does not
 * change its own state: a click hands the requested value to the change callback, and the new look
 * appears when the caller renders it with the new state. To animate such changes, each box keeps a
 * small record in the window's keyed state that counts them, and the count names the animations. A
 * CheckboxGroup turns its options into checkboxes and translates a click on one of them into a
 * complete new list of selected keys.
 */
#include "components/forms/check.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "base/log.h"
#include "components/i18n/i18n.h"
#include "components/motion/changes.h"
#include "components/motion/duration.h"
#include "components/motion/easing.h"
#include "components/primitives/focus.h"
#include "components/primitives/icon.h"
#include "components/theme/theme.h"
#include "framework/element/view.h"
#include "framework/elements/animation.h"
#include "framework/elements/text.h"
#include "framework/window/entity_bindings.h"

namespace ulvo_ivra_component::forms::check {

using namespace std::chrono_literals;
using ivra::Length;
using ivra::StyleRefinement;
using ivra::elements::div::div;
using ivra::elements::div::Div;
namespace animation = ivra::elements::animation;

namespace {

// Returns how often the state has changed since this id was first rendered, and must be called on
// each render to notice a change. The first call stores the current state with count 0. Unchecked,
// Checked, Checked, Unchecked over four renders gives 0, 1, 1, 2.
std::uint64_t sync_changes(ivra::ElementId id, CheckState state, ivra::Window& window, ivra::App& app)
{
    using Changes = motion::changes::Changes<CheckState>;
    auto entity = ivra::use_keyed_state<Changes>(window, std::move(id), app, Changes { 0, state });
    if (app.read(entity).value == state)
        return app.read(entity).count;
    return app.update_entity(entity, [&](Changes& changes, auto&) {
        changes.value = state;
        return ++changes.count;
    });
}

// The argument should be a string literal or otherwise live as long as the program, since
// from_static is meant for static text.
ivra::SharedString keyed(char const* name)
{
    return ivra::SharedString::from_static(name);
}

}

// Builds a row of box and label. The change count is read first because it decides below whether
// glyph and fill are drawn plainly or animated.
Div Checkbox::render(ivra::Window& window, ivra::App& app) &&
{
    auto const& theme = app.global<theme::Theme>();
    auto const& palette = theme.palette;
    auto focus = primitives::focus::element_focus_handle(ivra::ElementId::named_child(m_id, keyed("focus")), !m_disabled, window, app);
    std::uint64_t count = sync_changes(ivra::ElementId::named_child(m_id, keyed("changes")), m_state, window, app);
    bool focused = window.focused() == focus.id();
    // Worked out here and captured by the click handler, so a click reports the value that follows
    // from the state on screen.
    bool requested = requested_by_click(m_state);
    // Checked and Indeterminate share the accent fill and differ only in their glyph and
    // accessibility value.
    bool marked = m_state != CheckState::Unchecked;

    auto row = div()
                   .id(m_id)
                   .role(ivra::a11y::Role::CheckBox)
                   .a11y_toggled(m_state == CheckState::Checked ? ivra::a11y::Toggled::On : m_state == CheckState::Indeterminate ? ivra::a11y::Toggled::Mixed
                                                                                                                                 : ivra::a11y::Toggled::Off)
                   .text_color(m_disabled ? palette.fg_disabled : palette.fg)
                   .style([scale = theme.text_scale](StyleRefinement& s) {
                       s.display = ivra::Display::Flex;
                       s.align_items = ivra::AlignItems::Center;
                       s.gap = { ivra::DefiniteLength::rems(0.5f), ivra::DefiniteLength::rems(0.5f) };
                       s.text().font_size = ivra::AbsoluteLength::rems(13.0f / 16 * scale);
                   });
    if (m_label)
        row = std::move(row).a11y_label(*m_label);
    // A disabled box takes no focus, not even from a press.
    if (!m_disabled)
        row = std::move(row).track_focus(focus);
    // A disabled box gets a description in place of the cursor and the handlers, so its change
    // callback cannot be run by a click.
    if (m_disabled) {
        row = std::move(row).a11y_description(i18n::text(app, "state.unavailable"));
    } else {
        row = std::move(row)
                  .cursor(ivra::CursorStyle::PointingHand)
                  .on_mouse_down([](ivra::MouseDownEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox, ivra::Window& window, ivra::App&) {
                      if (phase == ivra::DispatchPhase::Bubble && event.button == ivra::MouseButton::Left && hitbox.is_hovered(window))
                          window.prevent_default();
                  })
                  .on_click([id = m_id, callback = m_on_change, requested](ivra::elements::div::ClickEvent const&, ivra::Window& window, ivra::App& app) {
                      LOG_INFO(LOG_TARGET, "checkbox {}: {}", id.debug(), requested ? "on" : "off");
                      if (callback)
                          (*callback)(requested, window, app);
                  });
    }

    // The colour to fade from is derived from marked alone: a marked box fades from surface to
    // accent, an unmarked one from accent to surface.
    ivra::Hsla target = marked ? palette.accent : palette.surface;
    ivra::Hsla previous = marked ? palette.surface : palette.accent;
    // Focus takes precedence, so a focused box shows the focus colour whether or not it is marked.
    ivra::Hsla border = focused ? palette.focus : marked ? palette.accent
                                                         : palette.border_strong;
    auto box = div().rounded(4 * theme.radius_scale).border(1, border).bg(target).style([](StyleRefinement& s) {
        // A fixed size that neither grows nor shrinks keeps the box square beside a long label.
        s.size = { Length::rems(1), Length::rems(1) };
        s.flex_grow = 0;
        s.flex_shrink = 0;
        s.display = ivra::Display::Flex;
        s.align_items = ivra::AlignItems::Center;
        s.justify_content = ivra::JustifyContent::Center;
    });
    if (m_disabled)
        box = std::move(box).opacity(0.5f);
    // An unchecked box has no glyph at all, so on unchecking the mark goes at once while only the
    // fill fades.
    if (marked) {
        auto glyph = primitives::icon::Icon(m_state == CheckState::Checked ? primitives::icon::IconKind::Check : primitives::icon::IconKind::Minus).size(0).color(palette.on_accent);
        // A count of zero means the box has not changed since it first appeared, so a box that
        // starts out checked shows its mark without an animation.
        if (count == 0) {
            box = std::move(box).child(ivra::into_element(std::move(glyph)));
        } else {
            // The icon is rendered here to get the Svg element, because the animation below sets a
            // transformation on it.
            auto drawn = std::move(glyph).render(window, app);
            box = std::move(box).child(ivra::ElementBox::make(animation::with_animation(std::move(drawn), ivra::ElementId::named_integer(keyed("check-glyph"), count),
                animation::Animation(motion::duration(120ms, app)).with_easing(motion::ease_out_cubic),
                [color = palette.on_accent](ivra::elements::svg::Svg element, std::size_t, float t) {
                    // The mark grows from 60% to full size while fading in: halfway through it is
                    // at scale 0.8 and half opacity.
                    float scale = 0.6f + 0.4f * t;
                    return std::move(element).text_color(color.opacity(t)).with_transformation({ .scale_x = scale, .scale_y = scale, .translate = {}, .rotate = 0 });
                })));
        }
    }
    if (count == 0) {
        row = std::move(row).child(std::move(box));
    } else {
        // The count in the id gives each change an animation of its own. A redraw without a change
        // keeps the id, so the fade is not played again.
        row = std::move(row).child(ivra::ElementBox::make(animation::with_animation(std::move(box), ivra::ElementId::named_integer(keyed("check-fill"), count),
            animation::Animation(motion::duration(120ms, app)), [previous, target](Div element, std::size_t, float t) {
                return std::move(element).bg(theme::Palette::mix(previous, target, t));
            })));
    }
    if (m_label)
        row = std::move(row).child(div()
                                       .style([](StyleRefinement& s) {
                                           s.flex_grow = 1;
                                           s.flex_shrink = 1;
                                       })
                                       .child(ivra::ElementBox::make(ivra::elements::text::Text { *m_label })));
    return row;
}

// Returns the whole new selection, in the order of the options and not in the order of clicking.
// With options a, b, c and c selected, checking a gives a, c. Keys in selected that match no
// option are dropped. The clicked option is found by index and the rest by key, so option keys are
// expected to be distinct.
std::vector<ivra::SharedString> selection_after_click(std::vector<options::Choice> const& options, std::vector<ivra::SharedString> const& selected,
    std::size_t clicked, bool checked)
{
    std::vector<ivra::SharedString> keys;
    for (std::size_t i = 0; i < options.size(); ++i) {
        // For the clicked option the requested value decides, whatever selected says. A disabled
        // option that is selected stays selected when others are clicked.
        bool keep = i == clicked ? checked : std::ranges::find(selected, options[i].key) != selected.end();
        if (keep)
            keys.push_back(options[i].key);
    }
    return keys;
}

// Replaces any options set earlier, using each text as both key and label. Equal texts would
// therefore give equal keys.
CheckboxGroup&& CheckboxGroup::with_items(std::vector<ivra::SharedString> items) &&
{
    m_options.clear();
    m_options.reserve(items.size());
    for (auto& item : items) {
        // The key is a copy taken before item is moved into the label.
        ivra::SharedString key = item;
        m_options.emplace_back(std::move(key), std::move(item));
    }
    return std::move(*this);
}

// Uses up the group: options and selection are moved out of it. The click callbacks outlive this
// call, so they share ownership of both lists, which are const and therefore the same for all
// boxes.
Div CheckboxGroup::render(ivra::Window&, ivra::App&) &&
{
    auto options = std::make_shared<std::vector<options::Choice> const>(std::move(m_options));
    auto selected = std::make_shared<std::vector<ivra::SharedString> const>(std::move(m_selected));
    auto column = div().id(m_id).style([](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Column;
        s.gap = { ivra::DefiniteLength::rems(0.5f), ivra::DefiniteLength::rems(0.5f) };
    });
    for (std::size_t i = 0; i < options->size(); ++i) {
        auto const& option = (*options)[i];
        bool checked = std::ranges::find(*selected, option.key) != selected->end();
        // Each callback works from the selection as drawn in this render, so the caller has to
        // render the group again with the new list before a further click can build on it.
        auto changed = std::make_shared<std::function<void(bool, ivra::Window&, ivra::App&)> const>(
            [options, selected, callback = m_on_change, i](bool requested, ivra::Window& window, ivra::App& app) {
                if (callback)
                    (*callback)(selection_after_click(*options, *selected, i, requested), window, app);
            });
        // The ids follow the position, not the key, so a box's change count belongs to its place
        // in the list. If the options are reordered, a place whose state differs from before
        // animates as if it had been clicked.
        column = std::move(column).child(ivra::into_element(Checkbox(ivra::ElementId::named_integer(keyed("check"), i))
                                                                .label(option.label)
                                                                .disabled(option.disabled)
                                                                .state(checked ? CheckState::Checked : CheckState::Unchecked)
                                                                .on_change(std::move(changed))));
    }
    return column;
}

}
