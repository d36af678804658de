// The main thread's share of a download started from the update banner: 1 GiB over loopback from
// the update tests' server into the data folder, with the progress taken into the update state as
// the window would. Goal: the main thread's processor time at most 2 % of the download's time.
// Also printed: how many progress values the main thread took, against the bytes.
// Run by hand: build/bench/update_banner_bench [MiB]
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include <fmt/format.h>

#include "base/testing/files.h"
#include "framework/app/tests/app_fixture.h"
#include "platform/update/tests/update_server.h"
#include "ui/updates/updates.h"

namespace {

using namespace ulvo_ui::updates;
using Clock = std::chrono::steady_clock;

double thread_seconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

std::string body_of(ulvo_platform::update::testing::UpdateServer const& server, std::string const& url)
{
    ulvo_platform::update::Client client({}, server.options());
    auto response = client.get(url);
    if (!response)
        return {};
    std::string text;
    std::uint8_t piece[4096];
    for (;;) {
        auto n = response->read(piece);
        if (!n || *n == 0)
            return text;
        text.append(reinterpret_cast<char const*>(piece), *n);
    }
}

}

int main(int argc, char** argv)
{
    std::uint64_t mib = argc > 1 ? std::stoull(argv[1]) : 1024;
    ulvo_platform::update::testing::UpdateServer server;
    base::testing::TempDir data;
    base::testing::ScopedEnv data_home { "XDG_DATA_HOME", data.path().native() };
    auto size = mib << 20;
    auto url = server.http(fmt::format("/pattern/{}", size));
    auto digest = body_of(server, server.http(fmt::format("/pattern/{}.sha256", size)));

    ivra::testing::AppFixture fx(4);
    auto updates = fx.update([&](ivra::App& app) {
        return app.new_entity<Updates>([&](auto&) {
            Updates state;
            state.app_folder = "/home/ann/Apps/UlvoTable.app";
            state.service = std::make_shared<Service const>(platform_service(server.options()));
            state.offer = Release { *ulvo_platform::update::Version::parse("0.1.7"), url, digest };
            return state;
        });
    });
    std::uint64_t notified = 0;
    fx.update([&](ivra::App& app) { app.observe(updates.entity_id(), [&notified](ivra::App&) { return ++notified, true; }).detach(); });

    auto cpu = thread_seconds();
    auto start = Clock::now();
    fx.update([&](ivra::App& app) { app.update_entity(updates, [](Updates& state, ivra::Context<Updates>& cx) { download_release(state, cx); }); });
    auto fetching = [&] { return fx.update([&](ivra::App& app) { return std::holds_alternative<Fetching>(app.read(updates).stage); }); };
    while (fetching())
        fx.dispatcher->run_until_parked();
    double wall = std::chrono::duration<double>(Clock::now() - start).count();
    double main_thread = thread_seconds() - cpu;
    auto stage = fx.update([&](ivra::App& app) { return stage_text(app.read(updates).stage); });

    std::printf("download of %llu MiB: %s\n", static_cast<unsigned long long>(mib), stage.c_str());
    std::printf("  download time %.3f s, main thread %.3f ms = %.3f %% (goal <= 2 %%)\n", wall, main_thread * 1e3, 100 * main_thread / wall);
    std::printf("  the state redrew %llu times\n", static_cast<unsigned long long>(notified));
    return stage.starts_with("Fetched") ? 0 : 1;
}
