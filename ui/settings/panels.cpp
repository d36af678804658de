#include "ui/settings/panels.h"

#include "base/log.h"
#include "framework/app/app.h"
#include "framework/app/async_context.h"

namespace ulvo_ui::settings::panels {

namespace {

constexpr char const* TARGET = "ulvo_ui::settings::panels";

void panels_saved(std::uint64_t generation, base::Result<void> const& result, ivra::App& app)
{
    if (!result) {
        LOG_ERROR(TARGET, "settings: panel widths not saved: {}", result.error().text());
        return;
    }
    auto& panels = app.global_mut<Panels>();
    panels.saved = std::max(panels.saved, generation);
}

ivra::Task<base::Result<void>> write(SaveFn save, Widths widths)
{
    co_return (*save)(widths);
}

ivra::Task<void> save_panels_later(std::uint64_t generation, ivra::AsyncContext cx)
{
    co_await cx.background_executor().timer(SAVE_DELAY);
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

void init_panels(Widths stored, SaveFn save, ivra::App& app)
{
    app.set_global(Panels { stored, 0, 0, std::move(save) });
    app.on_app_quit([](ivra::App& app) -> ivra::Task<void> {
           save_panels_at_quit(app);
           co_return;
       })
        .detach();
}

void set_panel_width(Side side, float width, ivra::App& app)
{
    auto& panels = app.global_mut<Panels>();
    (side == Side::Left ? panels.widths.left : panels.widths.right) = width;
    auto generation = ++panels.changes;
    app.foreground_executor().spawn(save_panels_later(generation, app.to_async())).detach();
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
    panels_saved(generation, (*panels.save)(*widths), app);
}

}
