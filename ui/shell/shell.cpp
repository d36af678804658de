/*
 * Lays out an app window: title bar, menus and tabs on top, the page between two side panels, and
 * a status bar below. A Shell is used up by its render, so what must last between frames, such as
 * the page's fade and the bars' last values, is kept in entities found again by key. panel_layout
 * decides the panels' widths and whether each fits from numbers alone; render then passes a panel
 * its view or withholds it.
 */
#include "ui/shell/shell.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/fatal.h"
#include "components/layout/page.h"
#include "components/menus/bar.h"
#include "components/motion/duration.h"
#include "components/primitives/focus.h"
#include "components/shell/chrome.h"
#include "components/shell/frame.h"
#include "components/theme/theme.h"
#include "framework/element/view.h"
#include "framework/elements/div.h"
#include "framework/window/entity_bindings.h"
#include "framework/window/window.h"
#include "ui/commands/menus.h"
#include "ui/shell/page.h"
#include "ui/shell/panel.h"
#include "ui/updates/updates.h"

namespace ulvo_ui::shell {

namespace {

using ivra::Length;
using ivra::StyleRefinement;
using ivra::elements::div::div;
using panel::Side;

// One fixed key for all pages: the same Fade is found again after the page changes, so its update
// can be given the new page key. A key made from the page would start a new Fade each time.
ivra::SharedString const PAGE_FADE = ivra::SharedString::from_static("page-fade");

struct TitleView {
    ivra::SharedString title;

    bool operator==(TitleView const&) const = default;
    ivra::ElementBox render(ivra::Window&, ivra::Context<TitleView>&) const
    {
        auto bar = ulvo_ivra_component::shell::chrome::TitleBar(ivra::ElementId::name(ivra::SharedString::from_static("titlebar"))).title(title);
        return ivra::into_element(div().child(ivra::into_element(std::move(bar))));
    }
};

// Equality compares the pointer and not the menus behind it, so a newly built list counts as a
// change even when its contents are the same.
struct MenuBarView {
    std::shared_ptr<std::vector<ivra::Menu> const> menus;

