/*
 * Draws a bar of menu titles and shows the menu of the current one. Two keyed states outlive each
 * render: the open menu, and the titles' places with the index of the current title. While
 * drawing, each title records where it stands; hovering, pressing or a key then goes through
 * open_title, which anchors the menu at that place and opens it. The next render draws the open
 * menu below the bar's other children and builds the handlers again around the new state.
 */
#include "components/menus/bar.h"

#include <memory>

#include "components/menus/view.h"
#include "components/primitives/focus.h"
#include "components/theme/theme.h"
#include "framework/elements/canvas.h"
#include "framework/elements/text.h"
#include "framework/window/entity_bindings.h"
#include "framework/window/window.h"

namespace ulvo_ivra_component::menus::bar {

using ivra::Length;
using ivra::StyleRefinement;
using ivra::elements::div::div;
using Bounds = ivra::Bounds<ivra::Pixels>;

namespace {

// The rows of every title's menu, made once a menu is open or opens: a closed bar made the rows of
// each of its menus again at every frame, a few thousand allocations a frame for nothing drawn.
struct Rows {
    std::shared_ptr<std::vector<ivra::Menu> const> menus;
    std::vector<menu::Model> models;

    // Fills the models at the first call and reuses them afterwards. They keep the order of the
    // menus, so a title's index also finds its model. The menus pointer must not be null here,
    // which render ensures by returning early when there are no titles.
    std::vector<menu::Model> const& of(ivra::Window const& window)
    {
        if (models.empty())
            for (auto& model : model::MenuModel::from_app_menus(*menus, window))
                models.push_back(std::make_shared<menu::Items const>(std::move(model.items)));
        return models;
    }
};

// Derives the ids of the bar's own state from the bar's id, so that two bars with different ids
// keep separate states.
ivra::ElementId child(ivra::ElementId const& id, char const* name)
{
    return ivra::ElementId::named_child(id, ivra::SharedString::from_static(name));
}

// A canvas over its parent's border box: an absolute child's offsets count from inside the border.
ivra::ElementBox covering(ivra::elements::canvas::Canvas<void> canvas, float border)
{
    canvas.style().position = ivra::Position::Absolute;
    // A title has a 1 px border, so insets of -1 push the canvas out to the border's outer edge;
    // the bar has none and passes 0.
    canvas.style().extras().inset = { Length::pixels(-border), Length::pixels(-border), Length::pixels(-border), Length::pixels(-border) };
    return ivra::ElementBox::make(std::move(canvas));
}

}

// Copies the title's place before it updates the state, and sets the anchor before it opens the
// menu, so the menu starts out at the right title. An index past the recorded places or models
// makes at() throw.
void MenuBar::open_title(ivra::Entity<Titles> const& titles, ivra::Entity<menu::Open> const& open, std::vector<menu::Model> const& models, std::size_t index,
    bool highlight_first, ivra::App& app)
{
    Bounds at = app.read(titles).bounds.at(index);
    app.update_entity(titles, [&](Titles& state, auto& cx) {
        state.current = index;
        cx.notify();
    });
    menu::Open::set_anchor(open, at, app);
    menu::Open::open(open, *models.at(index), menu::Placement::anchored(), highlight_first, app);
}

ivra::ElementBox MenuBar::render(ivra::Window& window, ivra::App& app) &&
{
    ivra::FocusHandle focus = primitives::focus::element_focus_handle(child(m_id, "focus"), true, window, app);
    auto open = ivra::use_keyed_state<menu::Open>(window, child(m_id, "menu"), app, menu::Open {});
    auto titles = ivra::use_keyed_state<Titles>(window, child(m_id, "titles"), app, Titles {});
    std::size_t n = m_menus ? m_menus->size() : 0;
    // Keeps one place per title before any handler looks one up. When the number of menus changes,
    // all places go back to empty until the titles are drawn again.
    if (app.read(titles).bounds.size() != n)
        app.update_entity(titles, [&](Titles& state, auto&) { state.bounds.assign(n, Bounds {}); });

    auto bar = div()
                   .id(m_id)
                   .role(ivra::a11y::Role::MenuBar)
                   .style([](StyleRefinement& s) {
                       s.position = ivra::Position::Relative;
                       s.display = ivra::Display::Flex;
                       s.align_items = ivra::AlignItems::Center;
                       s.gap = { ivra::DefiniteLength::pixels(2), ivra::DefiniteLength::pixels(2) };
                   });
    // Everything below relies on this return: n - 1 would wrap round and % n would divide by zero
    // with no titles.
    if (n == 0) {
        // Nothing to show, so nothing to hold open and no reason to be a stop of the Tab order.
        if (app.read(open).is_open())
            menu::Open::close(open, window, app);
        return ivra::ElementBox::make(std::move(bar));
    }

    // One holder serves all handlers of this render, so the rows are made at most once for it, by
    // whichever needs them first.
    auto shared = std::make_shared<Rows>(Rows { m_menus, {} });
    auto const& menus = *m_menus;
    bool is_open = app.read(open).is_open();
    // The stored index can be left over from a longer bar: with 4 stored and three titles, the
    // last one, 2, is used.
    std::size_t c = std::min(app.read(titles).current, n - 1);
    bool focused = window.focused() == focus.id();
    auto const& theme = app.global<theme::Theme>();
    auto const& palette = theme.palette;

    for (std::size_t i = 0; i < n; ++i) {
        // The border is there in every state and only changes colour, so focusing a title does not
        // shift the others.
        ivra::Hsla edge = i == c && focused && !is_open ? palette.focus : ivra::Hsla::transparent_black();
        auto title = div()
                         .id(ivra::ElementId::named_integer(ivra::SharedString::from_static("title"), i))
                         .role(ivra::a11y::Role::MenuItem)
                         .a11y_label(menus[i].name)
                         .a11y_expanded(is_open && i == c)
                         .border(1, edge)
                         .rounded(6 * theme.radius_scale)
                         .style([density = theme.density, scale = theme.text_scale](StyleRefinement& s) {
                             s.position = ivra::Position::Relative;
                             s.display = ivra::Display::Flex;
                             s.align_items = ivra::AlignItems::Center;
                             s.flex_shrink = 0;
                             s.size.height = Length::rems(bar_height(density));
                             s.padding.left = s.padding.right = ivra::DefiniteLength::rems(0.5f);
                             s.text().font_size = ivra::AbsoluteLength::pixels(12 * scale);
                         })
                         .hover([hover = palette.hover](StyleRefinement& s) { s.background = ivra::Background::solid_color(hover); });
        if (is_open && i == c)
            title = std::move(title).bg(palette.hover);
        title = std::move(title)
                    .on_hover([i, titles, open, shared](bool hovered, ivra::Window& window, ivra::App& app) {
                        // Hovering switches between menus but never opens the first one, and the
                        // current title is left out so that its menu is not opened afresh.
                        if (hovered && app.read(open).is_open() && i != app.read(titles).current)
                            open_title(titles, open, shared->of(window), i, false, app);
                    })
                    .on_mouse_down([i, titles, open, shared, close = is_open && i == c](ivra::MouseDownEvent const& event, ivra::DispatchPhase phase,
                                       ivra::Hitbox const& hitbox, ivra::Window& window, ivra::App& app) {
                        if (phase != ivra::DispatchPhase::Bubble || event.button != ivra::MouseButton::Left || !hitbox.is_hovered(window))
                            return;
                        window.prevent_default();
                        // Goes by whether this title's menu was open when the bar was rendered, so
                        // the outcome does not depend on what another handler of the same press
                        // has done to the open state.
                        if (close)
                            menu::Open::close(open, window, app);
                        else
                            open_title(titles, open, shared->of(window), i, false, app);
                    })
                    .child(ivra::ElementBox::make(ivra::elements::text::Text { menus[i].name }))
                    .child(covering(ivra::elements::canvas::canvas(
                                        [i, titles, open](Bounds drawn, ivra::Window&, ivra::App& app) {
                                            Titles const& now = app.read(titles);
                                            // Writes only a place that has moved, so a still bar
                                            // updates nothing at each frame. The size is checked
                                            // because the list of places can change length between
                                            // render and drawing.
                                            if (i < now.bounds.size() && now.bounds[i] != drawn)
                                                app.update_entity(titles, [&](Titles& state, auto&) {
                                                    if (i < state.bounds.size())
                                                        state.bounds[i] = drawn;
                                                });
                                            // An open menu follows its title when the layout moves
                                            // it.
                                            if (i == app.read(titles).current)
                                                menu::Open::set_anchor(open, drawn, app);
                                        },
                                        nullptr),
                        1));
        bar = std::move(bar).child(std::move(title));
    }
    bar = std::move(bar)
              .track_focus(focus)
              .on_key_down([titles, open, shared, n](ivra::KeyDownEvent const& event, ivra::DispatchPhase phase, ivra::Window& window, ivra::App& app) {
                  if (phase != ivra::DispatchPhase::Bubble)
                      return;
                  std::string const& key = event.keystroke.key;
                  bool is_open = app.read(open).is_open();
                  std::size_t c = std::min(app.read(titles).current, n - 1);
                  // Both ends wrap. Adding n before taking 1 away keeps the unsigned sum from
                  // going below zero: with three titles, left from 0 gives (0 + 3 - 1) % 3 = 2.
                  std::size_t next = (c + 1) % n, previous = (c + n - 1) % n;
                  if (key == "right" || key == "left") {
                      std::size_t to = key == "right" ? next : previous;
                      // With a menu open the arrows open the neighbour's menu, its first row
                      // highlighted; with none open they only move the focus ring.
                      if (is_open)
                          open_title(titles, open, shared->of(window), to, true, app);
                      else
                          app.update_entity(titles, [&](Titles& state, auto& cx) {
                              state.current = to;
                              cx.notify();
                          });
                  } else if (!is_open && (key == "enter" || key == "space" || key == "down")) {
                      open_title(titles, open, shared->of(window), c, key == "down", app);
                  } else {
                      // Keys the bar has no use for leave here before the propagation is stopped,
                      // and so does enter while a menu is open.
                      return;
                  }
                  app.stop_propagation();
              })
              .child(covering(ivra::elements::canvas::canvas(
                                  [open](Bounds drawn, ivra::Window&, ivra::App& app) { menu::Open::set_host_bounds(open, drawn, false, app); }, nullptr),
                  0));
    // Only an open menu asks for the rows during render; for a closed bar they wait until a
    // handler needs them.
    if (is_open)
        if (auto shown = menu::render_menu(m_id, shared->of(window)[c], open, window, app))
            bar = std::move(bar).child(std::move(*shown));
    return ivra::ElementBox::make(std::move(bar));
}

}
