/*
 * Draws an open menu with its submenus and turns keys and pointer events into calls on `Open` and
 * `aim`. On each draw `render_menu` first settles the state: it closes the menu when the focus has
 * gone elsewhere and cuts the path where the rows have changed. It then draws the root panel and
 * each submenu on a raised layer of its own. Rows and panels write their drawn bounds back into
 * `Open`, and a later draw places the submenus from them, so a submenu shows only after the row it
 * hangs from has been drawn.
 */
#include "components/menus/view.h"

#include <algorithm>
#include <cstdlib>

#include "base/log.h"
#include "components/actions/actions.h"
#include "components/forms/options.h"
#include "components/i18n/i18n.h"
#include "components/motion/duration.h"
#include "components/motion/easing.h"
#include "components/primitives/icon.h"
#include "components/primitives/layer.h"
#include "components/theme/theme.h"
#include "components/typography/fit.h"
#include "components/typography/kbd_combo.h"
#include "framework/element/anchored_element.h"
#include "framework/element/view.h"
#include "framework/elements/animation.h"
#include "framework/elements/canvas.h"
#include "framework/elements/text.h"
#include "framework/window/entity_bindings.h"
#include "framework/window/window.h"

namespace ulvo_ivra_component::menus::menu {

using namespace std::chrono_literals;
using ivra::Length;
using ivra::StyleRefinement;
using ivra::elements::div::div;
using ivra::elements::div::Div;
using Bounds = ivra::Bounds<ivra::Pixels>;

namespace {

ivra::SharedString name(char const* text)
{
    return ivra::SharedString::from_static(text);
}

// The prefix and the level make up the name: "scroll-" and 1 give "scroll-1". Levels need
// different names, or they would share one scroll state or one animation.
ivra::ElementId level_child(ivra::ElementId const& id, char const* prefix, std::size_t level)
{
    return ivra::ElementId::named_child(id, ivra::SharedString(std::string(prefix) + std::to_string(level)));
}

ivra::DefiniteLength rem(float value)
{
    return ivra::DefiniteLength::rems(value);
}

// Densities 0 and 2 have heights of their own, and every other value gets the middle one. Rows and
// `root_height_budget` both use this, so the estimate follows a change made here.
float row_height_rems(std::uint8_t density)
{
    return density == 0 ? 1.5f : density == 2 ? 2.0f
                                              : 1.75f;
}

bool no_modifiers(ivra::Modifiers const& m)
{
    return !m.control && !m.alt && !m.shift && !m.platform && !m.function;
}

// A canvas over its parent that writes the parent's drawn bounds into `open` through `store`,
// notifying only when they changed.
template<typename Get>
ivra::ElementBox recorder(ivra::Entity<Open> const& open, Get get)
{
    auto canvas = ivra::elements::canvas::canvas(
        [open, get](Bounds bounds, ivra::Window&, ivra::App& app) {
            // `get` takes a mutable state because it also finds the slot to write below. Through
            // this pointer the bounds are only compared; the write goes through `update_entity`.
            Bounds* now = get(const_cast<Open&>(app.read(open)));
            // Null means that the level has gone from the path since the element was built. Equal
            // bounds end here as well: a notification on each draw would ask for yet another draw.
            if (!now || *now == bounds)
                return;
            app.update_entity(open, [&](Open& state, auto& cx) {
                // The slot is looked up again in the state handed to the update, so the pointer
                // read before is not reused.
                if (Bounds* slot = get(state)) {
                    *slot = bounds;
                    cx.notify();
                }
            });
        },
        nullptr);
    // Absolute with zero insets: the canvas covers its parent, so its bounds are the parent's, and
    // it takes no room among the parent's other children.
    canvas.style().position = ivra::Position::Absolute;
    canvas.style().extras().inset = { Length::pixels(0), Length::pixels(0), Length::pixels(0), Length::pixels(0) };
    return ivra::ElementBox::make(std::move(canvas));
}

// What a level keeps between frames beside `Open`: its scroll and the row last brought into view.
struct LevelScroll {
    ivra::elements::div::ScrollHandle handle;
    // Only a change of highlight scrolls the panel. Without this, each redraw would pull the list
    // back to the highlighted row after the user had scrolled away from it.
    std::optional<std::size_t> shown;
};

// What the levels of one menu share during a single draw. It lives only as long as that
// `render_menu` call, so the listeners copy the members they need instead of pointing back here.
struct Drawing {
    ivra::ElementId id;
    Model items;
    ivra::Entity<Open> open;
    CloseFn close;

