/*
 * Replaces the global operator new and delete for the whole program it is linked into, so every
 * call that reaches these forms adds one to a shared atomic counter that `allocations` reads.
 */
#include "bench/support/allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

// The compiler takes the malloc and free below for a mismatch with the operators it knows.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<std::uint64_t> g_allocations { 0 };

void* counted(std::size_t size)
{
    // Counted before malloc, so a failed request counts too; relaxed suffices because the number
    // orders no other memory.
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like exhaustion here.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

}

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace bench {

std::uint64_t allocations()
{
    return g_allocations.load(std::memory_order_relaxed);
}

}
