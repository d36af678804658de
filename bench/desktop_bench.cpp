// Costs of the desktop services that a user waits on, each the median of 20 runs in one process.
//   desktop_bench            every measurement (the clipboard ones on a private Xvfb, against xclip)
//   desktop_bench redact     only those that need no X server
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <xcb/xcb.h>

#include "base/testing/files.h"
#include "base/testing/x_server.h"
#include "platform/clipboard/clipboard.h"
#include "platform/clipboard/png_image.h"
#include "platform/diagnostics/diagnostics.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int RUNS = 20;

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return (times[RUNS / 2 - 1] + times[RUNS / 2]) / 2;
}

double median_ms(std::function<void()> const& run)
{
    std::vector<double> times;
    for (int i = 0; i < RUNS; ++i) {
        auto start = Clock::now();
        run();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return median(times);
}

double process_cpu_ms()
{
    timespec now {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Median wall and processor time of this process (every thread): on a busy machine the second
// shows what the work itself costs.
std::pair<double, double> median_wall_and_cpu_ms(std::function<void()> const& run)
{
    std::vector<double> wall;
    std::vector<double> cpu;
    for (int i = 0; i < RUNS; ++i) {
        auto start = Clock::now();
        auto cpu_start = process_cpu_ms();
        run();
        cpu.push_back(process_cpu_ms() - cpu_start);
        wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return { median(wall), median(cpu) };
}

// A log as the program writes it: records with paths, URLs and the user's names among plain text.
std::string sample_log(std::size_t size)
{
    std::string log;
    for (int i = 0; log.size() < size; ++i)
        log += fmt::format("[2026-12-16T07:55:{:02}Z INFO  ulvo_office::save] office: saved /home/ada/Documents/book-{}.ods for Ada "
                           "Lovelace; see https://example.org/help?id={} and \"C:\\Users\\ada\\x.ods\" (took {} ms)\n",
            i % 60, i, i, i % 97);
    log.resize(size);
    return log;
}

void redact_log()
{
    auto log = sample_log(4 * 1024 * 1024);
    std::vector<std::string> names { "Ada Lovelace", "Ada", "ada" };
    std::size_t kept = 0;
    auto ms = median_ms([&] { kept += ulvo_platform::diagnostics::redact(names, log).size(); });
    fmt::print("redact of a 4 MiB log: {:.1f} ms (goal <= 100 ms){}\n", ms, kept ? "" : " ");
}

namespace clipboard = ulvo_platform::clipboard;

// Starts a program with its output and error thrown away; its process id.
pid_t start(std::vector<std::string> const& argv)
{
    std::vector<char*> args;
    for (auto const& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // xclip -quiet tells every request it serves on standard error.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        fmt::print(stderr, "cannot start {}\n", argv[0]);
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void finish(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fmt::print(stderr, "a helper program failed (status {})\n", status);
        std::exit(1);
    }
}

void xclip_out(std::string const& target)
{
    finish(start({ "xclip", "-selection", "clipboard", "-o", "-t", target }));
}

// The window that owns the clipboard now, asked on a connection of the bench's own.
class OwnerWatch {
public:
    OwnerWatch()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        auto* reply = xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, 9, "CLIPBOARD"), nullptr);
        m_clipboard = reply ? reply->atom : XCB_NONE;
        std::free(reply);
    }
    ~OwnerWatch() { xcb_disconnect(m_connection); }

    xcb_window_t owner()
    {
        auto* reply = xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_clipboard), nullptr);
        xcb_window_t window = reply ? reply->owner : XCB_NONE;
        std::free(reply);
        return window;
    }

    // Waits until a window other than this one owns the clipboard.
    void wait_past(xcb_window_t before)
    {
        for (int i = 0; i < 500 && owner() == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (owner() == before) {
            fmt::print(stderr, "xclip never took the clipboard\n");
            std::exit(1);
        }
    }

private:
    xcb_connection_t* m_connection;
    xcb_atom_t m_clipboard = XCB_NONE;
};

// xclip owns the clipboard with the file's bytes until it is stopped.
class XclipOwner {
public:
    XclipOwner(OwnerWatch& watch, std::filesystem::path const& file, std::string const& target)
    {
        auto before = watch.owner();
        m_pid = start({ "xclip", "-selection", "clipboard", "-quiet", "-t", target, "-i", file.string() });
        watch.wait_past(before);
    }
    ~XclipOwner()
    {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }

private:
    pid_t m_pid = -1;
};

// Text as people copy it from a sheet: rows of cells with tabs, some of them beyond ASCII.
std::string sheet_text(std::size_t size)
{
    std::string text;
    for (int row = 0; text.size() < size; ++row)
        text += fmt::format("{}\tKäse {}\t{}.{:02}\t=SUM(A{}:C{})\n", row, row % 977, row * 13 % 10007, row % 100, row, row);
    text.resize(size);
    return text;
}

// A 3840x2160 picture like a screenshot: flat panels, a gradient and rows of small marks.
clipboard::Rgba screenshot()
{
    clipboard::Rgba image { 3840, 2160, {} };
    image.pixels.resize(std::size_t(image.width) * image.height * 4);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            auto* p = &image.pixels[(std::size_t(y) * image.width + x) * 4];
            std::uint8_t r = 246, g = 245, b = 244;
            if (y < 120) {
                r = std::uint8_t(40 + x * 60 / image.width), g = 60, b = std::uint8_t(90 + y / 2);
            } else if (x < 300) {
                r = g = b = 230;
            } else if ((y / 24) % 2 == 0 && (x * 7 + y * 3) % 11 < 4 && x % 200 < 150) {
                r = g = b = std::uint8_t(30 + (x * y) % 60);
            }
            p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
        }
    }
    return image;
}

