#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "base/held_bytes.h"
#include "ipc/shared_buffer.h"

namespace ulvo_lok::client {

// The memory the worker paints tiles into. Its start is staging room, which a tile leaves at once
// (copied out before the next request); the rest is given out in slots, a tile each, which the
// tile's image then draws from without a copy. A slot comes back once the last holder of its
// bytes lets them go (the view's cache, its retire list, the renderer's atlas), and the mapping
// stays while any slot is held, whatever became of the client.
class TilePool : public std::enable_shared_from_this<TilePool> {
public:
    // Slots are runs of this many bytes.
    static constexpr std::size_t UNIT = 64 * 1024;

    // The slots lie in `memory` from `staging` bytes on.
    static std::shared_ptr<TilePool> make(ulvo_ipc::SharedBuffer memory, std::size_t staging);

    struct Slot {
        // Where the slot lies in the memory, for the worker.
        std::uint64_t offset;
        base::HeldBytes bytes;
    };
    // A slot of `bytes` (rounded up to whole units), or none while no run that long is free.
    std::optional<Slot> take(std::size_t bytes);

    std::span<std::uint8_t const> staging() const { return m_memory.bytes().first(m_staging); }
    std::size_t free_units() const;

private:
    TilePool(ulvo_ipc::SharedBuffer memory, std::size_t staging);
    void give_back(std::size_t first, std::size_t count);

    ulvo_ipc::SharedBuffer m_memory;
    std::size_t m_staging;
    mutable std::mutex m_mutex;
    std::vector<bool> m_used;
};

}
