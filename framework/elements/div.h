#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ranges>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/core/focus_handle.h"
#include "framework/core/small_vector.h"
#include "framework/core/type_id.h"
#include "framework/element/any_view.h"
#include "framework/element/element.h"
#include "framework/elements/function_ref.h"
#include "framework/keymap/context.h"
#include "framework/platform/dispatcher.h"
#include "framework/platform/input.h"
#include "framework/value/style.h"
#include "framework/window/window.h"

namespace ivra::elements::div {

enum class ScrollAxis : std::uint8_t { Horizontal,
    Vertical };

// Which axis a run of wheel events is held to.
struct ScrollAxisLock {
    std::optional<platform::Instant> last_event {};
    std::optional<ScrollAxis> axis {};
};

enum class ScrollStrategy : std::uint8_t {
    // The least scrolling that shows the item.
    Nearest = 0,
    // The item's top at the element's top.
    Top = 1,
};

// The scroll state of an element, shared by every clone: views keep one to read and move the
// offset, and the element refreshes what it knows each prepaint.
class ScrollHandle {
public:
    struct State {
        std::vector<Bounds<Pixels>> child_bounds;
        std::optional<std::pair<std::size_t, ScrollStrategy>> requested_item;
        // Zero or negative: content moves up and left.
        std::shared_ptr<Point<Pixels>> offset = std::make_shared<Point<Pixels>>();
        std::shared_ptr<ScrollAxisLock> axis_lock = std::make_shared<ScrollAxisLock>();
        Bounds<Pixels> bounds;
        Size<Pixels> max_offset;
        Point<Overflow> overflow { Overflow::Visible, Overflow::Visible };
        bool scroll_to_bottom = false;
    };

    ScrollHandle();

    Point<Pixels> offset() const { return *m_state->offset; }
    // Moves the content; whoever wants it drawn notifies its view.
    void set_offset(Point<Pixels> offset) { *m_state->offset = offset; }
    Bounds<Pixels> bounds() const { return m_state->bounds; }
    Size<Pixels> max_offset() const { return m_state->max_offset; }
    std::span<Bounds<Pixels> const> child_bounds() const { return m_state->child_bounds; }
    // Brings the child into view at the next prepaint, or at a later one once it exists.
    void scroll_to_item(std::size_t index, ScrollStrategy strategy = ScrollStrategy::Nearest);
    void scroll_to_bottom() { m_state->scroll_to_bottom = true; }