    // Builds one ordinary row of `level`. `index` counts all items of the list, headings and
    // separators too, and goes unchanged into the row's target, so it must stay the position in
    // the list. A disabled row is returned before any listener is attached and so cannot be
    // activated or hovered.
    Div item_row(std::size_t level, std::size_t index, MenuItem const& item, bool highlighted, ivra::Window& window, ivra::App& app) const
    {
        auto const& theme = app.global<theme::Theme>();
        auto const& palette = theme.palette;
        model::Row const& row = item.row;
        float height = row_height_rems(theme.density);
        ivra::Hsla text = row.disabled ? palette.fg_disabled : palette.fg;
        auto role = row.kind.tag == model::RowKindTag::Check ? ivra::a11y::Role::MenuItemCheckBox
            : row.kind.tag == model::RowKindTag::Radio       ? ivra::a11y::Role::MenuItemRadio
                                                             : ivra::a11y::Role::MenuItem;
        auto out = div()
                       .id(ivra::ElementId::named_integer(name("row"), index))
                       .role(role)
                       .a11y_label(row.label)
                       .text_color(text)
                       .rounded(6 * theme.radius_scale)
                       .style([height](StyleRefinement& s) {
                           s.display = ivra::Display::Flex;
                           s.align_items = ivra::AlignItems::Center;
                           s.flex_shrink = 0;
                           s.gap = { rem(0.5f), rem(0.5f) };
                           s.size.height = Length::rems(height);
                           s.padding.left = s.padding.right = rem(0.5f);
                       });
        if (row.kind.tag == model::RowKindTag::Check || row.kind.tag == model::RowKindTag::Radio)
            out = std::move(out).a11y_toggled(row.kind.marked ? ivra::a11y::Toggled::On : ivra::a11y::Toggled::Off);
        // A level's submenu is the next entry of the path: for a row of level 0 it is open when
        // the path has at least two levels. The highlight is asked for too, since only the
        // highlighted row can own that entry.
        if (row.kind.tag == model::RowKindTag::Submenu)
            out = std::move(out).a11y_expanded(highlighted && app.read(open).path.size() > level + 1);
        if (row.shortcut)
            out = std::move(out).a11y_keyboard_shortcut(*row.shortcut);
        if (row.disabled)
            out = std::move(out).a11y_description(i18n::text(app, "state.unavailable"));
        else
            out = std::move(out).cursor(ivra::CursorStyle::PointingHand);
        if (highlighted && !row.disabled)
            out = std::move(out).bg(palette.hover);

        // The box is added with or without an icon, so the labels of all rows begin at the same
        // place.
        float side = 14 * theme.text_scale;
        auto icon_box = div().style([side](StyleRefinement& s) {
            s.size = { Length::pixels(side), Length::pixels(side) };
            s.flex_shrink = 0;
            s.display = ivra::Display::Flex;
            s.align_items = ivra::AlignItems::Center;
            s.justify_content = ivra::JustifyContent::Center;
        });
        using primitives::icon::Icon;
        using primitives::icon::IconKind;
        // A mark goes before the row's own icon. An unmarked check or radio row falls through and
        // shows its icon, if it has one.
        if (row.kind.tag == model::RowKindTag::Check && row.kind.marked)
            icon_box = std::move(icon_box).child(ivra::into_element(Icon(IconKind::Check).size(0).color(text)));
        else if (row.kind.tag == model::RowKindTag::Radio && row.kind.marked)
            icon_box = std::move(icon_box).child(ivra::into_element(Icon(IconKind::Dot).size(0).color(text)));
        else if (row.icon != MenuItem::NO_ICON)
            icon_box = std::move(icon_box).child(ivra::into_element(Icon(IconKind(row.icon)).size(0).color(row.disabled ? palette.fg_disabled : palette.fg_muted)));
        out = std::move(out).child(std::move(icon_box));
        out = std::move(out).child(div()
                                       .style([](StyleRefinement& s) {
                                           s.flex_grow = 1;
                                           s.flex_shrink = 1;
                                           // A flex item does not normally shrink below its
                                           // content, so without a zero minimum a long label would
                                           // push the shortcut out instead of being cut.
                                           s.min_size.width = Length::pixels(0);
                                       })
                                       .child(ivra::ElementBox::make(typography::fit::Ellipsis(row.label))));
        if (row.shortcut)
            out = std::move(out).child(div()
                                           .text_color(palette.fg_subtle)
                                           .style([](StyleRefinement& s) {
                                               s.flex_shrink = 0;
                                               s.padding.left = rem(1);
                                           })
                                           .child(typography::inline_::KbdCombo(std::string(row.shortcut->view())).render(window, app)));
        if (row.kind.tag == model::RowKindTag::Submenu)
            out = std::move(out).child(ivra::into_element(Icon(IconKind::ChevronRight).size(0).color(palette.fg_subtle)));
        // A level has one slot for row bounds, and it belongs to the row its submenu hangs from.
        // If other rows recorded as well, they would overwrite each other and the submenu would be
        // placed beside the wrong one.
        if (highlighted && row.kind.tag == model::RowKindTag::Submenu)
            out = std::move(out).child(recorder(open, [level](Open& state) -> Bounds* { return level < state.path.size() ? &state.path[level].row_bounds : nullptr; }));
        if (row.disabled)
            return out;
        HoverTarget target { level, index, 0 };
        bool submenu = item.is_submenu();
        return std::move(out)
            .on_mouse_down([open = open, model = items, close = close, target](ivra::MouseDownEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox,
                               ivra::Window& window, ivra::App& app) {
                // The hitbox test keeps out presses that fall on something drawn over the row,
                // such as a submenu panel.
                if (phase != ivra::DispatchPhase::Bubble || event.button != ivra::MouseButton::Left || !hitbox.is_hovered(window))
                    return;
                window.prevent_default();
                // The press is spent on this row and does not go on to the panel's own press
                // listener.
                app.stop_propagation();
                // `model` is the list this row was drawn from, held by a shared pointer, so the
                // indices in `target` still fit it if the caller has put another model in place
                // since.
                Open::activate(open, *model, target.level, target.row, target.step, close, window, app);
            })
            .on_mouse_move([open = open, model = items, target, submenu](ivra::MouseMoveEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox,
                               ivra::Window& window, ivra::App& app) {
                if (phase != ivra::DispatchPhase::Bubble || !hitbox.is_hovered(window))
                    return;
                // The position goes along on each move, because the aim judges the way from the
                // last position to this one.
                aim::hover_row(open, model, target, submenu, event.position, app);
            })
            .on_hover([open = open, target](bool hovered, ivra::Window&, ivra::App& app) {
                // Only leaving matters here. Entering is noticed by the move listener, which also
                // knows where the pointer is.
                if (!hovered)
                    aim::hover_leave(open, target, app);
            });
    }

