/*
 * Hands engine commands to a tab's view and shows an error when one cannot be queued. run_command
 * and run_command_in differ in how they find the tab and then share queue_command, which picks the
 * document state the command is tied to. run_command_on is given that state by its caller, so it
 * goes to the view directly.
 */
#include "office/lok/commands.h"

#include <utility>

#include "base/log.h"
#include "framework/app/app.h"
#include "lok/commands/arguments.h"
#include "lok/commands/command_table.h"
#include "lok/view/lok_view.h"
#include "office/lib/notices.h"

namespace ulvo_office::lok {

namespace {

using Batch = std::vector<std::pair<std::string, std::vector<std::string>>>;

// A command the table lacks counts as not naming anything by number: the view refuses it itself.
bool positional(std::string_view id, std::vector<std::string> const& texts)
{
    auto row = ulvo_lok::commands::command_table(id);
    return row && ulvo_lok::commands::addresses_position(**row, texts);
}

void queue_command(Office& office, Tab& tab, std::string_view id, std::vector<std::string> texts, ivra::App& app)
{
    LOG_INFO(COMMANDS_TARGET, "{}: runs {}", PROGRAM, id);
    std::optional<LokDoc> stamp;
    // A number names a sheet, row or column only in the state it was read from, so the command
    // carries the stamp of the tab's sheet list. Without such a list the stamp stays empty and the
    // command goes the plain way, where the view has to turn it down.
    if (tab.sheets && positional(id, texts))
        stamp = tab.sheets->stamp;
    auto queued = app.update_entity(tab.view, [&](LokView& view, ivra::Context<LokView>&) {
        if (stamp)
            return view.run_actions_at(*stamp, Batch { { std::string(id), std::move(texts) } });
        return view.run_command(id, std::move(texts));
    });
    if (!queued)
        show_engine_error(office, queued.error(), app);
}

}

void run_command(Office& office, std::string_view id, std::vector<std::string> texts, ivra::App& app)
{
    if (auto* tab = gated_tab(office, app))
        queue_command(office, *tab, id, std::move(texts), app);
}

void run_command_in(Office& office, std::uint64_t tab, std::string_view id, std::vector<std::string> texts, ivra::App& app)
{
    if (auto* found = office.find(tab))
        queue_command(office, *found, id, std::move(texts), app);
}

void run_command_on(Office& office, std::uint64_t tab, LokDoc stamp, std::string_view id, std::vector<std::string> texts, ivra::App& app)
{
    // Looked up at the time of the call, since the tab may have closed while its dialog was open.
    auto* found = office.find(tab);
    if (!found)
        return;
    LOG_INFO(COMMANDS_TARGET, "{}: runs {} at a read state", PROGRAM, id);
    auto queued = app.update_entity(found->view, [&](LokView& view, ivra::Context<LokView>&) {
        return view.run_actions_at(stamp, Batch { { std::string(id), std::move(texts) } });
    });
    if (!queued)
        show_engine_error(office, queued.error(), app);
}

}
