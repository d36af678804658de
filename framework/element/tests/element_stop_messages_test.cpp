/*
 * Checks that each misuse of the arena, the element steps, the element state and the window ends
 * the process with its own message. Every case is a closure that builds what it needs and then
 * breaks one rule in its last step. They all run as death tests, so a stop ends a child process
 * and the test goes on to the next case. The element cases share one driver that takes the steps
 * as a string of letters.
 */
#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "framework/app/tests/literal_pattern.h"
#include "framework/element/tests/element_fixture.h"

namespace ivra {
namespace {

using testing::definite;
using testing::ElementFixture;
using testing::Probe;

using testing::literally;

// Runs the steps named by `phases` ("r" request layout, "m" measure, "p" prepaint, "P" paint) on
// one fresh element.
void drive(std::string_view phases)
{
    // The fixture enters a scope on the App's element arena, so it has to exist before the element
    // is made. Measure requests the layout of a fresh element by itself, which is why most step
    // strings begin with "m" and have no "r".
    ElementFixture fx;
    auto element = ElementBox::make(Probe {});
    for (char phase : phases) {
        // A letter outside the four is skipped without a word, so a mistyped step string would
        // test less than it says.
        switch (phase) {
        case 'r': element.request_layout(fx.window, fx.app); break;
        case 'm': element.measure(definite(100, 100), fx.window, fx.app); break;
        case 'p': element.prepaint(fx.window, fx.app); break;
        case 'P': element.paint(fx.window, fx.app); break;
        }
    }
}

TEST(ElementStopMessages, EveryMisuseStopsWithItsMessage)
{
    struct Case {
        char const* what;
        std::function<void()> misuse;
        std::string_view message;
    };
    Case const cases[] = {
        { "an arena reference used after the clear, with the arena refilled since",
            [] {
                Arena arena;
                auto ref = arena.alloc_ref<int>(1);
                arena.clear();
                // The new value may take the memory of the old one, so the stale reference could
                // find a live int there. The stop must come from knowing about the clear, not from
                // what the memory holds.
                arena.alloc_ref<int>(2);
                (void)*ref;
            },
            "attempted to dereference an ArenaRef after its Arena was cleared" },
        { "an element handle used after its frame",
            [] {
                ElementFixture fx;
                auto element = ElementBox::make(Probe {});
                // The handle outlives the element it refers to: the clear ends the element, while
                // the local variable is still in scope.
                fx.arena.clear();
                element.request_layout(fx.window, fx.app);
            },
            "attempted to dereference an ArenaRef after its Arena was cleared" },
        { "an object larger than a chunk",
            [] {
                Arena arena;
                // The message names both sizes: a chunk is 1048576 bytes, and twice that is
                // 2097152.
                arena.alloc_raw(2 * Arena::CHUNK_SIZE, 8);
            },
            "Arena chunk_size of 1048576 is too small to allocate 2097152 bytes" },
        { "an alignment that is not a power of two", [] { Arena().alloc_raw(8, 3); }, "an arena alignment is a power of two" },
        { "an arena callback run twice",
            [] {
                Arena arena;
                ArenaCallback<int> callback(1);
                // The first run is allowed and uses the callback up; the stop belongs to the
                // second.
                callback(arena);
                callback(arena);
            },
            "arena callback runs once" },
        { "an arena callback that never ran", [] { ArenaCallback<int>(1).finish(true); }, "arena callback produces a result" },
        { "a placement while the arena is borrowed",
            [] { with_element_arena([](Arena&) { place_in_element_arena(1); }); },
            "the element arena is borrowed by one caller at a time" },
        { "a scope ended without one begun", [] { Arena().end_scope(); }, "Arena::end_scope called without a matching begin_scope" },
        { "a scope exited on another arena",
            [] {
                Arena entered;
                Arena other;
                // The scope stays bound to the arena it entered, and exit compares its argument
                // with that one.
                ElementArenaScope scope(entered);
                scope.exit(other);
            },
            "ElementArenaScope::exit called with a different arena than was entered" },
        { "a clear token used on another arena",
            [] {
                Arena drawn;
                Arena other;
                // The token remembers the arena it was made for, so handing it another is caught
                // before the wrong one is cleared.
                ArenaClearNeeded(drawn).clear(other);
            },
            "ArenaClearNeeded::clear called with a different App than the draw ran against" },
        { "request layout twice", [] { drive("rr"); }, "must call request_layout only once" },
        { "request layout after paint", [] { drive("mpPr"); }, "must call request_layout only once" },
        { "prepaint without request layout", [] { drive("p"); }, "must call request_layout before prepaint" },
        { "prepaint twice", [] { drive("mpp"); }, "must call request_layout before prepaint" },
        { "paint without prepaint", [] { drive("mP"); }, "must call prepaint before paint" },
        { "measure after prepaint", [] { drive("mpm"); }, "cannot measure after painting" },
        { "measure after paint", [] { drive("mpPm"); }, "cannot measure after painting" },
        { "a state of another type under the key",
            [] {
                ElementFixture fx;
                auto& window = fx.window;
                GlobalElementId id(std::vector { ElementId::integer(1) });
                // The key says int, but the box stored under it holds a string. Reading the state
                // as int finds the entry by its key and then meets the wrong type.
                window.put_element_state({ id, type_id<int>() }, std::make_unique<ElementStateBox<std::string>>("text"));
                window.with_element_state<int>(&id, [](Window&, ElementStateInput<int>) { return std::pair { 0, std::optional(1) }; });
            },
            "invalid element state type for id, requested int" },
        { "a step with an id that returns no state",
            [] {
                ElementFixture fx;
                auto& window = fx.window;
                GlobalElementId id(std::vector { ElementId::integer(1) });
                // With an id given, the step has to return a state to keep for the next frame; the
                // empty optional breaks that.
                window.with_element_state<int>(&id, [](Window&, ElementStateInput<int>) { return std::pair { 0, std::optional<int>() }; });
            },
            "you must return some state when you pass some element id" },
        { "the current view read outside a view", [] { ElementFixture().window.current_view(); }, "a view is being rendered when the current view is read" },
        { "a layout request while the layout is computed",
            [] {
                ElementFixture fx;
                auto leaf = fx.window.request_measured_layout(Style {}, [](auto, auto, Window& window, App&) {
                    // This runs from inside compute_layout, while the window has lent out its
                    // layout engine, so there is none to take the new request.
                    window.request_layout(Style {}, std::span<LayoutId const>());
                    return Size<Pixels> {};
                });
                fx.window.compute_layout(leaf, definite(10, 10), fx.app);
            },
            "the window holds its layout engine outside a layout computation" },
    };
    // The threadsafe style starts the test binary anew for each death test instead of only
    // forking, so the child does not inherit a process with other threads half way through their
    // work.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // EXPECT_DEATH matches a pattern against what the child writes to standard error, so the
    // message is turned into one that matches its text literally.
    for (auto const& c : cases)
        EXPECT_DEATH(c.misuse(), literally(c.message)) << c.what;
}

}
}