    bool operator==(MenuBarView const&) const = default;
    ivra::ElementBox render(ivra::Window&, ivra::Context<MenuBarView>&) const
    {
        auto bar = ulvo_ivra_component::menus::bar::MenuBar(ivra::ElementId::name(ivra::SharedString::from_static("menu-bar")), menus);
        return ivra::into_element(div().child(ivra::into_element(std::move(bar))));
    }
};

// The title bar and the menu bar change far less often than what is drawn beside them, so each is a
// view of its own that the window draws from its cache, `height_rems` high and in a block that fills
// the width, while it shows the same. The cache knows only of notifications, moves and refreshes: a
// frame that hands a bar other values draws it afresh.
template<typename V>
ivra::ElementBox chrome_view(char const* key, V shown, float height_rems, ivra::Window& window, ivra::App& app)
{
    // On first use the state is a copy of `shown`, so the comparison below finds them equal and
    // the cached path is taken at once.
    auto view = ivra::keyed_state_entity<V>(window, ivra::ElementId::name(ivra::SharedString::from_static(key)), app, [&](ivra::Window&, ivra::App&) { return shown; });
    if (!(app.read(view) == shown)) {
        // No notify is needed, as the view is drawn in this very frame. The next frame with the
        // same value goes back to the cache.
        app.update_entity(view, [&](V& state, ivra::Context<V>&) { state = std::move(shown); });
        return ivra::into_element(view);
    }
    StyleRefinement layout;
    layout.size = { Length::fraction(1), Length::rems(height_rems) };
    // Keeps the bar at its full height when the column runs short of room.
    layout.flex_shrink = 0;
    return ivra::cached_view(view, std::move(layout));
}

}

// With both panels wanted, the right one gives way first, down to its minimum, then the left. If
// both still do not fit, the right is hidden and the left is tried alone.
PanelLayout panel_layout(float viewport, settings::panels::Widths const& stored, bool has_left, bool has_right)
{
    float left = panel::clamp_width(Side::Left, stored.left.value_or(LEFT_DEFAULT), viewport);
    float right = panel::clamp_width(Side::Right, stored.right.value_or(RIGHT_DEFAULT), viewport);
    float room = viewport - PAGE_MIN;
    // A width that is not a number leaves no room that a comparison could find.
    if (std::isnan(room))
        room = -std::numeric_limits<float>::infinity();
    // Where the window's width is no number, or infinite, the widths stay where the limits put them.
    auto fit = [room](float width) { return std::isfinite(room) ? std::min(width, room) : width; };
    // A finite room shows a panel only if the fitted width still reaches its minimum: a room of
    // 100 cuts a left panel to 100, below 160, so it is hidden. An infinite room shows it, and
    // minus infinity, set above for a width that is not a number, hides it.
    auto fits = [room](float width, float min) { return std::isfinite(room) ? width >= min : room > 0; };
    PanelLayout layout { left, right, false, false };
    if (has_left && !has_right) {
        layout.left = fit(left);
        layout.left_shows = fits(layout.left, panel::LEFT_MIN);
    } else if (!has_left && has_right) {
        layout.right = fit(right);
        layout.right_shows = fits(layout.right, panel::RIGHT_MIN);
    } else if (has_left && has_right) {
        // Take clamped widths of 300 and 320. A room of 500 gives r = 280 and l = 220, which just
        // fit, so both show. A room of 400 gives 280 and 160, together 440, so only the left
        // shows, at its full 300.
        float r = std::min(right, std::max(room - left, panel::RIGHT_MIN));
        float l = std::min(left, std::max(room - r, panel::LEFT_MIN));
        if (l + r <= room) {
            layout = { l, r, true, true };
        } else {
            layout.left = fit(left);
            layout.right = r;
            layout.left_shows = fits(layout.left, panel::LEFT_MIN);
        }
    }
    return layout;
}

ivra::ElementBox Shell::render(ivra::Window& window, ivra::App& app) &&
{
    auto duration = ulvo_ivra_component::motion::duration(page::FADE, app);
    auto const& theme = app.global<ulvo_ivra_component::theme::Theme>();

    std::optional<page::Fade::Shown> fade;
    // Without a page key no fade state is looked up and the page's opacity is left alone.
    if (m_page_key) {
        auto now = app.foreground_executor().now();
        auto key = *m_page_key;
        auto state = ivra::keyed_state_entity<page::Fade>(window, ivra::ElementId::name(PAGE_FADE), app,
            [&](ivra::Window&, ivra::App&) { return page::Fade { key, now }; });
        fade = app.update_entity(state, [&](page::Fade& value, ivra::Context<page::Fade>&) { return value.update(key, now, duration); });
        // Each frame of a fade has to ask for the next one, or the fade would stand still until
        // something else redrew the window.
        if (fade->fading)
            window.request_animation_frame();
    }

    auto page = div().style([](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Column;
        s.flex_grow = 1;
        s.flex_shrink = 1;
        s.flex_basis = Length::fraction(0);
        // A flex item is by default no narrower than its content; a minimum of 0 lets a wide page
        // shrink instead of pushing the right panel out.
        s.min_size.width = Length::pixels(0);
        s.size.height = Length::fraction(1);
    });
    for (auto& child : m_children)
        page = std::move(page).child(std::move(child));
    if (fade)
        page = std::move(page).opacity(fade->opacity);

    auto header = div().style([](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Column;
    });
    header = std::move(header).child(chrome_view("title-bar-view", TitleView { m_title }, ulvo_ivra_component::shell::chrome::TITLE_BAR_HEIGHT, window, app));
    if (m_chrome && app.has_global<updates::GlobalUpdates>())
        header = std::move(header).child(ivra::into_element(ivra::AnyView::of(app.global<updates::GlobalUpdates>().entity)));
    if (m_chrome) {
        // No installed menus means no bar, but an installed list that is empty stops the program.
        if (auto menus = commands::installed_menus(app)) {
            if (menus->empty())
                base::fatal("a menu bar needs menus");
            header = std::move(header).child(chrome_view("menu-bar-view", MenuBarView { std::move(menus) }, ulvo_ivra_component::menus::bar::bar_height(theme.density), window, app));
        }
    }
    if (m_tabs)
        header = std::move(header).child(std::move(*m_tabs));

    float viewport = window.viewport_size().width.value;
    // Widths left unset here, or never stored, fall back to the defaults in panel_layout.
    settings::panels::Widths stored;
    if (app.has_global<settings::panels::Panels>())
        stored = app.global<settings::panels::Panels>().widths;
    // Must come before the views are moved out below, since it asks which of them were given.
    auto layout = panel_layout(viewport, stored, m_left.has_value(), m_right.has_value());
    // A panel's slide is kept under its id: another key starts it afresh, where it is told to stand.
    auto panel_id = [&](char const* name) {
        auto named = ivra::SharedString::from_static(name);
        return m_panels_key ? ivra::ElementId::named_child(*m_panels_key, named) : ivra::ElementId::name(named);
    };
    // Both panels are built even without a view: one that has just lost its view, or no longer
    // fits, still has to slide closed under its id.
    auto right = panel::SidePanel(panel_id("right-panel"), Side::Right, layout.right, layout.right_shows ? std::move(m_right) : std::nullopt);
    auto left = panel::SidePanel(panel_id("left-panel"), Side::Left, layout.left, layout.left_shows ? std::move(m_left) : std::nullopt);
    auto body = div()
                    .style([](StyleRefinement& s) {
                        s.display = ivra::Display::Flex;
                        s.flex_direction = ivra::FlexDirection::Row;
                        s.flex_grow = 1;
                        s.flex_shrink = 1;
                        s.flex_basis = Length::fraction(0);
                        // The same rule for height as for the page's width: tall content must not
                        // push the footer out of the window.
                        s.min_size.height = Length::pixels(0);
                    })
                    .child(ivra::into_element(std::move(page)))
                    .child(ivra::into_element(std::move(right)));

    auto footer = m_status_bar ? ivra::into_element(std::move(*m_status_bar)) : ivra::ElementBox::make(ivra::Empty {});
    auto shell = ulvo_ivra_component::layout::page::AppShell(ivra::into_element(std::move(header)), ivra::into_element(std::move(left)), std::move(footer))
                     .child(ivra::into_element(std::move(body)));

    // In rems: a text scale of 1 gives 0.8125, which is 13 pixels where a rem is 16, and a scale
    // of 2 gives 1.625.
    float font_size = 13.0f / 16.0f * theme.text_scale;
    auto font = theme.ui_font;
    auto scope = ulvo_ivra_component::primitives::focus::FocusScope(m_focus).root().style([&](StyleRefinement& s) {
        s.size = { Length::fraction(1), Length::fraction(1) };
        s.text().font_family = font;
        s.text().font_size = ivra::AbsoluteLength::rems(font_size);
    });
    scope = std::move(scope).child(ivra::into_element(std::move(shell)));
    return ivra::into_element(ulvo_ivra_component::shell::frame::ResizeBorder().transparent(false).child(ivra::into_element(std::move(scope))));
}

}