    State& state() const { return *m_state; }
    friend bool operator==(ScrollHandle const& a, ScrollHandle const& b) { return a.m_state == b.m_state; }

private:
    std::shared_ptr<State> m_state;
};

// Which of a group's and an element's hitboxes a press started on, and which are hovered.
struct ElementClickedState {
    bool group = false;
    bool element = false;
};
struct ElementHoverState {
    bool group = false;
    bool element = false;
};

// A key press that may become a click: whether it was Enter or Space, and the focus change it saw.
struct KeyboardClickState {
    bool pressed = false;
    std::uint64_t focus_change_count = 0;
};

// A tooltip on screen: its view, the pointer position it was shown at, and the check the window
// asks each frame whether it still shows.
struct ShownTooltip {
    AnyView view;
    Point<Pixels> mouse_position;
    TooltipVisibilityCheck visible;
};

// The tooltip an element shows or waits to show. Replacing the state drops the timer it held,
// which cancels it.
struct ActiveTooltip {
    enum class Kind : std::uint8_t { None,
        ShowPending,
        Shown,
        HidePending };
    Kind kind = Kind::None;
    std::optional<Task<void>> timer;
    std::optional<ShownTooltip> tooltip;
    bool hoverable = false;
};

// What an element keeps from frame to frame under its id. Each cell is made by the first phase or
// listener that needs it and then shared between them.
struct InteractiveElementState {
    std::shared_ptr<ElementClickedState> clicked_state {};
    std::shared_ptr<ElementHoverState> hover_state {};
    std::shared_ptr<bool> hover_listener_state {};
    std::shared_ptr<std::optional<MouseDownEvent>> pending_mouse_down {};
    std::shared_ptr<KeyboardClickState> click_state {};
    std::shared_ptr<Point<Pixels>> scroll_offset {};
    std::shared_ptr<ScrollAxisLock> axis_lock {};
    std::shared_ptr<ActiveTooltip> active_tooltip {};
    std::shared_ptr<bool> tooltip_hold {};
    std::optional<FocusHandle> focus_handle {};
};

// A click: the press and release of the pointer, or Enter or Space on the focused element.
struct ClickEvent {
    struct Mouse {
        MouseDownEvent down;
        MouseUpEvent up;
    };
    struct Keyboard {
        Bounds<Pixels> bounds;
        Keystroke keystroke;
    };
    std::variant<Mouse, Keyboard> event;
};

template<typename E>
using PointerListener = std::move_only_function<void(E const&, DispatchPhase, Hitbox const&, Window&, App&)>;
template<typename E>
using KeyEventListener = std::move_only_function<void(E const&, DispatchPhase, Window&, App&)>;
using ClickListener = std::shared_ptr<std::function<void(ClickEvent const&, Window&, App&)> const>;
using HoverListener = std::move_only_function<void(bool, Window&, App&)>;
using DropListener = std::function<void(void const* payload, Window&, App&)>;
using CanDrop = std::function<bool(void const* payload, TypeId type, Window&, App&)>;
using DragOverStyle = std::function<StyleRefinement(void const* payload, Window&, App&)>;
using TooltipBuilder = std::shared_ptr<std::function<AnyView(Window&, App&)> const>;

// A style that applies while something holds for a named group's hitbox.
struct GroupStyle {
    SharedString group;
    std::unique_ptr<StyleRefinement> style;
};

// Starts a drag from the element: the payload and the view that follows the pointer.
struct DragListener {
    std::shared_ptr<void const> value;
    TypeId value_type;
    std::function<AnyView(Window&, App&)> view;
    // Makes what the desktop receives when the drag leaves the window, from the dragged value.
    std::function<std::optional<DragPayload>(void const* value, Window&, App&)> export_hook {};
};

// What assistive technologies are told of an element; made by the first builder step that sets any
// of it, so elements without it carry one empty pointer.
struct AccessibilityRecord {
    std::optional<a11y::Role> role;
    std::optional<SharedString> author_id;
    std::optional<SharedString> label;
    std::optional<SharedString> description;
    std::optional<SharedString> keyboard_shortcut;
    std::optional<SharedString> value;
    std::optional<SharedString> placeholder;
    std::optional<bool> selected;
    std::optional<bool> expanded;
    std::optional<a11y::Toggled> toggled;
    std::optional<platform::accessibility::Orientation> orientation;
    std::optional<double> numeric_value;
    std::optional<double> min_numeric_value;
    std::optional<double> max_numeric_value;
    std::optional<double> numeric_value_step;
    std::optional<std::size_t> level;
    std::optional<std::size_t> position_in_set;
    std::optional<std::size_t> size_of_set;
    std::optional<std::size_t> row_index;
    std::optional<std::size_t> column_index;
    std::optional<std::size_t> row_count;
    std::optional<std::size_t> column_count;
    // Claims to be the focused node's active descendant, as a list row does for its list.
    bool active_descendant = false;
    std::vector<std::pair<a11y::Action, a11y::ActionHandler>> actions;
    // Runs once, after the element's children were prepainted, while its node is still open.
    std::optional<std::move_only_function<void(a11y::A11yState&, a11y::NodeId)>> hook;
};

// The parts of an interaction record that most elements leave unset: focus, state styles, groups,
// drag and drop, listeners and tooltips. Made by the first builder step that sets any of them, so
// that a box that only lays out and draws carries one empty pointer instead of a kilobyte to build,
// move and destroy every frame.
struct Reactions {
    std::optional<std::uint64_t> tooltip_id;

