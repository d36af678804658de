/*
 * Turns the engine's undo and redo list texts into entries, counts and a check of the newest step.
 * Each list is fetched and parsed anew on every call, and an engine or parse error goes straight
 * back to the caller.
 */
#include "lok/worker/undo_list.h"

#include <fmt/format.h>

namespace ulvo_lok::worker {

std::optional<std::string_view> list_of_count_query(std::string_view count_query)
{
    if (count_query == ".uno:UndoCount")
        return ".uno:Undo";
    if (count_query == ".uno:RedoCount")
        return ".uno:Redo";
    return std::nullopt;
}

base::Result<std::uint64_t> undo_list_length(std::string_view json)
{
    auto actions = TRY(events::parse::parse_undo_actions(json));
    return actions.size();
}

base::Result<std::vector<events::parse::UndoAction>> undo_actions_of(ffi::Document& document, std::string_view list)
{
    auto json = TRY(document.command_values(list));
    return events::parse::parse_undo_actions(json);
}

base::Result<std::uint64_t> command_count(ffi::Document& document, std::string_view count_query)
{
    auto list = list_of_count_query(count_query);
    // An unknown query fails here, before the engine is asked.
    if (!list)
        return base::Error::other(fmt::format("no values for {}", count_query));
    auto json = TRY(document.command_values(*list));
    return undo_list_length(json);
}

base::Result<bool> newest_step_has_no_view(ffi::Document& document, std::string_view list)
{
    auto newest = TRY(undo_actions_of(document, list));
    // The list is newest first, so the front is the next step to take back; the empty check must
    // come before front().
    return !newest.empty() && newest.front().view_id == "-1";
}

}
