#include "framework/arena/arena.h"

#include <cstdint>
#include <exception>
#include <vector>

#include <fmt/format.h>

#include "base/log.h"

namespace ivra {

namespace {

// Cells whose last share went, kept for the next clear of an arena on this thread: a reference
// that outlives its frame makes every clear take a fresh cell, and a steady frame should not
// allocate. The flag below is trivially destructible, so it can still be read while the pool goes.
constexpr std::size_t KEPT_CELLS = 16;
thread_local bool t_cell_pool_gone = false;
struct CellPool {
    std::vector<void*> cells;
    void (*destroy)(void*) = nullptr;
    ~CellPool()
    {
        t_cell_pool_gone = true;
        for (auto* cell : cells)
            destroy(cell);
    }
};
thread_local CellPool t_cell_pool;

}

LiveFlag LiveFlag::fresh()
{
    LiveFlag flag;
    if (!t_cell_pool_gone && !t_cell_pool.cells.empty()) {
        flag.m_cell = static_cast<Cell*>(t_cell_pool.cells.back());
        t_cell_pool.cells.pop_back();
        *flag.m_cell = { 1, true };
    } else {
        flag.m_cell = new Cell { 1, true };
    }
    return flag;
}

void LiveFlag::release()
{
    if (--m_cell->shares != 0)
        return;
    if (t_cell_pool_gone || t_cell_pool.cells.size() >= KEPT_CELLS) {
        delete m_cell;
        return;
    }
    if (t_cell_pool.cells.capacity() == 0) {
        t_cell_pool.cells.reserve(KEPT_CELLS);
        t_cell_pool.destroy = [](void* cell) { delete static_cast<Cell*>(cell); };
    }
    t_cell_pool.cells.push_back(m_cell);
}

void LiveFlag::cleared()
{
    base::fatal("attempted to dereference an ArenaRef after its Arena was cleared");
}

void* Arena::Chunk::try_alloc(std::size_t align, std::size_t size)
{
    // Not the library's bit test: without a population count instruction in the build it is a
    // call, made for every element of every frame.
    if (align == 0 || (align & (align - 1)) != 0)
        base::fatal("an arena alignment is a power of two");
    auto next = reinterpret_cast<std::uintptr_t>(this->next);
    auto end = reinterpret_cast<std::uintptr_t>(this->end);
    std::uintptr_t aligned = (next + (align - 1)) & ~(align - 1);
    if (aligned < next || aligned > end || size > end - aligned)
        return nullptr;
    this->next = reinterpret_cast<std::byte*>(aligned + size);
    return reinterpret_cast<void*>(aligned);
}

Arena::Chunk Arena::make_chunk() const
{
    // The memory is not zeroed: every object placed in it is constructed first.
    auto memory = std::unique_ptr<std::byte[]>(new std::byte[m_chunk_size]);
    std::byte* start = memory.get();
    return { std::move(memory), start + m_chunk_size, start };
}

Arena::Arena(std::size_t chunk_size)
    : m_live(LiveFlag::fresh())
    , m_chunk_size(chunk_size)
{
    m_chunks.push_back(make_chunk());
}

Arena::~Arena()
{
    clear();
}

void* Arena::alloc_raw(std::size_t size, std::size_t align)
{
    if (m_current_chunk >= m_chunks.size())
        base::fatal("the arena's current chunk is one of its chunks");
    if (void* place = m_chunks[m_current_chunk].try_alloc(align, size))
        return place;
    return alloc_in_next_chunk(align, size);
}

void* Arena::alloc_in_next_chunk(std::size_t align, std::size_t size)
{
    ++m_current_chunk;
    if (m_current_chunk == m_chunks.size()) {
        m_chunks.push_back(make_chunk());
        LOG_TRACE("ivra::arena", "increased element arena capacity to {}kb", m_chunks.size() * m_chunk_size / 1024);
    }
    if (void* place = m_chunks[m_current_chunk].try_alloc(align, size))
        return place;
    base::fatal(fmt::format("Arena chunk_size of {} is too small to allocate {} bytes", m_chunk_size, size));
}

void Arena::clear()
{
    // A new cell only when someone still holds the old one: otherwise nobody could tell the
    // difference, and a steady frame should not allocate.
    if (m_live.share_count() > 1) {
        m_live.mark_dead();
        m_live = LiveFlag::fresh();
    }
    // Destructors may place nothing new here, but index the list anyway so a growing list
    // would not leave a dangling iterator.
    for (std::size_t i = 0; i < m_drops.size(); ++i)
        m_drops[i].drop(m_drops[i].object);
    m_drops.clear();
    for (std::size_t i = 0; i <= m_current_chunk && i < m_chunks.size(); ++i)
        m_chunks[i].next = m_chunks[i].memory.get();
    m_current_chunk = 0;
}

void Arena::clear_unless_scoped()
{
    if (m_scope_depth == 0) {
        clear();
        return;
    }
    LOG_DEBUG("ivra::arena", "deferring arena clear; {} enclosing scope(s) still active", m_scope_depth);
}

void Arena::end_scope()
{
    if (m_scope_depth == 0)
        base::fatal("Arena::end_scope called without a matching begin_scope");
    --m_scope_depth;
}

void Arena::borrow()
{
    if (m_borrowed)
        base::fatal("the element arena is borrowed by one caller at a time");
    m_borrowed = true;
}

namespace {

struct ThreadArenas {
    Arena* current { nullptr };
    std::unique_ptr<Arena> own;
    ~ThreadArenas();
};

// Trivially destructible, so it can still be read while the thread's other storage goes away.
thread_local bool t_torn_down = false;
thread_local ThreadArenas t_arenas;

ThreadArenas::~ThreadArenas()
{
    t_torn_down = true;
}

}

Arena* current_element_arena()
{
    return t_torn_down ? nullptr : t_arenas.current;
}

bool with_element_arena_raw(void (*callback)(Arena&, void*), void* context)
{
    if (t_torn_down)
        return false;
    Arena* arena = t_arenas.current;
    if (!arena) {
        if (!t_arenas.own)
            t_arenas.own = std::make_unique<Arena>();
        arena = t_arenas.own.get();
    }
    arena->borrow();
    struct Release {
        Arena* arena;
        ~Release() { arena->release(); }
    } release { arena };
    callback(*arena, context);
    return true;
}

ElementArenaScope::ElementArenaScope(Arena& arena)
    : m_previous(t_arenas.current)
    , m_arena(&arena)
{
    if (arena.is_borrowed())
        base::fatal("the element arena is borrowed by one caller at a time");
    arena.begin_scope();
    t_arenas.current = &arena;
}

void ElementArenaScope::exit(Arena& arena)
{
    if (&arena != m_arena)
        base::fatal("ElementArenaScope::exit called with a different arena than was entered");
    m_exited = true;
}

ElementArenaScope::~ElementArenaScope()
{
    t_arenas.current = m_previous;
    m_arena->borrow();
    m_arena->end_scope();
    m_arena->release();
    if (!m_exited && std::uncaught_exceptions() == 0)
        LOG_ERROR("ivra::window", "ElementArenaScope dropped without calling exit(); the arena clear for this draw was never requested");
}

void ArenaClearNeeded::clear(Arena& element_arena) const
{
    if (&element_arena != m_arena)
        base::fatal("ArenaClearNeeded::clear called with a different App than the draw ran against");
    element_arena.borrow();
    element_arena.clear_unless_scoped();
    element_arena.release();
}

}
