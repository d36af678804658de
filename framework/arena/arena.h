#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/fatal.h"

namespace ivra {

// The liveness flag of an arena: a plain counted cell, used on the arena's thread only, so no
// atomics. Every reference into the arena holds a share and checks the flag before each use.
class LiveFlag {
public:
    LiveFlag() = default;
    static LiveFlag fresh();
    LiveFlag(LiveFlag const& other) noexcept
        : m_cell(other.m_cell)
    {
        if (m_cell)
            ++m_cell->shares;
    }
    LiveFlag(LiveFlag&& other) noexcept
        : m_cell(std::exchange(other.m_cell, nullptr))
    {
    }
    LiveFlag& operator=(LiveFlag other) noexcept
    {
        std::swap(m_cell, other.m_cell);
        return *this;
    }
    // Inline: most shares dropped are the empty ones that moves leave behind.
    ~LiveFlag()
    {
        if (m_cell)
            release();
    }

    bool is_alive() const { return m_cell && m_cell->alive; }
    void mark_dead() { m_cell->alive = false; }
    std::size_t share_count() const { return m_cell ? m_cell->shares : 0; }
    bool same_cell(LiveFlag const& other) const { return m_cell == other.m_cell; }
    // Stops the program when the arena was cleared since this share was taken. Inline: every use
    // of an element handle checks.
    void check() const
    {
        if (!is_alive()) [[unlikely]]
            cleared();
    }

private:
    void release();
    [[noreturn, gnu::cold]] static void cleared();
    struct Cell {
        std::size_t shares;
        bool alive;
    };
    Cell* m_cell { nullptr };
};

// A typed reference to an object in an arena; every use checks that the arena was not cleared.
template<typename T>
class ArenaPointer {
public:
    ArenaPointer(LiveFlag live, T* object)
        : m_live(std::move(live))
        , m_object(object)
    {
    }

    T& get() const
    {
        m_live.check();
        return *m_object;
    }
    T* operator->() const { return &get(); }
    T& operator*() const { return get(); }
    LiveFlag const& live() const { return m_live; }

private:
    LiveFlag m_live;
    T* m_object;
};

// Bump allocation for objects that live one frame: large chunks, a list of destructors run in
// allocation order at each clear, and chunks kept and rewound so a steady frame reuses them.
class Arena {
public:
    static constexpr std::size_t CHUNK_SIZE = 1024 * 1024;

    explicit Arena(std::size_t chunk_size = CHUNK_SIZE);
    ~Arena();
    Arena(Arena const&) = delete;
    Arena& operator=(Arena const&) = delete;

    // Room for an object; the alignment must be a power of two.
    void* alloc_raw(std::size_t size, std::size_t align);

    template<typename T, typename... Args>
    T* alloc(Args&&... args)
    {
        void* place = alloc_raw(sizeof(T), alignof(T));
        T* object = ::new (place) T(std::forward<Args>(args)...);
        if constexpr (!std::is_trivially_destructible_v<T>)
            m_drops.push_back({ [](void* p) { static_cast<T*>(p)->~T(); }, object });
        return object;
    }

    template<typename T, typename... Args>
    ArenaPointer<T> alloc_ref(Args&&... args)
    {
        T* object = alloc<T>(std::forward<Args>(args)...);
        return { m_live, object };
    }

    void clear();
    void clear_unless_scoped();

    LiveFlag const& live() const { return m_live; }
    std::size_t chunk_size() const { return m_chunk_size; }
    std::size_t chunk_count() const { return m_chunks.size(); }
    std::size_t current_chunk() const { return m_current_chunk; }
    std::size_t scope_depth() const { return m_scope_depth; }
    std::size_t drop_count() const { return m_drops.size(); }

    void begin_scope() { ++m_scope_depth; }
    void end_scope();

    // The single-thread borrow cell around the arena: a second borrow while one is held stops.
    void borrow();
    void release() { m_borrowed = false; }
    bool is_borrowed() const { return m_borrowed; }

private:
    struct Chunk {
        std::unique_ptr<std::byte[]> memory;
        std::byte* end;
        std::byte* next;
        void* try_alloc(std::size_t align, std::size_t size);
    };
    struct Drop {
        void (*drop)(void*);
        void* object;
    };

