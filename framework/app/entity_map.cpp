/*
 * Stores entity states in slots that share their index and version with the reference counts.
 * `reserve` makes the id, `insert` fills the slot, and a lease moves the state out for an update
 * until `end_lease` returns it. Entities whose handles are gone stay until `take_dropped` collects
 * them.
 */
#include "framework/app/entity_map.h"

#include <atomic>

#include <fmt/format.h>

#include "base/fatal.h"
#include "framework/app/entity_census.h"

namespace ivra {

namespace {

std::atomic<std::uint64_t> g_reserved { 0 };

}

std::uint64_t entities_reserved()
{
    return g_reserved.load(std::memory_order_relaxed);
}

Lease::~Lease() noexcept(false)
{
    if (!m_state)
        return;
    // An exception may unwind past an open lease; otherwise a lease that still owns its state is a
    // fatal mistake.
    if (std::uncaught_exceptions() > m_exceptions)
        return;
    base::fatal("Leases must be ended with EntityMap::end_lease");
}

EntityMap::EntityMap()
    : m_counts(std::make_shared<EntityRefCounts>())
{
}

AnyEntity EntityMap::reserve(TypeId type)
{
    g_reserved.fetch_add(1, std::memory_order_relaxed);
    auto id = m_counts->insert();
    if (id.index >= m_states.size())
        m_states.resize(id.index + 1);
    m_states[id.index].version = id.version;
    return AnyEntity(id, type, m_counts);
}

void EntityMap::insert(EntityId id, std::unique_ptr<AnyState> state)
{
    auto& slot = m_states[id.index];
    // The id went stale, so the state is destroyed on return instead of landing in a slot that has
    // moved on.
    if (slot.version != id.version)
        return;
    if (!slot.state)
        ++m_state_count;
    slot.state = std::move(state);
}

AnyState* EntityMap::read(EntityId id)
{
    // Noted even when the lookup fails.
    m_accessed.insert(id);
    if (id.index >= m_states.size())
        return nullptr;
    auto& slot = m_states[id.index];
    // Also null while the state is leased out or not yet inserted.
    return slot.version == id.version ? slot.state.get() : nullptr;
}

std::optional<Lease> EntityMap::lease(EntityId id)
{
    m_accessed.insert(id);
    if (id.index >= m_states.size())
        return std::nullopt;
    auto& slot = m_states[id.index];
    if (slot.version != id.version || !slot.state)
        return std::nullopt;
    // `m_state_count` covers only states in their slots; `end_lease` adds this one back through
    // `insert`.
    --m_state_count;
    return Lease(id, std::move(slot.state));
}

void EntityMap::end_lease(Lease lease)
{
    insert(lease.m_id, std::move(lease.m_state));
}

std::vector<std::pair<EntityId, std::unique_ptr<AnyState>>> EntityMap::take_dropped()
{
    std::vector<std::pair<EntityId, std::unique_ptr<AnyState>>> taken;
    for (auto id : m_counts->take_dropped()) {
        m_accessed.erase(id);
        auto& slot = m_states[id.index];
        if (slot.version != id.version)
            continue;
        // Makes the old id stale even if the state is out on a lease, so ending that lease later
        // cannot put it back.
        slot.version += 1;
        if (!slot.state)
            continue;
        --m_state_count;
        // States are handed to the caller, so their destructors do not run in the middle of this
        // loop.
        taken.emplace_back(id, std::move(slot.state));
    }
    return taken;
}

void EntityMap::panic_already_updating(std::string_view verb, std::string_view type_name)
{
    base::fatal(fmt::format("cannot {} {} while it is already being updated", verb, type_name));
}

}
