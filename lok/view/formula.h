#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lok/protocol/snapshot.h"

// What the engine offers while a formula is typed: functions to complete, or the usage of the
// function whose arguments are being typed.
namespace ulvo_lok::view::formula {

// One function offered for completion: its name, signature and description.
struct FunctionItem {
    std::string label;
    std::string detail;
    std::string documentation;
    bool operator==(FunctionItem const&) const = default;
};

std::vector<FunctionItem> function_items(std::vector<protocol::FunctionHint> const& functions);

// The engine offers every function that begins with what is typed, near a hundred for "=S": the
// menu shows one page of them, the one that holds the pick, so that it fits beside the cell with
// the pick in sight. The page's first and one past its last index; none of an empty list.
inline constexpr std::size_t MENU_PAGE = 8;
std::pair<std::size_t, std::size_t> menu_page(std::size_t count, std::size_t pick);

// A usage tip: the signature without its pointer, the byte range of the argument being typed, and
// the description after " : ".
struct Usage {
    std::string label;
    std::pair<std::size_t, std::size_t> active;
    std::optional<std::string> documentation;
    bool operator==(Usage const&) const = default;
};

// None for a tip without the pointer before an argument, unless its function takes none ("PI()",
// with an empty range at its closing parenthesis).
std::optional<Usage> usage_signature(std::string_view usage);

}
