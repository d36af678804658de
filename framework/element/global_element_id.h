#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "framework/element/element_id.h"

namespace ivra {

// The path of ids from the root to an element, shared and immutable: the key of the element's
// state and of its other records across frames.
class GlobalElementId {
public:
    // Copies the path into one shared block; the path is never empty.
    explicit GlobalElementId(std::span<ElementId const> path);

    std::span<ElementId const> path() const { return { m_ids.get(), m_size }; }
    // SipHash-1-3 under zero keys of the length and every id in order: the same in every frame
    // and every run. Taken once when the id is made, since every state lookup of every frame asks.
    std::uint64_t hash_u64() const { return m_hash; }
    // The hash of the id that `path` makes, without making it.
    static std::uint64_t hash_path(std::span<ElementId const> path);
    long use_count() const { return m_ids.use_count(); }

    friend bool operator==(GlobalElementId const& a, GlobalElementId const& b);

private:
    std::shared_ptr<ElementId const[]> m_ids;
    std::size_t m_size;
    std::uint64_t m_hash;
};

struct GlobalElementIdHash {
    std::size_t operator()(GlobalElementId const& id) const noexcept { return id.hash_u64(); }
};

}
