/*
 * Walks small maps with next and prev and compares the focus ids they return with the expected Tab
 * order, covering groups, handles that are no stops, wrapping and empty maps.
 */
#include <gtest/gtest.h>

#include "framework/tab_stop/tab_stop_map.h"

namespace ivra {
namespace {

// Handles of one test come from one table, so their ids can be compared with each other.
struct Handles {
    std::shared_ptr<FocusHandleTable> table = make_focus_handle_table();
    FocusHandle make(std::int64_t tab_index, bool stop = true) { return FocusHandle::create(table).tab_index(tab_index).tab_stop(stop); }
};

// The order `next` walks from no focus, one full round.
std::vector<FocusId> round(TabStopMap const& map, std::size_t count)
{
    std::vector<FocusId> order;
    std::optional<FocusId> at;
    for (std::size_t i = 0; i < count; ++i) {
        auto handle = map.next(at);
        // A map without any stop ends the walk early instead of repeating an empty answer.
        if (!handle)
            break;
        at = handle->id();
        order.push_back(*at);
    }
    return order;
}

TEST(TabStops, OrderByTabIndexThenInsertion)
{
    Handles h;
    auto two = h.make(2), zero = h.make(0), one = h.make(1), also_one = h.make(1);
    TabStopMap map;
    for (auto const* handle : { &two, &zero, &one, &also_one })
        map.insert(*handle);
    // Four handles and five steps, so the last step shows the wrap. The two handles with index 1
    // have equal paths and keep their insertion order.
    EXPECT_EQ(round(map, 5), (std::vector<FocusId> { zero.id(), one.id(), also_one.id(), two.id(), zero.id() })) << "wraps at the end";
}

TEST(TabStops, GroupsSortTheirMembersAtTheGroupsPlace)
{
    Handles h;
    auto five = h.make(5), zero = h.make(0), two = h.make(2), outside_one = h.make(1);
    TabStopMap map;
    map.open_group(1);
    map.insert(five);
    map.insert(zero);
    map.close_group();
    map.insert(two);
    map.insert(outside_one);
    map.close_group(); // no group open: ignored
    // The paths are { 1 } for outside_one, { 1, 0 } for zero, { 1, 5 } for five and { 2 } for two.
    // A path that is a prefix of another sorts first, so outside_one precedes the group although
    // it was inserted last.
    EXPECT_EQ(round(map, 4), (std::vector<FocusId> { outside_one.id(), zero.id(), five.id(), two.id() }));

    TabStopMap again;
    // The log includes the unmatched close, which is replayed without effect as well.
    again.reapply(map.steps());
    EXPECT_EQ(round(again, 4), round(map, 4)) << "reapplied steps give the same order";
}

TEST(TabStops, HandlesThatAreNoTabStopKeepTheirPlace)
{
    Handles h;
    auto a = h.make(0), hidden = h.make(1, false), b = h.make(2);
    TabStopMap map;
    map.insert(a);
    map.insert(hidden);
    map.insert(b);
    // A handle that is no stop still has a key, so the search starts from its place and not from
    // the first stop.
    EXPECT_EQ(map.next(hidden.id())->id(), b.id()) << "from a non-stop, the following stop";
    EXPECT_EQ(map.next(a.id())->id(), b.id()) << "the non-stop is never returned";
    EXPECT_EQ(map.prev(b.id())->id(), a.id());
    EXPECT_EQ(map.prev(a.id())->id(), b.id()) << "wraps to the last";
}

TEST(TabStops, EdgesOfTheMap)
{
    Handles h;
    TabStopMap empty;
    EXPECT_FALSE(empty.next(std::nullopt).has_value());
    EXPECT_FALSE(empty.prev(std::nullopt).has_value());

    auto only = h.make(0), stranger = h.make(3);
    TabStopMap single;
    single.insert(only);
    // Nothing follows the only stop, so the search wraps around to it.
    EXPECT_EQ(single.next(only.id())->id(), only.id());
    EXPECT_EQ(single.prev(only.id())->id(), only.id());

    auto first = h.make(0), last = h.make(9);
    TabStopMap two;
    // Inserted in reverse, so that the tab index and not the insertion order has to decide.
    two.insert(last);
    two.insert(first);
    EXPECT_EQ(two.next(stranger.id())->id(), first.id()) << "an id not in the map starts at the first stop";
    EXPECT_EQ(two.prev(std::nullopt)->id(), last.id());

    auto none = h.make(0, false);
    TabStopMap no_stops;
    no_stops.insert(none);
    // The map is not empty here, but neither its first key nor any after it is a stop.
    EXPECT_FALSE(no_stops.next(std::nullopt).has_value());
    two.clear();
    EXPECT_FALSE(two.next(std::nullopt).has_value());
    EXPECT_TRUE(two.steps().empty());
}

}
}
