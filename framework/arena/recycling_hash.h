#pragma once

#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace ivra {

// A hash set or map that a frame empties and fills again. clear() keeps the emptied nodes and
// the next inserts take them back, so a frame that holds the same number of entries as the
// last one allocates nothing; a plain clear() frees every node and each insert asks for a new one.
template<typename Container>
class RecyclingHash {
public:
    using Key = typename Container::key_type;
    using Node = typename Container::node_type;

    RecyclingHash() = default;
    RecyclingHash(RecyclingHash&&) noexcept = default;
    RecyclingHash& operator=(RecyclingHash&&) noexcept = default;

    Container const& items() const { return m_items; }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }
    std::size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    bool contains(Key const& key) const { return m_items.contains(key); }
    auto find(Key const& key) const { return m_items.find(key); }

    void clear()
    {
        m_spare.reserve(m_spare.size() + m_items.size());
        while (!m_items.empty())
            m_spare.push_back(m_items.extract(m_items.begin()));
    }

protected:
    // A spare node, or an empty handle when none is left.
    Node spare()
    {
        if (m_spare.empty())
            return {};
        auto node = std::move(m_spare.back());
        m_spare.pop_back();
        return node;
    }

    Container m_items;
    std::vector<Node> m_spare;
};

template<typename Key, typename Hash = std::hash<Key>>
class RecyclingSet : public RecyclingHash<std::unordered_set<Key, Hash>> {
public:
    // True when the key was not there before.
    bool insert(Key const& key)
    {
        if (this->m_items.contains(key))
            return false;
        auto node = this->spare();
        if (node.empty())
            return this->m_items.insert(key).second;
        node.value() = key;
        return this->m_items.insert(std::move(node)).inserted;
    }
};

template<typename Key, typename Value, typename Hash = std::hash<Key>>
class RecyclingMap : public RecyclingHash<std::unordered_map<Key, Value, Hash>> {
public:
    void insert_or_assign(Key const& key, Value value)
    {
        if (auto found = this->m_items.find(key); found != this->m_items.end()) {
            found->second = std::move(value);
            return;
        }
        auto node = this->spare();
        if (node.empty()) {
            this->m_items.emplace(key, std::move(value));
            return;
        }
        node.key() = key;
        node.mapped() = std::move(value);
        this->m_items.insert(std::move(node));
    }
};

}
