/*
 * Replaces the global operator new and delete with versions that add to per-thread totals. An
 * AllocationCounter copies the totals when made and later reports the difference, so counters can
 * nest or overlap without resetting anything.
 */
#include "framework/value/tests/allocation_counter.h"

#include <cstdlib>
#include <new>

namespace {
// Under the address sanitizer the operators below are left out and nothing uses these, hence
// maybe_unused.
[[maybe_unused]] thread_local std::size_t g_allocations = 0;
[[maybe_unused]] thread_local std::size_t g_frees = 0;
[[maybe_unused]] thread_local std::size_t g_bytes = 0;

[[maybe_unused]] void* counted_allocate(std::size_t size)
{
    ++g_allocations;
    g_bytes += size;
    // malloc(0) may return null, which would look like a failure, so at least one byte is
    // requested.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

[[maybe_unused]] void counted_free(void* p) noexcept
{
    // Deleting null is legal and releases nothing, so it must not count as a free.
    if (!p)
        return;
    ++g_frees;
    std::free(p);
}
}

// The address sanitizer keeps its own allocator and reports memory that shared libraries took from
// it and the program gave back here; under it nothing is counted.
#if !defined(__SANITIZE_ADDRESS__)
void* operator new(std::size_t size)
{
    return counted_allocate(size);
}
void* operator new[](std::size_t size) { return counted_allocate(size); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
#endif

namespace ivra_test {

AllocationCounter::AllocationCounter()
    : m_allocations(g_allocations)
    , m_frees(g_frees)
    , m_bytes(g_bytes)
{
}

bool AllocationCounter::available()
{
#if defined(__SANITIZE_ADDRESS__)
    return false;
#else
    return true;
#endif
}

std::size_t AllocationCounter::allocations() const { return g_allocations - m_allocations; }
std::size_t AllocationCounter::frees() const { return g_frees - m_frees; }
std::size_t AllocationCounter::bytes() const { return g_bytes - m_bytes; }

}
