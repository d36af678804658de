#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "base/fatal.h"

namespace ivra {

// What a registration returns. Dropping it unregisters the callback at once; `detach()` keeps the
// callback registered until it asks to stop or its key is drained.
class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::move_only_function<void()> unsubscribe)
        : m_unsubscribe(std::move(unsubscribe))
    {
    }
    Subscription(Subscription&& other) noexcept
        : m_unsubscribe(std::exchange(other.m_unsubscribe, nullptr))
    {
    }
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            unsubscribe();
            m_unsubscribe = std::exchange(other.m_unsubscribe, nullptr);
        }
        return *this;
    }
    ~Subscription() { unsubscribe(); }

    void detach() && { m_unsubscribe = nullptr; }

private:
    void unsubscribe()
    {
        if (auto step = std::exchange(m_unsubscribe, nullptr))
            step();
    }

    std::move_only_function<void()> m_unsubscribe;
};

// Makes a registered subscriber active: walks call it from then on.
class Activation {
public:
    explicit Activation(std::shared_ptr<bool> active)
        : m_active(std::move(active))
    {
    }
    void operator()() &&
    {
        if (auto cell = std::exchange(m_active, nullptr))
            *cell = true;
    }

private:
    std::shared_ptr<bool> m_active;
};

// The keyed callback registry behind every observe, subscribe and listen registration. Copies of
// the handle share one set. A walk takes its key's subscribers out of the set while it calls them,
// so callbacks may register, unregister and walk freely; the set is only ever borrowed for its own
// bookkeeping, and no callback is run or destroyed while it is.
template<typename K, typename C>
class SubscriberSet {
public:
    SubscriberSet()
        : m_state(std::make_shared<State>())
    {
    }

    std::pair<Subscription, Activation> insert(K key, C callback)
    {
        auto active = std::make_shared<bool>(false);
        auto dropped = std::make_shared<bool>(false);
        std::uint64_t id;
        {
            Borrow borrow(*m_state);
            id = m_state->next_id++;
            auto& entry = m_state->entries[key];
            if (!entry)
                entry.emplace();
            entry->emplace(id, Subscriber { active, dropped, std::move(callback) });
        }
        Subscription subscription([dropped, state = m_state, key = std::move(key), id] {
            *dropped = true;
            std::optional<Subscriber> removed;
            {
                Borrow borrow(*state);
                auto found = state->entries.find(key);
                if (found == state->entries.end() || !found->second)
                    return;
                auto node = found->second->extract(id);
                if (!node.empty())
                    removed.emplace(std::move(node.mapped()));
                if (found->second->empty())
                    state->entries.erase(found);
            }
            // `removed` goes here, after the borrow: its callback may own subscriptions of this set.
        });
        return { std::move(subscription), Activation(active) };
    }

    // Calls `visit` with each active, undropped callback of the key in registration order; a
    // callback for which it returns false is removed. A walk of a key that is already being walked
    // calls nothing.
    template<typename Visit>
    void retain(K const& key, Visit&& visit)
    {
        Inner walked;
        {
            Borrow borrow(*m_state);
            auto found = m_state->entries.find(key);
            if (found == m_state->entries.end() || !found->second)
                return;
            walked = std::move(*found->second);
            found->second.reset();
        }
        for (auto it = walked.begin(); it != walked.end();) {
            auto& subscriber = it->second;
            if (!*subscriber.active) {
                ++it;
                continue;
            }
            if (*subscriber.dropped || !visit(subscriber.callback) || *subscriber.dropped)
                it = walked.erase(it);
            else
                ++it;
        }
        Borrow borrow(*m_state);
        auto found = m_state->entries.find(key);
        if (found == m_state->entries.end()) {
            if (!walked.empty())
                m_state->entries.emplace(key, std::move(walked));
            return;
        }
        // Subscribers registered during the walk join the walked ones; the entry is reused.
        if (found->second)
            walked.merge(*found->second);
        if (walked.empty())
            m_state->entries.erase(found);
        else
            found->second = std::move(walked);
    }

    // Takes the key out of the set: the callbacks of its active subscribers, in registration order.
    std::vector<C> remove(K const& key)
    {
        std::optional<Inner> taken;
        {
            Borrow borrow(*m_state);
            auto found = m_state->entries.find(key);
            if (found == m_state->entries.end())
                return {};
            taken = std::move(found->second);
            m_state->entries.erase(found);
        }
        std::vector<C> callbacks;
        if (!taken)
            return callbacks;
        for (auto& [id, subscriber] : *taken) {
            if (*subscriber.active)
                callbacks.push_back(std::move(subscriber.callback));
        }
        return callbacks;
    }

    bool has_entry(K const& key) const
    {
        return m_state->entries.contains(key);
    }
    // Subscribers under the key, walked or not; none while the key is out for a walk.
    std::size_t count(K const& key) const
    {
        auto found = m_state->entries.find(key);
        return found == m_state->entries.end() || !found->second ? 0 : found->second->size();
    }

private:
    struct Subscriber {
        std::shared_ptr<bool> active;
        std::shared_ptr<bool> dropped;
        C callback;
    };
    using Inner = std::map<std::uint64_t, Subscriber>;

    struct State {
        bool borrowed { false };
        std::map<K, std::optional<Inner>> entries;
        std::uint64_t next_id { 0 };
    };

    struct Borrow {
        explicit Borrow(State& state)
            : state(state)
        {
            if (state.borrowed)
                base::fatal("a subscriber set is borrowed by one operation at a time");
            state.borrowed = true;
        }
        ~Borrow() { state.borrowed = false; }
        State& state;
    };

    std::shared_ptr<State> m_state;
};

// The key of a set that has no key.
using NoKey = std::monostate;

}
