/*
 * Defines the strong and weak handles to entities, untyped and typed by state. Strong handles own
 * one count each in a shared table, which they reach through a weak pointer, so a handle may
 * outlive the table. The typed classes wrap the untyped ones and leave all counting to them. A
 * weak handle must be upgraded before it can keep an entity alive.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "framework/core/entity_id.h"
#include "framework/core/ref_count_table.h"
#include "framework/core/type_id.h"

namespace ivra {

using EntityRefCounts = RefCountTable;

class AnyWeakEntity;

// A strong, type-erased handle: the entity lives at least until the next flush after the last one
// goes. Copies count; any thread may copy and drop handles.
class AnyEntity {
public:
    // An empty handle has no table, so releasing it does nothing.
    AnyEntity() = default;
    // Adopts a count the caller has already taken and adds none itself; the destructor gives it
    // back.
    AnyEntity(EntityId id, TypeId type, std::weak_ptr<EntityRefCounts> counts)
        : m_id(id)
        , m_type(type)
        , m_counts(std::move(counts))
    {
    }
    AnyEntity(AnyEntity const& other);
    // The source keeps its id but loses its table, so only the new handle releases the count.
    AnyEntity(AnyEntity&& other) noexcept
        : m_id(other.m_id)
        , m_type(other.m_type)
        , m_counts(std::move(other.m_counts))
    {
    }
    AnyEntity& operator=(AnyEntity const& other)
    {
        // The temporary takes its count before the old one is released. If both handles name the
        // same entity, its count goes from 1 each to 3 and back to 2, never touching zero.
        if (this != &other)
            *this = AnyEntity(other);
        return *this;
    }
    AnyEntity& operator=(AnyEntity&& other) noexcept;
    ~AnyEntity() { release(); }

    EntityId entity_id() const { return m_id; }
    TypeId entity_type() const { return m_type; }
    AnyWeakEntity downgrade() const;
    // Compares ids only, so type and table play no part.
    bool operator==(AnyEntity const& other) const { return m_id == other.m_id; }

private:
    void release();

    EntityId m_id;
    TypeId m_type;
    std::weak_ptr<EntityRefCounts> m_counts;
};

// Names an entity without keeping it alive.
class AnyWeakEntity {
public:
    AnyWeakEntity() = default;
    AnyWeakEntity(EntityId id, TypeId type, std::weak_ptr<EntityRefCounts> counts)
        : m_id(id)
        , m_type(type)
        , m_counts(std::move(counts))
    {
    }

    EntityId entity_id() const { return m_id; }
    TypeId entity_type() const { return m_type; }
    // Empty when the table is gone or refuses another count for this id.
    std::optional<AnyEntity> upgrade() const;
    bool operator==(AnyWeakEntity const& other) const { return m_id == other.m_id; }

private:
    EntityId m_id;
    TypeId m_type;
    std::weak_ptr<EntityRefCounts> m_counts;
};

template<typename T>
class WeakEntity;

// A strong handle typed by the entity's state.
template<typename T>
class Entity {
public:
    // Trusts the caller that the entity's state is a `T`; nothing is checked here.
    explicit Entity(AnyEntity any)
        : m_any(std::move(any))
    {
    }
    EntityId entity_id() const { return m_any.entity_id(); }
    AnyEntity const& any() const { return m_any; }
    WeakEntity<T> downgrade() const;
    bool operator==(Entity const& other) const { return m_any == other.m_any; }

private:
    AnyEntity m_any;
};

template<typename T>
class WeakEntity {
public:
    WeakEntity() = default;
    explicit WeakEntity(AnyWeakEntity any)
        : m_any(std::move(any))
    {
    }
    EntityId entity_id() const { return m_any.entity_id(); }
    AnyWeakEntity const& any() const { return m_any; }
    // The result holds its own count, so the entity stays alive while the caller uses it.
    std::optional<Entity<T>> upgrade() const
    {
        auto strong = m_any.upgrade();
        if (!strong)
            return std::nullopt;
        return Entity<T>(std::move(*strong));
    }
    bool operator==(WeakEntity const& other) const { return m_any == other.m_any; }

private:
    AnyWeakEntity m_any;
};

template<typename T>
WeakEntity<T> Entity<T>::downgrade() const
{
    return WeakEntity<T>(m_any.downgrade());
}

// "ivra::app::entity_map::Entity<" + the state's full name + ">", as messages show handle types.
template<typename T>
std::string entity_type_name()
{
    return "ivra::app::entity_map::Entity<" + std::string(type_name<T>()) + ">";
}

}
