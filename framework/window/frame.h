#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "framework/arena/recycled_blocks.h"
#include "framework/core/dispatch_phase.h"
#include "framework/element/any_view.h"
#include "framework/element/element_box.h"
#include "framework/element/element_id.h"
#include "framework/key_dispatch/dispatch_tree.h"
#include "framework/platform/input_handler.h"
#include "framework/scene/scene.h"
#include "framework/tab_stop/tab_stop_map.h"
#include "framework/text/line_layout_cache.h"
#include "framework/value/cursor_style.h"
#include "framework/value/geometry.h"
#include "framework/value/style.h"
#include "framework/window/content_mask.h"
#include "framework/window/element_state.h"

namespace ivra {

class App;
class Window;

using HitboxId = std::uint64_t;

enum class HitboxBehavior : std::uint8_t { Normal,
    BlockMouse,
    BlockMouseExceptScroll };

// A region that reacts to the pointer, registered while a frame is prepainted.
struct Hitbox {
    HitboxId id { 0 };
    Bounds<Pixels> bounds;
    ContentMask content_mask;
    HitboxBehavior behavior { HitboxBehavior::Normal };

    // Whether the pointer is over it as the last drawn frame's hit test says (window/hitbox.cpp).
    bool is_hovered(Window const& window) const;
    // Whether it is anywhere in that hit test, hovered or not, whatever the keyboard did since.
    bool is_under_mouse(Window const& window) const;
};

// What the user drove the window with last; keyboard use hides hover, touch shows none.
enum class InputModality : std::uint8_t { Pointer = 0,
    Keyboard = 1,
    Touch = 2 };

// The hitboxes under the pointer, topmost first; only the leading `hover_count` count as hovered.
struct HitTest {
    std::vector<HitboxId> ids;
    std::size_t hover_count { 0 };
    friend bool operator==(HitTest const&, HitTest const&) = default;
};

// A cursor asked for while painting; without a hitbox it applies to the whole window.
struct CursorStyleRequest {
    std::optional<HitboxId> hitbox;
    CursorStyle style { CursorStyle::Arrow };
};

// The part of a client-drawn window frame a hitbox stands for.
enum class WindowControlArea : std::uint8_t { Drag,
    Close,
    Max,
    Min };

struct WindowControlAreaEntry {
    HitboxId hitbox { 0 };
    WindowControlArea area { WindowControlArea::Drag };
};

// A pointer listener of one frame: the event travels type-erased with its type identity. A frame
// makes a thousand and the next lets them all go; each body takes a block of its size that bodies
// before it gave back, which the general allocator's bins served at several times the cost.
class MouseListener {
public:
    template<typename Body>
    explicit MouseListener(Body body)
    {
        void* block = Blocks<Body>::take();
        try {
            m_body = ::new (block) Body(std::move(body));
        } catch (...) {
            Blocks<Body>::give(block);
            throw;
        }
        m_ops = &OPS<Body>;
    }
    MouseListener(MouseListener&& other) noexcept
        : m_body(std::exchange(other.m_body, nullptr))
        , m_ops(other.m_ops)
    {
    }
    MouseListener& operator=(MouseListener&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_body = std::exchange(other.m_body, nullptr);
            m_ops = other.m_ops;
        }
        return *this;
    }
    ~MouseListener() { reset(); }

    void operator()(void const* event, TypeId event_type, DispatchPhase phase, Window& window, App& app)
    {
        m_ops->call(m_body, event, event_type, phase, window, app);
    }

private:
    // Sizes rounded up to 32 bytes, so that bodies of about one size share their kept blocks.
    template<typename Body>
    using Blocks = RecycledBlocks<(sizeof(Body) + 31) / 32 * 32, std::max(alignof(Body), alignof(std::max_align_t)), 4096>;

    struct Ops {
        void (*call)(void* body, void const* event, TypeId event_type, DispatchPhase, Window&, App&);
        void (*destroy)(void* body) noexcept;
    };
    template<typename Body>
    static constexpr Ops OPS {
        [](void* body, void const* event, TypeId event_type, DispatchPhase phase, Window& window, App& app) {
            (*static_cast<Body*>(body))(event, event_type, phase, window, app);
        },
        [](void* body) noexcept {
            static_cast<Body*>(body)->~Body();
            Blocks<Body>::give(body);
        },
    };

    void reset() noexcept
    {
        if (m_body)
            m_ops->destroy(std::exchange(m_body, nullptr));
    }

    void* m_body { nullptr };
    Ops const* m_ops { nullptr };
};

