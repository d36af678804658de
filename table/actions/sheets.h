#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lok/sheet/parts.h"

// The checks the sheet commands make before they send anything: the name a new sheet gets, what
// a rename may not be, where a move goes and whether a sheet may be hidden.
namespace ulvo_table::sheets {

using ulvo_lok::sheet::PartInfo;

// The first of `candidate(1)`, `candidate(2)`, … that no sheet has, byte for byte: a sheet named
// in other letters does not take the default name.
std::string insert_name(std::span<PartInfo const> sheets, std::function<std::string(std::size_t)> const& candidate);

// The refusal texts, as the rename dialog translated them.
struct RenameMessages {
    std::string empty;
    std::string invalid;
    std::string taken;
};

// Every name but the sheet's own, for the rename check.
std::vector<std::string> other_names(std::span<PartInfo const> sheets, std::string_view current);

// The first reason not to take `proposed`, none when it may: empty; a character the engine
// refuses in a sheet name or an apostrophe at either end; another sheet's name in any case, as
// the Unicode root locale lowers both.
std::optional<std::string> rename_refusal(std::span<std::string const> others, RenameMessages const& messages, std::string_view proposed);

// The 1-based place the active sheet of `count` moves to; none at the end it would leave.
std::optional<std::size_t> move_position(std::size_t count, std::size_t active, bool right);

// A workbook keeps one visible sheet: only with two or more may one be hidden.
bool can_hide(std::span<PartInfo const> sheets);

}
