/*
 * Keys an element by its path of ids: construction copies the path into one shared block and
 * hashes it once, so copying a key copies no ids and a lookup does not hash again.
 */
#include "framework/element/global_element_id.h"

#include <algorithm>

#include "base/fatal.h"
#include "framework/element/sip_hasher.h"

namespace ivra {

namespace {

std::shared_ptr<ElementId const []> copy_path(std::span<ElementId const> path) {
    if (path.empty())
        base::fatal("a global element id holds at least one id");
    // One allocation for the count and the ids together.
    auto ids = std::make_shared<ElementId[]>(path.size());
    std::copy(path.begin(), path.end(), ids.get());
    return ids;
}

}

GlobalElementId::GlobalElementId(std::span<ElementId const> path)
    : m_ids(copy_path(path))
    , m_size(path.size())
    , m_hash(hash_path(path))
{
}

std::uint64_t GlobalElementId::hash_path(std::span<ElementId const> path)
{
    SipHasher13 hasher;
    hasher.write_u64(path.size());
    for (auto const& id : path)
        id.hash(hasher);
    return hasher.finish();
}

bool operator==(GlobalElementId const& a, GlobalElementId const& b)
{
    // Copies of one id share the block and match without a walk; ids built apart are told apart by
    // hash first, and the ids decide when the hashes agree.
    if (a.m_ids == b.m_ids)
        return true;
    return a.m_hash == b.m_hash && std::ranges::equal(a.path(), b.path());
}

}