    bool focusable = false;
    std::optional<std::int64_t> tab_index;
    bool tab_group = false;
    bool tab_stop = false;
    std::optional<FocusHandle> tracked_focus_handle;
    std::optional<KeyContext> key_context;

    std::unique_ptr<StyleRefinement> focus_style;
    std::unique_ptr<StyleRefinement> in_focus_style;
    std::unique_ptr<StyleRefinement> focus_visible_style;
    std::unique_ptr<StyleRefinement> hover_style;
    std::unique_ptr<StyleRefinement> active_style;
    std::optional<SharedString> group;
    std::optional<GroupStyle> group_hover_style;
    std::optional<GroupStyle> group_active_style;

    std::vector<std::pair<TypeId, DragOverStyle>> drag_over_styles;
    std::vector<std::pair<TypeId, GroupStyle>> group_drag_over_styles;
    std::vector<std::pair<TypeId, DropListener>> drop_listeners;
    std::optional<CanDrop> can_drop;
    std::optional<DragListener> drag_listener;

    std::vector<PointerListener<MouseDownEvent>> mouse_down_listeners;
    std::vector<PointerListener<MouseUpEvent>> mouse_up_listeners;
    std::vector<PointerListener<PinchEvent>> pinch_listeners;
    std::vector<PointerListener<MouseMoveEvent>> mouse_move_listeners;
    std::vector<PointerListener<MouseExitedEvent>> mouse_exited_listeners;
    std::vector<PointerListener<FileDropEvent>> file_drop_listeners;
    std::vector<PointerListener<ScrollWheelEvent>> scroll_wheel_listeners;
    std::vector<PointerListener<TouchPanEvent>> touch_drag_listeners;
    std::vector<ClickListener> click_listeners;
    std::vector<ClickListener> secondary_click_listeners;
    std::optional<HoverListener> hover_listener;
    bool hover_listener_ignores_keyboard = false;
    std::optional<WindowControlArea> window_control;

    std::vector<KeyEventListener<KeyDownEvent>> key_down_listeners;
    std::vector<KeyEventListener<KeyUpEvent>> key_up_listeners;
    std::vector<ModifiersChangedListener> modifiers_changed_listeners;
    std::vector<std::pair<TypeId, ActionListener>> action_listeners;

    std::optional<std::pair<TooltipBuilder, bool>> tooltip_builder;
    std::optional<platform::Duration> tooltip_delay;

    // Whether the element takes the pointer: a listener, a state style that follows it, a group
    // that publishes its hitbox, a drag, a tooltip or a window control.
    bool wants_pointer() const;
    // Whether anything here is set that more than styles and draws the box.
    bool any() const;
};

// Everything that styles an element and makes it react to input, for one frame. The container, the
// image and the vector image each hold one and run its steps around their own content.
class Interactivity {
public:
    Interactivity();
    Interactivity(Interactivity&&) noexcept = default;
    // The builders hand back the element they were called on, so `d = std::move(d).child(x)` moves
    // an element onto itself; member-wise moves would empty its listener lists.
    Interactivity& operator=(Interactivity&& other) noexcept
    {
        if (this != &other) {
            std::destroy_at(this);
            std::construct_at(this, std::move(other));
        }
        return *this;
    }

    std::optional<ElementId> element_id;
    std::unique_ptr<StyleRefinement> base_style;
    HitboxBehavior hitbox_behavior = HitboxBehavior::Normal;

private:
    bool m_draws_only = false;

public:
    // The rarely set parts, made here on first use.
    Reactions& reactions()
    {
        if (!m_reactions)
            m_reactions = std::make_unique<Reactions>();
        return *m_reactions;
    }
    // Null while nothing of them was set.
    Reactions const* reactions_if_any() const { return m_reactions.get(); }
    Reactions* reactions_if_any() { return m_reactions.get(); }

    std::unique_ptr<AccessibilityRecord> accessibility;

