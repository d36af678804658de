/*
 * Exercises SubscriberSet, which keeps callbacks under a key and calls them in registration order.
 * `insert` returns a Subscription and an activation; a callback is called only once activated, and
 * stays until it returns false, its undetached Subscription is dropped or its key is drained. The
 * tests write calls into a trace and change the set from inside callbacks, to pin down what a
 * running walk does and does not see.
 */
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/app/subscription.h"

namespace ivra {
namespace {

using Callback = std::move_only_function<bool()>;
using Set = SubscriberSet<int, Callback>;
using Trace = std::vector<std::string>;

// Registers an active subscriber that records its name and stays.
Subscription add(Set& set, int key, Trace& trace, std::string name, std::function<bool()> extra = nullptr)
{
    auto [subscription, activate] = set.insert(key, [&trace, name, extra] {
        trace.push_back(name);
        return extra ? extra() : true;
    });
    std::move(activate)();
    return std::move(subscription);
}

void walk(Set& set, int key)
{
    set.retain(key, [](Callback& callback) { return callback(); });
}

TEST(SubscriberSets, CallActiveSubscribersInRegistrationOrderAndDropThoseThatAskTo)
{
    Set set;
    Trace trace;
    // Walking a key nobody registered leaves no entry behind.
    walk(set, 1);
    EXPECT_FALSE(set.has_entry(1));

    auto a = add(set, 1, trace, "a");
    auto b = add(set, 1, trace, "b", [] { return false; });
    auto a_again = add(set, 1, trace, "a");
    auto [inactive, never_activated] = set.insert(1, [&] { trace.push_back("inactive"); return true; });
    auto other = add(set, 2, trace, "other");
    walk(set, 1);
    walk(set, 1);
    // The first walk gives a, b, a and loses b; the second gives a, a. The count of 3 is the two
    // a's and the inactive one, which is counted though never called.
    EXPECT_EQ(trace, Trace({ "a", "b", "a", "a", "a" }));
    EXPECT_EQ(set.count(1), 3u);

    a = {};
    a_again = {};
    inactive = {};
    EXPECT_FALSE(set.has_entry(1));
    EXPECT_TRUE(set.has_entry(2));
}

TEST(SubscriberSets, CallbacksMayDropSubscriptionsDuringAWalk)
{
    Set set;
    Trace trace;
    // Declared ahead of the callbacks that reset them, and optional because they are filled only
    // afterwards.
    std::optional<Subscription> earlier, self, later;
    earlier = add(set, 1, trace, "earlier");
    self = add(set, 1, trace, "self", [&] {
        // Dropping its own subscription wins over the true returned next.
        self.reset();
        return true;
    });
    auto dropper = add(set, 1, trace, "dropper", [&] {
        earlier.reset();
        later.reset();
        return true;
    });
    later = add(set, 1, trace, "later");
    walk(set, 1);
    // `later` is missing because dropper removed it before its turn.
    EXPECT_EQ(trace, Trace({ "earlier", "self", "dropper" }));
    // The earlier one was already called: it waits for the next walk, which removes it uncalled.
    EXPECT_EQ(set.count(1), 2u);
    trace.clear();
    walk(set, 1);
    EXPECT_EQ(trace, Trace({ "dropper" }));
    EXPECT_EQ(set.count(1), 1u);
}

TEST(SubscriberSets, ASubscriberRegisteredDuringAWalkOfItsKeyWaitsForTheNextWalk)
{
    Set set;
    Trace trace;
    std::vector<Subscription> added;
    auto first = add(set, 1, trace, "first", [&] {
        // A nested walk of the key being walked calls nothing; another key is walked as usual.
        walk(set, 1);
        walk(set, 2);
        // Registers once; otherwise the second walk would add another.
        if (added.empty())
            added.push_back(add(set, 1, trace, "new"));
        return true;
    });
    auto second_key = add(set, 2, trace, "key 2");
    walk(set, 1);
    EXPECT_EQ(trace, Trace({ "first", "key 2" }));
    trace.clear();
    walk(set, 1);
    EXPECT_EQ(trace, Trace({ "first", "key 2", "new" }));
}

TEST(SubscriberSets, DrainingYieldsActiveCallbacksOnly)
{
    Set set;
    Trace trace;
    auto a = add(set, 1, trace, "a");
    auto [b, b_activation] = set.insert(1, [&] { trace.push_back("b"); return true; });
    auto c = add(set, 1, trace, "c");
    // b was never activated, so it is not yielded, yet the key's whole entry goes.
    for (auto& callback : set.remove(1))
        callback();
    EXPECT_EQ(trace, Trace({ "a", "c" }));
    EXPECT_FALSE(set.has_entry(1));

    // Draining the key that is out for a walk yields what was registered during the walk.
    trace.clear();
    std::vector<Callback> drained;
    auto walker = add(set, 3, trace, "walker", [&] {
        // Detached, because a Subscription dropped at the end of this statement would unregister
        // the callback.
        std::move(add(set, 3, trace, "during")).detach();
        drained = set.remove(3);
        return true;
    });
    walk(set, 3);
    ASSERT_EQ(drained.size(), 1u);
    drained.front()();
    EXPECT_EQ(trace, Trace({ "walker", "during" }));
    // The walker was out for the walk, so `remove` did not take it, and its true puts it back.
    EXPECT_EQ(set.count(3), 1u);
}

TEST(SubscriberSets, ADetachedSubscriptionStaysUntilItsCallbackSaysStop)
{
    Set set;
    Trace trace;
    int calls = 0;
    // Returns true at the first call (1 < 2) and false at the second (2 < 2), so the third walk
    // finds nothing to call.
    std::move(add(set, 1, trace, "detached", [&] { return ++calls < 2; })).detach();
    walk(set, 1);
    walk(set, 1);
    walk(set, 1);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(set.has_entry(1));
}

TEST(SubscriberSets, UnsubscribingACallbackThatOwnsAnotherSubscriptionOfTheSetWorks)
{
    Set set;
    Trace trace;
    auto inner = std::make_shared<Subscription>(add(set, 2, trace, "inner"));
    auto [outer, activate] = set.insert(1, [inner]() mutable { return true; });
    std::move(activate)();
    // Leaves the callback's copy as the last owner of the inner subscription.
    inner.reset();
    EXPECT_TRUE(set.has_entry(2));
    // Destroying the outer callback drops the inner subscription, which needs the set again.
    outer = {};
    EXPECT_FALSE(set.has_entry(1));
    EXPECT_FALSE(set.has_entry(2));
}

}
}
