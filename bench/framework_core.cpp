/*
 * Times three basic costs of the app core without opening a window: copying and dropping an entity
 * handle, reading a global, and flushing a batch of effects. Each benchmark builds its own
 * headless app and does its setup before the timed loop, so the loop holds the measured operation
 * alone. The handle benchmark shares one app between its threads; the other two keep theirs local.
 */
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "framework/app/app.h"
#include "framework/platform/headless/headless_platform.h"

namespace {

struct Counter {
    int value { 0 };
};
struct Theme {
    int version { 0 };
};
struct Changed {
    int value;
};

struct Bench {
    // Declared before `cell` because members are initialised in this order and the app is created
    // from the platform.
    std::shared_ptr<ivra::platform::headless::HeadlessPlatform> platform = std::make_shared<ivra::platform::headless::HeadlessPlatform>(std::make_shared<ivra::platform::HeadlessDispatcher>(1));
    std::shared_ptr<ivra::AppCell> cell = ivra::App::create(platform);
};

void handle_clone_and_drop(benchmark::State& state)
{
    // Static, so that the threads share one entity. Thread 0 fills both before the loop and clears
    // them after it; the library holds the threads together at the loop's start and end, so none
    // sees them half set.
    static Bench* bench = nullptr;
    static std::optional<ivra::Entity<Counter>> entity;
    if (state.thread_index() == 0) {
        bench = new Bench;
        auto app = bench->cell->borrow_mut();
        entity = app->update([](ivra::App& app) { return app.new_entity<Counter>([](auto&) { return Counter {}; }); });
    }
    for (auto _ : state) {
        ivra::AnyEntity copy = entity->any();
        benchmark::DoNotOptimize(copy);
    }
    if (state.thread_index() == 0) {
        // The handle goes before the app it belongs to.
        entity.reset();
        delete bench;
    }
}
BENCHMARK(handle_clone_and_drop)->Threads(1)->Threads(16);

void global_read(benchmark::State& state)
{
    Bench bench;
    // Borrowed once outside the loop, so the borrow is not part of the timed read.
    auto app = bench.cell->borrow_mut();
    app->update([](ivra::App& app) { app.set_global(Theme { 3 }); });
    for (auto _ : state)
        benchmark::DoNotOptimize(app->global<Theme>().version);
}
BENCHMARK(global_read);

// One update that queues 120 effects (notifies, emits and deferred calls) over 2 000 entities, with
// 300 focus handles in the table that every pass of the flush scans.
void flush_with_2000_entities(benchmark::State& state)
{
    Bench bench;
    auto app = bench.cell->borrow_mut();
    std::vector<ivra::Entity<Counter>> entities;
    std::vector<ivra::Subscription> subscriptions;
    std::vector<ivra::FocusHandle> focus;
    int calls = 0;
    app->update([&](ivra::App& app) {
        for (int i = 0; i < 2000; ++i)
            entities.push_back(app.new_entity<Counter>([](auto&) { return Counter {}; }));
        for (int i = 0; i < 300; ++i)
            focus.push_back(app.new_focus_handle());
        for (int i = 0; i < 40; ++i) {
            subscriptions.push_back(app.observe(entities[i].entity_id(), [&](ivra::App&) {
                ++calls;
                return true;
            }));
            subscriptions.push_back(app.subscribe_event(entities[i].entity_id(), { ivra::type_id<Changed>(), [&](void const*, ivra::App&) {
                                                                                      ++calls;
                                                                                      return true;
                                                                                  } }));
        }
    });
    for (auto _ : state) {
        app->update([&](ivra::App& app) {
            for (int i = 0; i < 40; ++i) {
                app.notify(entities[i].entity_id());
                app.emit(entities[i].entity_id(), Changed { i });
                app.defer([&](ivra::App&) { ++calls; });
            }
        });
    }
    // Keeps the count observable, so the callbacks' increments cannot be optimised away.
    benchmark::DoNotOptimize(calls);
}
BENCHMARK(flush_with_2000_entities);

}

BENCHMARK_MAIN();
