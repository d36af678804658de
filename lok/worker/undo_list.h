#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "lok/worker/event_parse.h"
#include "lok/worker/ffi.h"

// The engine's undo and redo lists. This engine answers no count query (".uno:UndoCount" and
// ".uno:RedoCount" give nothing), so a count is the length of the matching list.
namespace ulvo_lok::worker {

// The list query whose length answers a count query: ".uno:Undo" for ".uno:UndoCount",
// ".uno:Redo" for ".uno:RedoCount"; none for any other query.
std::optional<std::string_view> list_of_count_query(std::string_view count_query);

// The number of entries of an undo or redo list text; an empty list ("actions": "") has none.
base::Result<std::uint64_t> undo_list_length(std::string_view json);

// A document's undo (or redo, with ".uno:Redo") list, newest first.
base::Result<std::vector<events::parse::UndoAction>> undo_actions_of(ffi::Document& document,
    std::string_view list = ".uno:Undo");

// The arguments of ".uno:Undo" and ".uno:Redo" that let the view take back a step that no view
// owns (one made through the document's API, "viewId" -1), which the kit otherwise refuses, and
// with it every step below.
inline constexpr std::string_view REPAIR_ARGUMENTS = R"({"Repair":{"type":"boolean","value":"true"}})";
// Whether the newest step of the list (".uno:Undo" or ".uno:Redo") belongs to no view.
base::Result<bool> newest_step_has_no_view(ffi::Document& document, std::string_view list);

// The value of ".uno:UndoCount" or ".uno:RedoCount" for a document, from the length of its list;
// any other query fails with "no values for {}" as the engine would.
base::Result<std::uint64_t> command_count(ffi::Document& document, std::string_view count_query);

}
