/*
 * Turns a zoom step into one call on the active tab's view and then notifies the window; without
 * an active tab it returns before doing either.
 */
#include "office/zoom/zoom.h"

#include "framework/app/app.h"
#include "lok/view/lok_view.h"

namespace ulvo_office::zoom {

void zoom_active(Office& office, Step step, ivra::App& app, ivra::EntityId window)
{
    auto* tab = office.active_tab();
    if (!tab)
        return;
    app.update_entity(tab->view, [&](LokView& view, ivra::Context<LokView>& cx) {
        switch (step) {
        case Step::Out: view.zoom_step(false, cx); break;
        case Step::In: view.zoom_step(true, cx); break;
        case Step::ActualSize: view.zoom_to(1.0f, cx); break;
        }
    });
    app.notify(window);
}

}
