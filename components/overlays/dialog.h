#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "framework/core/focus_handle.h"
#include "framework/element/element.h"
#include "framework/element/element_id.h"
#include "framework/value/shared_string.h"

namespace ulvo_ivra_component::overlays::dialog {

// A shared callback of the window and the app: the owner's handlers and the dismiss callback.
using Callback = std::shared_ptr<std::function<void(ivra::Window&, ivra::App&)> const>;

template<typename F>
Callback callback(F&& f)
{
    return std::make_shared<std::function<void(ivra::Window&, ivra::App&)> const>(std::forward<F>(f));
}

// Handed the dismiss callback, makes one element of the footer row.
using FooterBuilder = std::function<ivra::ElementBox(Callback const& dismiss)>;
// Handed the dismiss callback, makes what Enter in the first field runs.
using EnterBuilder = std::function<Callback(Callback const& dismiss)>;

inline constexpr std::string_view LOG_TARGET = "ulvo_ivra_component::overlays::dialog";

// The modal dialog, built by its owner on every frame it is to be shown. It takes the keyboard when
// it first shows and gives it back when dismissed; the owner's close handler stops building it.
class Dialog {
public:
    Dialog(ivra::ElementId id, ivra::SharedString title, Callback on_close)
        : m_id(std::move(id))
        , m_title(std::move(title))
        , m_on_close(std::move(on_close))
    {
    }
    Dialog&& description(ivra::SharedString text) &&
    {
        m_description = std::move(text);
        return std::move(*this);
    }
    Dialog&& child(ivra::ElementBox element) &&
    {
        m_body.push_back(std::move(element));
        return std::move(*this);
    }
    Dialog&& footer_item(FooterBuilder builder) &&
    {
        m_footer.push_back(std::move(builder));
        return std::move(*this);
    }
    Dialog&& focus_first(ivra::FocusHandle handle) &&
    {
        m_focus_first = std::move(handle);
        return std::move(*this);
    }
    Dialog&& on_enter(EnterBuilder builder) &&
    {
        m_on_enter = std::move(builder);
        return std::move(*this);
    }
    Dialog&& close_on_scrim(bool close) &&
    {
        m_close_on_scrim = close;
        return std::move(*this);
    }
    Dialog&& full_window(bool full) &&
    {
        m_full_window = full;
        return std::move(*this);
    }

    ivra::ElementBox render(ivra::Window& window, ivra::App& app) &&;

private:
    ivra::ElementId m_id;
    ivra::SharedString m_title;
    Callback m_on_close;
    std::optional<ivra::SharedString> m_description;
    std::vector<ivra::ElementBox> m_body;
    std::vector<FooterBuilder> m_footer;
    std::optional<ivra::FocusHandle> m_focus_first;
    std::optional<EnterBuilder> m_on_enter;
    bool m_close_on_scrim = true;
    bool m_full_window = false;
};

}