    // What only a container that scrolls or follows a scroll handle holds, made here on first use:
    // most boxes of a frame do neither, and carried it through every move into the arena.
    struct Scrolling {
        std::optional<ScrollHandle> tracked_scroll_handle;
        std::shared_ptr<Point<Pixels>> scroll_anchor;
        std::shared_ptr<Point<Pixels>> scroll_offset;
        std::shared_ptr<ScrollAxisLock> axis_lock;
        Size<Pixels> content_size;
    };
    Scrolling& scrolling()
    {
        if (!m_scrolling)
            m_scrolling = std::make_unique<Scrolling>();
        return *m_scrolling;
    }
    // Null while nothing of it was set.
    Scrolling const* scrolling_if_any() const { return m_scrolling.get(); }

    // The element's style now: the base refined by whichever state styles apply.
    Style compute_style(Hitbox const* hitbox, InteractiveElementState* state, Window& window, App& app) const;

    // The three phases of a styled element, under its element state. `children` asks the layout
    // of the element's own content and returns its node; `prepaint_children` and `paint_contents`
    // run the content's later steps.
    LayoutId request_layout(GlobalElementId const* id, Window& window, App& app,
        FunctionRef<LayoutId(Style const&, Window&, App&)> children);
    std::optional<Hitbox> prepaint(GlobalElementId const* id, Bounds<Pixels> bounds, std::span<Bounds<Pixels> const> child_bounds, Window& window,
        App& app, FunctionRef<void(Point<Pixels> scroll_offset, Window&, App&)> prepaint_children);
    void paint(GlobalElementId const* id, Bounds<Pixels> bounds, std::optional<Hitbox> const& hitbox, Window& window, App& app,
        FunctionRef<void(Style const&, Window&, App&)> paint_contents);

    // Whether the element only styles and draws its box: no listener, focus, tab stop, node,
    // tooltip, scroll or state style, and no shadow to reach past its bounds. Worked out when
    // layout is requested, which sets up the scroll offset of a scrolling element, and asked after:
    // prepaint asks it of every child of a clipping container, when the style is long out of the
    // cache.
    bool draws_only() const { return m_draws_only; }

    // The offset the content is drawn at: the scroll offset held within what the content allows.
    Point<Pixels> clamp_scroll_position(Bounds<Pixels> bounds, Style const& style, Window& window);

    AccessibilityRecord& accessibility_record()
    {
        if (!accessibility)
            accessibility = std::make_unique<AccessibilityRecord>();
        return *accessibility;
    }

private:
    std::unique_ptr<Reactions> m_reactions;
    std::unique_ptr<Scrolling> m_scrolling;

