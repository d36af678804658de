#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "base/fatal.h"
#include "framework/app/entity_map.h"
#include "framework/core/entity_id.h"
#include "framework/core/type_id.h"
#include "framework/executor/executor.h"
#include "framework/executor/shared_task.h"

namespace ivra {

class App;
class AppCell;

// An asset kind `A` names its `Source` and its `Output` (a result that may hold an error), hashes a
// source with `A::hash(source)` and makes the load with `A::load(source, app)`: a task run on the
// background executor that owns everything it uses, since it runs on a worker thread. Sources with
// equal hashes are told apart by `A::key(source)` when the kind has one, else by the source itself.
template<typename A>
using AssetOutput = typename A::Output;

// Loads are bulk work (reading and decoding files): they run below the window's threads, so that
// a frame never waits for a core while images decode.
inline constexpr platform::Priority ASSET_LOAD_PRIORITY = platform::Priority::Low;

template<typename A>
auto asset_key(typename A::Source const& source)
{
    if constexpr (requires { A::key(source); })
        return A::key(source);
    else
        return source;
}

namespace detail {
BackgroundExecutor const& asset_background(App& app);
ForegroundExecutor const& asset_foreground(App& app);
std::weak_ptr<AppCell> asset_app_cell(App& app);
// Notifies the views once the App is free; stops the program when the App is gone.
void notify_asset_waiters(std::weak_ptr<AppCell> const& app, std::unordered_set<EntityId> waiters);
}

// One source's load: running, with the views that asked meanwhile, or finished for good.
template<typename A>
struct AssetState {
    struct Loading {
        std::unordered_set<EntityId> waiters;
    };
    std::variant<Loading, AssetOutput<A>> value { Loading {} };

    bool loaded() const { return value.index() == 1; }
    AssetOutput<A> const* output() const { return std::get_if<1>(&value); }
};

template<typename A>
struct AssetEntry {
    using Key = decltype(asset_key<A>(std::declval<typename A::Source const&>()));
    Key key;
    std::shared_ptr<AssetState<A>> state;
    // The background load's result, for callers that await it rather than render.
    SharedTask<AssetOutput<A>> job;
    // Stores the result and notifies the waiters; kept so that it lives as long as the entry.
    Task<void> completion;
};

// Loaded assets by kind and source, one load per source for the App's whole life: a finished
// result, an error among them, is never dropped and never loaded again, so a missing file is not
// read again in every frame that shows it.
class AssetCache {
public:
    template<typename A>
    AssetEntry<A>& get_or_load(App& app, typename A::Source const& source)
    {
        auto& bucket = m_entries[Key { type_id<A>(), A::hash(source) }];
        auto key = asset_key<A>(source);
        for (auto& stored : bucket) {
            if (stored->type() != type_id<AssetEntry<A>>())
                base::fatal("asset cache entries are keyed by their asset type");
            auto& entry = state_as<AssetEntry<A>>(*stored);
            if (entry.key == key)
                return entry;
        }
        auto state = std::make_shared<AssetState<A>>();
        auto job = SharedTask<AssetOutput<A>>::start(A::load(source, app),
            [&](Task<void> deliver) { return detail::asset_background(app).spawn_with_priority(ASSET_LOAD_PRIORITY, std::move(deliver)); });
        auto completion = detail::asset_foreground(app).spawn(complete<A>(job, state, detail::asset_app_cell(app)));
        bucket.push_back(std::make_unique<StateBox<AssetEntry<A>>>(AssetEntry<A> { std::move(key), state, std::move(job), std::move(completion) }));
        return state_as<AssetEntry<A>>(*bucket.back());
    }

    std::size_t size() const
    {
        std::size_t count = 0;
        for (auto const& [key, bucket] : m_entries)
            count += bucket.size();
        return count;
    }

private:
    template<typename A>
    static Task<void> complete(SharedTask<AssetOutput<A>> job, std::weak_ptr<AssetState<A>> weak, std::weak_ptr<AppCell> app)
    {
        AssetOutput<A> output = co_await job;
        auto state = weak.lock();
        if (!state)
            co_return;
        auto previous = std::exchange(state->value, std::move(output));
        auto* loading = std::get_if<0>(&previous);
        if (!loading)
            base::fatal("a cached load completes only once");
        detail::notify_asset_waiters(app, std::move(loading->waiters));
    }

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
