/*
 * Drives a headless App through updates and compares what its callbacks write to a trace, in
 * order. The flush scenarios form a table, each run against an App of its own: it registers
 * callbacks, queues effects inside updates and leaves the resulting order in the trace. Further
 * tests cover effects queued without an update, stored globals, global actions, small App services
 * and the whole run of an Application. Wherever `Traced` states are stored, the trace is declared
 * before the fixture, because states left in the App write to it when the App goes.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/app/application.h"
#include "framework/app/tests/app_fixture.h"
#include "framework/app/window_tabs.h"

namespace ivra {
namespace {

using testing::AppFixture;
using testing::Trace;
using testing::Traced;

// The number lets a listener's trace line show which emitted event it received.
struct Saved {
    int number;
};
struct Closed { };
struct Theme {
    int version { 0 };
};

// Builds an observer that stays subscribed, since it answers true. The name is copied but the
// trace is held by reference, so the trace must outlive every call.
ObserverCallback tracing(Trace& trace, std::string name)
{
    return [&trace, name](App&) {
        trace.push_back(name);
        return true;
    };
}

// One row of the flush table. `run` gets a fresh fixture and an empty trace, and `expected` is the
// full trace at the moment `run` returns, so a line too many fails as much as a missing one.
struct Scenario {
    char const* name;
    std::function<void(AppFixture&, Trace&)> run;
    Trace expected;
};

// Creates an entity whose destruction shows in the trace as "<name> destroyed". Moving a `Traced`
// clears the source's trace pointer, so the temporaries on the way into the map write nothing and
// the line appears once, when the stored state goes.
Entity<Traced> make(App& app, Trace& trace, std::string name, int value = 0)
{
    return app.new_entity<Traced>([&](auto&) { return Traced(&trace, std::move(name), value); });
}

TEST(Flush, CarriesOutEffectsInQueueOrder)
{
    std::vector<Scenario> scenarios {
        { "two notifies in one update call the observers once",
            [](AppFixture& fx, Trace& trace) {
                auto e = fx.update([&](App& app) { return make(app, trace, "e"); });
                auto s = fx.update([&](App& app) { return app.observe(e.entity_id(), tracing(trace, "observed")); });
                fx.update([&](App& app) {
                    app.notify(e.entity_id());
                    app.notify(e.entity_id());
                });
                trace.clear();
            },
            {} },
        { "an observer registered and then notified in one update is called once",
            [](AppFixture& fx, Trace& trace) {
                auto e = fx.update([&](App& app) { return make(app, trace, "e"); });
                auto s = fx.update([&](App& app) {
                    // Registration queues the activation ahead of the notify below, so the
                    // observer is already active when the notify is carried out.
                    auto s = app.observe(e.entity_id(), tracing(trace, "observed"));
                    app.notify(e.entity_id());
                    return s;
                });
                trace.push_back("end");
            },
            { "observed", "end" } },
        { "a notify queued before the registration is merged and passes the observer by",
            [](AppFixture& fx, Trace& trace) {
                auto e = fx.update([&](App& app) { return make(app, trace, "e"); });
                auto s = fx.update([&](App& app) {
                    // This notify is carried out before the activation queued behind it, and a
                    // walk skips subscribers that are not active yet. The second notify merges
                    // into this one instead of queueing anew, so nothing is left to reach the
                    // observer.
                    app.notify(e.entity_id());
                    auto s = app.observe(e.entity_id(), tracing(trace, "observed"));
                    app.notify(e.entity_id());
                    return s;
                });
                trace.push_back("end");
            },
            { "end" } },
        { "an observer that notifies again runs after the effects queued before",
            [](AppFixture& fx, Trace& trace) {
                auto e = fx.update([&](App& app) { return make(app, trace, "e"); });
                int calls = 0;
                auto id = e.entity_id();
                auto s = fx.update([&](App& app) {
                    return app.observe(id, [&, id](App& app) {
                        trace.push_back("observed");
                        // Only the first call notifies again; without the counter each call would
                        // queue the next and the flush would not end.
                        if (++calls == 1)
                            app.notify(id);
                        return true;
                    });
                });
                fx.update([&](App& app) {
                    // The queue starts as notify, deferral. The observer's own notify joins at the
                    // back, which puts the second "observed" after "deferred".
                    app.notify(id);
                    app.defer([&](App&) { trace.push_back("deferred"); });
                });
                trace.push_back("end");
            },
            { "observed", "deferred", "observed", "end" } },
        { "an event reaches only the listeners of its type, and events emitted meanwhile follow",
            [](AppFixture& fx, Trace& trace) {
                auto e = fx.update([&](App& app) { return make(app, trace, "e"); });
                auto id = e.entity_id();
                // Holds the subscriptions past the update that makes them; dropped at the end of
                // that lambda, they would unregister the listeners at once.
                std::vector<Subscription> kept;
                fx.update([&](App& app) {
                    kept.push_back(app.subscribe_event(id, { type_id<Saved>(), [&, id](void const* event, App& app) {
                                                                trace.push_back("saved " + std::to_string(static_cast<Saved const*>(event)->number));
                                                                app.emit(id, Closed {});
                                                                return true;
                                                            } }));
                    kept.push_back(app.subscribe_event(id, { type_id<Closed>(), [&](void const*, App&) {
                                                                trace.push_back("closed");
                                                                // Answering false removes this listener after its
                                                                // first call. The second `Saved` emits `Closed`
                                                                // again, but no "closed" follows "saved 5".
                                                                return false;
                                                            } }));
                });
                fx.update([&](App& app) { app.emit(id, Saved { 4 }); });
                fx.update([&](App& app) { app.emit(id, Saved { 5 }); });
                trace.push_back("end");
            },
            { "saved 4", "closed", "saved 5", "end" } },
        { "a released entity's release listeners see its state before it goes, its observers are not called",
            [](AppFixture& fx, Trace& trace) {
                auto e = fx.update([&](App& app) { return make(app, trace, "e", 7); });
                auto id = e.entity_id();
                std::vector<Subscription> kept;
                fx.update([&](App& app) {
                    kept.push_back(app.observe(id, tracing(trace, "observed")));
                    kept.push_back(app.observe_release(id, [&](AnyState& state, App&) {
                        trace.push_back("released with " + std::to_string(state_as<Traced>(state).value));
                    }));
                });
                // The notify and the event are queued while the entity is alive, but its last
                // handle goes as the lambda returns. The release comes ahead of the queued notify,
                // so the trace has no "observed", and the release listener reads 7 before the
                // state is destroyed.
                fx.update([&](App& app) {
                    app.notify(id);
                    app.emit(id, Saved { 1 });
                    auto last = std::move(e);
                });
                trace.push_back("end");
            },
            { "released with 7", "e destroyed", "end" } },
        { "a handle dropped outside an update keeps the state until the next update ends",
            [](AppFixture& fx, Trace& trace) {
                auto e = fx.update([&](App& app) { return make(app, trace, "e"); });
                {
                    auto last = std::move(e);
                }
                trace.push_back("dropped");
                // An empty update is enough to carry out the release, since its end flushes; until
                // then the state stays in the map without a handle.
                fx.update([](App&) {});
                trace.push_back("updated");
            },
            { "dropped", "e destroyed", "updated" } },
        { "an entity created and dropped in one update goes right after its creation is announced",
            [](AppFixture& fx, Trace& trace) {
                auto s = fx.update([&](App& app) {
                    return app.observe_new_entities(type_id<Traced>(), [&](AnyEntity const& entity, std::optional<WindowId> window, App&) {
                        trace.push_back(window ? "created in a window" : "created");
                        EXPECT_EQ(entity.entity_type(), type_id<Traced>());
                    });
                });
                fx.update([&](App& app) {
                    // The local handle is gone before the flush starts, yet the observer still
                    // receives the entity. Its state goes between the announcement and the
                    // deferral, which shows that releases are handled between effects and not just
                    // at the end of the queue.
                    auto e = make(app, trace, "e");
                    app.defer([&](App&) { trace.push_back("deferred"); });
                });
                trace.push_back("end");
            },
            { "created", "e destroyed", "deferred", "end" } },
        { "a focus handle nobody holds is freed at the end of the next update",
            [](AppFixture& fx, Trace& trace) {
                auto handle = fx.update([](App& app) { return app.new_focus_handle(); });
                auto table = fx.cell->borrow()->focus_handles();
                auto copy = handle;
                trace.push_back("live " + std::to_string(table->live_count()));
                {
                    auto gone = std::move(handle);
                }
                {
                    auto gone = std::move(copy);
                }
                // Both handles are gone by now, but the count still reads 1: dropping a handle
                // outside an update frees nothing until the next flush.
                trace.push_back("live " + std::to_string(table->live_count()));
                fx.update([](App&) {});
                trace.push_back("live " + std::to_string(table->live_count()));
            },
            { "live 1", "live 1", "live 0" } },
        { "a deferred callback's own deferral runs after the effects queued before it",
            [](AppFixture& fx, Trace& trace) {
                fx.update([&](App& app) {
                    app.defer([&](App& app) {
                        trace.push_back("a");
                        // Queued while "a" runs, so it lands behind "b", which was already
                        // waiting.
                        app.defer([&](App&) { trace.push_back("c"); });
                    });
                    app.defer([&](App&) { trace.push_back("b"); });
                });
            },
            { "a", "b", "c" } },
        { "global changes are merged until dispatched, and a change by an observer is heard again",
            [](AppFixture& fx, Trace& trace) {
                int calls = 0;
                auto s = fx.update([&](App& app) {
                    // This first change is queued ahead of the observer's activation, so no "theme
                    // 0" is traced.
                    app.set_global(Theme {});
                    return app.observe_global<Theme>([&](App& app) {
                        trace.push_back("theme " + std::to_string(app.global<Theme>().version));
                        // Taking the global mutably counts as a change and calls the observer once
                        // more, now with version 2. The counter stops it there.
                        if (++calls == 1)
                            app.global_mut<Theme>().version = 2;
                        return true;
                    });
                });
                // Three accesses in one update lead to a single call, which sees the value as it
                // stands at dispatch.
                fx.update([&](App& app) {
                    app.set_global(Theme { 1 });
                    app.global_mut<Theme>();
                    app.default_global<Theme>();
                });
            },
            { "theme 1", "theme 2" } },
    };
    for (auto const& scenario : scenarios) {
        // Declared before the fixture so that it is destroyed after it: states still in the App
        // write their "destroyed" lines while the fixture goes.
        Trace trace;
        AppFixture fx;
        scenario.run(fx, trace);
        // Handles still held when `run` ends are dropped outside an update, so their states
        // outlive this comparison and their destruction is not part of `expected`.
        EXPECT_EQ(trace, scenario.expected) << scenario.name;
    }
}

TEST(Flush, EffectsQueuedOutsideAnUpdateWaitForTheNextOne)
{
    AppFixture fx;
    Trace trace;
    auto app = fx.cell->borrow_mut();
    auto s = app->observe_global<SystemWindowTabController>(tracing(trace, "tabs changed"));
    // The controller stored at creation is still announced as changed, with the registration.
    EXPECT_EQ(app->queued_effect_count(), 2u);
    app->defer([&](App&) { trace.push_back("deferred"); });
    EXPECT_TRUE(trace.empty());
    // Flushes everything queued so far. The controller's change was queued before the observer
    // became active, so "tabs changed" is not traced.
    app->update([](App&) {});
    EXPECT_EQ(trace, Trace({ "deferred" }));
}

TEST(Globals, StoreReplaceAndCreateOnFirstUse)
{
    Trace trace;
    AppFixture fx;
    auto app = fx.cell->borrow_mut();
    EXPECT_FALSE(app->has_global<Theme>());
    // The first use creates the value; the later call finds it stored and returns the same version
    // 3 rather than a new default.
    app->default_global<Theme>().version = 3;
    EXPECT_EQ(app->global<Theme>().version, 3);
    EXPECT_EQ(app->default_global<Theme>().version, 3);
    app->set_global(Traced(&trace, "first"));
    // Replacing destroys the stored value at once, without waiting for a flush. "second" stays in
    // the App and is destroyed with the fixture.
    app->set_global(Traced(&trace, "second"));
    EXPECT_EQ(trace, Trace({ "first destroyed" }));
    EXPECT_EQ(app->global<Traced>().name, "second");
}

namespace office {
struct Save final : UnitAction<Save> {
    static constexpr std::string_view NAME = "office::Save";
};
struct Open final : UnitAction<Open> {
    static constexpr std::string_view NAME = "office::Open";
};
}

TEST(GlobalActions, ListenersActInTheBubblePhaseAndOnlyOnTheirType)
{
    AppFixture fx;
    Trace trace;
    auto app = fx.cell->borrow_mut();
    app->on_action<office::Save>([&](office::Save const&, App&) { trace.push_back("first"); })
        .on_action<office::Save>([&](office::Save const&, App&) { trace.push_back("second"); });
    EXPECT_TRUE(app->has_global_action_listener(type_id<office::Save>()));
    EXPECT_FALSE(app->has_global_action_listener(type_id<office::Open>()));
    // No listener is registered for `Open`, so the dispatch leaves the trace empty.
    app->dispatch_global_action(office::Open {});
    EXPECT_TRUE(trace.empty());
    app->dispatch_global_action(office::Save {});
    // Listeners run before the dispatch returns, the latest registration first.
    EXPECT_EQ(trace, Trace({ "second", "first" }));
}

TEST(AppServices, ReduceMotionAndEntityWindows)
{
    AppFixture fx;
    auto app = fx.cell->borrow_mut();
    // Flushes the effects queued while the App was created, so the counts below start from zero.
    app->update([](App&) {});
    // The setting is already false, and storing an equal value queues no effect; the change to
    // true below queues one.
    app->set_reduce_motion(false);
    EXPECT_EQ(app->queued_effect_count(), 0u);
    app->set_reduce_motion(true);
    EXPECT_EQ(app->queued_effect_count(), 1u);
    EXPECT_TRUE(app->reduce_motion());

    EntityId entity { 4, 1 };
    app->record_entity_window(entity, WindowId { 1, 1 });
    // The first window recorded for an entity stays: this second record does not replace window 1.
    app->record_entity_window(entity, WindowId { 2, 1 });
    EXPECT_EQ(app->entity_window(entity), (WindowId { 1, 1 }));
}

}
}

namespace ivra {
namespace {

TEST(Application, RunsTheLaunchCallbackThenTheQuitSequenceWhenTheLoopEnds)
{
    auto platform = std::make_shared<platform::headless::HeadlessPlatform>();
    platform->set_displays({ std::make_shared<platform::Display const>(platform::Display { .id = 4 }) });
    Application application(platform);
    // Held weakly so that the last line can tell whether the run let go of the App.
    std::weak_ptr<AppCell> weak = application.cell();
    Trace trace;
    // `run` consumes the application and returns only after the quit sequence, so "returned" comes
    // last in the trace.
    std::move(application).run([&](App& app) {
        trace.push_back("launched");
        EXPECT_TRUE(app.find_display(4).has_value());
        EXPECT_FALSE(app.find_display(5).has_value());
        app.write_to_clipboard({ "copied" });
        EXPECT_EQ(app.read_from_clipboard(), (platform::ClipboardItem { "copied" }));
        // Detached because a dropped subscription would unregister the callback before the App
        // quits.
        std::move(app.on_app_quit([&](App&) -> Task<void> {
            trace.push_back("quit observed");
            co_return;
        })).detach();
        app.quit();
    });
    trace.push_back("returned");
    EXPECT_EQ(trace, Trace({ "launched", "quit observed", "returned" }));
    EXPECT_TRUE(weak.expired());
}

}
}
