#pragma once

#include <exception>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "framework/app/entity.h"

namespace ivra {

// An entity's state, type-erased.
class AnyState {
public:
    virtual ~AnyState() = default;
    virtual TypeId type() const = 0;
    virtual void* get() = 0;
};

template<typename T>
class StateBox final : public AnyState {
public:
    template<typename... Args>
    explicit StateBox(Args&&... args)
        : value(std::forward<Args>(args)...)
    {
    }
    TypeId type() const override { return type_id<T>(); }
    void* get() override { return &value; }

    T value;
};

template<typename T>
T& state_as(AnyState& state)
{
    return *static_cast<T*>(state.get());
}

// A state taken out of the map for one update. It must go back through `EntityMap::end_lease`;
// only a failure unwinding through the update may drop it, and the entity is lost then.
class Lease {
public:
    Lease(EntityId id, std::unique_ptr<AnyState> state)
        : m_id(id)
        , m_state(std::move(state))
        , m_exceptions(std::uncaught_exceptions())
    {
    }
    Lease(Lease&&) = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease() noexcept(false);

    EntityId id() const { return m_id; }
    AnyState& state() { return *m_state; }

private:
    friend class EntityMap;
    EntityId m_id;
    std::unique_ptr<AnyState> m_state;
    int m_exceptions;
};

// Every entity's state, on the main thread, and the reference counts shared with the handles.
class EntityMap {
public:
    EntityMap();

    // A new entity with one strong handle and no state yet.
    AnyEntity reserve(TypeId type);
    void insert(EntityId id, std::unique_ptr<AnyState> state);

    // None when the entity is released or its state is leased.
    AnyState* read(EntityId id);
    std::optional<Lease> lease(EntityId id);
    void end_lease(Lease lease);
    // The states of the entities whose last handle went, in the order they went; their slots are freed.
    std::vector<std::pair<EntityId, std::unique_ptr<AnyState>>> take_dropped();

    std::shared_ptr<EntityRefCounts> const& ref_counts() const { return m_counts; }
    std::unordered_set<EntityId> const& accessed() const { return m_accessed; }
    std::size_t state_count() const { return m_state_count; }

    [[noreturn]] static void panic_already_updating(std::string_view verb, std::string_view type_name);

private:
    struct Slot {
        std::uint32_t version { 0 };
        std::unique_ptr<AnyState> state;
    };

    std::vector<Slot> m_states;
    std::size_t m_state_count { 0 };
    std::shared_ptr<EntityRefCounts> m_counts;
    std::unordered_set<EntityId> m_accessed;
};

}
