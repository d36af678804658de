// A window's frames on the X11 platform with the software renderer, each changing every pixel of
// an 1100 x 720 window (as PageDown does) or a band of 40 rows (as a typed row does): the draw's
// time, its rendering and the read-back and sending of the changed pixels, with the frames sent
// through memory the X server shares and, on a second private server without MIT-SHM, through
// the socket. The two windows take turns in rounds of frames, so both see the same load. The
// counters give the median and the 95th percentile in milliseconds; say the machine's load beside
// them. Not pinned to a core: the X servers it starts would share it.
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench/support/percentiles.h"
#include "framework/platform/tests/demo_scene.h"
#include "framework/platform/tests/x11_harness.h"
#include "framework/platform/x11/x11_platform.h"
#include "framework/platform/x11/x11_window.h"

namespace {

using namespace ivra;
using namespace ivra::platform;
using Clock = std::chrono::steady_clock;

constexpr DeviceSize SIZE { 1100, 720 };
constexpr int ROUNDS = 10;
constexpr int FRAMES_PER_ROUND = 30;
// The first frames compile the renderer's shaders; an even count ends on the scene the rounds do not start with.
constexpr int WARM_UP_FRAMES = 6;

// A window on a private server, drawn by its platform's loop a number of frames at a time.
struct Presenter {
    std::unique_ptr<testing::PrivateDisplay> display;
    std::unique_ptr<x11::X11Platform> platform;
    std::unique_ptr<PlatformWindow> window;
    bool shared = false;

    static std::unique_ptr<Presenter> open(std::vector<std::string> const& server_arguments)
    {
        auto presenter = std::make_unique<Presenter>();
        presenter->display = testing::PrivateDisplay::start(1280, 800, server_arguments);
        if (!presenter->display)
            return nullptr;
        auto connected = x11::X11Platform::connect(presenter->display->name().c_str());
        if (!connected)
            return nullptr;
        presenter->platform = std::move(*connected);
        WindowParams params;
        params.bounds = { { px(0), px(0) }, { px(float(SIZE.width)), px(float(SIZE.height)) } };
        params.title = "present bench";
        auto opened = presenter->platform->open_window(params);
        if (!opened)
            return nullptr;
        presenter->window = std::move(*opened);
        return presenter;
    }

    // Draws `frames` frames of `scenes` in turn; the time of each draw in milliseconds.
    std::vector<double> draw(std::vector<Scene> const& scenes, int frames)
    {
        std::vector<double> times;
        int drawn = 0;
        window->on_request_frame([&](RequestFrameOptions) {
            auto start = Clock::now();
            auto done = window->draw(scenes[std::size_t(drawn) % scenes.size()]);
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (!done || ++drawn == frames) {
                platform->quit();
                return;
            }
            window->request_another_frame();
        });
        window->request_another_frame();
        platform->run({});
        shared = static_cast<x11::X11Window&>(*window).presents_through_shared_memory();
        return times;
    }
};

// Scenes that differ from one to the next in every pixel, or in a band of rows only.
std::vector<Scene> scenes(bool whole)
{
    std::vector<Scene> out;
    for (int seed : { 0, 1 }) {
        if (whole) {
            out.push_back(demo::stripes(SIZE, seed));
            continue;
        }
        Scene scene;
        DeviceBounds everywhere { 0, 0, float(SIZE.width), float(SIZE.height) };
        scene.insert_primitive(demo::quad(everywhere, demo::WHITE));
        auto row = demo::quad({ 0, 300, float(SIZE.width), 40 }, seed ? demo::BLUE : demo::GREEN);
        row.content_mask = everywhere;
        scene.insert_primitive(row);
        scene.finish();
        out.push_back(std::move(scene));
    }
    return out;
}

void present(benchmark::State& state, bool whole)
{
    auto shared = Presenter::open({});
    auto socket = Presenter::open({ "-extension", "MIT-SHM" });
    if (!shared || !socket) {
        state.SkipWithError("no private X server or window");
        return;
    }
    auto frames = scenes(whole);
    (void)shared->draw(frames, WARM_UP_FRAMES);
    (void)socket->draw(frames, WARM_UP_FRAMES);
    if (!shared->shared || socket->shared) {
        state.SkipWithError("the two servers do not give the two paths");
        return;
    }
    std::map<std::string, std::vector<double>> samples;
    for (auto _ : state) {
        auto add = [&](std::string const& name, std::vector<double> const& times) {
            auto& all = samples[name];
            all.insert(all.end(), times.begin(), times.end());
        };
        add("shared_ms", shared->draw(frames, FRAMES_PER_ROUND));
        add("socket_ms", socket->draw(frames, FRAMES_PER_ROUND));
    }
    for (auto const& [name, values] : samples)
        bench::percentiles(state, name, values);
}

void BM_PresentWholeWindow(benchmark::State& state)
{
    present(state, true);
}
BENCHMARK(BM_PresentWholeWindow)->Unit(benchmark::kMillisecond)->Iterations(ROUNDS)->UseRealTime();

void BM_PresentOneRow(benchmark::State& state)
{
    present(state, false);
}
BENCHMARK(BM_PresentOneRow)->Unit(benchmark::kMillisecond)->Iterations(ROUNDS)->UseRealTime();

}

BENCHMARK_MAIN();
