/*
 * Builds the element tree of a tab strip anew on each render and reports what the user does
 * through the host's callbacks; it never changes the tab list itself. What must outlive a frame
 * (the drag identity, the scroll position, the id last followed) sits in window state keyed by the
 * strip's id. tab_view makes one tab with its mouse, click and drag handlers, and those handlers
 * reach the host through tell or the move callback. When the active id differs from the one last
 * followed, render adds a canvas step that scrolls that tab into view after layout. The overflow
 * menu stands beside the scrolling strip and picks through the same select callback.
 */
#include "components/navigation/editor_tabs.h"

#include "base/log.h"
#include "components/buttons/icon_button.h"
#include "components/forms/options.h"
#include "components/i18n/i18n.h"
#include "components/navigation/overflow.h"
#include "components/primitives/ghost.h"
#include "components/primitives/icon.h"
#include "components/theme/theme.h"
#include "components/typography/fit.h"
#include "framework/element/any_view.h"
#include "framework/element/view.h"
#include "framework/elements/canvas.h"
#include "framework/window/entity_bindings.h"
#include "framework/window/window.h"

namespace ulvo_ivra_component::navigation::editor_tabs {

using ivra::Length;
using ivra::SharedString;
using ivra::StyleRefinement;
using ivra::elements::div::div;
using ivra::elements::div::Div;

namespace {

// Only its entity id matters: it tells this strip's drags from another's.
struct DragIdentity { };

// The active id last scrolled into view; the outer none means never.
struct Followed {
    // A strip drawn with no active tab stores a set outer value holding none, which differs from
    // never having followed and so stops the step from being added again.
    std::optional<std::optional<SharedString>> id;
};

// Shared pointers, so each handler can keep its own copy past this render. Any of them may be
// null.
struct Callbacks {
    TabFn select, close, unpin, keep;
    MoveFn move;
};

// Every piece of keyed state hangs off the strip's id through these names, so two strips in one
// window need different ids to keep their scroll and drag state apart.
ivra::ElementId child(ivra::ElementId const& id, char const* name)
{
    return ivra::ElementId::named_child(id, SharedString::from_static(name));
}

// Logs first and calls second, so an action shows in the log even when the host left its callback
// unset.
void tell(char const* what, SharedString const& id, TabFn const& callback, ivra::Window& window, ivra::App& app)
{
    LOG_INFO(LOG_TARGET, "editor tabs: {} {}", what, id.view());
    if (callback)
        (*callback)(id, window, app);
}

// In rems, and shared by the tabs and the strip around them; the two must agree or the strip would
// clip its tabs or leave a gap.
float tab_height(ivra::App& app)
{
    auto density = app.global<theme::Theme>().density;
    return density == 0 ? 1.75f : density == 2 ? 2.25f
                                               : 2.0f;
}

// The index is the tab's place in this render only: it names the hover group and the buttons and
// travels in the drag payload. The element itself is named by the tab's id, which stays with the
// tab when the host reorders.
Div tab_view(EditorTab const& tab, std::size_t index, bool active, std::uint64_t strip, Callbacks const& cb, ivra::Window& window, ivra::App& app)
{
    auto const& theme = app.global<theme::Theme>();
    auto const& palette = theme.palette;
    ivra::Hsla label_colour = active ? palette.fg : palette.fg_muted;
    // Lets the dot and the close button below react to the pointer being anywhere on the tab, not
    // just over themselves.
    SharedString group("editor-tab-" + std::to_string(index));
    float height = tab_height(app);
    // Side of the square for dot and close button: 1.25, 1.5 or 1.75 rem at density 0, 1 or 2,
    // half a rem less than the tab's height.
    float slot = 1.25f + 0.25f * float(theme.density);

    auto view = div()
                    .id(ivra::ElementId::name(tab.id))
                    .role(ivra::a11y::Role::Tab)
                    .a11y_label(tab.label)
                    .a11y_selected(active)
                    .group(group)
                    .text_color(label_colour)
                    .cursor(ivra::CursorStyle::PointingHand)
                    .style([&](StyleRefinement& s) {
                        s.position = ivra::Position::Relative;
                        s.display = ivra::Display::Flex;
                        s.flex_grow = 0;
                        // Without this the flex row would squeeze the tabs to fit and the strip
                        // would never have anything to scroll.
                        s.flex_shrink = 0;
                        s.align_items = ivra::AlignItems::Center;
                        s.gap = { ivra::DefiniteLength::rems(0.375f), ivra::DefiniteLength::rems(0.375f) };
                        s.extras().max_size.width = Length::rems(12);
                        s.size.height = Length::rems(height);
                        s.padding.left = ivra::DefiniteLength::rems(0.75f);
                        s.padding.right = ivra::DefiniteLength::rems(0.25f);
                        auto& e = s.extras();
                        auto none = std::optional<ivra::AbsoluteLength>(ivra::AbsoluteLength::pixels(0));
                        // The one edge with a width is also what the drag-over style recolours
                        // further down.
                        e.border_widths = { none, ivra::AbsoluteLength::pixels(1), none, none };
                        e.border_color = palette.border;
                        s.text().font_size = ivra::AbsoluteLength::rems(0.75f * theme.text_scale);
                        if (tab.preview)
                            s.text().font_style = ivra::FontStyle::Italic;
                        if (active)
                            s.background = ivra::Background::solid_color(palette.bg);
                    });
    if (!active)
        view = std::move(view).hover([fg = palette.fg](StyleRefinement& s) { s.text().color = fg; });
    // The accent bar is positioned against the tab, which is why the tab is Relative, and takes no
    // room in the flex row.
    if (active)
        view = std::move(view).child(div().bg(palette.accent).style([](StyleRefinement& s) {
            s.position = ivra::Position::Absolute;
            auto& inset = s.extras().inset;
            inset.top = inset.left = inset.right = Length::pixels(0);
            s.size.height = Length::rems(0.125f);
        }));
    if (tab.icon != EditorTab::NO_ICON)
        view = std::move(view).child(primitives::icon::Icon(primitives::icon::IconKind(tab.icon)).size(0).color(label_colour).render(window, app));
    view = std::move(view).child(div()
                                     .style([](StyleRefinement& s) {
                                         // A flex item does not shrink below its content by
                                         // default; a zero minimum lets a long label be cut inside
                                         // the 12 rem limit instead of pushing the button out.
                                         s.min_size.width = Length::pixels(0);
                                         s.overflow_x = s.overflow_y = ivra::Overflow::Hidden;
                                     })
                                     .child(ivra::ElementBox::make(typography::fit::Ellipsis(tab.label))));

    using buttons::icon_button::IconButton;
    // A pinned tab carries the pin in place of the whole dot and close box.
    if (tab.pinned) {
        auto unpin = IconButton(ivra::ElementId::named_integer(SharedString::from_static("pin"), index), primitives::icon::IconKind::Pin, buttons::ControlSize::Small,
            buttons::ButtonVariant::Ghost)
                         .tooltip(i18n::text(app, "tabs.unpin"))
                         .on_click(buttons::click_callback([id = tab.id, callback = cb.unpin](ivra::elements::div::ClickEvent const&, ivra::Window& window, ivra::App& app) {
                             // The button lies inside the tab, whose own click handler would
                             // otherwise also report a select.
                             app.stop_propagation();
                             tell("unpin", id, callback, window, app);
                         }));
        view = std::move(view).child(std::move(unpin).render(window, app));
    } else {
        // Dot and close button are stacked in one square of fixed size, so swapping them on hover
        // does not change the tab's width.
        auto box = div().style([slot](StyleRefinement& s) {
            s.position = ivra::Position::Relative;
            s.flex_grow = 0;
            s.flex_shrink = 0;
            s.size = { Length::rems(slot), Length::rems(slot) };
        });
        auto layer = [](Div d) {
            return std::move(d).style([](StyleRefinement& s) {
                s.position = ivra::Position::Absolute;
                auto& inset = s.extras().inset;
                inset.top = inset.left = inset.right = inset.bottom = Length::pixels(0);
                s.display = ivra::Display::Flex;
                s.align_items = ivra::AlignItems::Center;
                s.justify_content = ivra::JustifyContent::Center;
            });
        };
        if (tab.modified)
            box = std::move(box).child(layer(div())
                                           .group_hover(group, [](StyleRefinement& s) { s.visibility = ivra::Visibility::Hidden; })
                                           .child(div().bg(label_colour).rounded(9999).style([](StyleRefinement& s) {
                                               s.size = { Length::rems(0.375f), Length::rems(0.375f) };
                                           })));
        auto close = IconButton(ivra::ElementId::named_integer(SharedString::from_static("close"), index), primitives::icon::IconKind::X, buttons::ControlSize::Small,
            buttons::ButtonVariant::Ghost)
                         .tooltip(i18n::text(app, "dialog.close"))
                         .on_click(buttons::click_callback([id = tab.id, callback = cb.close](ivra::elements::div::ClickEvent const&, ivra::Window& window, ivra::App& app) {
                             // As with the pin: without it the host would be told to select the
                             // tab it was just told to close.
                             app.stop_propagation();
                             tell("close", id, callback, window, app);
                         }));
        auto close_layer = layer(div()).child(std::move(close).render(window, app));
        // The close button shows at rest only on an active tab without changes. On a modified tab
        // the dot has the place until the tab is hovered, and on an inactive one the square stays
        // empty until then.
        if (!active || tab.modified)
            close_layer = std::move(close_layer).opacity(0).group_hover(group, [](StyleRefinement& s) { s.opacity = 1.0f; });
        box = std::move(box).child(std::move(close_layer));
        view = std::move(view).child(std::move(box));
    }

    view = std::move(view)
               .on_mouse_down([id = tab.id, callback = cb.close](ivra::MouseDownEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox, ivra::Window& window,
                                  ivra::App& app) {
                   // Handle the press once, on the way up, and only when the pointer is really
                   // over this tab.
                   if (phase != ivra::DispatchPhase::Bubble || !hitbox.is_hovered(window))
                       return;
                   if (event.button == ivra::MouseButton::Left)
                       window.prevent_default();
                   else if (event.button == ivra::MouseButton::Middle)
                       tell("close", id, callback, window, app);
               })
               .on_click([id = tab.id, preview = tab.preview, select = cb.select, keep = cb.keep](ivra::elements::div::ClickEvent const& event, ivra::Window& window,
                             ivra::App& app) {
                   // Null when the click did not come from a mouse, and such a click selects.
                   auto const* mouse = std::get_if<ivra::elements::div::ClickEvent::Mouse>(&event.event);
                   // A double click on a preview reports twice: its first click has count 1 and
                   // selects, its second has count 2 and keeps. On any other tab both select.
                   if (preview && mouse && mouse->up.click_count == 2)
                       tell("keep", id, keep, window, app);
                   else
                       tell("select", id, select, window, app);
               });

    // Without a move callback the tab is neither a drag source nor a drop target.
    if (cb.move) {
        auto& reactions = view.interactivity().reactions();
        reactions.drag_listener = ivra::elements::div::DragListener {
            std::make_shared<TabDrag const>(TabDrag { strip, index }),
            ivra::type_id<TabDrag>(),
            [label = tab.label, icon = tab.icon](ivra::Window&, ivra::App& app) {
                // The ghost gets no icon rather than the NO_ICON number cast to an icon kind.
                std::optional<primitives::icon::IconKind> kind;
                if (icon != EditorTab::NO_ICON)
                    kind = primitives::icon::IconKind(icon);
                return ivra::AnyView::of(app.new_entity<primitives::ghost::DragGhost>([&](auto&) { return primitives::ghost::DragGhost { label, kind }; }));
            },
        };
        reactions.drag_over_styles.emplace_back(ivra::type_id<TabDrag>(), [strip, focus = palette.focus](void const* payload, ivra::Window&, ivra::App&) {
            StyleRefinement s;
            // The cast relies on the listener being registered under TabDrag's type id. Tabs of
            // every strip share that type, so the strip id has to be compared as well; a foreign
            // drag gets an empty refinement and changes nothing.
            if (static_cast<TabDrag const*>(payload)->strip == strip)
                s.extras().border_color = focus;
            return s;
        });
        reactions.drop_listeners.emplace_back(ivra::type_id<TabDrag>(), [strip, index, move = cb.move](void const* payload, ivra::Window& window, ivra::App& app) {
            auto const& drag = *static_cast<TabDrag const*>(payload);
            // Foreign tabs and a tab dropped on itself are ignored. Otherwise the host gets source
            // and target index: tab 0 dropped on tab 2 reports (0, 2).
            if (drag.strip != strip || drag.index == index)
                return;
            LOG_INFO(LOG_TARGET, "editor tabs: move {} -> {}", drag.index, index);
            (*move)(drag.index, index, window, app);
        });
    }
    return view;
}

}

ivra::ElementBox EditorTabs::render(ivra::Window& window, ivra::App& app) &&
{
    auto const& palette = app.global<theme::Theme>().palette;
    // The entity lives across frames, so its id is the same when a drag starts and when it is
    // dropped, however many renders lie between.
    std::uint64_t strip_id = ivra::use_keyed_state<DragIdentity>(window, child(m_id, "drag"), app, DragIdentity {}).entity_id().as_u64();
    auto scroll = app.read(ivra::use_keyed_state(window, child(m_id, "scroll"), app, ivra::elements::div::ScrollHandle {}));
    auto followed = ivra::use_keyed_state<Followed>(window, child(m_id, "followed"), app, Followed {});

    // The first match wins if ids repeat. With no active id, or one that no tab has, this stays
    // none and compares unequal to each index, so no tab is drawn active.
    std::optional<std::size_t> active_index;
    for (std::size_t i = 0; i < m_tabs.size() && m_active && !active_index; ++i)
        if (m_tabs[i].id == *m_active)
            active_index = i;
    bool follow = !app.read(followed).id || *app.read(followed).id != m_active;

    // Filled by position: the first four share one type, so a swapped pair would compile and fire
    // the wrong callback.
    Callbacks cb { m_on_select, m_on_close, m_on_unpin, m_on_keep, m_on_move };
    auto strip = div()
                     .id(child(m_id, "strip"))
                     .role(ivra::a11y::Role::TabList)
                     .track_scroll(scroll)
                     .style([&](StyleRefinement& s) {
                         // A scroll container takes no height from what it scrolls: it is one tab high.
                         s.size.height = Length::rems(tab_height(app));
                         s.display = ivra::Display::Flex;
                         s.flex_grow = 1;
                         s.flex_shrink = 1;
                         // Zero basis and zero minimum let the strip take just the width the menu
                         // leaves, however wide its tabs are together; the rest scrolls.
                         s.flex_basis = Length::pixels(0);
                         s.min_size.width = Length::pixels(0);
                         s.overflow_x = ivra::Overflow::Scroll;
                     });
    for (std::size_t i = 0; i < m_tabs.size(); ++i)
        strip = std::move(strip).child(tab_view(m_tabs[i], i, active_index == i, strip_id, cb, window, app));
    if (follow) {
        auto step = ivra::elements::canvas::canvas(
            [followed, scroll, active = m_active, active_index](ivra::Bounds<ivra::Pixels> bounds, ivra::Window& window, ivra::App& app) {
                // A strip without width has nothing to scroll into. Returning before the id is
                // recorded keeps the follow pending for a later render.
                if (bounds.size.width.value <= 0)
                    return;
                // Recorded before anything else, so one change of the active tab is followed once
                // and the user can then scroll away without being pulled back.
                app.update_entity(followed, [&](Followed& state, auto&) { state.id = active; });
                if (!active_index)
                    return;
                // The capture is const in this lambda, so scrolling needs a local copy; this
                // counts on copies of a handle sharing one scroll state.
                ivra::elements::div::ScrollHandle handle = scroll;
                // The strip has laid out its tabs and scrolled in this frame before this step: a tab
                // already in full view needs no other frame, and the window's first screen none.
                auto const& laid = handle.state();
                if (*active_index < laid.child_bounds.size()) {
                    auto const& tab = laid.child_bounds[*active_index];
                    // Child bounds are taken before scrolling, so the offset is added to compare
                    // with the strip's own bounds. In a strip from 0 to 300, a tab at 320 to 420
                    // is out of view at offset 0, but at offset -150 it stands at 170 to 270 and
                    // is left alone.
                    auto at = handle.offset().x;
                    if (!(tab.left() + at < laid.bounds.left()) && !(tab.right() + at > laid.bounds.right()))
                        return;
                }
                handle.scroll_to_item(*active_index);
                // This frame is already laid out, so the new scroll position needs another one to
                // show.
                window.request_animation_frame();
            },
            nullptr);
        // Stretched over the strip without taking room among the tabs. It has to be added after
        // them, because child bounds and scroll_to_item are addressed by child index, which must
        // equal the tab index.
        step.style().position = ivra::Position::Absolute;
        step.style().extras().inset = { Length::pixels(0), Length::pixels(0), Length::pixels(0), Length::pixels(0) };
        strip = std::move(strip).child(ivra::ElementBox::make(std::move(step)));
    }

    auto outer = div().id(m_id).bg(palette.sunken).style([&](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.align_items = ivra::AlignItems::Center;
        auto& e = s.extras();
        auto none = std::optional<ivra::AbsoluteLength>(ivra::AbsoluteLength::pixels(0));
        e.border_widths = { none, none, ivra::AbsoluteLength::pixels(1), none };
        e.border_color = palette.border;
    });
    outer = std::move(outer).child(std::move(strip));
    // TabOverflowMenu asserts that it has choices, so an empty strip must leave it out.
    if (!m_tabs.empty()) {
        std::vector<forms::options::Choice> choices;
        choices.reserve(m_tabs.size());
        for (EditorTab const& tab : m_tabs) {
            forms::options::Choice choice { tab.id, tab.label };
            choice.icon = tab.icon;
            choices.push_back(std::move(choice));
        }
        // Always set, even if the host gave no select callback, since tell deals with a null one.
        auto pick = std::make_shared<std::function<void(SharedString const&, ivra::Window&, ivra::App&)> const>(
            [select = m_on_select](SharedString const& id, ivra::Window& window, ivra::App& app) { tell("select", id, select, window, app); });
        auto menu = overflow::TabOverflowMenu(child(m_id, "overflow"), std::move(choices), m_active, std::move(pick)).render(window, app);
        // A sibling of the strip and not a child, so it stays in place while the tabs scroll.
        outer = std::move(outer).child(div()
                                           .style([](StyleRefinement& s) {
                                               s.flex_grow = 0;
                                               s.flex_shrink = 0;
                                               s.padding.left = s.padding.right = ivra::DefiniteLength::rems(0.25f);
                                           })
                                           .child(std::move(menu)));
    }
    return ivra::ElementBox::make(std::move(outer));
}

}
