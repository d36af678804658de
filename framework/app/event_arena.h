#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "framework/app/type_id.h"

namespace ivra {

// A reference to a value in an arena; dead once the arena is cleared.
struct ArenaRef {
    std::shared_ptr<bool> alive;
    TypeId type;
    void const* value { nullptr };

    bool is_alive() const { return alive && *alive; }
};

// Holds emitted events until the flush that dispatches them ends: values are bump-allocated in
// chunks and destroyed together when the arena is cleared.
class EventArena {
public:
    static constexpr std::size_t CHUNK_SIZE = 16 * 1024;

    EventArena();
    ~EventArena() { clear(); }
    EventArena(EventArena const&) = delete;
    EventArena& operator=(EventArena const&) = delete;

    template<typename E>
    ArenaRef alloc(E value)
    {
        void* place = allocate(sizeof(E), alignof(E));
        auto* stored = new (place) E(std::move(value));
        if constexpr (!std::is_trivially_destructible_v<E>)
            m_destructors.push_back({ stored, [](void* p) { static_cast<E*>(p)->~E(); } });
        return { m_alive, type_id<E>(), stored };
    }

    // Destroys every value and makes every reference into the arena dead.
    void clear();

private:
    void* allocate(std::size_t size, std::size_t align);

    struct Destructor {
        void* value;
        void (*destroy)(void*);
    };

    std::vector<std::unique_ptr<std::byte[]>> m_chunks;
    std::vector<std::size_t> m_chunk_sizes;
    std::size_t m_chunk { 0 };
    std::size_t m_offset { 0 };
    std::vector<Destructor> m_destructors;
    std::shared_ptr<bool> m_alive;
};

}