void clipboard_costs()
{
    auto const& server = base::testing::process_x_server();
    fmt::print("clipboard, on a private Xvfb {}:\n", server.display());
    base::testing::TempDir dir;
    OwnerWatch watch;

    auto text = sheet_text(10 * 1000 * 1000);
    auto text_file = dir / "text";
    base::testing::write_file(text_file, text);
    if (auto written = clipboard::write(clipboard::Text { text }); !written) {
        fmt::print(stderr, "{}\n", written.error().text());
        std::exit(1);
    }
    auto from_us = median_ms([] { xclip_out("UTF8_STRING"); });
    double from_xclip = 0;
    double ours_from_xclip = 0;
    {
        XclipOwner owner(watch, text_file, "UTF8_STRING");
        from_xclip = median_ms([] { xclip_out("UTF8_STRING"); });
        ours_from_xclip = median_ms([&] {
            auto read = clipboard::read();
            if (!read || std::get<clipboard::Text>(*read).text.size() != text.size()) {
                fmt::print(stderr, "our read of the text failed\n");
                std::exit(1);
            }
        });
    }
    fmt::print("  xclip -o of 10 MB text: from our owner {:.1f} ms, from an xclip -i owner {:.1f} ms ({:.2f}x, goal <= 1.0x)\n",
        from_us, from_xclip, from_us / from_xclip);
    fmt::print("  10 MB text from an xclip -i owner: our read {:.1f} ms, xclip -o {:.1f} ms ({:.2f}x, goal <= 1.0x)\n",
        ours_from_xclip, from_xclip, ours_from_xclip / from_xclip);

    // An 8-bit RGBA source is checked and kept; one without alpha is decoded and encoded anew.
    auto png = clipboard::encode_png(screenshot());
    auto rgba_file = dir / "rgba.png";
    base::testing::write_file(rgba_file, std::string_view(reinterpret_cast<char const*>(png->data()), png->size()));
    auto rgb_file = dir / "rgb.png";
    finish(start({ "convert", rgba_file.string(), "-alpha", "off", "PNG24:" + rgb_file.string() }));
    for (auto const& [file, what] : { std::pair { rgba_file, "8-bit RGBA, kept" }, std::pair { rgb_file, "8-bit RGB, encoded anew" } }) {
        XclipOwner owner(watch, file, "image/png");
        auto [wall, cpu] = median_wall_and_cpu_ms([] {
            auto read = clipboard::read();
            if (!read || !std::holds_alternative<clipboard::Image>(*read)) {
                fmt::print(stderr, "our read of the image failed\n");
                std::exit(1);
            }
        });
        fmt::print("  3840x2160 image ({}, {:.1f} MB png) read: {:.1f} ms, processor {:.1f} ms (goal <= 150 ms)\n", what,
            double(std::filesystem::file_size(file)) / 1e6, wall, cpu);
    }
}

}

int main(int argc, char** argv)
{
    std::string only = argc > 1 ? argv[1] : "";
    redact_log();
    if (only == "redact")
        return 0;
    clipboard_costs();
    return 0;
}