    // Builds one row of icon buttons side by side. Each button is a target of its own, with the
    // same level and row and its own step, and a disabled step gets no pointer listeners. The
    // label is not drawn; it only reaches accessibility clients.
    Div stepped_row(std::size_t level, std::size_t index, MenuItem const& item, std::optional<std::size_t> highlighted_step, ivra::App& app) const
    {
        auto const& theme = app.global<theme::Theme>();
        auto const& palette = theme.palette;
        float height = row_height_rems(theme.density);
        auto out = div().id(ivra::ElementId::named_integer(name("row"), index)).style([](StyleRefinement& s) {
            s.display = ivra::Display::Flex;
            s.flex_shrink = 0;
            s.gap = { rem(0.25f), rem(0.25f) };
            s.padding.top = s.padding.bottom = rem(0.125f);
        });
        for (std::size_t i = 0; i < item.steps.size(); ++i) {
            model::Row const& step = item.steps[i].row;
            // The icon is all a button shows, so a step without one is a mistake in the model and
            // ends the program.
            if (step.icon == MenuItem::NO_ICON) {
                LOG_ERROR(LOG_TARGET, "a menu button has its icon");
                std::abort();
            }
            // An empty `highlighted_step` equals no index, so a row without the highlight lights
            // none of its buttons.
            bool lit = highlighted_step == i && !step.disabled;
            auto button = div()
                              .id(ivra::ElementId::name(ivra::SharedString("button-" + std::to_string(i))))
                              .role(ivra::a11y::Role::MenuItem)
                              .a11y_label(step.label)
                              .border(1, palette.border)
                              .rounded(6 * theme.radius_scale)
                              .style([height](StyleRefinement& s) {
                                  s.display = ivra::Display::Flex;
                                  s.align_items = ivra::AlignItems::Center;
                                  s.justify_content = ivra::JustifyContent::Center;
                                  // Each button grows by the same share, so the steps fill the
                                  // width of the row.
                                  s.flex_grow = 1;
                                  s.flex_shrink = 1;
                                  s.size.height = Length::rems(height);
                              });
            if (lit)
                button = std::move(button).bg(palette.hover);
            ivra::Hsla color = step.disabled ? palette.fg_disabled : highlighted_step == i ? palette.fg
                                                                                           : palette.fg_muted;
            button = std::move(button).child(ivra::into_element(primitives::icon::Icon(primitives::icon::IconKind(step.icon)).size(0).color(color)));
            if (step.disabled) {
                button = std::move(button).a11y_description(i18n::text(app, "state.unavailable"));
            } else {
                HoverTarget target { level, index, i };
                // Records the button and not the whole row, so the submenu of a step is placed
                // beside that step.
                if (lit && item.steps[i].is_submenu())
                    button = std::move(button).child(recorder(open, [level](Open& state) -> Bounds* { return level < state.path.size() ? &state.path[level].row_bounds : nullptr; }));
                button = std::move(button)
                             .cursor(ivra::CursorStyle::PointingHand)
                             .on_mouse_down([open = open, model = items, close = close, target](ivra::MouseDownEvent const& event, ivra::DispatchPhase phase,
                                                ivra::Hitbox const& hitbox, ivra::Window& window, ivra::App& app) {
                                 if (phase != ivra::DispatchPhase::Bubble || event.button != ivra::MouseButton::Left || !hitbox.is_hovered(window))
                                     return;
                                 window.prevent_default();
                                 app.stop_propagation();
                                 Open::activate(open, *model, target.level, target.row, target.step, close, window, app);
                             })
                             .on_mouse_move([open = open, model = items, target](ivra::MouseMoveEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox,
                                                ivra::Window& window, ivra::App& app) {
                                 if (phase == ivra::DispatchPhase::Bubble && hitbox.is_hovered(window))
                                     aim::hover_row(open, model, target, false, event.position, app);
                             })
                             .on_hover([open = open, target](bool hovered, ivra::Window&, ivra::App& app) {
                                 if (!hovered)
                                     aim::hover_leave(open, target, app);
                             });
            }
            out = std::move(out).child(std::move(button));
        }
        return out;
    }