    bool needs_hitbox(Style const& style) const;
    bool only_draws(Style const& style) const;
    // The element's node, when the frame builds a tree and the element has an id and a role.
    bool push_accessibility_node(GlobalElementId const* id, Bounds<Pixels> bounds, Window& window);
    void register_accessible_focus(GlobalElementId const* id, Window& window);
    void paint_mouse_listeners(Hitbox const& hitbox, InteractiveElementState* state, Window& window, App& app);
    void paint_scroll_listener(Hitbox const& hitbox, Style const& style, Window& window);
    // The cells a press and release set and clear for the active styles, for every element with state.
    static void press_cells(Hitbox const& hitbox, std::optional<HitboxId> group_hitbox, InteractiveElementState& state, Window& window);
    void paint_keyboard_listeners(Reactions& reactions, Window& window);
};

// Builder steps shared by every element that holds an interaction record; each takes the element
// and returns it.
template<typename Derived>
class InteractiveElement {
public:
    Derived&& id(ElementId id) &&
    {
        self().interactivity().element_id = std::move(id);
        return std::move(self());
    }
    // Edits the base style in place.
    template<typename F>
    Derived&& style(F&& edit) &&
    {
        edit(*self().interactivity().base_style);
        return std::move(self());
    }
    Derived&& size(Length width, Length height) &&
    {
        auto& s = *self().interactivity().base_style;
        s.size = { width, height };
        return std::move(self());
    }
    Derived&& bg(Hsla color) &&
    {
        self().interactivity().base_style->background = Background::solid_color(color);
        return std::move(self());
    }
    Derived&& background(Background fill) &&
    {
        self().interactivity().base_style->background = fill;
        return std::move(self());
    }
    Derived&& border(float width, Hsla color) &&
    {
        auto& s = self().interactivity().base_style->extras();
        s.border_widths = Edges<std::optional<AbsoluteLength>>::all(AbsoluteLength::pixels(width));
        s.border_color = color;
        return std::move(self());
    }
    Derived&& rounded(float radius) &&
    {
        self().interactivity().base_style->extras().corner_radii = Corners<std::optional<AbsoluteLength>>::all(AbsoluteLength::pixels(radius));
        return std::move(self());
    }
    Derived&& shadow(std::vector<BoxShadow> shadows) &&
    {
        self().interactivity().base_style->extras().box_shadow = std::move(shadows);
        return std::move(self());
    }
    Derived&& opacity(float opacity) &&
    {
        self().interactivity().base_style->opacity = opacity;
        return std::move(self());
    }
    Derived&& flex() &&
    {
        self().interactivity().base_style->display = Display::Flex;
        return std::move(self());
    }
    Derived&& overflow_hidden() &&
    {
        auto& s = *self().interactivity().base_style;
        s.overflow_x = s.overflow_y = Overflow::Hidden;
        return std::move(self());
    }
    Derived&& overflow_scroll() &&
    {
        auto& s = *self().interactivity().base_style;
        s.overflow_x = s.overflow_y = Overflow::Scroll;
        return std::move(self());
    }
    Derived&& invisible() &&
    {
        self().interactivity().base_style->visibility = Visibility::Hidden;
        return std::move(self());
    }
    Derived&& cursor(CursorStyle cursor) &&
    {
        self().interactivity().base_style->extras().mouse_cursor = cursor;
        return std::move(self());
    }
    Derived&& text_color(Hsla color) &&
    {
        self().interactivity().base_style->text().color = color;
        return std::move(self());
    }
    // Cuts text inside the element short with "…" when it does not fit.
    Derived&& text_ellipsis() &&
    {
        self().interactivity().base_style->text().text_overflow = TextOverflow { 0, SharedString::from_static("…") };
        return std::move(self());
    }

    template<typename F>
    Derived&& hover(F&& edit) &&
    {
        return std::move(self()).state_style(&Reactions::hover_style, std::forward<F>(edit));
    }
    template<typename F>
    Derived&& active(F&& edit) &&
    {
        return std::move(self()).state_style(&Reactions::active_style, std::forward<F>(edit));
    }
    template<typename F>
    Derived&& focus(F&& edit) &&
    {
        return std::move(self()).state_style(&Reactions::focus_style, std::forward<F>(edit));
    }
    template<typename F>
    Derived&& in_focus(F&& edit) &&
    {
        return std::move(self()).state_style(&Reactions::in_focus_style, std::forward<F>(edit));
    }
    template<typename F>
    Derived&& focus_visible(F&& edit) &&
    {
        return std::move(self()).state_style(&Reactions::focus_visible_style, std::forward<F>(edit));
    }
    // Publishes the element's hitbox to its descendants under the name.
    Derived&& group(SharedString name) &&
    {
        self().interactivity().reactions().group = std::move(name);
        return std::move(self());
    }
    template<typename F>
    Derived&& group_hover(SharedString group, F&& edit) &&
    {
        self().interactivity().reactions().group_hover_style = group_style(std::move(group), std::forward<F>(edit));
        return std::move(self());
    }
    template<typename F>
    Derived&& group_active(SharedString group, F&& edit) &&
    {
        self().interactivity().reactions().group_active_style = group_style(std::move(group), std::forward<F>(edit));
        return std::move(self());
    }

