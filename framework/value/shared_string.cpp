/*
 * Stores text in 24 raw bytes whose first byte picks the form: inline text from byte 1, or a
 * pointer at byte 8 and a length at byte 16. build chooses between inline and heap; copies and
 * moves carry the raw bytes across whole, and the heap form also counts its owners. Bytes a form
 * doesn't use stay zero, which lets equality compare inline texts directly.
 */
#include "framework/value/shared_string.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace ivra_shared_string {

void SharedString::clear_to_empty() noexcept
{
    std::memset(m_raw, 0, sizeof m_raw);
}

void const* SharedString::pointer() const noexcept
{
    void const* p;
    std::memcpy(&p, m_raw + 8, sizeof p);
    return p;
}

void SharedString::set_pointer(void const* p) noexcept
{
    std::memcpy(m_raw + 8, &p, sizeof p);
}

std::size_t SharedString::stored_length() const noexcept
{
    std::size_t n;
    std::memcpy(&n, m_raw + 16, sizeof n);
    return n;
}

void SharedString::set_length(std::size_t n) noexcept
{
    std::memcpy(m_raw + 16, &n, sizeof n);
}

void SharedString::build(std::string_view text)
{
    // Overwrites without releasing, so build is for an object that owns no block yet.
    clear_to_empty();
    if (text.size() <= INLINE_CAPACITY) {
        m_raw[0] = static_cast<unsigned char>(text.size());
        // An empty view may have a null data pointer, which must not reach memcpy.
        if (!text.empty())
            std::memcpy(m_raw + 1, text.data(), text.size());
        return;
    }
    void* memory = ::operator new(sizeof(Block) + text.size());
    auto* block = new (memory) Block { 1, 1 };
    std::memcpy(block->bytes(), text.data(), text.size());
    m_raw[0] = HEAP_TAG;
    set_pointer(block);
    set_length(text.size());
}

SharedString::SharedString(std::string_view text)
{
    build(text);
}

SharedString::SharedString(std::string&& text)
{
    build(text);
    // Moving into a local frees the buffer when the constructor returns, after its bytes have been
    // copied.
    std::string released = std::move(text);
}

SharedString SharedString::from_static(std::string_view text) noexcept
{
    SharedString s;
    s.m_raw[0] = STATIC_TAG;
    s.set_pointer(text.data());
    s.set_length(text.size());
    return s;
}

SharedString::SharedString(SharedString const& other) noexcept
{
    std::memcpy(m_raw, other.m_raw, sizeof m_raw);
    // Relaxed is enough: other already holds a count, so the block can't go away meanwhile.
    if (is_heap())
        static_cast<Block*>(const_cast<void*>(pointer()))->strong.fetch_add(1, std::memory_order_relaxed);
}

SharedString::SharedString(SharedString&& other) noexcept
{
    std::memcpy(m_raw, other.m_raw, sizeof m_raw);
    // The count moved along with the bytes; without this, both destructors would release the
    // block.
    other.clear_to_empty();
}

SharedString& SharedString::operator=(SharedString const& other) noexcept
{
    if (this == &other)
        return *this;
    SharedString copy(other);
    return *this = std::move(copy);
}

SharedString& SharedString::operator=(SharedString&& other) noexcept
{
    if (this == &other)
        return *this;
    release();
    std::memcpy(m_raw, other.m_raw, sizeof m_raw);
    other.clear_to_empty();
    return *this;
}

void SharedString::release() noexcept
{
    if (!is_heap())
        return;
    auto* block = static_cast<Block*>(const_cast<void*>(pointer()));
    // fetch_sub returns the count before the drop, so 1 means this was the last owner. The acq_rel
    // order makes the other owners' use of the block happen before it is freed.
    if (block->strong.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block->~Block();
        ::operator delete(block);
    }
    clear_to_empty();
}

std::size_t SharedString::size() const noexcept
{
    return is_inline() ? tag() : stored_length();
}

std::string_view SharedString::view() const noexcept
{
    // An inline view points into this object, so it ends with it or with its next assignment. A
    // 23-byte inline text and a heap text have no terminating zero.
    if (is_inline())
        return { reinterpret_cast<char const*>(m_raw + 1), tag() };
    if (is_static())
        return { static_cast<char const*>(pointer()), stored_length() };
    return { static_cast<Block*>(const_cast<void*>(pointer()))->bytes(), stored_length() };
}

std::size_t SharedString::strong_count() const noexcept
{
    if (!is_heap())
        return 0;
    return static_cast<Block const*>(pointer())->strong.load(std::memory_order_relaxed);
}

bool operator==(SharedString const& a, SharedString const& b) noexcept
{
    if (a.is_inline() && b.is_inline())
        return std::memcmp(a.m_raw, b.m_raw, sizeof a.m_raw) == 0;
    // Sharing a block means sharing the length too, as copies carry both.
    if (a.is_heap() && b.is_heap() && a.pointer() == b.pointer())
        return true;
    return a.view() == b.view();
}

}
