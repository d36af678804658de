/*
 * Keeps the side panels' widths in a global and brings them to disk once they settle. A width
 * change raises a count and replaces the waiting save; after the delay the save writes if no newer
 * change came. The write goes through a function held in the global, so the counting does not
 * depend on where the widths are kept. Delayed saves and the quit share one check for unwritten
 * widths and one handler for the result, which needs both `Panels` and `Current`.
 */
#include "ui/settings/panels.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "framework/app/app.h"
#include "framework/app/async_context.h"
#include "ui/settings/current.h"

namespace ulvo_ui::settings::panels {

namespace {

constexpr char const* TARGET = "ulvo_ui::settings::panels";

void panels_saved(std::uint64_t generation, base::Result<void> const& result, ivra::App& app)
{
    // `saved` is left alone here, so the widths still count as unwritten and the quit tries them
    // again.
    if (!result) {
        LOG_ERROR(TARGET, "settings: panel widths not saved: {}", result.error().text());
        record_save_result("panels", result.error().text(), app);
        return;
    }
    auto& panels = app.global_mut<Panels>();
    panels.saved = std::max(panels.saved, generation);
    record_save_result("panels", std::nullopt, app);
}

base::Result<std::optional<float>> read_width(ulvo_platform::settings::Json const& record, char const* key)
{
    auto it = record.find(key);
    if (it == record.end() || it->is_null())
        return std::optional<float> {};
    if (it->is_number()) {
        // Checked after the cast, as the value is kept as a float: 1e39 fits a double but not a
        // float, and is refused.
        auto width = static_cast<float>(it->get<double>());
        if (std::isfinite(width) && width > 0)
            return std::optional<float> { width };
    }
    // A left width of -5 gives "settings: panels left cannot be -5".
    return base::Error::invalid_data(fmt::format("settings: panels {}", fmt::format("{} cannot be {}", key, it->dump())));
}

// Takes its own share of the function and a copy of the widths, so both last until the background
// job is done.
ivra::Task<base::Result<void>> write(SaveFn save, Widths widths)
{
    co_return (*save)(widths);
}

ivra::Task<void> save_panels_later(std::uint64_t generation, ivra::AsyncContext cx)
{
    co_await cx.background_executor().timer(SAVE_DELAY);
    // Reads the global after the wait. For changes 1, 2 and 3 in one drag, the save for 3 can
    // still match; the widths read here are then those of change 3.
    auto wanted = cx.update([&](ivra::App& app) -> std::optional<std::pair<SaveFn, Widths>> {
        auto const& panels = app.global<Panels>();
        if (panels.changes != generation)
            return std::nullopt;
        auto widths = panels_to_save(panels);
        if (!widths)
            return std::nullopt;
        return std::pair { panels.save, *widths };
    });
    if (!wanted)
        co_return;
    auto [save, widths] = std::move(*wanted);
    auto result = co_await cx.background_executor().spawn(write(std::move(save), widths));
    cx.update([&](ivra::App& app) { panels_saved(generation, result, app); });
}

}

std::optional<Widths> panels_to_save(Panels const& panels)
{
    if (!panels.save || panels.changes == panels.saved)
        return std::nullopt;
    return panels.widths;
}

base::Result<Widths> read_panels(ulvo_platform::settings::Json const& file)
{
    auto it = file.find("panels");
    if (it == file.end() || it->is_null())
        return Widths {};
    if (!it->is_object())
        return base::Error::invalid_data(fmt::format("settings: panels {}", fmt::format("cannot be {}", it->dump())));
    // One bad width refuses the whole record: a good "left" is dropped along with a bad "right".
    auto left = TRY(read_width(*it, "left"));
    auto right = TRY(read_width(*it, "right"));
    return Widths { left, right };
}

ulvo_platform::settings::Json panels_json(Widths const& widths)
{
    auto width = [](std::optional<float> value) {
        return value ? ulvo_platform::settings::Json(static_cast<double>(*value)) : ulvo_platform::settings::Json(nullptr);
    };
    auto record = ulvo_platform::settings::Json::object();
    record["left"] = width(widths.left);
    record["right"] = width(widths.right);
    return record;
}

void load_panels(ulvo_platform::AppKind kind, ivra::App& app)
{
    auto file = ulvo_platform::settings::path(kind);
    // Gathers a failed path, a failed load and a bad record into one result, so they are logged
    // and noted in one place.
    auto widths = [&]() -> base::Result<Widths> {
        if (!file)
            return file.error();
        auto object = TRY(ulvo_platform::settings::load(*file));
        return read_panels(object);
    }();
    if (!widths) {
        LOG_ERROR(TARGET, "settings: panel widths unreadable: {}", widths.error().text());
        app.global_mut<Current>().unreadable["panels"] = widths.error().text();
    }
    // Stays empty when the app has no settings path; changed widths then live in memory and
    // `panels_to_save` yields none.
    SaveFn save;
    if (file) {
        save = std::make_shared<std::function<base::Result<void>(Widths)> const>([path = *file](Widths widths) {
            return ulvo_platform::settings::save_key(path, "panels", panels_json(widths));
        });
    }
    init_panels(widths ? *widths : Widths {}, std::move(save), app);
}

void init_panels(Widths stored, SaveFn save, ivra::App& app)
{
    // Both counts start at zero, so widths just loaded are not written back until one changes.
    app.set_global(Panels { stored, 0, 0, std::move(save), std::nullopt });
    // Written inside the hook, within the quit's 200 ms.
    app.on_app_quit([](ivra::App& app) {
           save_panels_at_quit(app);
           return ivra::Task<void>::ready();
       })
        .detach();
}

void set_panel_width(Side side, float width, ivra::App& app)
{
    auto& panels = app.global_mut<Panels>();
    (side == Side::Left ? panels.widths.left : panels.widths.right) = width;
    // Counted before the task is made, which compares this number with `changes` later.
    auto generation = ++panels.changes;
    panels.pending = app.foreground_executor().spawn(save_panels_later(generation, app.to_async()));
}

void save_panels_at_quit(ivra::App& app)
{
    if (!app.has_global<Panels>())
        return;
    auto const& panels = app.global<Panels>();
    auto widths = panels_to_save(panels);
    if (!widths)
        return;
    auto generation = panels.changes;
    // Saves on the calling thread, with no timer or background job to wait for.
    panels_saved(generation, (*panels.save)(*widths), app);
}

}
