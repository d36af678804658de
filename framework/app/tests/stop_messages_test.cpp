/*
 * Checks the sentence the program dies with for each of a table of misuses of actions, entities,
 * globals, tasks and effects. Each case is a closure that EXPECT_DEATH runs in a child process, so
 * one stop does not keep the next case from running. Most closures build their own AppFixture.
 * Several stop only at a closing brace, when locals are destroyed in reverse order, so the order
 * of declarations matters there.
 */
#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <thread>

#include "framework/app/tests/app_fixture.h"
#include "framework/app/tests/literal_pattern.h"
#include "framework/core/action.h"

namespace ivra {
namespace {

namespace dup {
struct First final : UnitAction<First> {
    static constexpr std::string_view NAME = "dup::Same";
};
struct Second final : UnitAction<Second> {
    static constexpr std::string_view NAME = "dup::Same";
};
struct Aliased final : UnitAction<Aliased> {
    static constexpr std::string_view NAME = "dup::Aliased";
    static constexpr std::string_view ALIASES[] = { "dup::Same" };
    // Takes the usual record for this type and adds the alias, which is what makes it clash with a
    // type whose NAME is the same string.
    static ActionRegistration registration()
    {
        auto record = unit_action_registration<Aliased>();
        record.deprecated_aliases = ALIASES;
        return record;
    }
};
}

// Builds a two-node list by hand, with `later` as the head and `earlier` linked behind it, so
// load_two<First, Aliased> hands over First in front of Aliased. The nodes live on the stack for
// the length of the call.
template<typename Later, typename Earlier>
void load_two()
{
    ActionRegistrationNode earlier { .record = &action_registration<Earlier> };
    ActionRegistrationNode later { .record = &action_registration<Later>, .next = &earlier };
    ActionRegistry::from_list(&later);
}

struct Counter {
    int value { 0 };
};

using testing::AppFixture;

Entity<Counter> counter(App& app)
{
    return app.new_entity<Counter>([](auto&) { return Counter {}; });
}

using testing::literally;

// A reference whose flag is already dead. The null object is not reached, because the flag is
// checked before the pointer is used.
ArenaRef dead_event()
{
    auto live = LiveFlag::fresh();
    live.mark_dead();
    return { live, nullptr };
}

TEST(StopMessages, EachMisuseStopsWithItsSentence)
{
    struct Case {
        char const* what;
        std::function<void()> misuse;
        std::string_view message;
    };
    std::vector<Case> cases {
        { "two actions of one name", load_two<dup::Second, dup::First>,
            "Action with name `dup::Same` already registered (might be registered in `#[action(deprecated_aliases = [...])]`." },
        { "an alias equal to an earlier name", load_two<dup::First, dup::Aliased>,
            "Action with name `dup::Same` already registered. `dup::Same` is specified in `#[action(deprecated_aliases = [...])]` for action `dup::Aliased`." },
        { "an App made off the main thread",
            [] {
                // Made on the test's own thread, so that only the App itself is created on the
                // wrong one.
                auto platform = std::make_shared<platform::headless::HeadlessPlatform>();
                std::thread([&] { App::create(platform); }).join();
            },
            "must construct App on main thread" },
        { "an entity updated from inside its own update",
            [] {
                AppFixture fx;
                fx.update([](App& app) {
                    auto entity = counter(app);
                    app.update_entity(entity, [&](Counter&, Context<Counter>& context) { context->update_entity(entity, [](Counter&, auto&) {}); });
                });
            },
            "cannot update ivra::{anonymous}::Counter while it is already being updated" },
        { "an entity read inside its own update",
            [] {
                AppFixture fx;
                fx.update([](App& app) {
                    auto entity = counter(app);
                    app.update_entity(entity, [&](Counter&, Context<Counter>& context) { context->read(entity); });
                });
            },
            "cannot read ivra::{anonymous}::Counter while it is already being updated" },
        { "an entity read from inside its own build",
            [] {
                AppFixture fx;
                fx.update([](App& app) {
                    app.new_entity<Counter>([&](Context<Counter>& context) {
                        // The weak handle can already be upgraded while the builder runs, but
                        // there is no Counter to read until the builder returns.
                        context->read(*context.weak_entity().upgrade());
                        return Counter {};
                    });
                });
            },
            "cannot read ivra::{anonymous}::Counter while it is already being updated" },
        { "a handle cloned after its slot was freed",
            [] {
                AppFixture fx;
                auto entity = fx.update([](App& app) { return counter(app); });
                // Made from the raw id, this handle adds nothing to the count. It has to be built
                // while `entity` still stands, since its parts are read from there.
                auto stale = AnyEntity(entity.entity_id(), entity.any().entity_type(), fx.cell->borrow()->entities().ref_counts());
                {
                    auto gone = std::move(entity);
                }
                // An empty update lets the App act on the dropped handle, so the slot is free
                // before the copy.
                fx.update([](App&) {});
                AnyEntity copy = stale;
            },
            "detected over-release of a entity" },
        { "a handle released more often than it was counted",
            [] {
                AppFixture fx;
                auto entity = fx.update([](App& app) { return counter(app); });
                {
                    // Its release at the end of this block uses up the only count, so the release
                    // of `entity` at the end of the closure is one too many.
                    AnyEntity uncounted(entity.entity_id(), entity.any().entity_type(), fx.cell->borrow()->entities().ref_counts());
                }
            },
            "Detected over-release of a entity." },
        { "a handle released whose slot is gone",
            [] {
                AppFixture fx;
                auto entity = fx.update([](App& app) { return counter(app); });
                // Shares the live entity's index but not the rest of its id, so its release finds
                // no such slot.
                AnyEntity wrong(EntityId { entity.entity_id().index, 99 }, entity.any().entity_type(), fx.cell->borrow()->entities().ref_counts());
            },
            "detected over-release of a handle." },
        { "a lease dropped without being ended",
            [] {
                AppFixture fx;
                auto entity = fx.update([](App& app) { return counter(app); });
                // The stop comes from the lease's destructor when the closure ends.
                auto lease = fx.cell->borrow_mut()->entities().lease(entity.entity_id());
            },
            "Leases must be ended with EntityMap::end_lease" },
        { "a global read before it was stored",
            [] {
                AppFixture fx;
                fx.cell->borrow()->global<Counter>();
            },
            "no state of type ivra::{anonymous}::Counter exists" },
        { "a global written before it was stored",
            [] {
                AppFixture fx;
                fx.update([](App& app) { app.global_mut<Counter>(); });
            },
            "no state of type ivra::{anonymous}::Counter exists" },
        { "a task reaching the App after it went",
            [] {
                AppFixture fx;
                // The async context does not keep the App alive, so upgrading fails once the
                // fixture's cell is reset.
                auto context = fx.cell->borrow_mut()->to_async();
                fx.cell.reset();
                context.upgrade_app();
            },
            "app was released before async operation completed" },
        { "the foreground executor taken while quitting",
            [] {
                AppFixture fx;
                auto app = fx.cell->borrow_mut();
                // Kept in a local, because a dropped subscription would be gone before shutdown
                // calls it.
                auto observer = app->on_app_quit([](App& app) -> Task<void> {
                    app.foreground_executor();
                    co_return;
                });
                app->shutdown();
            },
            "Can't spawn on main thread after on_app_quit" },
        { "an event dispatched after its arena was cleared",
            [] {
                AppFixture fx;
                fx.update([](App& app) {
                    // The effect is only queued here; the dead reference is met when the update
                    // flushes its effects.
                    app.push_effect({ Effect::Emit { type_id<int>(), EntityId { 1, 1 }, dead_event() } });
                });
            },
            "attempted to dereference an ArenaRef after its Arena was cleared" },
        { "an entity announced for a window that cannot be updated",
            [] {
                AppFixture fx;
                fx.update([](App& app) {
                    auto observer = app.observe_new_entities(type_id<Counter>(), [](AnyEntity const&, std::optional<WindowId>, App&) {});
                    // Detached to outlive this lambda, since the queued effects run after it
                    // returns.
                    std::move(observer).detach();
                    auto entity = counter(app);
                    // Pushed by hand to name a window this fixture never opened.
                    app.push_effect({ Effect::EntityCreated { type_id<Counter>(), WindowId { 1, 1 }, entity.any() } });
                });
            },
            "All windows should be off the stack when flushing effects" },
        { "an unspawned task detached",
            [] { [](int) -> Task<void> { co_return; }(1).detach(); },
            "a task must be spawned before it is detached" },
    };
    // The threadsafe style starts the test binary anew for each death and runs this test from the
    // top to the statement in question, which suits cases that start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // EXPECT_DEATH takes a regular expression, and these sentences contain brackets and dots,
    // hence `literally`.
    for (auto const& c : cases)
        EXPECT_DEATH(c.misuse(), literally(c.message)) << c.what;
}

}
}
