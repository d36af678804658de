#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>

#include "framework/core/entity_id.h"

namespace ivra {

class App;

// Where a window is in drawing a frame; any phase but None means a draw is running.
enum class DrawPhase : std::uint8_t { None,
    Prepaint,
    Paint,
    Focus };

// A window's dirty tracking, shared by the window, the App's notify path and the frame handler: a
// window draws only after something marked it dirty.
class WindowInvalidator {
public:
    WindowInvalidator();

    // Records a notified view. Outside a draw it also marks the window dirty, queues the view's
    // Notify effect and asks for a frame on the clean-to-dirty step; false during a draw.
    bool invalidate_view(EntityId view, App& app) const;
    void set_dirty(bool dirty) const;
    void request_frame() const;

    bool is_dirty() const { return m_state->dirty; }
    std::uint64_t dirty_count() const { return m_state->dirty_count; }
    DrawPhase draw_phase() const { return m_state->draw_phase; }
    void set_draw_phase(DrawPhase phase) const { m_state->draw_phase = phase; }
    bool not_drawing() const { return m_state->draw_phase == DrawPhase::None; }
    void set_frame_request_hook(std::function<void()> hook) const { m_state->frame_request_hook = std::move(hook); }
    bool has_frame_request_hook() const { return bool(m_state->frame_request_hook); }
    // The views notified since the last draw; the draw takes them and hands the set back emptied.
    std::unordered_set<EntityId>& notified_views() const { return m_state->notified_views; }

    bool operator==(WindowInvalidator const& other) const { return m_state == other.m_state; }

private:
    struct State {
        std::unordered_set<EntityId> notified_views;
        std::function<void()> frame_request_hook;
        std::uint64_t dirty_count { 0 };
        DrawPhase draw_phase { DrawPhase::None };
        bool dirty { true };
    };
    void call_hook() const;

    std::shared_ptr<State> m_state;
};

}
