/*
 * Marks a window dirty in state that copies of the object share. Marking runs the hook just on the
 * clean-to-dirty step, so repeated marks ask for one frame, while request_frame runs it
 * regardless.
 */
#include "framework/window/window_invalidator.h"

#include "framework/app/app.h"

namespace ivra {

WindowInvalidator::WindowInvalidator()
    : m_state(std::make_shared<State>())
{
}

void WindowInvalidator::call_hook() const
{
    // A copy, so the hook may set a new one or mark the window again.
    if (auto hook = m_state->frame_request_hook)
        hook();
}

bool WindowInvalidator::invalidate_view(EntityId view, App& app) const
{
    m_state->notified_views.insert(view);
    ++m_state->dirty_count;
    // During a draw the view and the count are still recorded, but the flag, effect and hook stay
    // untouched.
    if (m_state->draw_phase != DrawPhase::None)
        return false;
    bool was_dirty = std::exchange(m_state->dirty, true);
    app.push_effect({ Effect::Notify { view } });
    if (!was_dirty)
        call_hook();
    return true;
}

void WindowInvalidator::set_dirty(bool dirty) const
{
    if (!dirty) {
        m_state->dirty = false;
        return;
    }
    ++m_state->dirty_count;
    if (std::exchange(m_state->dirty, true))
        return;
    call_hook();
}

void WindowInvalidator::request_frame() const
{
    call_hook();
}

}
