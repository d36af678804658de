/*
 * Draws a drop-down field and runs the floating list that opens from it. Rendering resolves the
 * selected key to an index, builds the trigger and, unless the field is disabled, hands both to
 * the attach step, which adds press and key handling, bounds tracking and the open list. The open
 * flag, highlight, anchor and scroll live in an entity keyed by the element id, so they outlast
 * the elements built for one frame. The selection is not kept there: a pick reports its key to the
 * owner, who passes the new selection to a later render.
 */
#include "components/forms/select.h"

#include <algorithm>
#include <cassert>

#include "base/log.h"
#include "components/i18n/i18n.h"
#include "components/lists/select.h"
#include "components/primitives/focus.h"
#include "components/primitives/icon.h"
#include "components/theme/theme.h"
#include "components/typography/fit.h"
#include "framework/element/view.h"
#include "framework/elements/canvas.h"
#include "framework/window/entity_bindings.h"

namespace ulvo_ivra_component::forms::select {

using ivra::Length;
using ivra::StyleRefinement;
using ivra::elements::div::div;
using ivra::elements::div::Div;

namespace {

// Flag i belongs to choice i, the form the searches for enabled rows take. The flags are rebuilt
// on each call, so a navigation key costs one pass over the choices.
std::vector<bool> disabled_flags(std::vector<options::Choice> const& options)
{
    std::vector<bool> flags;
    flags.reserve(options.size());
    for (auto const& choice : options)
        flags.push_back(choice.disabled);
    return flags;
}

// The callers pass string literals, whose storage lasts as long as the program; keep to that,
// since only a bare pointer is handed on.
ivra::SharedString child(char const* name)
{
    return ivra::SharedString::from_static(name);
}

// Changes the state from an event handler and notifies, so that the new state gets drawn. The
// lambda holds `change` by reference, so it has to run before this function returns.
void update_picker(ivra::Entity<Picker> const& picker, ivra::App& app, std::function<void(Picker&)> const& change)
{
    app.update_entity(picker, [&](Picker& state, auto& cx) {
        change(state);
        cx.notify();
    });
}

}

std::optional<std::size_t> step_choice(std::string_view key, std::vector<options::Choice> const& options, std::size_t current)
{
    std::size_t n = options.size();
    bool up = key == "up", down = key == "down", home = key == "home", end = key == "end";
    if (!up && !down && !home && !end)
        return std::nullopt;
    // Returning `current` rather than nothing still marks the key as handled, and it keeps `n - 1`
    // below from wrapping round to a huge index.
    if (n == 0)
        return current;
    auto disabled = disabled_flags(options);
    // A highlight left over from a longer list is pulled back to the last row first: 7 in a list
    // of 3 becomes 2.
    current = std::min(current, n - 1);
    // The second search is the wrap. With three enabled choices and `current` 2, the search from 3
    // finds nothing and the one from 0 gives 0. If the only enabled choice is the current one, the
    // wrap comes back to it.
    if (down)
        return lists::select::next_enabled(disabled, current + 1).or_else([&] { return lists::select::next_enabled(disabled, 0); }).value_or(current);
    if (up)
        return lists::select::previous_enabled(disabled, current).or_else([&] { return lists::select::previous_enabled(disabled, n); }).value_or(current);
    if (home)
        return lists::select::next_enabled(disabled, 0).value_or(n - 1);
    return lists::select::previous_enabled(disabled, n).value_or(0);
}

std::size_t default_row(std::vector<options::Choice> const& options, std::optional<std::size_t> current)
{
    // The current choice is returned as it is, even when it is disabled, so the list can open on a
    // row that cannot be picked.
    if (current)
        return *current;
    auto first = lists::select::next_enabled(disabled_flags(options), 0);
    if (first)
        return *first;
    return options.empty() ? 0 : options.size() - 1;
}

ivra::ElementBox Picker::attach(Div trigger, ivra::ElementId const& id, options::Choices options, std::optional<std::size_t> current, ivra::FocusHandle const& focus,
    options::PickFn pick, ivra::Window& window, ivra::App& app)
{
    // The state is found again by this id, so the caller has to pass the same `id` every frame or
    // the list loses its open flag and highlight.
    auto picker = ivra::use_keyed_state<Picker>(window, ivra::ElementId::named_child(id, child("picker")), app, Picker {});
    bool focused = window.focused() == focus.id();
    // Runs before `open` is read below, so a list that lost focus is already left out of this
    // frame. That is also why this update does not notify.
    if (app.read(picker).open && !focused) {
        LOG_INFO(LOG_TARGET, "list {}: closed on blur", id.debug());
        app.update_entity(picker, [](Picker& state, auto&) { state.open = false; });
    }
    std::size_t start = default_row(*options, current);
    // The options may have shrunk since the last frame; a highlight past their end restarts at the
    // default row.
    if (app.read(picker).highlight >= options->size())
        app.update_entity(picker, [start](Picker& state, auto&) { state.highlight = start; });

    // A pick closes the list at the picked row; a disabled row picks nothing.
    pick = std::make_shared<std::function<void(std::size_t, ivra::Window&, ivra::App&)> const>(
        [picker = picker.downgrade(), options, chosen = std::move(pick)](std::size_t index, ivra::Window& window, ivra::App& app) {
            // The key handler passes the highlight without checking it, so the range and disabled
            // checks here cover both rows and keys. A refused pick returns early and leaves the
            // list open.
            if (index >= options->size() || (*options)[index].disabled)
                return;
            // The state is closed before the owner's callback runs, so the callback already sees a
            // closed list. The weak handle keeps this closure from holding the picker alive by
            // itself.
            if (auto alive = picker.upgrade())
                update_picker(*alive, app, [index](Picker& state) {
                    state.open = false;
                    state.highlight = index;
                });
            (*chosen)(index, window, app);
        });

    Picker const& state = app.read(picker);
    // Copied, because the handlers below act on what this frame showed, and `state` is not read
    // again after the updates that follow.
    bool open = state.open;
    options::WindowFn scrolled;
    // A scroll is due only while the highlight differs from the row last scrolled to. With the
    // highlight at 4 and `scrolled_to` at 2 the callback is made; once it has painted, both are 4
    // and the next frame passes null, until the highlight moves again.
    if (open && state.scrolled_to != state.highlight) {
        scrolled = std::make_shared<std::function<void(ivra::Window&, ivra::App&)> const>([picker = picker.downgrade()](ivra::Window&, ivra::App& app) {
            if (auto alive = picker.upgrade())
                app.update_entity(*alive, [](Picker& state, auto&) { state.scrolled_to = state.highlight; });
        });
    } else if (!open && state.scrolled_to) {
        // Forgetting the row makes the next opening scroll again, even to the same highlight.
        app.update_entity(picker, [](Picker& state, auto&) { state.scrolled_to.reset(); });
    }

    trigger = std::move(trigger)
                  .on_mouse_down([picker, open, start](ivra::MouseDownEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox, ivra::Window& window,
                                     ivra::App& app) {
                      if (phase != ivra::DispatchPhase::Bubble || event.button != ivra::MouseButton::Left || !hitbox.is_hovered(window))
                          return;
                      update_picker(picker, app, [&](Picker& state) {
                          // Toggles the captured `open`, not the live flag. If the list's close
                          // callback has already run for this same press, the live flag is false
                          // and toggling that would open the list again.
                          state.open = !open;
                          state.highlight = start;
                      });
                  })
                  .on_key_down([picker, options, pick, open, start](ivra::KeyDownEvent const& event, ivra::DispatchPhase phase, ivra::Window& window, ivra::App& app) {
                      if (phase != ivra::DispatchPhase::Bubble)
                          return;
                      std::string const& key = event.keystroke.key;
                      if (open) {
                          // Only the four navigation keys yield a value here, so the branches
                          // below see every other key.
                          if (auto next = step_choice(key, *options, app.read(picker).highlight)) {
                              app.stop_propagation();
                              update_picker(picker, app, [&](Picker& state) {
                                  state.open = true;
                                  state.highlight = *next;
                              });
                          } else if (key == "escape") {
                              app.stop_propagation();
                              update_picker(picker, app, [](Picker& state) { state.open = false; });
                          } else if (key == "enter" || key == "space") {
                              app.stop_propagation();
                              (*pick)(app.read(picker).highlight, window, app);
                          }
                          // Keys not handled above, such as Tab, leave without stopping
                          // propagation, so other handlers still get them.
                          return;
                      }
                      // A closed list opens on these keys at the start row without moving the
                      // selection; Home and End do nothing until it is open.
                      if (key == "up" || key == "down" || key == "enter" || key == "space") {
                          app.stop_propagation();
                          update_picker(picker, app, [&](Picker& state) {
                              state.open = true;
                              state.highlight = start;
                          });
                      }
                  });

    auto anchor = ivra::elements::canvas::canvas(
        [picker](ivra::Bounds<ivra::Pixels> bounds, ivra::Window&, ivra::App& app) {
            // Without this comparison every paint would notify and so ask for another one. The
            // list is placed from the stored bounds, so a trigger that moves is followed one frame
            // later.
            if (app.read(picker).anchor != bounds)
                app.update_entity(picker, [bounds](Picker& state, auto& cx) {
                    state.anchor = bounds;
                    cx.notify();
                });
        },
        nullptr);
    // Taken out of the flow, the canvas adds no width or gap to the trigger's flex row. The inset
    // of -1 below matches the trigger's border of 1, so the two have to change together.
    anchor.style().position = ivra::Position::Absolute;
    // Over the border too: the anchor is the trigger's whole box.
    anchor.style().extras().inset = { Length::pixels(-1), Length::pixels(-1), Length::pixels(-1), Length::pixels(-1) };
    trigger = std::move(trigger).child(ivra::ElementBox::make(std::move(anchor)));

    if (open) {
        auto close = std::make_shared<std::function<void(ivra::Window&, ivra::App&)> const>([picker = picker.downgrade()](ivra::Window&, ivra::App& app) {
            if (auto alive = picker.upgrade())
                update_picker(*alive, app, [](Picker& state) { state.open = false; });
        });
        // With no current choice the list of checked keys is empty, not absent. A `current` that
        // is set must be a valid index, as it is used here unchecked.
        std::vector<ivra::SharedString> checked;
        if (current)
            checked.push_back((*options)[*current].key);
        // Read afresh, since the entity may have been updated since the first read.
        Picker const& now = app.read(picker);
        options::ChoiceList list { ivra::ElementId::named_child(id, child("list")), now.anchor, options::ChoiceRows { options, now.highlight, std::move(checked), pick },
            std::move(close), now.scroll, std::move(scrolled) };
        trigger = std::move(trigger).child(std::move(list).render(window, app));
    }
    return ivra::ElementBox::make(std::move(trigger).a11y_expanded(open));
}

ivra::ElementBox Select::render(ivra::Window& window, ivra::App& app) &&
{
    if (!m_disabled && m_options->empty()) {
        // Choices come from documents, so an empty list must not end the program: it shows as
        // a disabled field with its placeholder.
        LOG_ERROR(Picker::LOG_TARGET, "select {} has no choices", m_id.debug());
        assert(!"an enabled select is given at least one choice");
        m_disabled = true;
    }
    auto const& theme = app.global<theme::Theme>();
    auto const& palette = theme.palette;
    auto metrics = buttons::control_metrics(m_size, theme.density);
    auto focus = primitives::focus::element_focus_handle(ivra::ElementId::named_child(m_id, child("focus")), !m_disabled, window, app);
    bool focused = window.focused() == focus.id();

    // The first match wins when keys repeat. A selected key that no choice has leaves `current`
    // empty, and the field shows its placeholder as if nothing were selected.
    std::optional<std::size_t> current;
    if (m_selected)
        for (std::size_t i = 0; i < m_options->size() && !current; ++i)
            if ((*m_options)[i].key == *m_selected)
                current = i;
    ivra::SharedString placeholder = m_placeholder ? *m_placeholder : i18n::text(app, "select.placeholder");

    auto trigger = div()
                       .id(m_id)
                       .rounded(6 * theme.radius_scale)
                       .border(1, focused ? palette.focus : palette.border_strong)
                       .bg(m_disabled ? palette.sunken : palette.surface)
                       .role(ivra::a11y::Role::ComboBox)
                       .a11y_placeholder(placeholder)
                       .style([&](StyleRefinement& s) {
                           s.display = ivra::Display::Flex;
                           s.align_items = ivra::AlignItems::Center;
                           s.gap = { ivra::DefiniteLength::rems(0.5f), ivra::DefiniteLength::rems(0.5f) };
                           s.size.height = Length::rems(buttons::rems(metrics.height));
                           s.padding.left = s.padding.right = ivra::DefiniteLength::rems(buttons::rems(metrics.padding));
                           s.text().font_size = ivra::AbsoluteLength::rems(buttons::rems(metrics.font_size * theme.text_scale));
                       });
    if (m_label)
        trigger = std::move(trigger).a11y_label(*m_label);
    // A disabled select takes no focus, not even from a press.
    if (!m_disabled)
        trigger = std::move(trigger).track_focus(focus);
    if (current)
        trigger = std::move(trigger).a11y_value((*m_options)[*current].label);
    if (m_disabled)
        trigger = std::move(trigger).a11y_description(i18n::text(app, "state.unavailable"));
    else
        trigger = std::move(trigger).cursor(ivra::CursorStyle::PointingHand);

    // NO_ICON marks a choice without an icon, so it must be ruled out before the number is turned
    // into an icon kind.
    if (current && (*m_options)[*current].icon != options::Choice::NO_ICON)
        trigger = std::move(trigger).child(ivra::into_element(primitives::icon::Icon(primitives::icon::IconKind((*m_options)[*current].icon)).size(0).color(palette.fg_muted)));
    // Disabled outranks the rest: a disabled field with a current choice still gets the disabled
    // colour.
    ivra::Hsla value_color = m_disabled ? palette.fg_disabled : current ? palette.fg
                                                                        : palette.fg_subtle;
    trigger = std::move(trigger)
                  .child(div()
                             .text_color(value_color)
                             .style([](StyleRefinement& s) {
                                 s.flex_grow = 1;
                                 s.flex_shrink = 1;
                                 // A flex item does not normally shrink below its content; a
                                 // minimum of 0 lets a long label narrow and be cut with an
                                 // ellipsis instead of pushing the chevron out.
                                 s.min_size.width = Length::pixels(0);
                             })
                             .child(ivra::ElementBox::make(typography::fit::Ellipsis(current ? (*m_options)[*current].label : placeholder))))
                  .child(ivra::into_element(primitives::icon::Icon(primitives::icon::IconKind::ChevronsUpDown).size(0).color(palette.fg_subtle)));
    // A disabled field ends here with no handlers, picker state or list, so an empty option list
    // does not reach the attach step from this method.
    if (m_disabled)
        return ivra::ElementBox::make(std::move(trigger));

    // `m_options` is null from here on. `current` stays valid, because it indexes the same shared
    // vector.
    auto options = std::move(m_options);
    // Indexes without a check, relying on the wrapper that the attach step puts around it. Picking
    // the choice that is already selected calls back too, with the same key.
    auto pick = std::make_shared<std::function<void(std::size_t, ivra::Window&, ivra::App&)> const>(
        [id = m_id, options, callback = m_on_change](std::size_t index, ivra::Window& window, ivra::App& app) {
            LOG_INFO(Picker::LOG_TARGET, "select {}: {}", id.debug(), (*options)[index].key);
            if (callback)
                (*callback)((*options)[index].key, window, app);
        });
    return Picker::attach(std::move(trigger), m_id, options, current, focus, std::move(pick), window, app);
}

}
