#include "components/shell/chrome.h"

#include <fmt/format.h>

#include "base/log.h"
#include "components/primitives/icon.h"
#include "components/shell/frame.h"
#include "components/theme/theme.h"
#include "components/typography/fit.h"
#include "framework/app/app.h"
#include "framework/element/component.h"
#include "framework/elements/text.h"
#include "framework/window/entity_bindings.h"
#include "framework/window/window.h"

namespace ulvo_ivra_component::shell::chrome {

using ivra::AbsoluteLength;
using ivra::DefiniteLength;
using ivra::ElementBox;
using ivra::ElementId;
using ivra::Length;
using ivra::SharedString;
using ivra::StyleRefinement;
using ivra::elements::div::ClickEvent;
using ivra::elements::div::div;
using ivra::elements::div::Div;
using primitives::icon::Icon;
using primitives::icon::IconKind;

namespace {

constexpr std::string_view LOG_TARGET = "ulvo_ivra_component::shell::chrome";

// Whether a move is armed: a left press on the bar that no control claimed.
struct MoveFlag {
    bool armed = false;
};

void set_armed(ivra::Entity<MoveFlag> const& flag, bool armed, ivra::App& app)
{
    app.update_entity(flag, [armed](MoveFlag& state, auto&) { state.armed = armed; });
}

void pill(StyleRefinement& s)
{
    s.extras().corner_radii = ivra::Corners<std::optional<AbsoluteLength>>::all(AbsoluteLength::pixels(9999));
}

void row(StyleRefinement& s, float gap_rems)
{
    s.display = ivra::Display::Flex;
    s.flex_direction = ivra::FlexDirection::Row;
    s.align_items = ivra::AlignItems::Center;
    s.gap = { DefiniteLength::rems(gap_rems), DefiniteLength::rems(gap_rems) };
}

void centred(StyleRefinement& s)
{
    s.display = ivra::Display::Flex;
    s.align_items = ivra::AlignItems::Center;
    s.justify_content = ivra::JustifyContent::Center;
}

void rigid(StyleRefinement& s)
{
    s.flex_grow = 0;
    s.flex_shrink = 0;
    s.flex_basis = Length::auto_();
}

void growing(StyleRefinement& s)
{
    s.flex_grow = 1;
    s.flex_shrink = 1;
    s.flex_basis = Length::fraction(0);
}

// A button of the controls: its click performs the control, and its press is claimed so that the
// title bar under it does not arm a move.
Div control_button(Div button, WindowControl control, CloseHandler const& on_close)
{
    return std::move(button)
        .on_mouse_down([](ivra::MouseDownEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox, ivra::Window& window, ivra::App&) {
            if (phase == ivra::DispatchPhase::Bubble && event.button == ivra::MouseButton::Left && hitbox.is_hovered(window))
                window.prevent_default();
        })
        .on_click([control, on_close](ClickEvent const&, ivra::Window& window, ivra::App& app) { WindowControls::on_control(control, on_close, window, app); });
}

SharedString text_form(WindowControl control)
{
    return SharedString::from_static(name(control));
}

Div traffic(ElementId const& id, CloseHandler const& on_close, ivra::Window& window, theme::Theme const& theme)
{
    auto group = SharedString(fmt::format("traffic-{}", id.debug()));
    auto container = div().id(id).group(group).style([](StyleRefinement& s) { row(s, 0.5f); });
    bool active = window.is_window_active();
    auto const& p = theme.palette;
    struct Light {
        WindowControl control;
        ivra::Hsla color;
        std::string_view glyph;
    };
    for (auto light : { Light { WindowControl::Close, p.danger, "×" }, Light { WindowControl::Minimize, p.warning, "\u2212" },
             Light { WindowControl::Maximize, p.success, "+" } }) {
        auto glyph_color = p.shadow.opacity(0.6f);
        auto glyph = div()
                         .style([&](StyleRefinement& s) {
                             s.text().font_size = AbsoluteLength::rems(0.6875f * theme.text_scale);
                             s.text().line_height = DefiniteLength::rems(0.75f);
                             s.text().font_weight = 700;
                             s.text().color = ivra::Hsla::transparent_black();
                         })
                         .group_hover(group, [glyph_color](StyleRefinement& s) { s.text().color = glyph_color; })
                         .child(ElementBox::make(ivra::elements::text::Text { SharedString::from_static(light.glyph) }));
        auto button = div()
                          .id(ElementId::name(text_form(light.control)))
                          .bg(active ? light.color : p.border_strong)
                          .border(1, p.shadow.opacity(0.12f))
                          .style([](StyleRefinement& s) {
                              centred(s);
                              s.size = { Length::rems(0.75f), Length::rems(0.75f) };
                              pill(s);
                          })
                          .child(std::move(glyph));
        container = std::move(container).child(control_button(std::move(button), light.control, on_close));
    }
    return container;
}

Div caption(ElementId const& id, CloseHandler const& on_close, ivra::Window& window, ivra::App& app, theme::Theme const& theme)
{
    auto container = div().id(id).style([](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.flex_direction = ivra::FlexDirection::Row;
        rigid(s);
    });
    float height = window.rem_size().value * TITLE_BAR_HEIGHT - 1;
    struct Button {
        WindowControl control;
        IconKind icon;
        std::string_view id;
        ivra::WindowControlArea area;
    };
    auto const& p = theme.palette;
    for (auto b : { Button { WindowControl::Minimize, IconKind::Minus, "caption-Minimize", ivra::WindowControlArea::Min },
             Button { WindowControl::Maximize, window.is_maximized() ? IconKind::Copy : IconKind::Square, "caption-Maximize", ivra::WindowControlArea::Max },
             Button { WindowControl::Close, IconKind::X, "caption-Close", ivra::WindowControlArea::Close } }) {
        auto hover = b.control == WindowControl::Close ? p.danger : p.hover;
        auto button = div()
                          .id(ElementId::name(SharedString::from_static(b.id)))
                          .window_control_area(b.area)
                          .style([height](StyleRefinement& s) {
                              centred(s);
                              s.size = { Length::rems(2.875f), Length::pixels(height) };
                          })
                          .hover([hover](StyleRefinement& s) { s.background = ivra::Background::solid_color(hover); })
                          .child(ElementBox::make(Icon(b.icon).size(1).color(p.fg_muted).unchecked().render(window, app)));
        container = std::move(container).child(control_button(std::move(button), b.control, on_close));
    }
    return container;
}

Div round(ElementId const& id, CloseHandler const& on_close, ivra::Window& window, ivra::App& app, theme::Theme const& theme)
{
    auto supported = window.window_controls();
    auto container = div().id(id).style([](StyleRefinement& s) { row(s, 0.5f); });
    float side = theme.density == 0 ? 1.25f : theme.density == 1 ? 1.5f
                                                                 : 1.75f;
    auto const& p = theme.palette;
    struct Button {
        WindowControl control;
        IconKind icon;
        bool shown;
    };
    for (auto b : { Button { WindowControl::Minimize, IconKind::Minus, supported.minimize }, Button { WindowControl::Maximize, IconKind::Square, supported.maximize },
             Button { WindowControl::Close, IconKind::X, true } }) {
        if (!b.shown)
            continue;
        auto active = p.active;
        auto button = div()
                          .id(ElementId::name(text_form(b.control)))
                          .bg(p.hover)
                          .style([side](StyleRefinement& s) {
                              centred(s);
                              s.size = { Length::rems(side), Length::rems(side) };
                              pill(s);
                          })
                          .hover([active](StyleRefinement& s) { s.background = ivra::Background::solid_color(active); })
                          .child(ElementBox::make(Icon(b.icon).size(0).color(p.fg).unchecked().render(window, app)));
        container = std::move(container).child(control_button(std::move(button), b.control, on_close));
    }
    return container;
}

Div group_of(std::vector<ElementBox>& elements)
{
    auto group = div().style([](StyleRefinement& s) { row(s, 0.5f); });
    for (auto& element : elements)
        group = std::move(group).child(std::move(element));
    return group;
}

}

ChromeStyle chrome_style(theme::Theme const& theme)
{
    return theme.platform_style <= 2 ? ChromeStyle(theme.platform_style) : ChromeStyle::Round;
}

std::string_view name(WindowControl control)
{
    switch (control) {
    case WindowControl::Minimize: return "Minimize";
    case WindowControl::Maximize: return "Maximize";
    case WindowControl::Close: return "Close";
    }
    return "Close";
}

void WindowControls::on_control(WindowControl control, CloseHandler const& on_close, ivra::Window& window, ivra::App& app)
{
    LOG_INFO(LOG_TARGET, "window controls: {}", name(control));
    switch (control) {
    case WindowControl::Minimize:
        window.minimize_window();
        break;
    case WindowControl::Maximize:
        window.zoom_window();
        break;
    case WindowControl::Close:
        if (on_close)
            (*on_close)(window, app);
        else
            window.request_close();
        break;
    }
}

ElementBox WindowControls::render(ivra::Window& window, ivra::App& app) &&
{
    // The desktop's own frame has its own controls: a second set would only repeat them.
    if (window.window_decorations() == ivra::platform::Decorations::Server)
        return ElementBox::make(div().id(m_id));
    auto const& theme = app.global<theme::Theme>();
    switch (m_style.value_or(chrome_style(theme))) {
    case ChromeStyle::Traffic:
        return ElementBox::make(traffic(m_id, m_on_close, window, theme));
    case ChromeStyle::Caption:
        return ElementBox::make(caption(m_id, m_on_close, window, app, theme));
    case ChromeStyle::Round:
        break;
    }
    return ElementBox::make(round(m_id, m_on_close, window, app, theme));
}

void CloseRoute::install(ElementId const& id, CloseHandler on_close, ivra::Window& window, ivra::App& app)
{
    auto route = ivra::use_keyed_state<CloseRoute>(window, ElementId::named_child(id, SharedString::from_static("close-route")), app, CloseRoute {});
    auto const& current = app.read(route);
    bool hook = on_close && !current.registered;
    // The same handler as the last frame's changes nothing: a steady bar updates no entity.
    if (!hook && current.on_close == on_close)
        return;
    app.update_entity(route, [&](CloseRoute& state, auto&) {
        state.on_close = std::move(on_close);
        state.registered = state.registered || hook;
    });
    if (!hook)
        return;
    window.set_close_request_callback(ivra::close_request_callback(
        window.to_async(app), [weak = route.downgrade()](ivra::Window& window, ivra::App& app) { return answer_close(weak, window, app); }));
}

bool CloseRoute::answer_close(ivra::WeakEntity<CloseRoute> const& route, ivra::Window& window, ivra::App& app)
{
    auto alive = route.upgrade();
    if (!alive)
        return true;
    auto handler = app.read(*alive).on_close;
    alive.reset();
    if (!handler)
        return true;
    LOG_INFO(LOG_TARGET, "title bar: system close routed to on_close");
    (*handler)(window, app);
    return false;
}

void TitleBar::zoom_on_double_click(ClickEvent const& event, ivra::Window& window)
{
    auto const* mouse = std::get_if<ClickEvent::Mouse>(&event.event);
    if (mouse && mouse->down.button == ivra::MouseButton::Left && mouse->up.button == ivra::MouseButton::Left && mouse->up.click_count == 2)
        window.zoom_window();
}

ElementBox TitleBar::render(ivra::Window& window, ivra::App& app) &&
{
    if (!m_controls)
        CloseRoute::install(m_id, m_on_close, window, app);
    auto flag = ivra::use_keyed_state<MoveFlag>(window, ElementId::named_child(m_id, SharedString::from_static("move")), app, MoveFlag {});
    auto const& theme = app.global<theme::Theme>();
    auto style = m_controls.value_or(chrome_style(theme));
    auto const& p = theme.palette;

    auto bar = div()
                   .id(m_id)
                   .bg(p.bg)
                   .window_control_area(ivra::WindowControlArea::Drag)
                   .style([style, border = p.border, corner = frame::content_corner_radius(window, app)](StyleRefinement& s) {
                       row(s, 0.5f);
                       // The bar fills the window's top corners.
                       if (corner > 0)
                           s.extras().corner_radii.top_left = s.extras().corner_radii.top_right = AbsoluteLength::pixels(corner);
                       rigid(s);
                       s.size.height = Length::rems(TITLE_BAR_HEIGHT);
                       s.position = ivra::Position::Relative;
                       s.extras().border_widths.bottom = AbsoluteLength::pixels(1);
                       s.extras().border_color = border;
                       if (style == ChromeStyle::Caption)
                           s.padding.left = DefiniteLength::rems(0.75f);
                   })
                   .on_mouse_down([flag](ivra::MouseDownEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox, ivra::Window& window, ivra::App& app) {
                       if (phase == ivra::DispatchPhase::Bubble && event.button == ivra::MouseButton::Left && hitbox.is_hovered(window) && !window.default_prevented())
                           set_armed(flag, true, app);
                   })
                   .on_mouse_move([flag](ivra::MouseMoveEvent const&, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox, ivra::Window& window, ivra::App& app) {
                       if (phase != ivra::DispatchPhase::Bubble || !hitbox.is_hovered(window) || !app.read(flag).armed)
                           return;
                       set_armed(flag, false, app);
                       window.start_window_move();
                   })
                   .on_mouse_up([flag](ivra::MouseUpEvent const& event, ivra::DispatchPhase phase, ivra::Hitbox const& hitbox, ivra::Window& window, ivra::App& app) {
                       if (event.button != ivra::MouseButton::Left)
                           return;
                       bool over = hitbox.is_hovered(window);
                       // Over the bar in the bubble phase, or released outside it, seen in the capture phase.
                       if ((phase == ivra::DispatchPhase::Bubble && over) || (phase == ivra::DispatchPhase::Capture && !over))
                           set_armed(flag, false, app);
                   })
                   .on_click([](ClickEvent const& event, ivra::Window& window, ivra::App&) { zoom_on_double_click(event, window); });

    auto controls = WindowControls(ElementId::name(SharedString::from_static("window-controls"))).on_close(m_on_close).style(style);
    bool leading_controls = style == ChromeStyle::Traffic;

    auto leading_group = div().style([style](StyleRefinement& s) {
        row(s, 0.5f);
        if (style != ChromeStyle::Caption)
            s.padding.left = DefiniteLength::rems(0.75f);
    });
    if (leading_controls)
        leading_group = std::move(leading_group).child(ivra::into_element(std::move(controls)));
    if (!m_start.empty())
        leading_group = std::move(leading_group).child(group_of(m_start));
    auto leading = div().style([style](StyleRefinement& s) {
                            s.display = ivra::Display::Flex;
                            if (style == ChromeStyle::Caption)
                                rigid(s);
                            else
                                growing(s);
                        })
                       .child(std::move(leading_group));

    auto trailing_group = div().style([style](StyleRefinement& s) {
        row(s, 0.5f);
        if (style != ChromeStyle::Caption)
            s.padding.right = DefiniteLength::rems(0.5f);
    });
    if (!m_end.empty())
        trailing_group = std::move(trailing_group).child(group_of(m_end));
    if (!leading_controls)
        trailing_group = std::move(trailing_group).child(div().style(rigid).child(ivra::into_element(std::move(controls))));
    auto trailing = div().style([style](StyleRefinement& s) {
                             s.display = ivra::Display::Flex;
                             s.justify_content = ivra::JustifyContent::FlexEnd;
                             if (style == ChromeStyle::Caption)
                                 rigid(s);
                             else
                                 growing(s);
                         })
                        .child(std::move(trailing_group));

    Div middle = div();
    if (m_title) {
        middle = div()
                     .style([style, &theme, muted = p.fg_muted](StyleRefinement& s) {
                         // A flex box, so that the cut text shrinks with it.
                         s.display = ivra::Display::Flex;
                         s.min_size.width = Length::pixels(0);
                         s.text().font_size = AbsoluteLength::rems(0.75f * theme.text_scale);
                         s.text().font_weight = 500;
                         s.text().color = muted;
                         if (style == ChromeStyle::Caption)
                             growing(s);
                     })
                     .child(ivra::into_element(typography::fit::Ellipsis(std::move(*m_title))));
    } else {
        middle = div().style(growing);
    }
    return ElementBox::make(std::move(bar).child(std::move(leading)).child(std::move(middle)).child(std::move(trailing)));
}

}
