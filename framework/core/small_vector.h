/*
 * Stores items in a buffer inside the object until more than N are needed, then in one heap block.
 * m_data points at whichever is in use, so element access needs no branch, and comparing it with
 * the inline buffer tells whether there is a block to free. Growth, moves and destruction all keep
 * the first m_size places constructed and the rest raw.
 */
#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "base/fatal.h"

namespace ivra::elements {

// A vector whose first N items live inside it, so a short list costs no allocation. Items are
// moved, never copied; growth doubles, and `reserve` grows once to what it is asked for.
template<typename T, std::size_t N>
class SmallVector {
    static_assert(N > 0);
    // grow() and take() destroy each source item right after moving it, so a move that threw
    // halfway would leave items split between two buffers.
    static_assert(std::is_nothrow_move_constructible_v<T>);

public:
    SmallVector() = default;
    // take() overwrites the members without freeing anything, so its target must hold nothing: a
    // new object does not, and the assignment below calls release() first.
    SmallVector(SmallVector&& other) noexcept { take(std::move(other)); }
    SmallVector& operator=(SmallVector&& other) noexcept
    {
        if (this != &other) {
            release();
            take(std::move(other));
        }
        return *this;
    }
    SmallVector(SmallVector const&) = delete;
    SmallVector& operator=(SmallVector const&) = delete;
    ~SmallVector() { release(); }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::size_t capacity() const { return m_capacity; }
    // Whether the items moved out to storage of their own.
    bool spilled() const { return m_data != inline_data(); }

    T* begin() { return m_data; }
    T* end() { return m_data + m_size; }
    T const* begin() const { return m_data; }
    T const* end() const { return m_data + m_size; }
    T& operator[](std::size_t i) { return m_data[i]; }
    T const& operator[](std::size_t i) const { return m_data[i]; }

    // Room for `more` items beyond the current ones, in one growth at most.
    void reserve_more(std::size_t more)
    {
        // Dividing and subtracting avoids the overflow that m_size + more could have; the
        // subtraction cannot wrap, as the current items already fit.
        if (more > std::numeric_limits<std::size_t>::max() / sizeof(T) - m_size)
            base::fatal("the length of a list fits its size type");
        if (m_size + more > m_capacity)
            grow(m_size + more);
    }

    // The value is taken by copy or move before any growth, so pushing an element of this same
    // list stays valid when its storage is replaced.
    void push_back(T value)
    {
        if (m_size == m_capacity)
            grow(m_capacity * 2);
        std::construct_at(m_data + m_size, std::move(value));
        ++m_size;
    }

private:
    T* inline_data() { return std::launder(reinterpret_cast<T*>(m_inline)); }
    T const* inline_data() const { return std::launder(reinterpret_cast<T const*>(m_inline)); }

    void grow(std::size_t capacity)
    {
        // Allocation comes first: if it throws, the list is unchanged. The capacity must be at
        // least m_size.
        T* storage = std::allocator<T>().allocate(capacity);
        for (std::size_t i = 0; i < m_size; ++i) {
            std::construct_at(storage + i, std::move(m_data[i]));
            std::destroy_at(m_data + i);
        }
        free_storage();
        m_data = storage;
        m_capacity = capacity;
    }

    void free_storage()
    {
        if (spilled())
            std::allocator<T>().deallocate(m_data, m_capacity);
    }

    // Resets to the empty inline state as well as freeing, so the object can be filled again.
    void release()
    {
        std::destroy(m_data, m_data + m_size);
        free_storage();
        m_data = inline_data();
        m_size = 0;
        m_capacity = N;
    }

    // Leaves `other` empty and inline.
    void take(SmallVector&& other)
    {
        // A heap block changes hands by pointer, leaving its items where they are. Inline items
        // live inside the other object and must be moved one by one, so pointers to them do not
        // survive the move.
        if (other.spilled()) {
            m_data = std::exchange(other.m_data, other.inline_data());
            m_capacity = std::exchange(other.m_capacity, N);
        } else {
            m_data = inline_data();
            m_capacity = N;
            for (std::size_t i = 0; i < other.m_size; ++i) {
                std::construct_at(m_data + i, std::move(other.m_data[i]));
                std::destroy_at(other.m_data + i);
            }
        }
        m_size = std::exchange(other.m_size, 0);
    }

    alignas(T) std::byte m_inline[N * sizeof(T)];
    // While inline, this points into the object itself, so a bytewise copy of the object would
    // refer to the old one.
    T* m_data = inline_data();
    std::size_t m_size = 0;
    std::size_t m_capacity = N;
};

}
