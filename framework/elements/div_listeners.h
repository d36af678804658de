#pragma once

// The listeners a styled element hands the window while it paints. Each holds what it needs of the
// element for the frame; the window calls it with the pointer events it routes, capture phase in
// registration order, then bubble phase in reverse. One that acts in one phase only names it as its
// `PHASE`, and the window calls it in that phase alone; one that acts only while its element is
// hovered says so, and the window calls it only then. One that acts only on a press of its element
// names the state the press set as its gate: the press opens it, and the window calls the listener
// only while it is open.

#include <memory>
#include <optional>
#include <vector>

#include "framework/elements/div.h"

namespace ivra::elements::div::listeners {

// Calls one entry of an element's pointer list with the element's hitbox.
template<typename E>
struct Relay {
    PointerListener<E> listener;
    Hitbox hitbox;
    void operator()(E const& event, DispatchPhase phase, Window& window, App& app) { listener(event, phase, hitbox, window, app); }
};

struct FocusOnPress {
    static constexpr DispatchPhase PHASE = DispatchPhase::Bubble;
    HitboxId acts_only_while_hovered() const { return hitbox.id; }
    FocusHandle handle;
    Hitbox hitbox;
    void operator()(MouseDownEvent const& event, DispatchPhase phase, Window& window, App& app);
};

// Notifies the view when a hitbox's hover changes, so that hover styles are drawn again.
struct HoverNotifier {
    static constexpr DispatchPhase PHASE = DispatchPhase::Capture;
    HitboxId hitbox;
    std::shared_ptr<ElementHoverState> hover_state;
    bool group;
    EntityId view;
    void operator()(MouseMoveEvent const& event, DispatchPhase phase, Window& window, App& app);
};

struct DropRelay {
    static constexpr DispatchPhase PHASE = DispatchPhase::Bubble;
    HitboxId acts_only_while_hovered() const { return hitbox.id; }
    std::vector<std::pair<TypeId, DropListener>> listeners;
    std::optional<CanDrop> can_drop;
    Hitbox hitbox;
    void operator()(MouseUpEvent const& event, DispatchPhase phase, Window& window, App& app);
};

struct PressRecorder {
    static constexpr DispatchPhase PHASE = DispatchPhase::Bubble;
    HitboxId acts_only_while_hovered() const { return hitbox.id; }
    Hitbox hitbox;
    std::shared_ptr<std::optional<MouseDownEvent>> pending;
    bool any_button;
    void operator()(MouseDownEvent const& event, DispatchPhase phase, Window& window, App& app);
};

struct DragStarter {
    static constexpr DispatchPhase PHASE = DispatchPhase::Bubble;
    void const* gate() const { return pending.get(); }
    Hitbox hitbox;
    std::shared_ptr<std::optional<MouseDownEvent>> pending;
    std::shared_ptr<ElementClickedState> clicked;
    std::optional<DragListener> drag;
    std::optional<CursorStyle> cursor;
    void operator()(MouseMoveEvent const& event, DispatchPhase phase, Window& window, App& app);
};

struct KeyboardClickDown {
    std::shared_ptr<KeyboardClickState> state;
    void operator()(void const* event, TypeId type, DispatchPhase phase, Window& window, App& app) const;
};

struct KeyboardClickUp {
    std::shared_ptr<KeyboardClickState> state;
    std::vector<ClickListener> clicks;
    Bounds<Pixels> bounds;
    void operator()(void const* event, TypeId type, DispatchPhase phase, Window& window, App& app) const;
};

struct Click {
    void const* gate() const { return pending.get(); }
    Hitbox hitbox;
    std::shared_ptr<std::optional<MouseDownEvent>> pending;
    std::optional<MouseDownEvent> captured;
    std::vector<ClickListener> clicks;
    std::vector<ClickListener> secondary_clicks;
    void operator()(MouseUpEvent const& event, DispatchPhase phase, Window& window, App& app);
};

struct HoverRelay {
    static constexpr DispatchPhase PHASE = DispatchPhase::Bubble;
    Hitbox hitbox;
    std::shared_ptr<bool> state;
    std::shared_ptr<std::optional<MouseDownEvent>> pending;
    std::shared_ptr<HoverListener> listener;
    bool ignores_keyboard;
    void operator()(MouseMoveEvent const& event, DispatchPhase phase, Window& window, App& app);
};

struct HoverExitRelay {
    static constexpr DispatchPhase PHASE = DispatchPhase::Bubble;
    std::shared_ptr<bool> state;
    std::shared_ptr<HoverListener> listener;
    void operator()(MouseExitedEvent const& event, DispatchPhase phase, Window& window, App& app);
};

// The four tooltip listeners of an element, one value registered for each kind it hears.
struct Tooltip {
    Hitbox hitbox;
    TooltipBuilder build;
    bool hoverable;
    std::optional<std::uint64_t> id;
    std::optional<platform::Duration> delay;
    std::shared_ptr<ActiveTooltip> active;
    std::shared_ptr<bool> hold;
    std::shared_ptr<std::optional<MouseDownEvent>> pending;
    EntityId view;
    void operator()(MouseMoveEvent const& event, DispatchPhase phase, Window& window, App& app);
    void operator()(MouseDownEvent const& event, DispatchPhase phase, Window& window, App& app);
    void operator()(ScrollWheelEvent const& event, DispatchPhase phase, Window& window, App& app);
    void operator()(TouchHoldEvent const& event, DispatchPhase phase, Window& window, App& app);
};

// Each frame: places the element's tooltip request when one shows, or forgets the tooltip of an
// element that no longer has one. Answers the tooltip id placed.
std::optional<std::uint64_t> place_tooltip(InteractiveElementState& state, bool has_tooltip, Bounds<Pixels> bounds, Window& window);

struct PressedClearer {
    static constexpr DispatchPhase PHASE = DispatchPhase::Capture;
    void const* gate() const { return clicked.get(); }
    std::shared_ptr<ElementClickedState> clicked;
    void operator()(MouseUpEvent const& event, DispatchPhase phase, Window& window, App& app);
};

struct PressedSetter {
    static constexpr DispatchPhase PHASE = DispatchPhase::Bubble;
    // A pressed style for a group may be set from the group's hitbox alone.
    std::optional<HitboxId> acts_only_while_hovered() const { return group_hitbox ? std::nullopt : std::optional(hitbox.id); }
    Hitbox hitbox;
    std::optional<HitboxId> group_hitbox;
    std::shared_ptr<ElementClickedState> clicked;
    void operator()(MouseDownEvent const& event, DispatchPhase phase, Window& window, App& app);
};

// Holds a run of pixel deltas to the axis it started on, until a pause, an end or a clear turn to
// the other axis. `phase`: 0 started, 1 moved, 2 ended, 3 cancelled.
void apply_axis_lock(ScrollAxisLock& lock, Point<float>& delta, std::uint8_t phase, platform::Instant now);

struct ScrollWheel {
    static constexpr DispatchPhase PHASE = DispatchPhase::Bubble;
    Hitbox hitbox;
    std::shared_ptr<Point<Pixels>> offset;
    std::shared_ptr<ScrollAxisLock> axis_lock;
    Pixels line_height;
    Point<Overflow> overflow;
    bool restrict_to_axis;
    bool allow_concurrent;
    EntityId view;
    void operator()(ScrollWheelEvent const& event, DispatchPhase phase, Window& window, App& app);
};

}
