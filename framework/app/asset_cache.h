#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/fatal.h"
#include "framework/app/entity_map.h"
#include "framework/app/type_id.h"
#include "framework/executor/executor.h"
#include "framework/executor/shared_task.h"

namespace ivra {

// Loaded assets by kind and source, one load per source. An asset kind `A` names its `Source` (with
// ==) and `Output` (a result that may hold an error), hashes a source with `A::hash` and loads one
// with `A::load`, a task run on the background executor.
//
// A source is found by comparing the source itself, not only its hash, and a load that failed is
// not kept: the next fetch of that source loads it again.
class AssetCache {
public:
    template<typename A>
    SharedTask<typename A::Output> fetch(typename A::Source const& source, BackgroundExecutor const& executor)
    {
        auto& bucket = m_entries[Key { type_id<A>(), A::hash(source) }];
        for (auto it = bucket.begin(); it != bucket.end(); ++it) {
            if ((*it)->type() != type_id<Cached<A>>())
                base::fatal("asset cache entries are keyed by their asset type");
            auto& cached = state_as<Cached<A>>(**it);
            if (!(cached.source == source))
                continue;
            auto finished = cached.task.peek();
            if (!finished || finished->has_value())
                return cached.task;
            bucket.erase(it);
            break;
        }
        auto task = SharedTask<typename A::Output>::start(A::load(source), [&](Task<void> deliver) { return executor.spawn(std::move(deliver)); });
        bucket.push_back(std::make_unique<StateBox<Cached<A>>>(Cached<A> { source, task }));
        return task;
    }

private:
    template<typename A>
    struct Cached {
        typename A::Source source;
        SharedTask<typename A::Output> task;
    };
    struct Key {
        TypeId kind;
        std::uint64_t hash;
        bool operator==(Key const&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(Key const& key) const noexcept { return key.kind.second ^ (key.hash * 0x9e3779b97f4a7c15ull); }
    };

    std::unordered_map<Key, std::vector<std::unique_ptr<AnyState>>, KeyHash> m_entries;
};

}
