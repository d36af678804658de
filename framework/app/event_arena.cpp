/*
 * Hands out aligned space from a list of chunks, and on `clear` destroys the values, kills the old
 * references and rewinds to the first chunk. Chunks never move and are kept for reuse.
 */
#include "framework/app/event_arena.h"

#include <algorithm>

namespace ivra {

EventArena::EventArena()
    : m_alive(std::make_shared<bool>(true))
{
}

void* EventArena::allocate(std::size_t size, std::size_t align)
{
    for (;;) {
        for (; m_chunk < m_chunks.size(); ++m_chunk, m_offset = 0) {
            auto base = reinterpret_cast<std::uintptr_t>(m_chunks[m_chunk].get());
            auto start = (base + m_offset + align - 1) & ~(std::uintptr_t(align) - 1);
            if (start + size <= base + m_chunk_sizes[m_chunk]) {
                m_offset = start + size - base;
                return reinterpret_cast<void*>(start);
            }
        }
        // The extra `align` bytes cover the worst padding, so the next pass fits: 20000 bytes
        // aligned to 8 get a chunk of 20008.
        auto chunk_size = std::max(CHUNK_SIZE, size + align);
        m_chunks.push_back(std::make_unique<std::byte[]>(chunk_size));
        m_chunk_sizes.push_back(chunk_size);
        m_chunk = m_chunks.size() - 1;
        m_offset = 0;
    }
}

void EventArena::clear()
{
    // Destroying a value may not emit into this arena, so the list is stable while it runs.
    for (auto const& destructor : m_destructors)
        destructor.destroy(destructor.value);
    m_destructors.clear();
    *m_alive = false;
    // Old references keep the false flag; new ones share this one.
    m_alive = std::make_shared<bool>(true);
    m_chunk = 0;
    m_offset = 0;
}

}