    Derived&& track_focus(FocusHandle const& handle) &&
    {
        auto& record = self().interactivity().reactions();
        record.focusable = true;
        record.tracked_focus_handle = handle;
        return std::move(self());
    }
    // Asks for a focus handle kept in the element's state.
    Derived&& focusable() &&
    {
        self().interactivity().reactions().focusable = true;
        return std::move(self());
    }
    // A text that does not parse is logged and leaves the context as it was.
    Derived&& key_context(std::string_view text) &&;
    Derived&& track_scroll(ScrollHandle const& handle) &&
    {
        self().interactivity().scrolling().tracked_scroll_handle = handle;
        return std::move(self());
    }
    Derived&& occlude() &&
    {
        self().interactivity().hitbox_behavior = HitboxBehavior::BlockMouse;
        return std::move(self());
    }
    Derived&& window_control_area(WindowControlArea area) &&
    {
        self().interactivity().reactions().window_control = area;
        return std::move(self());
    }

    template<typename F>
    Derived&& on_mouse_down(F&& listener) &&
    {
        self().interactivity().reactions().mouse_down_listeners.emplace_back(std::forward<F>(listener));
        return std::move(self());
    }
    template<typename F>
    Derived&& on_mouse_up(F&& listener) &&
    {
        self().interactivity().reactions().mouse_up_listeners.emplace_back(std::forward<F>(listener));
        return std::move(self());
    }
    template<typename F>
    Derived&& on_mouse_move(F&& listener) &&
    {
        self().interactivity().reactions().mouse_move_listeners.emplace_back(std::forward<F>(listener));
        return std::move(self());
    }
    template<typename F>
    Derived&& on_scroll_wheel(F&& listener) &&
    {
        self().interactivity().reactions().scroll_wheel_listeners.emplace_back(std::forward<F>(listener));
        return std::move(self());
    }
    template<typename F>
    Derived&& on_click(F&& listener) &&
    {
        self().interactivity().reactions().click_listeners.push_back(std::make_shared<std::function<void(ClickEvent const&, Window&, App&)> const>(std::forward<F>(listener)));
        return std::move(self());
    }
    template<typename F>
    Derived&& on_secondary_click(F&& listener) &&
    {
        self().interactivity().reactions().secondary_click_listeners.push_back(
            std::make_shared<std::function<void(ClickEvent const&, Window&, App&)> const>(std::forward<F>(listener)));
        return std::move(self());
    }
    template<typename F>
    Derived&& on_hover(F&& listener) &&
    {
        self().interactivity().reactions().hover_listener = HoverListener(std::forward<F>(listener));
        return std::move(self());
    }
    template<typename F>
    Derived&& on_key_down(F&& listener) &&
    {
        self().interactivity().reactions().key_down_listeners.emplace_back(std::forward<F>(listener));
        return std::move(self());
    }
    template<typename F>
    Derived&& tooltip(F&& build) &&
    {
        self().interactivity().reactions().tooltip_builder = std::pair { TooltipBuilder(std::make_shared<std::function<AnyView(Window&, App&)> const>(std::forward<F>(build))), false };
        return std::move(self());
    }

