// The update download on loopback HTTPS against `curl -o` of the same URL, in the same run: a
// 1 GiB file should come at least at 0.8 times curl's rate with the resident memory growing by at
// most 1 MiB; a cancel should end the download within 100 ms (95th percentile), and a server that
// goes silent should be noticed within the stall limit and 100 ms.
// Run by hand: build/bench/update_bench
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/update/download.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ulvo_platform::update::ClientOptions;
using ulvo_platform::update::Offer;
using ulvo_platform::update::Version;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

long status_kib(char const* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field))
            return std::stol(line.substr(std::string_view(field).size()));
    }
    return -1;
}

// The test server of the update tests, with its own CA, in a folder of its own.
struct Server {
    fs::path folder;
    pid_t pid { -1 };
    int https_port { 0 };

    Server()
    {
        char pattern[] = "/tmp/ulvo-update-bench-XXXXXX";
        folder = ::mkdtemp(pattern);
        int out[2];
        if (::pipe(out) != 0)
            throw std::runtime_error("pipe");
        pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], 1);
            auto script = fs::path(ULVO_SOURCE_DIR) / "platform/update/tests/update_server.py";
            ::execl("/usr/bin/python3", "python3", script.c_str(), folder.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(out[0]);
        if (std::sscanf(line.c_str(), "ready %d", &https_port) != 1)
            throw std::runtime_error("the update server did not start");
    }
    ~Server()
    {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        fs::remove_all(folder);
    }
    std::string url(std::string const& path) const { return fmt::format("https://127.0.0.1:{}{}", https_port, path); }
    ClientOptions options() const { return { folder / "ca.pem", {} }; }
    std::string fetch_text(std::string const& path) const
    {
        auto command = fmt::format("curl -s --cacert '{}' '{}'", (folder / "ca.pem").native(), url(path));
        std::string text;
        std::unique_ptr<FILE, decltype(&::pclose)> pipe(::popen(command.c_str(), "r"), ::pclose);
        char buffer[256];
        while (auto n = std::fread(buffer, 1, sizeof buffer, pipe.get()))
            text.append(buffer, n);
        return text;
    }
};

Offer offer(Server const& server, std::string const& path, std::string sha256)
{
    return { *Version::parse("9.9.9"), server.url(path), std::move(sha256) };
}

}

int main()
{
    Server server;
    auto staging = server.folder / "updates";
    fs::create_directories(staging);
    std::atomic<bool> cancel { false };
    constexpr std::uint64_t size = std::uint64_t { 1 } << 30;

    // A small download first, so the client's one-time set-up is not counted as growth.
    auto small_digest = server.fetch_text("/pattern/65536.sha256");
    (void)ulvo_platform::update::download(offer(server, "/pattern/65536", small_digest), staging, cancel, 30s, {}, server.options());

    auto digest = server.fetch_text(fmt::format("/pattern/{}.sha256", size));
    auto path = fmt::format("/pattern/{}", size);
    auto curl_file = server.folder / "curl.out";
    auto curl_started = Clock::now();
    auto curl = fmt::format("curl -s -o '{}' --cacert '{}' '{}'", curl_file.native(), (server.folder / "ca.pem").native(), server.url(path));
    if (std::system(curl.c_str()) != 0)
        return 1;
    double curl_seconds = seconds_since(curl_started);
    fs::remove(curl_file);

    long rss_before = status_kib("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";
    auto started = Clock::now();
    auto saved = ulvo_platform::update::download(offer(server, path, digest), staging, cancel, 30s, {}, server.options());
    double ours = seconds_since(started);
    long growth = status_kib("VmHWM:") - rss_before;
    if (!saved || !*saved) {
        std::printf("download failed: %s\n", saved ? "cancelled" : saved.error().text().c_str());
        return 1;
    }
    fs::remove(**saved);
    double ratio = curl_seconds / ours;
    std::printf("1 GiB over HTTPS: curl %.2f s (%.0f MiB/s), download %.2f s (%.0f MiB/s): %.2fx curl's rate (goal >= 0.8)\n",
        curl_seconds, 1024 / curl_seconds, ours, 1024 / ours, ratio);
    std::printf("resident growth during the download: %ld KiB (goal <= 1024)\n", growth);

    // Cancels while the server is silent, timed from the flag to the return.
    std::vector<double> latencies;
    for (int run = 0; run < 20; ++run) {
        cancel = false;
        auto partial = staging / "65536.part";
        Clock::time_point flagged;
        std::thread canceller([&] {
            for (int i = 0; i < 2000 && !fs::exists(partial); ++i)
                std::this_thread::sleep_for(1ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(run * 7 % 150));
            flagged = Clock::now();
            cancel = true;
        });
        // The file server stalls after 1000 bytes of a file it serves.
        std::ofstream(server.folder / "files" / "65536") << std::string(65536, 'x');
        auto cancelled = ulvo_platform::update::download(
            offer(server, "/files/65536?stall=1000", small_digest), staging, cancel, 30s, {}, server.options());
        auto returned = Clock::now();
        canceller.join();
        if (!cancelled || *cancelled) {
            std::printf("a cancel did not cancel\n");
            return 1;
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(returned - flagged).count());
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("cancel latency: median %.0f ms, p95 %.0f ms (goal <= 100)\n", latencies[latencies.size() / 2],
        latencies[latencies.size() * 95 / 100]);

    // A server that sends a little and then nothing, with a 1 s limit: from the last byte to the error.
    cancel = false;
    std::ofstream(server.folder / "files" / "stall") << std::string(65536, 's');
    auto stall_started = Clock::now();
    auto stalled = ulvo_platform::update::download(offer(server, "/files/stall?stall=1000", small_digest), staging, cancel, 1s, {}, server.options());
    double stall_seconds = seconds_since(stall_started);
    std::printf("stall with a 1 s limit noticed after %.0f ms from the request (goal <= 1100): %s\n", stall_seconds * 1000,
        stalled ? "no error" : stalled.error().text().c_str());
    return 0;
}
