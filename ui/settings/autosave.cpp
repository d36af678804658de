/*
 * Keeps the autosave switch in a global and mirrors it to the app's settings file. load_autosave
 * needs Current installed first, since it notes a failed read there, and must itself run before
 * the switch is read or set. set_autosave changes memory at once; a foreground task then hands the
 * write to a background executor and comes back to record the outcome.
 */
#include "ui/settings/autosave.h"

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "framework/app/app.h"
#include "framework/app/async_context.h"
#include "ui/settings/current.h"

namespace ulvo_ui::settings::autosave {

namespace {

constexpr char const* TARGET = "ulvo_ui::settings::autosave";

using ulvo_platform::settings::SaveTicket;

ivra::Task<base::Result<bool>> write(std::filesystem::path path, bool on, SaveTicket ticket)
{
    co_return ulvo_platform::settings::save_key_if_current(path, "autosave", on, std::move(ticket));
}

ivra::Task<void> save_autosave(std::filesystem::path path, std::uint64_t generation, bool on, ivra::AsyncContext cx)
{
    auto ticket = cx.update([&](ivra::App& app) -> std::optional<SaveTicket> {
        auto const& autosave = app.global<Autosave>();
        // A newer switch has already been made, so this write is given up before it reaches a
        // worker; the ticket covers switches made later.
        if (autosave.changes->load() != generation)
            return std::nullopt;
        return SaveTicket { autosave.changes, generation };
    });
    if (!ticket)
        co_return;
    auto written = co_await cx.background_executor().spawn(write(std::move(path), on, std::move(*ticket)));
    // The app may have ended during the write, and there is then no global left to record into.
    if (cx.app().expired())
        co_return;
    cx.update([&](ivra::App& app) {
        if (!written) {
            LOG_ERROR(TARGET, "settings: autosave not saved: {}", written.error().text());
            // A false result, neither error nor success, records nothing: the newer switch reports
            // its own outcome.
            record_save_result("autosave", written.error().text(), app);
        } else if (*written) {
            record_save_result("autosave", std::nullopt, app);
        }
    });
}

}

base::Result<bool> read_autosave(ulvo_platform::settings::Json const& file)
{
    auto it = file.find("autosave");
    if (it == file.end())
        return false;
    // A null or a number is an error rather than off; only a missing key reads as off quietly.
    if (!it->is_boolean())
        return base::Error::invalid_data(fmt::format("settings: autosave cannot be {}", it->dump()));
    return it->get<bool>();
}

void load_autosave(ulvo_platform::AppKind kind, ivra::App& app)
{
    auto file = ulvo_platform::settings::path(kind);
    auto on = [&]() -> base::Result<bool> {
        if (!file)
            return file.error();
        auto object = TRY(ulvo_platform::settings::load(*file));
        return read_autosave(object);
    }();
    if (!on) {
        LOG_ERROR(TARGET, "settings: autosave unreadable: {}", on.error().text());
        app.global_mut<Current>().unreadable["autosave"] = on.error().text();
    }
    Autosave autosave;
    if (file)
        autosave.path = *file;
    autosave.on = on && *on;
    app.set_global(std::move(autosave));
}

bool autosave_enabled(ivra::App& app)
{
    return app.global<Autosave>().on;
}

void set_autosave(bool on, ivra::App& app)
{
    auto& autosave = app.global_mut<Autosave>();
    autosave.on = on;
    // fetch_add returns the count before the bump, so one is added to get this switch's own
    // number: the first switch turns 0 into 1 and carries 1.
    auto generation = autosave.changes->fetch_add(1) + 1;
    if (!autosave.path) {
        // The switch stays in force in memory, but is listed as unsaved.
        record_save_result("autosave", "no settings file for this app", app);
        return;
    }
    app.foreground_executor().spawn(save_autosave(*autosave.path, generation, on, app.to_async())).detach();
}

}
