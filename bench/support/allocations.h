#pragma once

#include <cstdint>

namespace bench {

// Calls of the global allocation functions so far, by every thread of the process: a benchmark
// linked with allocations.cpp replaces operator new and delete to count them.
std::uint64_t allocations();

}
