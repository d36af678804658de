/*
 * Hands out runs of whole units from one shared mapping, first fit, with one flag per unit behind
 * a mutex. The handle in a slot carries a deleter that clears its flags, so dropping the last copy
 * is the release and no caller returns a slot by hand.
 */
#include "lok/client/tile_pool.h"

#include <algorithm>

namespace ulvo_lok::client {

std::shared_ptr<TilePool> TilePool::make(ulvo_ipc::SharedBuffer memory, std::size_t staging)
{
    return std::shared_ptr<TilePool>(new TilePool(std::move(memory), staging));
}

TilePool::TilePool(ulvo_ipc::SharedBuffer memory, std::size_t staging)
    : m_memory(std::move(memory))
    , m_staging(std::min(staging, m_memory.bytes().size()))
    , m_used((m_memory.bytes().size() - m_staging) / UNIT, false)
{
}

std::optional<TilePool::Slot> TilePool::take(std::size_t bytes)
{
    if (bytes == 0)
        return std::nullopt;
    // Rounds up: 65,536 bytes take one unit, 65,537 take two.
    auto count = (bytes + UNIT - 1) / UNIT;
    std::size_t first = 0;
    {
        std::lock_guard lock(m_mutex);
        // The lowest run that fits: the pages a tile touched are the ones painted again.
        std::size_t run = 0;
        std::size_t unit = 0;
        for (; unit < m_used.size() && run < count; ++unit)
            run = m_used[unit] ? 0 : run + 1;
        if (run < count)
            return std::nullopt;
        // The loop leaves `unit` one past the run: three units ending at 6 leave 7, so the run
        // starts at 4.
        first = unit - count;
        std::fill_n(m_used.begin() + std::ptrdiff_t(first), count, true);
    }
    auto offset = m_staging + first * UNIT;
    auto* start = m_memory.bytes().data() + offset;
    // The deleter frees no memory; its reference keeps the pool alive until the flags are cleared.
    std::shared_ptr<std::uint8_t const> held(start, [pool = shared_from_this(), first, count](std::uint8_t const*) { pool->give_back(first, count); });
    return Slot { offset, base::HeldBytes { std::move(held), bytes } };
}

std::size_t TilePool::free_units() const
{
    std::lock_guard lock(m_mutex);
    return std::size_t(std::count(m_used.begin(), m_used.end(), false));
}

void TilePool::give_back(std::size_t first, std::size_t count)
{
    std::lock_guard lock(m_mutex);
    std::fill_n(m_used.begin() + std::ptrdiff_t(first), count, false);
}

}
