/*
 * Checks that a set and a map whose emptied nodes are reused behave like fresh ones, with refills
 * both larger and smaller than the stock of spare nodes.
 */
#include "framework/arena/recycling_hash.h"

#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

using namespace ivra;

namespace {

// Sorted copy, since the hash set's iteration order is unspecified and can't be compared directly.
template<typename T>
std::set<T> as_set(RecyclingSet<T> const& set)
{
    return { set.begin(), set.end() };
}

template<typename K, typename V>
std::map<K, V> as_map(RecyclingMap<K, V> const& map)
{
    return { map.begin(), map.end() };
}

}

// Refills after a clear take the old nodes: what they held before must never show through.
TEST(RecyclingHash, ARefillAfterAClearHoldsExactlyWhatWasPutIn)
{
    RecyclingSet<std::string> set;
    for (auto const* key : { "a", "b", "c" })
        EXPECT_TRUE(set.insert(key));
    EXPECT_FALSE(set.insert("b")) << "a key already there";
    set.clear();
    EXPECT_TRUE(set.empty());
    EXPECT_FALSE(set.contains("a"));
    // The clear left three spare nodes: the first three keys overwrite them and the fourth gets a
    // new one.
    for (auto const* key : { "d", "a", "e", "f" })
        EXPECT_TRUE(set.insert(key)) << key;
    EXPECT_EQ(as_set(set), (std::set<std::string> { "a", "d", "e", "f" })) << "more keys than spare nodes";
    set.clear();
    EXPECT_TRUE(set.insert("g"));
    EXPECT_EQ(as_set(set), (std::set<std::string> { "g" })) << "fewer keys than spare nodes";

    RecyclingMap<int, std::string> map;
    map.insert_or_assign(1, "one");
    map.insert_or_assign(2, "two");
    // An existing key is assigned in place and uses up no node.
    map.insert_or_assign(1, "uno");
    EXPECT_EQ(as_map(map), (std::map<int, std::string> { { 1, "uno" }, { 2, "two" } }));
    map.clear();
    // Both entries go into the two spare nodes, so key and value must each be overwritten; key 1
    // would otherwise still be found.
    map.insert_or_assign(3, "three");
    map.insert_or_assign(2, "dos");
    EXPECT_EQ(as_map(map), (std::map<int, std::string> { { 2, "dos" }, { 3, "three" } }));
    EXPECT_EQ(map.find(1), map.end());
    EXPECT_EQ(map.find(3)->second, "three");
}
