#include "ui/quit.h"

#include "framework/app/app.h"

namespace ulvo_ui {

void request_quit(ivra::App& app)
{
    if (!app.has_global<QuitHandler>()) {
        app.quit();
        return;
    }
    // The handler may replace or drop the global while it runs: the call holds its own reference.
    auto callback = app.global<QuitHandler>().callback;
    (*callback)(app);
}

}
