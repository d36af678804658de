#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "framework/core/entity_id.h"

namespace ivra {

// Reference counts in a slot map, shared by an owner on the main thread and by handles on any
// thread. Clone, upgrade and release hold the lock shared and change one atomic count; creation and
// removal hold it exclusively. Entities use it with a dropped list (an id whose count reaches 0 is
// listed for the next flush); focus handles without one (the flush looks for counts of 0).
class RefCountTable {
public:
    struct Options {
        bool track_dropped { true };
        // Slot 0 stays unused, so an id of all zeros names nothing.
        bool skip_slot_zero { false };
    };

    explicit RefCountTable(Options options);
    RefCountTable()
        : RefCountTable(Options {})
    {
    }
    RefCountTable(RefCountTable const&) = delete;
    RefCountTable& operator=(RefCountTable const&) = delete;

    // A new slot with strong count 1.
    EntityId insert();
    // One more strong count for a live entity; stops the program on a released or reused slot.
    void increment(EntityId id);
    // One more strong count unless the entity is already dropped or released.
    bool try_increment(EntityId id);
    void release(EntityId id);
    // The dropped ids, in the order they were dropped; their slots are freed.
    std::vector<EntityId> take_dropped();
    // Frees every occupied slot whose count is 0, in slot order, calling `before_free` with its id
    // while the lock is held exclusively.
    template<typename F>
    void free_unreferenced(F&& before_free)
    {
        // Nothing reached 0 since the last look: no slot to free.
        if (!m_reached_zero.exchange(false, std::memory_order_acq_rel))
            return;
        std::unique_lock lock(m_lock);
        for (std::uint32_t index = 0; index < m_slots.size(); ++index) {
            auto& slot = m_slots[index];
            if (!(slot.version & 1) || slot.count.load(std::memory_order_acquire) != 0)
                continue;
            before_free(EntityId { index, slot.version });
            free_slot(index);
        }
    }

    std::size_t live_count() const;
    std::size_t strong_count(EntityId id) const;

private:
    struct Slot {
        std::atomic<std::size_t> count { 0 };
        std::uint32_t version { 0 };
        std::uint32_t next_free { NO_SLOT };
    };
    static constexpr std::uint32_t NO_SLOT = 0xffffffffu;

    Slot* find(EntityId id);
    Slot const* find(EntityId id) const;
    void free_slot(std::uint32_t index);

    Options m_options;
    mutable std::shared_mutex m_lock;
    // A deque keeps slots in place as it grows; growth happens only under the exclusive lock.
    std::deque<Slot> m_slots;
    std::uint32_t m_free_head { NO_SLOT };
    std::uint32_t m_occupied { 0 };
    // Appended to while the lock is held shared, so it has a lock of its own.
    std::mutex m_dropped_lock;
    std::vector<EntityId> m_dropped;
    // Set after a count reaches 0 where no dropped list is kept.
    std::atomic<bool> m_reached_zero { false };
};

}
