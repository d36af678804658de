// What elements register with the next frame so that pointer input can find them.
#include <algorithm>

#include "framework/app/app.h"
#include "framework/platform/input.h"
#include "framework/window/window.h"

namespace ivra {

bool Hitbox::is_hovered(Window const& window) const
{
    return window.is_hitbox_hovered(id);
}

// Looks at the whole hit list and ignores capture, input modality and hover count, so it also
// holds for a hitbox behind one that blocks the mouse except for scrolling.
bool Hitbox::is_under_mouse(Window const& window) const
{
    auto const& ids = window.mouse_hit_test().ids;
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// A captured hitbox counts as hovered wherever the pointer is, even in keyboard mode; otherwise
// keyboard mode means that nothing is hovered.
bool Window::is_hitbox_hovered(HitboxId id) const
{
    if (m_captured_hitbox == id)
        return true;
    if (m_input_modality == InputModality::Keyboard)
        return false;
    auto const& ids = m_mouse_hit_test.ids;
    // With ids 7, 5, 2 and a hover count of 2, hitboxes 7 and 5 are hovered and 2 is not. The min
    // keeps the end iterator inside the list.
    auto hovered = std::min(m_mouse_hit_test.hover_count, ids.size());
    return std::find(ids.begin(), ids.begin() + std::ptrdiff_t(hovered), id) != ids.begin() + std::ptrdiff_t(hovered);
}

Hitbox Window::insert_hitbox(Bounds<Pixels> bounds, HitboxBehavior behavior)
{
    // Takes the content mask in force now, which later clips the hit area. Insertion order
    // matters: hit testing treats the last one inserted as the frontmost.
    Hitbox hitbox { m_next_hitbox_id++, bounds, content_mask(), behavior };
    m_next_frame.hitboxes.push_back(hitbox);
    return hitbox;
}

void Window::request_cursor_style(Hitbox const& hitbox, CursorStyle style)
{
    m_next_frame.cursor_styles.push_back({ hitbox.id, style });
}

void Window::set_window_cursor_style(CursorStyle style)
{
    m_next_frame.cursor_styles.push_back({ std::nullopt, style });
}

void Window::insert_window_control_hitbox(WindowControlArea area, Hitbox const& hitbox)
{
    m_next_frame.window_control_areas.push_back({ hitbox.id, area });
}

// The lambda remembers the last hover state, starting with the one at registration, and notifies
// the view on a change and not on each move.
void Window::on_group_hover_change(HitboxId group_hitbox, EntityId view)
{
    // Capture phase, so that no listener can hide a move from it.
    on_mouse_event<MouseMoveEvent>([group_hitbox, view, was_hovered = is_hitbox_hovered(group_hitbox)](
                                       MouseMoveEvent const&, DispatchPhase phase, Window& window, App& app) mutable {
        if (phase != DispatchPhase::Capture)
            return;
        bool hovered = window.is_hitbox_hovered(group_hitbox);
        if (hovered == was_hovered)
            return;
        was_hovered = hovered;
        app.notify(view);
    });
}

}
