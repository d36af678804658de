// How soon the install copy notices that the quitting copy ended: a process held as the install
// mode holds it, killed while the wait runs on a thread of its own, from the kill to the wait's
// return. Goal: within 50 ms.
// Run by hand: build/bench/install_wait_bench [rounds]; exits 1 when a wait missed the end.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench/support/percentiles.h"
#include "platform/process.h"
#include "ui/updates/install_mode.h"

int main(int argc, char** argv)
{
    using Clock = std::chrono::steady_clock;
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    std::vector<double> noticed;
    int missed = 0;
    for (int round = 0; round < rounds; ++round) {
        auto quitting = ulvo_platform::process::start_detached({ "sleep", "30" });
        if (!quitting) {
            std::printf("no process to wait for: %s\n", quitting.error().text().c_str());
            return 1;
        }
        ulvo_ui::updates::QuittingProcess held(*quitting);
        Clock::time_point ended;
        bool seen = false;
        std::thread waiter([&] {
            seen = held.wait(std::chrono::seconds(10));
            ended = Clock::now();
        });
        // Long enough for the waiter to be inside its wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        auto killed = Clock::now();
        ::kill(*quitting, SIGKILL);
        waiter.join();
        if (seen)
            noticed.push_back(std::chrono::duration<double, std::milli>(ended - killed).count());
        else
            ++missed;
    }
    std::printf("a killed quitting copy noticed by the install copy's wait, %d rounds (%d missed): median %.3f ms, p95 %.3f ms, max %.3f ms (goal <= 50 ms)\n",
        rounds, missed, bench::median(noticed), bench::percentile(noticed, 0.95), noticed.empty() ? 0 : std::ranges::max(noticed));
    return missed == 0 ? 0 : 1;
}
