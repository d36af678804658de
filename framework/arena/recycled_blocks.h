#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace ivra {

// Blocks of one size and alignment that this thread gave back, for the next frame's objects of
// that size: a frame makes thousands of them and its end lets them all go at once, which the
// allocator's general bins serve at several times the cost. Up to `KEPT` are kept, so that a frame
// far larger than the usual does not keep its peak for good.
template<std::size_t SIZE, std::size_t ALIGN, std::size_t KEPT>
class RecycledBlocks {
public:
    static void* take()
    {
        if (!RECYCLE || gone)
            return ::operator new (SIZE, std::align_val_t { ALIGN });
        auto& free = blocks().free;
        if (free.empty())
            return ::operator new (SIZE, std::align_val_t { ALIGN });
        void* block = free.back();
        free.pop_back();
        return block;
    }

    static void give(void* block) noexcept
    {
        if (!RECYCLE || gone) {
            ::operator delete (block, SIZE, std::align_val_t { ALIGN });
            return;
        }
        auto& free = blocks().free;
        if (free.capacity() == 0) {
            try {
                free.reserve(KEPT);
            } catch (std::bad_alloc const&) {
            }
        }
        if (free.size() < free.capacity())
            free.push_back(block);
        else
            ::operator delete (block, SIZE, std::align_val_t { ALIGN });
    }

private:
    // The address sanitizer finds a use after free only in blocks that went back to the allocator.
#if defined(__SANITIZE_ADDRESS__)
    static constexpr bool RECYCLE = false;
#else
    static constexpr bool RECYCLE = true;
#endif

    struct List {
        std::vector<void*> free;
        ~List()
        {
            gone = true;
            for (void* block : free)
                ::operator delete (block, SIZE, std::align_val_t { ALIGN });
        }
    };
    static List& blocks()
    {
        thread_local List list;
        return list;
    }
    // Set once the thread's list is destroyed: blocks that outlive it, in objects destroyed later at
    // exit, go straight back to the allocator.
    static inline thread_local bool gone = false;
};

// An allocator of single objects from recycled blocks, for containers and shared objects made by
// the thousand every frame; arrays go to the general allocator.
template<typename T, std::size_t KEPT>
struct RecyclingAllocator {
    using value_type = T;
    template<typename U>
    struct rebind {
        using other = RecyclingAllocator<U, KEPT>;
    };

    RecyclingAllocator() = default;
    template<typename U>
    RecyclingAllocator(RecyclingAllocator<U, KEPT> const&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        if (n != 1)
            return static_cast<T*>(::operator new (n * sizeof(T), std::align_val_t { alignof(T) }));
        return static_cast<T*>(Blocks::take());
    }
    void deallocate(T* block, std::size_t n) noexcept
    {
        if (n != 1)
            ::operator delete (block, n * sizeof(T), std::align_val_t { alignof(T) });
        else
            Blocks::give(block);
    }
    template<typename U>
    friend bool operator==(RecyclingAllocator const&, RecyclingAllocator<U, KEPT> const&) noexcept
    {
        return true;
    }

private:
    using Blocks = RecycledBlocks<sizeof(T), alignof(T), KEPT>;
};

}
