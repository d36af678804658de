#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/app/app.h"
#include "framework/app/window_id.h"
#include "framework/core/action.h"
#include "framework/core/focus_handle.h"
#include "framework/element/element_id.h"
#include "framework/elements/div.h"

namespace ulvo_ivra_component::primitives::focus {

struct FocusNext : ivra::UnitAction<FocusNext> {
    static constexpr std::string_view NAME = "ulvo::FocusNext";
};
struct FocusPrev : ivra::UnitAction<FocusPrev> {
    static constexpr std::string_view NAME = "ulvo::FocusPrev";
};

// The key context the scopes carry; Tab and F6 move forward in it, with Shift backward.
inline constexpr std::string_view KEY_CONTEXT = "UlvoFocus";

// Tab, Shift+Tab, F6 and Shift+F6 in the scopes' context, in one registration.
void bind_focus_keys(ivra::App& app);

// A container that moves focus on FocusNext and FocusPrev. A trapping scope never lets navigation
// leave it; a root scope takes focus when the focused element leaves the window.
class FocusScope {
public:
    explicit FocusScope(ivra::FocusHandle focus);

    FocusScope&& trap() &&
    {
        m_trap = true;
        return std::move(*this);
    }
    FocusScope&& root() &&
    {
        m_root = true;
        return std::move(*this);
    }
    FocusScope&& child(ivra::ElementBox child) &&
    {
        m_container = decltype(m_container)(std::move(m_container).child(std::move(child)));
        return std::move(*this);
    }
    template<typename F>
    FocusScope&& style(F&& edit) &&
    {
        m_container = decltype(m_container)(std::move(m_container).style(std::forward<F>(edit)));
        return std::move(*this);
    }
    ivra::elements::div::Div& container() { return m_container; }

    ivra::elements::div::Div render(ivra::Window& window, ivra::App& app) &&;

    // One step of Tab order; a trap steps on until focus rests on a stop inside it, and when a whole
    // pass finds none, warns and puts focus back where it was.
    static void cycle_focus(ivra::FocusHandle const& scope, bool trap, bool forward, ivra::Window& window, ivra::App& app);

private:
    ivra::elements::div::Div m_container;
    ivra::FocusHandle m_focus;
    bool m_trap = false;
    bool m_root = false;
};

// The fallback of a root scope: it takes focus that was lost, or hands it back past overlays that
// left the window without closing.
struct Root {
    ivra::FocusHandle focus;
    bool listening = false;
};

// What an open overlay keeps: what had focus before it engaged, and its own focus handle.
struct Takeover {
    std::optional<ivra::FocusHandle> before;
    ivra::FocusHandle focus;
    bool engaged = false;
    bool handed_back = false;
    bool listening = false;

    // Called on every render of an open overlay; only the first call takes focus.
    static ivra::Entity<Takeover> engage(ivra::ElementId id, ivra::Window& window, ivra::App& app);
    // The overlay's close path: focus goes back to what had it before.
    static void hand_back(ivra::Entity<Takeover> const& takeover, ivra::Window& window, ivra::App& app);
};

// Every engaged overlay of the application, oldest first.
struct Overlays {
    struct Record {
        ivra::WeakEntity<Takeover> takeover;
        ivra::WindowId window;
        std::optional<ivra::FocusHandle> before;
        ivra::FocusHandle focus;
    };
    std::vector<Record> records;

    // Takes out the records of overlays in this window that left without closing and answers what
    // had focus before the outermost of them opened.
    static std::optional<ivra::FocusHandle> take_unclosed(ivra::Window& window, ivra::App& app);
    // Gives `handle` the focus, unless an overlay of the window holds it: then the outermost of
    // them hands it to `handle` when it closes, and the overlay keeps the keyboard meanwhile.
    static void focus_behind(ivra::FocusHandle const& handle, ivra::Window& window, ivra::App& app);
};

// The focus handle the element keeps under `id`, made on first use, as a tab stop or not.
ivra::FocusHandle element_focus_handle(ivra::ElementId id, bool tab_stop, ivra::Window& window, ivra::App& app);

}
