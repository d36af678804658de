#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace ulvo_ivra_component::lists::select {

// How a selectable list's highlight moves past its disabled rows. "down" searches forward from the
// row after the current one and "home" from the first; "up" searches backward from the row before
// the current one and "end" from the last. None found: the highlight stays where it is.

// The first row at or after `from` that is not disabled.
std::optional<std::size_t> next_enabled(std::vector<bool> const& disabled, std::size_t from);
// The last row before `end` that is not disabled.
std::optional<std::size_t> previous_enabled(std::vector<bool> const& disabled, std::size_t end);

}
