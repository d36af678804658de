/*
 * Keeps the shared count in step with the handles: copying adds one, releasing takes one away, and
 * moving changes nothing.
 */
#include "framework/app/entity.h"

namespace ivra {

AnyEntity::AnyEntity(AnyEntity const& other)
    : m_id(other.m_id)
    , m_type(other.m_type)
    , m_counts(other.m_counts)
{
    if (auto counts = m_counts.lock())
        counts->increment(m_id);
}

AnyEntity& AnyEntity::operator=(AnyEntity&& other) noexcept
{
    if (this != &other) {
        release();
        m_id = other.m_id;
        m_type = other.m_type;
        m_counts = std::move(other.m_counts);
    }
    return *this;
}

void AnyEntity::release()
{
    if (auto counts = m_counts.lock())
        counts->release(m_id);
    // Makes a second release harmless, such as the destructor's after a move assignment.
    m_counts.reset();
}

AnyWeakEntity AnyEntity::downgrade() const
{
    return AnyWeakEntity(m_id, m_type, m_counts);
}

std::optional<AnyEntity> AnyWeakEntity::upgrade() const
{
    auto counts = m_counts.lock();
    // On success the new handle takes over the count added here.
    if (!counts || !counts->try_increment(m_id))
        return std::nullopt;
    return AnyEntity(m_id, m_type, m_counts);
}

}
