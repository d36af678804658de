#include "ui/settings/current.h"

#include "base/log.h"
#include "framework/app/app.h"

namespace ulvo_ui::settings {

namespace {

constexpr char const* TARGET = "ulvo_ui::settings";

}

Loaded load_shared()
{
    auto read = ulvo_platform::settings::load_shared();
    if (read)
        return { *read, std::nullopt };
    LOG_ERROR(TARGET, "settings: unreadable, defaults in force: {}", read.error().text());
    return { {}, read.error().text() };
}

void settings_init(ulvo_platform::AppKind, ivra::App& app)
{
    auto loaded = load_shared();
    app.set_global(Current { loaded.shared, loaded.read_error, {}, {} });
}

Current const& current(ivra::App& app)
{
    return app.global<Current>();
}

}