    // What assistive technologies see; only an element with an id and a role makes a node.
    Derived&& role(a11y::Role role) &&
    {
        self().interactivity().accessibility_record().role = role;
        return std::move(self());
    }
    Derived&& a11y_author_id(SharedString text) && { return std::move(self()).a11y_set(&AccessibilityRecord::author_id, std::move(text)); }
    Derived&& a11y_label(SharedString text) && { return std::move(self()).a11y_set(&AccessibilityRecord::label, std::move(text)); }
    Derived&& a11y_description(SharedString text) && { return std::move(self()).a11y_set(&AccessibilityRecord::description, std::move(text)); }
    Derived&& a11y_keyboard_shortcut(SharedString text) && { return std::move(self()).a11y_set(&AccessibilityRecord::keyboard_shortcut, std::move(text)); }
    Derived&& a11y_value(SharedString text) && { return std::move(self()).a11y_set(&AccessibilityRecord::value, std::move(text)); }
    Derived&& a11y_placeholder(SharedString text) && { return std::move(self()).a11y_set(&AccessibilityRecord::placeholder, std::move(text)); }
    Derived&& a11y_selected(bool selected) && { return std::move(self()).a11y_set(&AccessibilityRecord::selected, selected); }
    Derived&& a11y_expanded(bool expanded) && { return std::move(self()).a11y_set(&AccessibilityRecord::expanded, expanded); }
    Derived&& a11y_toggled(a11y::Toggled toggled) && { return std::move(self()).a11y_set(&AccessibilityRecord::toggled, toggled); }
    Derived&& a11y_orientation(platform::accessibility::Orientation orientation) &&
    {
        return std::move(self()).a11y_set(&AccessibilityRecord::orientation, orientation);
    }
    Derived&& a11y_numeric_value(double value) && { return std::move(self()).a11y_set(&AccessibilityRecord::numeric_value, value); }
    Derived&& a11y_min_numeric_value(double value) && { return std::move(self()).a11y_set(&AccessibilityRecord::min_numeric_value, value); }
    Derived&& a11y_max_numeric_value(double value) && { return std::move(self()).a11y_set(&AccessibilityRecord::max_numeric_value, value); }
    Derived&& a11y_numeric_value_step(double value) && { return std::move(self()).a11y_set(&AccessibilityRecord::numeric_value_step, value); }
    Derived&& a11y_level(std::size_t value) && { return std::move(self()).a11y_set(&AccessibilityRecord::level, value); }
    Derived&& a11y_position_in_set(std::size_t value) && { return std::move(self()).a11y_set(&AccessibilityRecord::position_in_set, value); }
    Derived&& a11y_size_of_set(std::size_t value) && { return std::move(self()).a11y_set(&AccessibilityRecord::size_of_set, value); }
    Derived&& a11y_row_index(std::size_t value) && { return std::move(self()).a11y_set(&AccessibilityRecord::row_index, value); }
    Derived&& a11y_column_index(std::size_t value) && { return std::move(self()).a11y_set(&AccessibilityRecord::column_index, value); }
    Derived&& a11y_row_count(std::size_t value) && { return std::move(self()).a11y_set(&AccessibilityRecord::row_count, value); }
    Derived&& a11y_column_count(std::size_t value) && { return std::move(self()).a11y_set(&AccessibilityRecord::column_count, value); }
    Derived&& a11y_active_descendant() && { return std::move(self()).a11y_set(&AccessibilityRecord::active_descendant, true); }
    // Appended in call order; a request runs every handler of its action.
    Derived&& on_a11y_action(a11y::Action action, a11y::ActionHandler handler) &&
    {
        self().interactivity().accessibility_record().actions.emplace_back(action, std::move(handler));
        return std::move(self());
    }
    Derived&& a11y_hook(std::move_only_function<void(a11y::A11yState&, a11y::NodeId)> hook) &&
    {
        self().interactivity().accessibility_record().hook = std::move(hook);
        return std::move(self());
    }

private:
    Derived& self() { return static_cast<Derived&>(*this); }

    template<typename Field, typename Value>
    Derived&& a11y_set(Field AccessibilityRecord::*field, Value value) &&
    {
        self().interactivity().accessibility_record().*field = std::move(value);
        return std::move(self());
    }

    template<typename F>
    static GroupStyle group_style(SharedString group, F&& edit)
    {
        auto style = new_refinement();
        edit(*style);
        return GroupStyle { std::move(group), std::move(style) };
    }
    template<typename F>
    Derived&& state_style(std::unique_ptr<StyleRefinement> Reactions::*slot, F&& edit) &&
    {
        auto style = new_refinement();
        edit(*style);
        self().interactivity().reactions().*slot = std::move(style);
        return std::move(self());
    }
};

void log_unparsed_key_context(std::string_view text, base::Error const& error);

template<typename Derived>
Derived&& InteractiveElement<Derived>::key_context(std::string_view text) &&
{
    auto parsed = KeyContext::parse(text);
    if (parsed)
        self().interactivity().reactions().key_context = std::move(*parsed);
    else
        log_unparsed_key_context(text, parsed.error());
    return std::move(self());
}

// The general container: an interaction record and its children.
class Div : public InteractiveElement<Div> {
public:
    using InteractiveElement<Div>::id;
    using PrepaintListener = std::move_only_function<void(std::span<Bounds<Pixels> const>, Window&, App&)>;

