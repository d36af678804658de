// What the update check at launch costs the window's main thread, which the first screen waits
// for: `launch_update_check` from an app bundle's path against a manifest on a local server that
// names the running version, the call itself and the main thread's processor time until the
// answer ("nothing newer") is taken in. The fetch runs on a background thread beside it. Goal: the
// check adds at most 5 ms to launch → first tiles; `launch_bench --benchmark_filter=UpdateCheck`
// gives the same from outside, where the rounds' spread is far larger than that.
// Run by hand: build/bench/update_launch_bench [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/testing/files.h"
#include "bench/support/percentiles.h"
#include "bench/support/processor_time.h"
#include "framework/app/tests/app_fixture.h"
#include "framework/app/tests/log_capture.h"
#include "platform/update/tests/update_server.h"
#include "ui/settings/current.h"
#include "ui/updates/global.h"
#include "ui/updates/launch_check.h"
#include "ui/updates/updates.h"

namespace {

using Clock = std::chrono::steady_clock;

bool answered()
{
    for (auto const& line : ivra::testing::take_logs())
        if (line.find("update: nothing newer at launch") != std::string::npos)
            return true;
    return false;
}

}

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    ulvo_platform::update::testing::UpdateServer server;
    base::testing::TempDir data;
    base::testing::ScopedEnv data_home { "XDG_DATA_HOME", data.path().native() };
    std::ofstream(server.files() / "ulvo-table.json") << fmt::format(R"({{"version": "{}", "assets": {{"linux-x86_64": {{"url": "{}", "sha256": "{}"}}}}}})",
        ulvo_ui::updates::BUILD_VERSION, server.http("/files/ulvo-table.tar.gz"), std::string(64, 'a'));
    base::testing::ScopedEnv manifest { "ULVO_UPDATE_MANIFEST", server.http("/files/ulvo-table.json") };
    (void)ivra::testing::capture_logs();

    std::vector<double> call, main_thread, answer;
    int missed = 0;
    for (int round = 0; round < rounds; ++round) {
        ivra::testing::AppFixture fx(4);
        fx.update([](ivra::App& app) {
            ulvo_ui::settings::Current current;
            current.shared.check_updates = true;
            app.set_global(std::move(current));
        });
        (void)ivra::testing::take_logs();
        auto service = std::make_shared<ulvo_ui::updates::Service const>(ulvo_ui::updates::platform_service(server.options()));
        auto cpu = bench::thread_cpu_ms();
        auto start = Clock::now();
        fx.update([&](ivra::App& app) { ulvo_ui::updates::launch_update_check(ulvo_platform::AppKind::UlvoTable, app, "/home/ann/Apps/UlvoTable.app/bin/ulvo-table", service); });
        call.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        bool got = false;
        for (auto deadline = Clock::now() + std::chrono::seconds(10); !got && Clock::now() < deadline;) {
            fx.dispatcher->run_until_parked();
            got = answered();
        }
        if (!got) {
            ++missed;
            continue;
        }
        // The main thread's own time, not the waits between the turns of the loop above.
        main_thread.push_back(bench::thread_cpu_ms() - cpu);
        answer.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::printf("launch update check, %d rounds (%d without an answer):\n", rounds, missed);
    std::printf("  the call on the main thread: median %.3f ms, p95 %.3f ms\n", bench::median(call), bench::percentile(call, 0.95));
    std::printf("  main-thread processor time to the answer taken in: median %.3f ms, p95 %.3f ms (goal <= 5 ms)\n", bench::median(main_thread), bench::percentile(main_thread, 0.95));
    std::printf("  the answer after: median %.1f ms, p95 %.1f ms\n", bench::median(answer), bench::percentile(answer, 0.95));
    return missed == 0 ? 0 : 1;
}