    // The rows panel of one level, capped at the window's height and scrolled to keep the keyboard
    // highlight in view.
    Div panel(std::size_t level, Items const& list, ivra::Window& window, ivra::App& app) const
    {
        auto const& theme = app.global<theme::Theme>();
        auto const& palette = theme.palette;
        // `level` has to be below the length of the path, which `render_menu` sees to. This is a
        // copy because `app` is updated further down while `at` is still being read.
        MenuLevel const at = app.read(open).path[level];
        auto scroll = ivra::use_keyed_state<LevelScroll>(window, level_child(id, "scroll-", level), app, LevelScroll {});
        // In a window 400 px high the panel may grow to 384 px and scrolls beyond that. The floor
        // of 32 px below keeps a very low window from making the limit tiny or negative: 40 px
        // would leave 24, so 32 is used.
        float cap = window.viewport_size().height.value - 16;
        auto out = forms::options::panel_surface(level_child(id, "panel-", level), app)
                       .track_scroll(app.read(scroll).handle)
                       .style([cap](StyleRefinement& s) {
                           s.display = ivra::Display::Flex;
                           s.flex_direction = ivra::FlexDirection::Column;
                           s.padding = ivra::Edges<ivra::Maybe<ivra::DefiniteLength>>::all(rem(0.25f));
                           s.min_size.width = Length::rems(12.5f);
                           s.extras().max_size.height = Length::pixels(std::max(cap, 32.0f));
                           s.overflow_y = ivra::Overflow::Scroll;
                       })
                       .on_mouse_down([](ivra::MouseDownEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox, ivra::Window& window, ivra::App& app) {
                           // Catches presses that no row has taken, such as those on a heading, a
                           // separator, a disabled row or the padding. They do nothing and do not
                           // reach what lies under the panel.
                           if (phase != ivra::DispatchPhase::Bubble || event.button != ivra::MouseButton::Left || !hitbox.is_hovered(window))
                               return;
                           window.prevent_default();
                           app.stop_propagation();
                       });
        // Every level's rows are a menu; the menu's root, which holds the focus, is one too, so a
        // reader follows the focus into the menu.
        out = std::move(out).role(ivra::a11y::Role::Menu);
        // Each kind of item adds exactly one child, so the position in the list is also the
        // position among the panel's children. `scroll_to_item` below is given the list index and
        // relies on that.
        for (std::size_t i = 0; i < list.size(); ++i) {
            MenuItem const& item = list[i];
            bool highlighted = at.highlight == i;
            switch (item.kind) {
            case MenuItem::Kind::Row:
                out = std::move(out).child(item_row(level, i, item, highlighted, window, app));
                break;
            case MenuItem::Kind::Stepped:
                out = std::move(out).child(stepped_row(level, i, item, highlighted ? std::optional<std::size_t>(at.step) : std::nullopt, app));
                break;
            case MenuItem::Kind::Separator:
                // The margins belong to the outer element and the line to the inner one, so the
                // line stays 1 px thick whatever the space around it.
                out = std::move(out).child(div().role(ivra::a11y::Role::Separator).id(ivra::ElementId::named_integer(name("row"), i)).style([](StyleRefinement& s) {
                                                                                                                                         s.flex_shrink = 0;
                                                                                                                                         s.extras().margin.top = s.extras().margin.bottom = ivra::Length::rems(0.25f);
                                                                                                                                     })
                                               .child(div().bg(palette.border).style([](StyleRefinement& s) {
                                                   s.size.height = Length::pixels(1);
                                               })));
                break;
            case MenuItem::Kind::Heading:
                out = std::move(out).child(div()
                                               .text_color(palette.fg_subtle)
                                               .style([scale = theme.text_scale](StyleRefinement& s) {
                                                   s.flex_shrink = 0;
                                                   s.padding.top = rem(0.375f);
                                                   s.padding.right = s.padding.left = rem(0.5f);
                                                   s.padding.bottom = rem(0.25f);
                                                   s.text().font_size = ivra::AbsoluteLength::pixels(11 * scale);
                                                   s.text().font_weight = 500.0f;
                                               })
                                               .child(ivra::ElementBox::make(ivra::elements::text::Text { item.row.label })));
                break;
            }
        }
        // A highlight that went away is stored as well, without scrolling. When the same row is
        // highlighted again later, it counts as a change and is brought into view.
        if (at.highlight != app.read(scroll).shown) {
            if (at.highlight) {
                ivra::elements::div::ScrollHandle handle = app.read(scroll).handle;
                handle.scroll_to_item(*at.highlight);
            }
            app.update_entity(scroll, [&](LevelScroll& state, auto&) { state.shown = at.highlight; });
        }
        // Added after the rows so that it does not shift their positions among the children. The
        // bounds give a submenu its width on the next draw and tell a press inside the menu from
        // one outside.
        return std::move(out).child(recorder(open, [level](Open& state) -> Bounds* { return level < state.path.size() ? &state.path[level].panel_bounds : nullptr; }));
    }
};

}

// Follows the path through the model as it is now and keeps it as far as it still holds. If row 6
// was "Zoom" with its submenu open and is now "Print", level 0 stays without a highlight and the
// submenu goes. The first level is kept in any case, so a menu that is open stays open.
std::vector<MenuLevel> revalidated(Items const& model, std::vector<MenuLevel> const& path)
{
    std::vector<MenuLevel> kept;
    Items const* list = &model;
    for (MenuLevel const& level : path) {
        if (!list)
            break;
        MenuLevel copy = level;
        MenuItem const* item = copy.highlight ? resolve_item(*list, *copy.highlight, copy.step) : nullptr;
        // The index alone is not enough: after a row is inserted above, it names a different row.
        // A row that has moved is not followed; its highlight is dropped.
        bool survives = item && !item->row.disabled && item->row.label == copy.label;
        // This is also the way out for a level that had no highlight. Such a level is kept as it
        // is and ends the path, since no submenu can hang from it.
        if (!survives) {
            if (copy.highlight) {
                copy.highlight.reset();
                copy.step = 0;
                copy.label = ivra::SharedString();
                copy.row_bounds = {};
            }
            kept.push_back(std::move(copy));
            break;
        }
        kept.push_back(std::move(copy));
        // A row that is no longer a submenu leaves the list null, and the next round then drops
        // the deeper levels.
        list = item->is_submenu() ? item->row.kind.children.get() : nullptr;
    }
    return kept;
}

// Estimates the height of the root panel in pixels, counting one row more than there are items and
// every item as a full row. With 16 px to the rem and the middle density a row is 28 px: 3 items
// give 112 px, while 20 items would give 588 and are held at 280.
float root_height_budget(std::size_t items, std::uint8_t density, float rem_size)
{
    return std::min(17.5f * rem_size, float(items + 1) * row_height_rems(density) * rem_size);
}

std::pair<ivra::Point<ivra::Pixels>, bool> submenu_origin(Bounds row, float width, float window_width, float rem_size)
{
    // The width is zero until the panel has been drawn once. Until then the panel's minimum width
    // is used, 200 px at 16 px to the rem.
    float w = width > 0 ? width : 12.5f * rem_size;
    float x = row.origin.x.value, w_r = row.size.width.value;
    // Left is chosen only when the right side is too narrow and the left side is wide enough. A
    // row at x 250, 200 px wide, in a window of 480 px needs 650 px for a submenu of 200 px, so
    // the submenu goes left and starts at x 50. With the row at x 150 neither side has the room,
    // and it stays on the right, at 350.
    bool left = x + w_r + w > window_width && w <= x;
    return { { ivra::px(left ? x - w : x + w_r), row.origin.y }, left };
}

std::optional<ivra::ElementBox> render_menu(ivra::ElementId const& id, Model const& model, ivra::Entity<Open> const& open, ivra::Window& window, ivra::App& app,
    std::optional<ivra::Entity<forms::text::TextInput>> search)
{
    // Nothing is returned for a closed menu, nor when this draw finds that the menu has to close,
    // so the caller must be ready to draw without it at any time.
    if (!app.read(open).is_open())
        return std::nullopt;
    auto close = close_menu(id, open);

    auto takeover = primitives::focus::Takeover::engage(ivra::ElementId::named_child(id, name("takeover")), window, app);
    // Stored without a notification, since nothing drawn depends on it and a notification would
    // only cause one more draw.
    if (!app.read(open).takeover)
        app.update_entity(open, [&](Open& state, auto&) { state.takeover = takeover; });
    ivra::FocusHandle focus = app.read(takeover).focus;
    auto focused = window.focused();
    // The search field is drawn on the root level's raised layer, which the dispatch tree does not
    // hang under the menu's root, so it is asked for by name.
    bool inside = focused
        && (*focused == focus.id() || window.rendered_frame().dispatch.is_focus_ancestor(focus.id(), *focused)
            || (search && *focused == app.read(*search).focus_handle().id()));
    // Having no focus at all counts as having left. The dispatch tree is that of the last rendered
    // frame, which cannot hold a menu that has just opened; then the comparison with the menu's
    // own handle, or with the search field's, is what keeps it open.
    if (!inside) {
        LOG_INFO(LOG_TARGET, "menu {}: focus left", id.debug());
        (*close)(window, app);
        return std::nullopt;
    }

    // Has to come before anything is drawn from the path. The loop over the submenus below aborts
    // when a level does not follow from a submenu row, and this step is what rules that out after
    // a change of the model.
    auto kept = revalidated(*model, app.read(open).path);
    // Writes only when something was cut, because the notification asks for another draw and would
    // otherwise do so on every one.
    if (kept != app.read(open).path) {
        LOG_INFO(LOG_TARGET, "menu {}: rows changed while open", id.debug());
        app.update_entity(open, [&](Open& state, auto& cx) {
            state.path = std::move(kept);
            cx.notify();
        });
    }

    auto const& theme = app.global<theme::Theme>();
    float rem_size = window.rem_size().value;
    Drawing drawing { id, model, open, close };
    Open const& state = app.read(open);
    // These are taken now, since drawing the panels updates entities. The loop over the submenus
    // reads the state anew in each round.
    Placement placement = state.placement;
    Bounds anchor = state.anchor;
    std::size_t depth = state.path.size();

    auto root = div()
                    .id(ivra::ElementId::named_child(id, name("menu")))
                    .role(ivra::a11y::Role::Menu)
                    .track_focus(focus)
                    .style([](StyleRefinement& s) { s.position = ivra::Position::Absolute; });

    bool searching = search.has_value();
    // Keys reach these from the menu's root while it holds the focus, and from the root level's
    // layer while its search field does.
    auto listen = [&](Div target) {
        target = std::move(target).on_key_down([open, model, close, searching](ivra::KeyDownEvent const& event, ivra::DispatchPhase phase, ivra::Window& window, ivra::App& app) {
            if (phase != ivra::DispatchPhase::Bubble)
                return;
            std::string const& key = event.keystroke.key;
            // A space is the search field's to type.
            if (key == "space" && searching)
                return;
            // Enter and Space act when they come up, so a held key does not repeat the row.
            if ((key == "enter" || key == "space") && no_modifiers(event.keystroke.modifiers)) {
                app.stop_propagation();
                return;
            }
            // A key the menu does not handle goes on, which is how typed characters get to the
            // search field.
            if (Open::handle_key(open, *model, key, close, window, app))
                app.stop_propagation();
        });
        target.interactivity().reactions().key_up_listeners.emplace_back(
            [open, model, close, searching](ivra::KeyUpEvent const& event, ivra::DispatchPhase phase, ivra::Window& window, ivra::App& app) {
                if (phase != ivra::DispatchPhase::Bubble)
                    return;
                std::string const& key = event.keystroke.key;
                // Here Enter and Space finally reach `handle_key`. With nothing highlighted Enter
                // is not handled, and its release goes on to whoever else listens.
                if ((key == "enter" || (key == "space" && !searching)) && no_modifiers(event.keystroke.modifiers) && Open::handle_key(open, *model, key, close, window, app))
                    app.stop_propagation();
            });
        if (searching) {
            // The field's own keys steer the menu before the field sees them.
            auto steer = [&](ivra::TypeId type, char const* key, bool only_stepped) {
                target.interactivity().reactions().action_listeners.emplace_back(type,
                    std::make_shared<std::function<void(ivra::Action const&, ivra::DispatchPhase, ivra::Window&, ivra::App&)> const>(
                        [open, model, close, key, only_stepped](ivra::Action const&, ivra::DispatchPhase phase, ivra::Window& window, ivra::App& app) {
                            // The capture phase runs from the outermost element inwards, so this
                            // comes before the field, which holds the focus further in.
                            if (phase != ivra::DispatchPhase::Capture)
                                return;
                            // Left and Right belong to the menu only while a stepped row is
                            // highlighted. On another row, or with no highlight, the action goes
                            // on and moves the caret in the field.
                            if (only_stepped && Open::current_row(open, *model, app) != std::optional<bool>(true))
                                return;
                            // Keeps the field from acting on the same arrow, so one press moves
                            // the highlight and leaves the caret alone.
                            app.stop_propagation();
                            Open::handle_key(open, *model, key, close, window, app);
                        }));
            };
            steer(ivra::type_id<ulvo_input::Up>(), "up", false);
            steer(ivra::type_id<ulvo_input::Down>(), "down", false);
            steer(ivra::type_id<ulvo_input::Left>(), "left", true);
            steer(ivra::type_id<ulvo_input::Right>(), "right", true);
            // Enter acts when it comes up, through the key-up listener; nothing here or above acts on it.
            target.interactivity().reactions().action_listeners.emplace_back(ivra::type_id<ulvo_input::Enter>(),
                std::make_shared<std::function<void(ivra::Action const&, ivra::DispatchPhase, ivra::Window&, ivra::App&)> const>(
                    [](ivra::Action const&, ivra::DispatchPhase phase, ivra::Window&, ivra::App& app) {
                        if (phase == ivra::DispatchPhase::Capture)
                            app.stop_propagation();
                    }));
        }
        return target;
    };
    ivra::ElementBox panel = ivra::ElementBox::make(drawing.panel(0, *model, window, app));
    // The field is put above the finished panel and not among its rows. It therefore stays in
    // place while the rows scroll, and it does not count as a child when the panel scrolls to an
    // item.
    if (search) {
        auto const& palette = theme.palette;
        auto field = div()
                         .style([border = palette.border](StyleRefinement& s) {
                             s.display = ivra::Display::Flex;
                             s.align_items = ivra::AlignItems::Center;
                             s.flex_shrink = 0;
                             s.gap = { rem(0.5f), rem(0.5f) };
                             s.padding.left = s.padding.right = rem(0.5f);
                             s.padding.bottom = rem(0.25f);
                             s.extras().margin.bottom = Length::rems(0.25f);
                             auto none = std::optional<ivra::AbsoluteLength>(ivra::AbsoluteLength::pixels(0));
                             // Only one edge has a width: a 1 px line that parts the field from
                             // the rows.
                             s.extras().border_widths = { none, none, ivra::AbsoluteLength::pixels(1), none };
                             s.extras().border_color = border;
                         })
                         .child(ivra::into_element(primitives::icon::Icon(primitives::icon::IconKind::Search).size(0).color(palette.fg_subtle)))
                         .child(div()
                                    .style([](StyleRefinement& s) {
                                        s.flex_grow = 1;
                                        s.min_size.width = Length::pixels(0);
                                    })
                                    .child(ivra::into_element(*search)));
        // The listeners sit on an element around the field, because they can catch the field's
        // actions in the capture phase only from one of its ancestors.
        panel = ivra::ElementBox::make(listen(div())
                                           .style([](StyleRefinement& s) {
                                               s.display = ivra::Display::Flex;
                                               s.flex_direction = ivra::FlexDirection::Column;
                                           })
                                           .child(std::move(field))
                                           .child(std::move(panel)));
    }
    if (placement.tag == PlacementTag::Anchored) {
        // The panel has not been laid out at this point, so the popup is given an estimate of its
        // height along with the anchor.
        float estimate = root_height_budget(model->size(), theme.density, rem_size);
        root = std::move(root).child(forms::options::popup(ivra::ElementId::named_child(id, name("panel")), anchor, estimate, std::move(panel), window, app));
    } else {
        // A menu at a point, such as a context menu, fades in where it was asked for, with its
        // opacity following `t` from 0 to 1.
        auto faded = ivra::elements::animation::with_animation(div().child(std::move(panel)), ivra::ElementId::named_child(id, name("in")),
            ivra::elements::animation::Animation(motion::duration(120ms, app)).with_easing(motion::ease_out_cubic), [](Div panel, std::size_t, float t) { return std::move(panel).opacity(t); });
        auto placed = ivra::anchored().position_mode(ivra::OverlayPositionMode::WindowSpace).position(placement.at).child(ivra::ElementBox::make(std::move(faded)));
        root = std::move(root).child(ivra::ElementBox::make(primitives::layer::raised_layer(ivra::ElementId::named_child(id, name("panel")), ivra::ElementBox::make(std::move(placed)))));
    }

    // The root panel, level 0, is drawn already. Each deeper level is placed from the row above it
    // in the path, so they are drawn from the outside in.
    for (std::size_t level = 1; level < depth; ++level) {
        Open const& now = app.read(open);
        Items const* list = now.list_of(*model, level);
        if (!list) {
            LOG_ERROR(LOG_TARGET, "settled levels follow submenu rows");
            std::abort();
        }
        Bounds row = now.path[level - 1].row_bounds;
        // Empty bounds mean that the row has not been drawn since it was highlighted. The submenu
        // waits; once the row is drawn, `recorder` stores its bounds and notifies, and the next
        // draw gets past this point. Deeper levels hang from this one, so the loop ends instead of
        // skipping ahead.
        if (row == Bounds {})
            break;
        // Uses the width from the last draw, or zero on the first one, which `submenu_origin`
        // replaces. A panel that turns out wider can therefore still change sides on the following
        // draw.
        auto [origin, left] = submenu_origin(row, now.path[level].panel_bounds.size.width.value, window.viewport_size().width.value, rem_size);
        float direction = left ? -1.0f : 1.0f;
        auto faded = ivra::elements::animation::with_animation(div().child(drawing.panel(level, *list, window, app)), level_child(id, "sub-", level),
            ivra::elements::animation::Animation(motion::duration(120ms, app)).with_easing(motion::ease_out_cubic), [direction](Div panel, std::size_t, float t) {
                return std::move(panel).opacity(t).style([direction, t](StyleRefinement& s) {
                    s.position = ivra::Position::Relative;
                    // The submenu starts 4 px away from its row and slides up to it. Opening to
                    // the right, `t` 0 gives an inset of 4, 0.5 gives 2 and 1 gives 0; opening to
                    // the left, the same values are negative. The relative position shifts the
                    // panel without changing its layout.
                    s.extras().inset.left = Length::pixels((t - 1) * 4 * -direction);
                });
            });
        // The side was chosen above; the window only keeps the panel inside it.
        auto placed = ivra::anchored().position_mode(ivra::OverlayPositionMode::WindowSpace).fit(ivra::OverlayFit::keep_inside()).position(origin).child(ivra::ElementBox::make(std::move(faded)));
        root = std::move(root).child(ivra::ElementBox::make(primitives::layer::raised_layer(level_child(id, "level-", level), ivra::ElementBox::make(std::move(placed)))));
    }

    // The root gets the listeners even when there is a search field: the focus can be on the root
    // itself, and then the keys do not pass through the field's wrapper.
    root = listen(std::move(root));
    root = std::move(root).on_mouse_down([open, close](ivra::MouseDownEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox, ivra::Window& window,
                                             ivra::App& app) {
        // Listening in the capture phase sees the press before a row or a panel stops it. The
        // press is not stopped here, so one that closes the menu still reaches the element under
        // it.
        if (phase != ivra::DispatchPhase::Capture || hitbox.bounds.contains(event.position))
            return;
        Open const& state = app.read(open);
        // A press on the host is left to the host. If the menu closed here first, a host that
        // opens and closes it by a press would find it closed already.
        if (state.host_bounds.contains(event.position))
            return;
        // The panels are drawn on layers of their own, outside the root's bounds, so each open
        // level is asked for the bounds it recorded when it was last drawn.
        for (auto const& level : state.path)
            if (level.panel_bounds.contains(event.position))
                return;
        (*close)(window, app);
    });
    return ivra::ElementBox::make(std::move(root));
}

}