    Div() = default;
    Div(Div&&) noexcept = default;
    Div& operator=(Div&&) noexcept = default;

    Interactivity& interactivity() { return m_interactivity; }
    Interactivity const& interactivity() const { return m_interactivity; }
    // Up to four children live inside the container, as a list row's icon, label and value do;
    // more move out to storage of their own.
    using Children = SmallVector<ElementBox, 4>;
    Children const& children_list() const { return m_children; }

    Div&& child(ElementBox child) &&
    {
        m_children.push_back(std::move(child));
        return std::move(*this);
    }
    template<Element E>
    Div&& child(E element) &&
    {
        m_children.push_back(ElementBox::make(std::move(element)));
        return std::move(*this);
    }
    // Appends each item of the sequence in order, made into an element where it is not one; a
    // known count grows the list once.
    template<std::ranges::range Sequence>
    Div&& children(Sequence&& items) &&;
    template<typename T>
    Div&& children(std::optional<T> item) &&
    {
        if (item)
            return std::move(*this).child(std::move(*item));
        return std::move(*this);
    }
    Div&& on_children_prepainted(PrepaintListener listener) &&
    {
        m_prepaint_listener = std::make_unique<PrepaintListener>(std::move(listener));
        return std::move(*this);
    }

    std::optional<ElementId> id() const { return m_interactivity.element_id; }

    struct RequestLayoutState {
        SmallVector<LayoutId, 4> children;
        // The children a clipping container left out of prepaint, and so of paint: wholly out of
        // sight and doing nothing but draw. Null or empty when every child was prepainted; apart,
        // as only a clipping container makes it and every container's state moves from phase to
        // phase.
        std::unique_ptr<std::vector<bool>> unseen;
    };
    using PrepaintState = std::optional<Hitbox>;

    std::pair<LayoutId, RequestLayoutState> request_layout(GlobalElementId const* id, Window& window, App& app);
    // The farthest any element of the subtree may draw past the subtree's layout boxes, when the
    // whole subtree only draws.
    std::optional<QuietReach> quiet_reach(RequestLayoutState& state, Window& window);
    PrepaintState prepaint(GlobalElementId const* id, Bounds<Pixels> bounds, RequestLayoutState& state, Window& window, App& app);
    void paint(GlobalElementId const* id, Bounds<Pixels> bounds, RequestLayoutState& state, PrepaintState& hitbox, Window& window, App& app);

private:
    Interactivity m_interactivity;
    Children m_children;
    // Apart: few containers listen, and every container is moved into the arena each frame.
    std::unique_ptr<PrepaintListener> m_prepaint_listener;
};

inline Div div()
{
    return Div {};
}

template<std::ranges::range Sequence>
Div&& Div::children(Sequence&& items) &&
{
    if constexpr (requires { std::size(items); })
        m_children.reserve_more(std::size(items));
    for (auto&& item : items) {
        if constexpr (std::is_same_v<std::decay_t<decltype(item)>, ElementBox>)
            m_children.push_back(std::move(item));
        else
            m_children.push_back(ElementBox::make(std::move(item)));
    }
    return std::move(*this);
}

// The hitboxes that groups publish to their descendants while they paint: a stack per name, so an
// inner group of the same name shadows the outer one.
struct GroupHitboxes {
    std::unordered_map<SharedString, std::vector<HitboxId>> stacks;

    static void push(SharedString name, HitboxId id, App& app);
    static void pop(SharedString const& name, App& app);
    static std::optional<HitboxId> get(SharedString const& name, App& app);
};

}
