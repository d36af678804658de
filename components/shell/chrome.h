#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/app/entity.h"
#include "framework/element/element.h"
#include "framework/element/element_id.h"
#include "framework/elements/div.h"
#include "framework/value/shared_string.h"

namespace ulvo_ivra_component::theme {
struct Theme;
}

namespace ulvo_ivra_component::shell::chrome {

// The look of a window's own controls: three coloured lights at the leading edge, flat caption
// buttons flush with the trailing edge, or round icon buttons at the trailing edge.
enum class ChromeStyle : std::uint8_t { Traffic = 0,
    Caption = 1,
    Round = 2 };

// The look the theme asks for; a value the theme does not know reads as the default, Round.
ChromeStyle chrome_style(theme::Theme const& theme);

enum class WindowControl : std::uint8_t { Minimize = 0,
    Maximize = 1,
    Close = 2 };
std::string_view name(WindowControl control);

using CloseHandler = std::shared_ptr<std::function<void(ivra::Window&, ivra::App&)> const>;

inline CloseHandler close_handler(std::function<void(ivra::Window&, ivra::App&)> handler)
{
    return std::make_shared<std::function<void(ivra::Window&, ivra::App&)> const>(std::move(handler));
}

// Minimise, maximise and close for a window that draws its own frame; none where the desktop
// draws the frame.
class WindowControls {
public:
    explicit WindowControls(ivra::ElementId id)
        : m_id(std::move(id))
    {
    }
    WindowControls&& on_close(CloseHandler handler) &&
    {
        m_on_close = std::move(handler);
        return std::move(*this);
    }
    WindowControls&& style(ChromeStyle style) &&
    {
        m_style = style;
        return std::move(*this);
    }

    // What a click on a control does. Close without a handler asks the window to close the way
    // the desktop does, so that whatever guards its unsaved work is asked first.
    static void on_control(WindowControl control, CloseHandler const& on_close, ivra::Window& window, ivra::App& app);

    ivra::ElementBox render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::ElementId m_id;
    CloseHandler m_on_close;
    std::optional<ChromeStyle> m_style;
};

// Where the desktop's request to close a window goes while its title bar has a close handler.
struct CloseRoute {
    CloseHandler on_close;
    bool registered = false;

    // Keeps the route of the bar `id` up to date; the window's close request is routed through it
    // from the first frame that brings a handler on.
    static void install(ivra::ElementId const& id, CloseHandler on_close, ivra::Window& window, ivra::App& app);
    // Whether a close may go ahead: yes once the route is gone or holds no handler; otherwise the
    // handler runs and decides.
    static bool answer_close(ivra::WeakEntity<CloseRoute> const& route, ivra::Window& window, ivra::App& app);
};

// The title bar's height in rems: a parent may lay the bar out before it is drawn.
inline constexpr float TITLE_BAR_HEIGHT = 2.375f;

// The title bar of a window that draws its own frame: leading and trailing groups around the
// title, the window controls on the side the look asks for; a drag moves the window and a double
// click maximises or restores it.
class TitleBar {
public:
    explicit TitleBar(ivra::ElementId id)
        : m_id(std::move(id))
    {
    }
    TitleBar&& title(ivra::SharedString title) &&
    {
        m_title = std::move(title);
        return std::move(*this);
    }
    TitleBar&& on_close(CloseHandler handler) &&
    {
        m_on_close = std::move(handler);
        return std::move(*this);
    }
    TitleBar&& start(ivra::ElementBox element) &&
    {
        m_start.push_back(std::move(element));
        return std::move(*this);
    }
    TitleBar&& end(ivra::ElementBox element) &&
    {
        m_end.push_back(std::move(element));
        return std::move(*this);
    }
    // An explicit look; the bar then leaves the desktop's close alone.
    TitleBar&& controls(ChromeStyle style) &&
    {
        m_controls = style;
        return std::move(*this);
    }

    static void zoom_on_double_click(ivra::elements::div::ClickEvent const& event, ivra::Window& window);

    ivra::ElementBox render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::ElementId m_id;
    std::optional<ivra::SharedString> m_title;
    CloseHandler m_on_close;
    std::vector<ivra::ElementBox> m_start;
    std::vector<ivra::ElementBox> m_end;
    std::optional<ChromeStyle> m_controls;
};

}
