#pragma once

#include <cstdint>

#include "base/log.h"
#include "office/lib/office_view.h"

// The zoom of the shown tab's view: the three zoom commands and the zoom control end here; the
// view owns the value and its steps.
namespace ulvo_office::zoom {

inline constexpr char const* ZOOM_TARGET = "ulvo_office::zoom";

enum class Step : std::uint8_t { Out = 0,
    In = 1,
    ActualSize = 2 };

// With no tab shown it does nothing and says nothing; else the view steps (or goes back to 1.0)
// and the window is drawn again.
void zoom_active(Office& office, Step step, ivra::App& app, ivra::EntityId window);

template<OfficeView W>
void zoom_active(W& window, Step step, ivra::Context<W>& cx)
{
    zoom_active(window.office, step, cx.app(), cx.entity_id());
}

// The zoom control's listener, which holds the window weakly: a gone window is warned of once.
template<OfficeView W>
void zoom_from_control(ivra::WeakEntity<W> const& weak, Step step, ivra::App& app)
{
    auto window = weak.upgrade();
    if (!window) {
        LOG_WARN(ZOOM_TARGET, "office: zoom without a window: entity released");
        return;
    }
    app.update_entity(*window, [&](W& state, ivra::Context<W>& cx) { zoom_active(state, step, cx); });
}

}