    void* alloc_in_next_chunk(std::size_t align, std::size_t size);
    Chunk make_chunk() const;

    std::vector<Chunk> m_chunks;
    std::vector<Drop> m_drops;
    LiveFlag m_live;
    std::size_t m_chunk_size;
    std::size_t m_current_chunk { 0 };
    std::size_t m_scope_depth { 0 };
    bool m_borrowed { false };
};

// Makes one arena the thread's current one for the length of a draw.
class ElementArenaScope {
public:
    explicit ElementArenaScope(Arena& arena);
    ~ElementArenaScope();
    ElementArenaScope(ElementArenaScope const&) = delete;
    ElementArenaScope& operator=(ElementArenaScope const&) = delete;

    void exit(Arena& arena);

private:
    Arena* m_previous;
    Arena* m_arena;
    bool m_exited { false };
};

// Returned by a draw so that the caller empties the arena once the frame is presented.
class ArenaClearNeeded {
public:
    explicit ArenaClearNeeded(Arena& arena)
        : m_arena(&arena)
    {
    }
    // `element_arena` is the application's element arena, which the draw must have run against.
    void clear(Arena& element_arena) const;

private:
    Arena* m_arena;
};

// The arena that element code allocates from: the current scope's arena, else the thread's own.
// The callback gets the arena borrowed; false when the thread's storage is already torn down.
bool with_element_arena_raw(void (*callback)(Arena&, void*), void* context);

template<typename F>
bool with_element_arena(F&& callback)
{
    return with_element_arena_raw([](Arena& arena, void* context) { (*static_cast<std::remove_reference_t<F>*>(context))(arena); },
        static_cast<void*>(std::addressof(callback)));
}

// The arena the thread draws into right now, if any.
Arena* current_element_arena();

// The one-shot callback through which an object reaches the arena: it holds the value (or, from
// `place_in_element_arena`, the caller's own) until it runs and leaves the reference behind for
// the caller.
template<typename T>
class ArenaCallback {
public:
    explicit ArenaCallback(T value)
        : m_value(std::move(value))
        , m_source(&*m_value)
    {
    }
    // Moves `source` itself into the arena: elements are placed by the thousand every frame, and
    // each copy on the way moves every child handle they hold.
    struct Borrow { };
    ArenaCallback(Borrow, T& source)
        : m_source(&source)
    {
    }

    void operator()(Arena& arena)
    {
        if (!m_source)
            base::fatal("arena callback runs once");
        T* object = arena.alloc<T>(std::move(*std::exchange(m_source, nullptr)));
        m_value.reset();
        m_result.emplace(arena.live(), object);
    }

    ArenaPointer<T> finish(bool reached)
    {
        // A callback that never ran still owns its value, which must not outlive this call.
        m_value.reset();
        m_source = nullptr;
        if (!reached)
            base::fatal("the thread's element arena is reachable while the thread lives");
        if (!m_result)
            base::fatal("arena callback produces a result");
        m_result->live().check();
        return std::move(*m_result);
    }

private:
    std::optional<T> m_value;
    T* m_source = nullptr;
    std::optional<ArenaPointer<T>> m_result;
};

// Makes an object in the thread's current element arena from the arguments, in place: an element
// that went there by value was moved three times more on the way, and the frame places thousands.
template<typename T, typename... Args>
ArenaPointer<T> emplace_in_element_arena(Args&&... args)
{
    std::optional<ArenaPointer<T>> result;
    bool reached = with_element_arena([&](Arena& arena) { result.emplace(arena.live(), arena.alloc<T>(std::forward<Args>(args)...)); });
    if (!reached)
        base::fatal("the thread's element arena is reachable while the thread lives");
    return std::move(*result);
}

// Places a value in the thread's current element arena.
template<typename T>
ArenaPointer<T> place_in_element_arena(T value)
{
    ArenaCallback<T> callback(typename ArenaCallback<T>::Borrow {}, value);
    bool reached = with_element_arena(callback);
    return callback.finish(reached);
}

}
