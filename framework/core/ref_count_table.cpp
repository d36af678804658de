/*
 * Counts references to slots named by index and version. insert() takes a vacant slot or appends
 * one, handles then raise and lower its count, and the release that brings it to 0 only records
 * the fact. The slot itself is freed later, by take_dropped() or free_unreferenced(), under the
 * exclusive lock. Freeing changes the version, so ids still held by anyone stop matching.
 */
#include "framework/core/ref_count_table.h"

#include "base/fatal.h"

namespace ivra {

RefCountTable::RefCountTable(Options options)
    : m_options(options)
{
    // Version 2 is even, hence vacant, and the slot is not put on the free list, so insert() never
    // hands it out. The id {0, 0} does not match it either.
    if (m_options.skip_slot_zero)
        m_slots.emplace_back().version = 2;
}

// The caller must hold m_lock, shared or exclusive, for as long as it uses the returned pointer.
RefCountTable::Slot* RefCountTable::find(EntityId id)
{
    if (id.index >= m_slots.size())
        return nullptr;
    auto& slot = m_slots[id.index];
    return slot.version == id.version ? &slot : nullptr;
}

RefCountTable::Slot const* RefCountTable::find(EntityId id) const
{
    return const_cast<RefCountTable*>(this)->find(id);
}

EntityId RefCountTable::insert()
{
    std::unique_lock lock(m_lock);
    ++m_occupied;
    if (m_free_head != NO_SLOT) {
        auto index = m_free_head;
        auto& slot = m_slots[index];
        m_free_head = slot.next_free;
        // Turns the even version of a vacant slot odd. A slot first used at version 1 is freed to
        // 2 and comes back as 3, so the old id no longer matches.
        slot.version |= 1;
        slot.count.store(1, std::memory_order_relaxed);
        return { index, slot.version };
    }
    // NO_SLOT marks the end of the free list, so it can never be a real index.
    if (m_slots.size() >= NO_SLOT)
        base::fatal("the entity slot map has room for another slot");
    auto index = static_cast<std::uint32_t>(m_slots.size());
    auto& slot = m_slots.emplace_back();
    slot.version = 1;
    slot.count.store(1, std::memory_order_relaxed);
    return { index, 1 };
}

void RefCountTable::increment(EntityId id)
{
    std::shared_lock lock(m_lock);
    auto* slot = find(id);
    if (!slot)
        base::fatal("detected over-release of a entity");
    // Raising a count from 0 would revive an entity already due to be freed, so it is fatal here,
    // where try_increment() merely refuses.
    if (slot->count.fetch_add(1, std::memory_order_relaxed) == 0)
        base::fatal("Detected over-release of a entity.");
}

bool RefCountTable::try_increment(EntityId id)
{
    std::shared_lock lock(m_lock);
    auto* slot = find(id);
    if (!slot)
        return false;
    auto count = slot->count.load(std::memory_order_relaxed);
    // A count of 0 belongs to an entity already on the dropped list: it must not come back.
    do {
        if (count == 0)
            return false;
    } while (!slot->count.compare_exchange_weak(count, count + 1, std::memory_order_relaxed));
    return true;
}

void RefCountTable::release(EntityId id)
{
    std::shared_lock lock(m_lock);
    auto* slot = find(id);
    if (!slot)
        base::fatal("detected over-release of a handle.");
    auto before = slot->count.fetch_sub(1, std::memory_order_acq_rel);
    if (before == 0)
        base::fatal("Detected over-release of a entity.");
    if (before != 1)
        return;
    if (!m_options.track_dropped) {
        // Set after the count has dropped, so a flush that sees the flag also finds the count at
        // 0.
        m_reached_zero.store(true, std::memory_order_release);
        return;
    }
    // Taken while m_lock is held, the same order as in take_dropped(), so the two cannot deadlock.
    std::lock_guard dropped(m_dropped_lock);
    m_dropped.push_back(id);
}

std::vector<EntityId> RefCountTable::take_dropped()
{
    std::unique_lock lock(m_lock);
    std::vector<EntityId> dropped;
    {
        std::lock_guard guard(m_dropped_lock);
        dropped.swap(m_dropped);
    }
    for (auto id : dropped) {
        if (!find(id))
            base::fatal("a dropped entity still has its slot");
        free_slot(id.index);
    }
    return dropped;
}

// Needs the exclusive lock and an occupied slot: adding 1 makes an odd version even. The free list
// is last in, first out, so this slot is the next one reused.
void RefCountTable::free_slot(std::uint32_t index)
{
    auto& slot = m_slots[index];
    slot.version += 1;
    slot.next_free = m_free_head;
    m_free_head = index;
    --m_occupied;
}

// Slots whose count is already 0 are included until a flush frees them.
std::size_t RefCountTable::live_count() const
{
    std::shared_lock lock(m_lock);
    return m_occupied;
}

std::size_t RefCountTable::strong_count(EntityId id) const
{
    std::shared_lock lock(m_lock);
    auto const* slot = find(id);
    return slot ? slot->count.load(std::memory_order_relaxed) : 0;
}

}
