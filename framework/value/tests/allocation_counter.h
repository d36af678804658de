#pragma once

#include <cstddef>

namespace ivra_test {

// Counts calls of the global allocation functions made on the calling thread since the counter
// was made. The test executables replace operator new/delete to feed it.
class AllocationCounter {
public:
    AllocationCounter();
    // Whether allocations are counted in this build at all.
    static bool available();
    std::size_t allocations() const;
    std::size_t frees() const;
    // Bytes asked for by those allocations.
    std::size_t bytes() const;
    // Blocks allocated and not yet freed since the counter was made.
    std::ptrdiff_t live() const { return static_cast<std::ptrdiff_t>(allocations()) - static_cast<std::ptrdiff_t>(frees()); }

private:
    std::size_t m_allocations;
    std::size_t m_frees;
    std::size_t m_bytes;
};

}
