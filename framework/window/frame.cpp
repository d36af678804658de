/*
 * Sets up a frame's dispatch tree and empties the frame for its next use; window_active keeps its
 * old value, because Window::draw writes it before each swap.
 */
#include "framework/window/frame.h"

#include "framework/window/window.h"

namespace ivra {

Frame::Frame(std::shared_ptr<KeymapCell> keymap)
    : dispatch(std::move(keymap))
{
}

void Frame::clear()
{
    element_states.clear();
    accessed_element_states.clear();
    mouse_listener_keys.clear();
    mouse_listeners.clear();
    dispatch.clear();
    scene.clear();
    input_handlers.clear();
    tooltip_requests.clear();
    cursor_styles.clear();
    hitboxes.clear();
    window_control_areas.clear();
    deferred_draws.clear();
    tab_stops.clear();
    focus.reset();
}

}
