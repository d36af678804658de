/*
 * Checks a string type that holds its text in one of three forms: inside the object, as a borrowed
 * static text, or in a counted heap block shared by its clones. The tests fix the length at which
 * the form changes, then follow allocations, live blocks and the holder count through cloning,
 * assignment and destruction. Equality, order and hash must depend on the text alone, whatever the
 * form. Tests that count allocations skip themselves where the build has no counting.
 */
#include "framework/value/shared_string.h"

#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "framework/value/tests/allocation_counter.h"

using ivra_shared_string::SharedString;
using namespace ivra_shared_string::literals;

TEST(SharedString, PicksTheFormByLengthAndSource)
{
    struct Case {
        std::size_t length;
        bool is_inline;
    };
    // The edge lies between 23 and 24 bytes: 23 is the longest text kept inline, 24 the first to
    // need a heap block.
    for (auto [length, is_inline] : std::initializer_list<Case> { { 0, true }, { 1, true }, { 23, true }, { 24, false }, { 100, false } }) {
        std::string text(length, 'x');
        SharedString borrowed { std::string_view(text) };
        EXPECT_EQ(borrowed.is_inline(), is_inline) << length;
        EXPECT_EQ(borrowed.is_heap(), !is_inline) << length;
        EXPECT_EQ(borrowed.view(), text) << length;
        EXPECT_EQ(borrowed.size(), length);
        // An owned std::string must follow the same length rule as a borrowed view, even though it
        // arrives with a buffer of its own.
        SharedString owned { std::string(text) };
        EXPECT_EQ(owned.is_inline(), is_inline) << length;
        EXPECT_EQ(owned.view(), text);
    }
    auto literal = "office-tabs"_ss;
    EXPECT_TRUE(literal.is_static());
    // The static form's tag is one above the longest inline length, 23.
    EXPECT_EQ(literal.tag(), 24);
    EXPECT_EQ(literal, "office-tabs");
}

