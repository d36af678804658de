#pragma once

#include <cstddef>
#include <functional>
#include <optional>

namespace ivra {

// Layout recurses once per tree level. Before going deeper it makes sure this much stack is left,
// and otherwise continues on a fresh segment of the same thread.
inline constexpr std::size_t LAYOUT_STACK_RESERVE = 128 * 1024;
inline constexpr std::size_t LAYOUT_STACK_SEGMENT = 2 * 1024 * 1024;

// Runs `body` with at least `needed` bytes of stack: in place when that much is left, else on a
// fresh segment of `segment_size` bytes. Exceptions from `body` reach the caller.
void with_stack(std::size_t needed, std::size_t segment_size, std::function<void()> const& body);
// Bytes of stack left below the caller, when they can be told.
std::optional<std::size_t> remaining_stack();

}
