// Ctrl+S on a sheet of 20 000 rows, the window closed 150 ms later as a user does who saves and
// closes in one go (the close is the window manager's WM_DELETE_WINDOW, sent as a window manager
// sends it): the save must end, the file hold the edit, and the program end within 2 s of the
// save's end (goal). Per round: the key to the log's "office: saved", the save's end to the
// program's exit, and whether the file holds the edit. Runs on a private X server; the argument is
// the number of rounds (default 5). Say the machine's load beside the figures.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <xcb/xcb.h>

#include "bench/support/percentiles.h"
#include "bench/support/programs.h"
#include "bench/support/sheets.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double, std::milli>(to - from).count(); }

using bench::median;
using bench::read_file;
using bench::run;
using bench::spawn;
using bench::write_number_sheet;

std::optional<std::uint32_t> find_window(std::string const& display, fs::path const& scratch)
{
    // The shell redirects the search result into this file, because std::system hands back only an
    // exit status. With --sync the search blocks until a matching window exists, so the caller
    // needs no polling of its own.
    auto found = scratch / "window";
    auto command = fmt::format("DISPLAY={} xdotool search --sync --class ulvo-table > {}", display, found.string());
    if (std::system(command.c_str()) != 0)
        return std::nullopt;
    auto text = read_file(found);
    if (text.empty())
        return std::nullopt;
    // One id is printed per line and only the first is taken. If there is no newline, find gives
    // npos and substr keeps the whole text.
    return std::uint32_t(std::stoul(text.substr(0, text.find('\n'))));
}

xcb_atom_t atom(xcb_connection_t* connection, char const* name)
{
    // The 0 is only_if_exists: a name the server does not know yet is created. The reply is
    // malloc'd and belongs to the caller; a null one becomes XCB_ATOM_NONE, and free accepts null.
    auto* reply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

// What a window manager sends when the user closes the window.
void ask_to_close(xcb_connection_t* connection, std::uint32_t window)
{
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    // Format 32 makes the server treat the payload as 32-bit items, which is why data32 is filled:
    // first the protocol asked for, then the timestamp.
    event.format = 32;
    event.window = window;
    event.type = atom(connection, "WM_PROTOCOLS");
    event.data.data32[0] = atom(connection, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events that client selected.
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<char const*>(&event));
    // xcb only queues requests. Without the flush the close could stay in the buffer while main
    // polls for the exit.
    xcb_flush(connection);
}

}

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is no number, and max turns that into one round.
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    auto stage = bench::Stage::start("ulvo-save-close-bench");
    if (!stage)
        return 1;
    auto const& scratch = stage->scratch;
    auto const& display = stage->display();
    auto* connection = xcb_connect(display.c_str(), nullptr);
    // xcb_connect returns a connection object even on failure, so the error is asked for and not a
    // null pointer.
    if (xcb_connection_has_error(connection))
        return 1;
    auto sheet = scratch / "sheet.fods";
    write_number_sheet(sheet);
    std::printf("sheet: 20 000 rows x 10 columns, %.1f MB\n", double(fs::file_size(sheet)) / 1e6);

    std::vector<double> saves, exits;
    int missed = 0, lacking = 0;
    for (int round = 0; round < rounds; ++round) {
        // Each round has its own copy and its own home, so an edit or a "saved" line from an
        // earlier round cannot satisfy this one's checks.
        auto file = scratch / fmt::format("round-{}.fods", round);
        fs::copy_file(sheet, file, fs::copy_options::overwrite_existing);
        auto home = scratch / fmt::format("home-{}", round);
        fs::create_directories(home);
        auto log = home / ".local" / "share" / "UlvoOffice" / "ulvo-table" / "ulvo.log";
        std::vector<std::string> env { "HOME=" + home.string(), "ULVO_NO_DIALOG=1", "ULVO_LOK_DIR=" + stage->engine };
        auto pid = spawn({ ULVO_BINARY_DIR "/bin/ulvo-table", file.string() }, env, display);
        auto window = find_window(display, scratch);
        auto shown = [&] {
            for (auto deadline = Clock::now() + 120s; Clock::now() < deadline; std::this_thread::sleep_for(20ms))
                if (read_file(log).find("lok: first tile drawn") != std::string::npos)
                    return true;
            return false;
        };
        if (!window || !shown()) {
            std::fprintf(stderr, "round %d: no document shown\n", round);
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            ++missed;
            continue;
        }
        run({ "xdotool", "type", "--delay", "30", "4242" }, display);
        run({ "xdotool", "key", "Return" }, display);
        // Taken before xdotool starts, so the save figure includes the time xdotool needs to
        // deliver the key.
        auto pressed = Clock::now();
        run({ "xdotool", "key", "ctrl+s" }, display);
        // Counted from the key's timestamp, not from xdotool's return: if xdotool took 40 ms, 110
        // ms of sleep remain, and past 150 ms there is none.
        std::this_thread::sleep_until(pressed + 150ms);
        ask_to_close(connection, *window);

        std::optional<Clock::time_point> saved, ended;
        // Only the exit or the deadline ends the loop; a save seen earlier is just noted. Both
        // moments are seen at a poll, so they can lag by the 5 ms sleep plus the log read.
        for (auto deadline = Clock::now() + 60s; !ended && Clock::now() < deadline; std::this_thread::sleep_for(5ms)) {
            if (!saved && read_file(log).find("office: saved ") != std::string::npos)
                saved = Clock::now();
            // WNOHANG returns 0 while the program runs and its pid once it is reaped. After that
            // the pid must not be waited for or signalled again, hence the test of ended below.
            if (::waitpid(pid, nullptr, WNOHANG) == pid)
                ended = Clock::now();
        }
        // The program may log the save and exit between the log read and waitpid of the last pass,
        // so the log is read once more.
        if (!saved && read_file(log).find("office: saved ") != std::string::npos)
            saved = Clock::now();
        if (!ended) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        auto written = read_file(file);
        // 4242 is the typed edit. The other value is never typed here, so it has to come from the
        // sheet itself, and a file holding the edit alone does not pass.
        bool holds = written.find("office:value=\"4242\"") != std::string::npos && written.find("office:value=\"1199999\"") != std::string::npos;
        // Counted before the missed check, so a round that never saved can add to both counts,
        // while one that showed no document adds only to missed.
        lacking += !holds;
        if (!saved || !ended) {
            std::fprintf(stderr, "round %d: %s\n", round, !saved ? "never saved" : "still running 60 s after the close");
            ++missed;
            continue;
        }
        saves.push_back(ms_between(pressed, *saved));
        exits.push_back(ms_between(*saved, *ended));
        std::fprintf(stderr, "round %d: saved after %.0f ms, ended %.0f ms after the save, the file %s the edit\n", round, saves.back(), exits.back(), holds ? "holds" : "lacks");
    }
    xcb_disconnect(connection);
    std::printf("rounds %d, missed %d (goal 0), files lacking the edit %d (goal 0)\n", rounds, missed, lacking);
    // saves and exits grow together, so one emptiness test covers both medians and the maximum.
    if (!exits.empty())
        std::printf("Ctrl+S to saved: median %.0f ms; saved to the program's end: median %.0f ms, worst %.0f ms (goal <= 2000)\n", median(saves), median(exits), *std::ranges::max_element(exits));
    // The status reflects missed rounds and lacking files only; an exit slower than the 2000 ms
    // goal shows in the printed figures but still returns 0.
    return missed == 0 && lacking == 0 ? 0 : 1;
}