// What a pointer listener acts on, kept apart from its body: events of one type, in the one phase
// named or in both; when a hitbox is named, only while that hitbox is hovered; when a gate is named,
// only while the window holds that gate open (Window::open_gate). Dispatch reads these for every
// listener of the frame and every event, so they are packed: `type` is half of the type identity,
// and the body, which compares the whole identity, refuses a stranger that shares it.
struct MouseListenerKey {
    std::uint32_t type { 0 };
    // One bit per `DispatchPhase` the listener is called in.
    std::uint8_t phases { 0 };
    bool has_hovered { false };
    // False once the body has moved to the next frame.
    bool present { true };
    HitboxId hovered { 0 };
    void const* gate { nullptr };

    static constexpr std::uint32_t type_of(TypeId id) { return std::uint32_t(id.second); }
    static constexpr std::uint8_t phase_bit(DispatchPhase phase) { return std::uint8_t(1u << unsigned(phase)); }
    bool acts_on(std::uint32_t event_type, DispatchPhase in) const { return type == event_type && (phases & phase_bit(in)); }
};

// Whether a tooltip placed at the proposed bounds should show.
using TooltipVisibilityCheck = std::shared_ptr<std::function<bool(Bounds<Pixels> const&, Window&, App&)> const>;

// A hovered element's tooltip, asked for while prepainting; the frame shows at most one.
struct TooltipRequest {
    AnyView view;
    TooltipVisibilityCheck visible;
    Point<Pixels> mouse_position;
    std::uint64_t id { 0 };
};

// The tooltip the last frame showed.
struct TooltipBounds {
    Bounds<Pixels> bounds;
    std::uint64_t id { 0 };
};

// How far the next frame's prepaint lists have grown at one moment.
struct PrepaintPosition {
    std::size_t hitboxes { 0 };
    std::size_t tooltip_requests { 0 };
    std::size_t deferred_draws { 0 };
    std::size_t dispatch_tree { 0 };
    std::size_t accessed_element_states { 0 };
    std::size_t accessibility { 0 };
    text_system::line_layout::LineLayoutIndex line_layout;
    friend bool operator==(PrepaintPosition const&, PrepaintPosition const&) = default;
};

// How far the next frame's paint lists have grown at one moment.
struct PaintPosition {
    std::size_t scene { 0 };
    std::size_t mouse_listeners { 0 };
    std::size_t input_handlers { 0 };
    std::size_t cursor_styles { 0 };
    std::size_t accessed_element_states { 0 };
    std::size_t tab_stops { 0 };
    std::size_t accessibility { 0 };
    text_system::line_layout::LineLayoutIndex line_layout;
    friend bool operator==(PaintPosition const&, PaintPosition const&) = default;
};

// One element drawn after the whole tree, on top of it, with the ambient values it was deferred under.
struct DeferredDraw {
    std::vector<TextStyleRefinement> text_style_stack;
    EntityId current_view;
    std::size_t priority { 0 };
    DispatchNodeId parent_node { 0 };
    std::vector<ElementId> element_id_stack;
    // Absent in a record carried over from the rendered frame, which reuses its ranges instead.
    std::optional<ElementBox> element;
    Point<Pixels> absolute_offset;
    std::pair<PrepaintPosition, PrepaintPosition> prepaint_range;
    std::pair<PaintPosition, PaintPosition> paint_range;
    std::optional<ContentMask> content_mask;
    Pixels rem_size;
};

// Everything one frame produced. The window keeps two: the rendered frame, which input and focus
// read, and the next frame, being built. Storage is emptied, never freed, between frames.
struct Frame {
    explicit Frame(std::shared_ptr<KeymapCell> keymap);

    Scene scene;
    std::vector<ElementStateKey> accessed_element_states;
    // Each listener acts on events of one type only, many in one phase only, many only while their
    // element is hovered, some only while their element was pressed; what decides it is kept in
    // `mouse_listener_keys`, beside the bodies in `mouse_listeners` (one key for each, in the same
    // order), and dispatch passes over the others without touching their bodies. A frame holds
    // thousands, each with its state elsewhere in memory, and reaching each one per event and phase
    // to let it refuse was most of the time of a click.
    std::vector<MouseListenerKey> mouse_listener_keys;
    std::vector<std::optional<MouseListener>> mouse_listeners;
    DispatchTree dispatch;
    std::vector<Hitbox> hitboxes;
    std::vector<WindowControlAreaEntry> window_control_areas;
    std::vector<DeferredDraw> deferred_draws;
    std::vector<std::shared_ptr<platform::InputHandler>> input_handlers;
    std::vector<std::optional<TooltipRequest>> tooltip_requests;
    std::vector<CursorStyleRequest> cursor_styles;
    TabStopMap tab_stops;
    ElementStateMap element_states;
    std::optional<FocusId> focus;
    bool window_active { false };

    void clear();
};

}