TEST(SharedString, InlineTextsAndClonesDoNotAllocate)
{
    if (!ivra_test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted in this build";
    ivra_test::AllocationCounter counter;
    {
        // Exactly 23 bytes, so this is the longest text that can still avoid the heap.
        SharedString a { std::string_view("twenty-three bytes long") };
        SharedString b = a;
        SharedString c = "office-tabs"_ss;
        SharedString d = c;
        // Too long for the inline form, yet no allocation is expected: a static text is referred
        // to, not copied.
        SharedString e = SharedString::from_static(std::string_view(std::string_view("a static text that is much longer than twenty-three bytes")));
        SharedString f = e;
        EXPECT_EQ(a, b);
        EXPECT_EQ(f, e);
    }
    EXPECT_EQ(counter.allocations(), 0u);

    // Made before the second counter, so the block's own allocation stays out of the clone count.
    SharedString heap { std::string_view("a text that needs a heap block of its own") };
    ivra_test::AllocationCounter clones;
    {
        std::vector<SharedString> copies;
        copies.reserve(10);
        // Read after the reserve, whose buffer is itself an allocation. With room for ten,
        // push_back never regrows the vector, and any increase would come from the clones.
        auto before = clones.allocations();
        for (int i = 0; i < 10; ++i)
            copies.push_back(heap);
        EXPECT_EQ(clones.allocations(), before);
        // Ten copies and the original hold the block. When the vector goes at the end of the
        // scope, the count must fall back to 1.
        EXPECT_EQ(heap.strong_count(), 11u);
    }
    EXPECT_EQ(heap.strong_count(), 1u);
}

TEST(SharedString, AnOwnedLongTextLeavesOnlyTheBlock)
{
    if (!ivra_test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted in this build";
    ivra_test::AllocationCounter counter;
    {
        std::string owned(100, 'y');
        // The source string is still in scope when live blocks are counted, so a buffer left
        // behind in it would make the count two.
        SharedString s { std::move(owned) };
        // The buffer is gone; only the shared block is alive.
        EXPECT_EQ(counter.live(), 1);
        EXPECT_EQ(s.view(), std::string(100, 'y'));
    }
    EXPECT_EQ(counter.live(), 0);
}

TEST(SharedString, TheLastCloneFreesTheBlockOnce)
{
    if (!ivra_test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted in this build";
    ivra_test::AllocationCounter counter;
    {
        // Two allocations: the holder object from make_unique and the text block. The reset frees
        // the holder only, since the clone still keeps the block, which leaves one live.
        auto first = std::make_unique<SharedString>(std::string_view("a shared block that outlives its first holder"));
        SharedString clone = *first;
        first.reset();
        EXPECT_EQ(counter.live(), 1);
        EXPECT_EQ(clone.view(), "a shared block that outlives its first holder");
    }
    // A leaked block would leave fewer frees than allocations, a block freed twice would give
    // more.
    EXPECT_EQ(counter.frees(), counter.allocations());
}

TEST(SharedString, ComparesAndHashesByText)
{
    SharedString empty_inline;
    SharedString empty_static = SharedString::from_static("");
    EXPECT_EQ(empty_inline, empty_static);
    EXPECT_TRUE(empty_static.empty());

    SharedString inline_form { std::string_view("menu") };
    auto static_form = "menu"_ss;
    EXPECT_EQ(inline_form, static_form);
    // Equal keys must hash alike, or the map lookup below would miss an entry stored under another
    // form.
    EXPECT_EQ(std::hash<SharedString> {}(inline_form), std::hash<SharedString> {}(static_form));

    std::string long_text(40, 'z');
    SharedString heap_a { std::string_view(long_text) };
    SharedString heap_b { std::string_view(long_text) };
    // The local string is declared before this value and therefore outlives it, which a text taken
    // as static needs.
    auto static_long = SharedString::from_static(long_text);
    EXPECT_EQ(heap_a, heap_b);
    EXPECT_EQ(heap_a, static_long);
    EXPECT_NE(heap_a, SharedString(std::string_view(std::string(39, 'z'))));

    std::unordered_map<SharedString, int> map;
    // Stored under the inline form and looked up by the static one.
    map[inline_form] = 7;
    EXPECT_EQ(map.at(static_form), 7);

    EXPECT_LT(SharedString("abc"), SharedString("abd"));
    EXPECT_LT(SharedString("ab"), SharedString("abc"));
    // Bytes decide before length: thirty times "a" still sorts before a single "b".
    EXPECT_LT(SharedString(std::string_view(std::string(30, 'a'))), "b"_ss);
    EXPECT_EQ(fmt::format("[{}]", "label"_ss), "[label]");
}

TEST(SharedString, AssignmentReleasesTheOldBlock)
{
    if (!ivra_test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted in this build";
    ivra_test::AllocationCounter counter;
    {
        SharedString a { std::string_view("the first text, long enough for a block") };
        SharedString b { std::string_view("the second text, long enough for a block") };
        // The first text loses its only holder here and its block must go at once, leaving the one
        // block that both strings now share.
        a = b;
        EXPECT_EQ(counter.live(), 1);
        // Self-assignment must leave the holder count at 2. Moving the other string to a short
        // inline text then brings it to 1; a miscounted self-assignment would show there.
        a = a;
        b = SharedString("short");
        EXPECT_EQ(a.strong_count(), 1u);
        EXPECT_EQ(a.view(), "the second text, long enough for a block");
    }
    EXPECT_EQ(counter.live(), 0);
}

TEST(SharedString, ClonesAndDropsFromManyThreads)
{
    // Longer than 23 bytes, so the threads really contend for one heap block's count.
    SharedString shared { std::string_view("a text held by several threads at once") };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&shared] {
            for (int i = 0; i < 20000; ++i) {
                SharedString clone = shared;
                ASSERT_EQ(clone.size(), shared.size());
            }
        });
    // The threads hold a reference to the local string, and the final count means something only
    // after all of them have finished.
    for (auto& thread : threads)
        thread.join();
    // After 80000 clone and drop pairs a single lost update would leave a count other than 1.
    EXPECT_EQ(shared.strong_count(), 1u);
}
