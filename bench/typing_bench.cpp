// Typing into `ulvo-table FILE` from the outside, on a generated sheet of 10 000 cells, on a private
// X server of 1600 x 1000:
// - a digit sent through XTest to the first frame that shows it: XDamage says when the window
//   changed, and reading the pixels of the damaged area confirms the digit's ink is there (at least
//   MIN_INK pixels gone from light to dark, more than a text caret alone);
// - the same for the engine's own GUI (`soffice --calc` on the same file), measured the same way;
// - "A100000" (then "A1", by turns) typed into the name box and Return, to the first damage and to
//   a settled screen, here and in the engine's own GUI (its name box reached by Ctrl+Shift+F5),
//   with ours against it: medians' ratios for the name box and the digit; also to the last damage
//   above the status bar's strip (the grid with its cursor and the bars; the status figures of
//   the new cell come some 300 ms later with the engine's status timer, in both), and the first
//   jumps' damage traced to standard error;
// - PageDown to a settled screen (the last damage before 300 ms without any);
// - Enter, from the engine's report of the moved cell cursor (the worker stamps the callback on the
//   machine's monotonic clock and the program logs the stamp) to the damage whose pixels show the
//   cursor's outline in its new row;
// - typing and PageDown again while xdotool moves the pointer over the document all the time.
// - the same digit typed into the bare document view (one view in the app's window root, what the
//   program showed before the spreadsheet window), against the window's p95;
// - the same digit typed into a single-line text input of the component library (the table's test
//   program of three fields), beside the document view's digit of the same run;
// - letters typed into a formula while the completion menu shows the engine's functions, beside
//   digits typed in the same launch.
// 200 keys 50 ms apart each, ten to a cell, then Return. The counters give the median and the 95th
// percentile in milliseconds; keys whose ink was not seen within two seconds count as misses.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xproto.h>
#include <xcb/xtest.h>

#include "base/testing/x_server.h"
#include "bench/support/percentiles.h"
#include "bench/support/programs.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int KEYS = 200;
constexpr int KEYS_PER_CELL = 10;
constexpr auto KEY_GAP = 50ms;
constexpr int MIN_INK = 20;
// The bare view shows a typed digit as the engine paints it in its tile: an "8" of that sheet's
// 10 pt is 17 or 23 dark pixels by where it falls on the pixel grid (the caret's own damage shows
// none), so half its digits stayed under MIN_INK and counted as never shown.
constexpr int BARE_VIEW_MIN_INK = 12;

fs::path g_scratch;
std::string g_display;
// The document view's median digit, which the text input's is set beside.
std::optional<double> g_view_digit_median;
// Its 95th percentile, which the bare view's is set beside.
std::optional<double> g_view_digit_p95;

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// 2000 rows of five numbers in C to G: A and B stay empty for typing.
void write_sheet(fs::path const& file)
{
    std::ofstream out(file);
    out << R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:body><office:spreadsheet><table:table table:name="Sheet1">
)";
    for (int row = 0; row < 2000; ++row) {
        out << "  <table:table-row><table:table-cell table:number-columns-repeated=\"2\"/>";
        for (int column = 1; column <= 5; ++column)
            out << "<table:table-cell office:value-type=\"float\" office:value=\"" << row * column << "\"><text:p>" << row * column << "</text:p></table:table-cell>";
        out << "</table:table-row>\n";
    }
    out << " </table:table></office:spreadsheet></office:body>\n</office:document>\n";
}

using bench::read_file;

pid_t spawn(std::vector<std::string> argv, std::vector<std::string> const& extra_env) { return bench::spawn(std::move(argv), extra_env, g_display); }

void end_group(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(-pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(50ms);
    }
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

struct Area {
    int x { 0 };
    int y { 0 };
    int width { 0 };
    int height { 0 };
};

// The X side: the watched window's damage, its pixels, and keys through XTest.
class Screen {
public:
    Screen()
        : m_connection(xcb_connect(g_display.c_str(), nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        free(xcb_damage_query_version_reply(m_connection, xcb_damage_query_version(m_connection, 1, 1), nullptr));
        m_damage_event = xcb_get_extension_data(m_connection, &xcb_damage_id)->first_event + XCB_DAMAGE_NOTIFY;
        auto const* setup = xcb_get_setup(m_connection);
        m_min_keycode = setup->min_keycode;
        auto* mapping = xcb_get_keyboard_mapping_reply(m_connection,
            xcb_get_keyboard_mapping(m_connection, setup->min_keycode, std::uint8_t(setup->max_keycode - setup->min_keycode + 1)), nullptr);
        if (mapping) {
            auto const* syms = xcb_get_keyboard_mapping_keysyms(mapping);
            int per = mapping->keysyms_per_keycode;
            int count = xcb_get_keyboard_mapping_keysyms_length(mapping);
            m_keysyms.assign(syms, syms + count);
            m_per_keycode = per;
            free(mapping);
        }
    }
    ~Screen() { xcb_disconnect(m_connection); }

    // The top-level window whose name holds `name`, once it is mapped and larger than a dialog. The
    // engine's own GUI names its window only in WM_NAME, as COMPOUND_TEXT when no window manager
    // runs; an ASCII name reads the same in any of the encodings.
    std::optional<xcb_window_t> find_window(std::string const& name, std::chrono::seconds limit)
    {
        auto deadline = Clock::now() + limit;
        auto wm_name = intern("_NET_WM_NAME");
        while (Clock::now() < deadline) {
            auto* tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr);
            if (tree) {
                auto const* children = xcb_query_tree_children(tree);
                for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
                    auto window = children[i];
                    if (!viewable_and_large(window))
                        continue;
                    for (auto property : { wm_name, xcb_atom_t(XCB_ATOM_WM_NAME) }) {
                        auto* reply = xcb_get_property_reply(m_connection, xcb_get_property(m_connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
                        if (!reply)
                            continue;
                        std::string title(static_cast<char const*>(xcb_get_property_value(reply)), std::size_t(xcb_get_property_value_length(reply)));
                        free(reply);
                        if (title.find(name) != std::string::npos) {
                            free(tree);
                            return window;
                        }
                    }
                }
                free(tree);
            }
            std::this_thread::sleep_for(100ms);
        }
        return std::nullopt;
    }

    void watch(xcb_window_t window)
    {
        m_window = window;
        m_damage = xcb_generate_id(m_connection);
        xcb_damage_create(m_connection, m_damage, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        xcb_flush(m_connection);
    }

    Area window_area()
    {
        auto* geometry = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, m_window), nullptr);
        Area area { 0, 0, geometry ? geometry->width : 0, geometry ? geometry->height : 0 };
        free(geometry);
        return area;
    }

    // The window's pixels in the area, 4 bytes each, or none when the area cannot be read.
    std::vector<std::uint8_t> pixels(Area area)
    {
        auto* reply = xcb_get_image_reply(m_connection,
            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_window, std::int16_t(area.x), std::int16_t(area.y), std::uint16_t(area.width),
                std::uint16_t(area.height), ~0u),
            nullptr);
        if (!reply)
            return {};
        auto const* data = xcb_get_image_data(reply);
        std::vector<std::uint8_t> out(data, data + xcb_get_image_data_length(reply));
        free(reply);
        return out;
    }

    // The next damaged rectangle, none past the deadline.
    std::optional<Area> next_damage(Clock::time_point deadline)
    {
        while (true) {
            if (!m_queued.empty()) {
                auto area = m_queued.front();
                m_queued.erase(m_queued.begin());
                return area;
            }
            while (auto* event = xcb_poll_for_event(m_connection)) {
                auto area = damaged_area(event);
                free(event);
                if (area)
                    return area;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return std::nullopt;
            pollfd wait { xcb_get_file_descriptor(m_connection), POLLIN, 0 };
            ::poll(&wait, 1, int(std::min<long long>(left, 100)));
        }
    }

    // Whether damage came in while a reply was awaited: events the server sent before the reply
    // are queued by then.
    bool damage_queued()
    {
        while (auto* event = xcb_poll_for_queued_event(m_connection)) {
            if (auto area = damaged_area(event))
                m_queued.push_back(*area);
            free(event);
        }
        return !m_queued.empty();
    }

    void drain()
    {
        while (next_damage(Clock::now())) { }
        xcb_damage_subtract(m_connection, m_damage, XCB_NONE, XCB_NONE);
        xcb_flush(m_connection);
    }

    std::uint8_t keycode(std::uint32_t keysym) const
    {
        for (std::size_t i = 0; i < m_keysyms.size(); ++i)
            if (m_keysyms[i] == keysym)
                return std::uint8_t(m_min_keycode + i / std::size_t(m_per_keycode));
        return 0;
    }

    void key(std::uint8_t code)
    {
        xcb_test_fake_input(m_connection, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_connection);
    }

    // A key with the modifiers' keys held, as a hand presses a shortcut.
    void chord(std::vector<std::uint8_t> const& held, std::uint8_t code)
    {
        for (auto modifier : held)
            xcb_test_fake_input(m_connection, XCB_KEY_PRESS, modifier, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_connection, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        for (auto modifier = held.rbegin(); modifier != held.rend(); ++modifier)
            xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, *modifier, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_connection);
    }

    void click(int x, int y)
    {
        auto* translated = xcb_translate_coordinates_reply(m_connection, xcb_translate_coordinates(m_connection, m_window, m_root, std::int16_t(x), std::int16_t(y)), nullptr);
        if (!translated)
            return;
        xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, translated->dst_x, translated->dst_y, 0);
        xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_connection);
        free(translated);
    }

    xcb_window_t window() const { return m_window; }

private:
    std::optional<Area> damaged_area(xcb_generic_event_t const* event) const
    {
        if ((event->response_type & 0x7f) != m_damage_event)
            return std::nullopt;
        auto const* notify = reinterpret_cast<xcb_damage_notify_event_t const*>(event);
        return Area { notify->area.x, notify->area.y, notify->area.width, notify->area.height };
    }

    xcb_atom_t intern(char const* name)
    {
        auto* reply = xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
        free(reply);
        return atom;
    }

    bool viewable_and_large(xcb_window_t window)
    {
        auto* attributes = xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attributes);
        auto* geometry = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        bool large = geometry && geometry->width >= 600 && geometry->height >= 400;
        free(geometry);
        return viewable && large;
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root { XCB_NONE };
    xcb_window_t m_window { XCB_NONE };
    xcb_damage_damage_t m_damage { XCB_NONE };
    std::uint8_t m_damage_event { 0 };
    std::uint8_t m_min_keycode { 8 };
    int m_per_keycode { 1 };
    std::vector<xcb_keysym_t> m_keysyms;
    std::vector<Area> m_queued;
};

bool light(std::uint8_t const* p) { return std::min({ p[0], p[1], p[2] }) > 180; }
bool dark(std::uint8_t const* p) { return std::max({ p[0], p[1], p[2] }) < 140; }
// The cell cursor's outline is the only coloured thing on a sheet of black numbers on white.
bool vivid(std::uint8_t const* p) { return std::max({ p[0], p[1], p[2] }) - std::min({ p[0], p[1], p[2] }) > 80; }
bool dull(std::uint8_t const* p) { return !vivid(p); }

// Pixels of `area` that were `was` in `before` (the whole window) and are `now` in `after`.
int turned(std::vector<std::uint8_t> const& before, int window_width, Area area, std::vector<std::uint8_t> const& after, bool (*was)(std::uint8_t const*),
    bool (*now)(std::uint8_t const*))
{
    if (after.size() < std::size_t(area.width) * area.height * 4)
        return 0;
    int count = 0;
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x)
            count += was(&before[(std::size_t(area.y + y) * window_width + area.x + x) * 4]) && now(&after[(std::size_t(y) * area.width + x) * 4]);
    return count;
}

// Pixels of `area` gone from light to dark.
int new_ink(std::vector<std::uint8_t> const& before, int window_width, Area area, std::vector<std::uint8_t> const& after)
{
    return turned(before, window_width, area, after, light, dark);
}

// The smallest area holding both.
Area united(Area a, Area b)
{
    int right = std::max(a.x + a.width, b.x + b.width);
    int bottom = std::max(a.y + a.height, b.y + b.height);
    Area both { std::min(a.x, b.x), std::min(a.y, b.y), 0, 0 };
    both.width = right - both.x;
    both.height = bottom - both.y;
    return both;
}

Area clipped(Area area, Area window)
{
    int right = std::min(area.x + area.width, window.width);
    int bottom = std::min(area.y + area.height, window.height);
    area.x = std::max(area.x, 0);
    area.y = std::max(area.y, 0);
    return { area.x, area.y, std::max(0, right - area.x), std::max(0, bottom - area.y) };
}

struct Typed {
    std::vector<double> latencies;
    int misses { 0 };
};

// One key timed from its press to the damage whose pixels show new ink; none when no ink came
// within two seconds. The pixels change when the damage is reported; reading them back takes a
// while of its own and is not counted, unless more damage came meanwhile: then the ink may be that
// later frame's, and the read's end is taken instead. A key's text can come in pieces, one damage
// for each tile it crosses, so the ink is counted over everything damaged since the key.
std::optional<double> time_key(Screen& screen, Area window, std::uint8_t code, Clock::time_point& last_key, int min_ink = MIN_INK)
{
    screen.drain();
    auto before = screen.pixels(window);
    std::this_thread::sleep_until(last_key + KEY_GAP);
    screen.drain();
    last_key = Clock::now();
    screen.key(code);
    auto deadline = last_key + 2s;
    std::optional<Area> since_key;
    while (auto damaged = screen.next_damage(deadline)) {
        auto reported = ms_since(last_key);
        auto area = clipped(*damaged, window);
        if (area.width == 0 || area.height == 0)
            continue;
        since_key = since_key ? united(*since_key, area) : area;
        if (new_ink(before, window.width, *since_key, screen.pixels(*since_key)) >= min_ink)
            return screen.damage_queued() ? ms_since(last_key) : reported;
    }
    return std::nullopt;
}

// Digits into successive cells, each timed by `time_key`. `next_cell` moves on after each ten
// digits, by Return unless given.
Typed type_digits(Screen& screen, std::function<void()> const& next_cell = {}, int min_ink = MIN_INK)
{
    auto window = screen.window_area();
    auto digit = screen.keycode('8');
    auto enter = screen.keycode(0xff0d);
    Typed typed;
    auto last_key = Clock::now();
    for (int i = 0; i < KEYS; ++i) {
        if (i > 0 && i % KEYS_PER_CELL == 0) {
            if (next_cell)
                next_cell();
            else
                screen.key(enter);
            std::this_thread::sleep_for(300ms);
        }
        if (auto latency = time_key(screen, window, digit, last_key, min_ink))
            typed.latencies.push_back(*latency);
        else
            ++typed.misses;
    }
    screen.key(enter);
    return typed;
}

// Letters into a formula while the completion menu is open: each round types "=a" into the cell,
// which brings the engine's functions beginning with A, waits for the menu, times "verageifs" one
// letter at a time (AVERAGEIFS still matches at its end, so the menu stays open throughout, its
// list narrowing), and cancels the formula with Escape.
Typed type_formula_letters(Screen& screen, int rounds)
{
    auto window = screen.window_area();
    auto escape = screen.keycode(0xff1b);
    Typed typed;
    auto last_key = Clock::now();
    for (int round = 0; round < rounds; ++round) {
        screen.key(screen.keycode('='));
        std::this_thread::sleep_for(100ms);
        screen.key(screen.keycode('a'));
        std::this_thread::sleep_for(500ms);
        for (char letter : std::string_view("verageifs")) {
            if (auto latency = time_key(screen, window, screen.keycode(std::uint32_t(letter)), last_key))
                typed.latencies.push_back(*latency);
            else
                ++typed.misses;
        }
        screen.key(escape);
        std::this_thread::sleep_for(300ms);
    }
    return typed;
}

// PageDown to the last damage before 300 ms of none, or the last within two seconds when the screen
// never rests (a pointer that keeps moving may keep it busy: that shows as figures near 2000).
std::vector<double> page_down(Screen& screen, int times)
{
    auto code = screen.keycode(0xff56);
    std::vector<double> settled;
    for (int i = 0; i < times; ++i) {
        std::this_thread::sleep_for(300ms);
        screen.drain();
        auto start = Clock::now();
        screen.key(code);
        std::optional<double> last;
        while (Clock::now() - start < 2s && screen.next_damage(Clock::now() + 300ms))
            last = ms_since(start);
        if (last)
            settled.push_back(*last);
    }
    return settled;
}

// The stamp of the latest cell cursor report the program logged (CLOCK_MONOTONIC microseconds,
// steady_clock's clock), once it is later than `after`.
std::optional<Clock::time_point> cursor_reported(fs::path const& log, Clock::time_point after)
{
    constexpr std::string_view LINE = "lok: cell cursor reported at ";
    auto deadline = Clock::now() + 1s;
    while (Clock::now() < deadline) {
        auto text = read_file(log);
        if (auto at = text.rfind(LINE); at != std::string::npos) {
            Clock::time_point stamp { std::chrono::microseconds(std::strtoll(text.c_str() + at + LINE.size(), nullptr, 10)) };
            if (stamp > after)
                return stamp;
        }
        std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
}

// Enter moves the cell cursor a row down and Up brings it back; each Enter is timed from the
// engine's report of the moved cursor to the damage whose pixels show the outline in its new place.
std::vector<double> enter_to_cursor(Screen& screen, fs::path const& log, int times)
{
    auto window = screen.window_area();
    auto enter = screen.keycode(0xff0d);
    auto up = screen.keycode(0xff52);
    // PageDown leaves the cell cursor on the last row in view, where an Enter scrolls the sheet a
    // row under an outline that stays where it was on screen, so no pixel of it turns: that was
    // the one Enter of each run that never showed. Enter and Up then take turns a row higher.
    screen.key(up);
    std::vector<double> latencies;
    for (int i = 0; i < times; ++i) {
        std::this_thread::sleep_for(300ms);
        screen.drain();
        auto before = screen.pixels(window);
        auto start = Clock::now();
        screen.key(enter);
        std::optional<Clock::time_point> shown;
        while (auto damaged = screen.next_damage(start + 2s)) {
            auto reported = Clock::now();
            auto area = clipped(*damaged, window);
            if (area.width == 0 || area.height == 0)
                continue;
            if (turned(before, window.width, area, screen.pixels(area), dull, vivid) >= MIN_INK) {
                shown = screen.damage_queued() ? Clock::now() : reported;
                break;
            }
        }
        auto stamp = cursor_reported(log, start);
        if (shown && stamp)
            latencies.push_back(std::chrono::duration<double, std::milli>(*shown - *stamp).count());
        std::this_thread::sleep_for(300ms);
        screen.key(up);
    }
    return latencies;
}

struct Jumps {
    std::vector<double> first;
    std::vector<double> settled;
    // The last damage that is not the status bar's alone: the grid, its cursor and the bars.
    std::vector<double> above_status;
};

// The status bar's strip at the window's bottom, in both programs: the figures of the new cell
// come with the engine's status timer, some 300 ms after the jump, and are not the cursor.
constexpr int STATUS_STRIP = 32;
// The first jumps' damage, each rectangle with its time, goes to standard error.
constexpr int TRACED_JUMPS = 4;

// An address typed into the name box and Return, from the Return to the first damage after it and
// to the screen settled (the last damage before 300 ms of none, as PageDown's). `focus` puts the
// keyboard into the name box; the jumps go to A100000 and back to A1 by turns, so each moves the
// cell cursor 100 000 rows and repaints the whole grid.
Jumps name_box_jumps(Screen& screen, std::function<void()> const& focus, int times)
{
    auto shift = screen.keycode(0xffe1);
    auto control = screen.keycode(0xffe3);
    auto enter = screen.keycode(0xff0d);
    auto window = screen.window_area();
    Jumps jumps;
    for (int i = 0; i < times; ++i) {
        focus();
        std::this_thread::sleep_for(200ms);
        screen.chord({ control }, screen.keycode('a'));
        screen.chord({ shift }, screen.keycode('a'));
        for (char digit : std::string(i % 2 == 0 ? "100000" : "1"))
            screen.key(screen.keycode(std::uint32_t(digit)));
        std::this_thread::sleep_for(300ms);
        screen.drain();
        auto start = Clock::now();
        screen.key(enter);
        std::optional<double> first, last, above;
        std::string trace;
        while (Clock::now() - start < 2s) {
            auto damaged = screen.next_damage(Clock::now() + 300ms);
            if (!damaged)
                break;
            last = ms_since(start);
            if (!first)
                first = last;
            if (damaged->y < window.height - STATUS_STRIP)
                above = last;
            if (i < TRACED_JUMPS)
                trace += fmt::format(" {:.1f}:{}x{}+{}+{}", *last, damaged->width, damaged->height, damaged->x, damaged->y);
        }
        if (first && last) {
            jumps.first.push_back(*first);
            jumps.settled.push_back(*last);
        }
        if (above)
            jumps.above_status.push_back(*above);
        if (i < TRACED_JUMPS)
            std::fprintf(stderr, "name box jump %d, damage at ms:area%s\n", i, trace.c_str());
        std::this_thread::sleep_for(300ms);
    }
    return jumps;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::ranges::sort(values);
    return values[values.size() / 2];
}

// The document window's median name box jump, which the engine's own GUI's is set beside.
std::optional<double> g_view_jump_median;
std::optional<double> g_view_jump_above_median;

// The pointer over the document the whole time, as a user's hand on the mouse.
class MovingPointer {
public:
    explicit MovingPointer(Screen& screen)
    {
        auto window = fmt::format("{}", screen.window());
        m_pid = spawn({ "sh", "-c",
                          fmt::format("while :; do xdotool mousemove --window {0} 500 400 mousemove --window {0} 700 500 mousemove --window {0} 600 300; done", window) },
            {});
    }
    ~MovingPointer() { end_group(m_pid); }

private:
    pid_t m_pid { -1 };
};

bool wait_for_log(fs::path const& log, std::string_view line, std::chrono::seconds limit)
{
    auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (read_file(log).find(line) != std::string::npos)
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// The program under test; ULVO_TYPING_PROGRAM names another build of it, so two builds can be
// measured one after the other in the same minutes.
std::string program()
{
    if (char const* other = std::getenv("ULVO_TYPING_PROGRAM"); other && *other)
        return other;
    return ULVO_BINARY_DIR "/bin/ulvo-table";
}

// The program on `file` with `home` as its home, the screen watching its window a second after its
// first tile was drawn; none, with the program ended, when it showed no document.
std::optional<pid_t> start_table(Screen& screen, fs::path const& home, fs::path const& file)
{
    auto log = home / ".local" / "share" / "UlvoOffice" / "ulvo-table" / "ulvo.log";
    std::vector<std::string> env { "HOME=" + home.string(), "ULVO_NO_DIALOG=1", "ULVO_LOG=info,ulvo_lok::view::clock=debug" };
    if (!std::getenv("ULVO_LOK_DIR"))
        env.push_back("ULVO_LOK_DIR=/usr/lib/libreoffice/program");
    auto pid = spawn({ program(), file.string() }, env);
    // The window carries the program's name, not the file's.
    auto window = screen.find_window("UlvoTable", 60s);
    if (!window || !wait_for_log(log, "lok: first tile drawn", 60s)) {
        end_group(pid);
        return std::nullopt;
    }
    screen.watch(*window);
    std::this_thread::sleep_for(1s);
    return pid;
}

// captures:1 runs the program as shipped, its recovery points taken every ten seconds while the
// sheet has unsaved edits; captures:0 with recovery off for the run (an index it cannot read), so
// the two rows set the captures' cost beside the same typing.
void TypingIntoTheView(benchmark::State& state)
{
    bool const captures = state.range(0) != 0;
    auto file = g_scratch / "cells.fods";
    write_sheet(file);
    for (auto _ : state) {
        auto home = g_scratch / fmt::format("home-{}", captures ? "captures" : "none");
        fs::create_directories(home);
        auto app = home / ".local" / "share" / "UlvoOffice" / "ulvo-table";
        auto log = app / "ulvo.log";
        if (!captures) {
            fs::create_directories(app / "recovery");
            std::ofstream(app / "recovery" / "index.json") << "not an index";
        }
        Screen screen;
        auto pid = start_table(screen, home, file);
        if (!pid) {
            state.SkipWithError("ulvo-table showed no document");
            return;
        }
        auto idle = type_digits(screen);
        // The name box: 8 rem at the left of the bars' row, under the title bar (38 px), the menu
        // bar (24 px) and the document tabs (33 px).
        auto jumps = name_box_jumps(
            screen, [&] { screen.click(60, 38 + 24 + 33 + 16); }, 20);
        auto pages = page_down(screen, 20);
        auto enters = enter_to_cursor(screen, log, 40);
        std::optional<Typed> moving;
        std::vector<double> moving_pages;
        {
            MovingPointer pointer(screen);
            std::this_thread::sleep_for(500ms);
            moving = type_digits(screen);
            moving_pages = page_down(screen, 20);
        }
        end_group(*pid);
        auto said = read_file(log);
        if (!captures && said.find("recovery: off for this run") == std::string::npos) {
            state.SkipWithError("recovery stayed on");
            return;
        }
        std::size_t points = 0;
        for (auto at = said.find("recovery: a point at"); at != std::string::npos; at = said.find("recovery: a point at", at + 1))
            ++points;
        state.counters["recovery_points"] = double(points);
        if (!idle.latencies.empty())
            state.counters["digit_longest_ms"] = *std::ranges::max_element(idle.latencies);
        bench::percentiles(state, "digit_to_pixels_ms", idle.latencies);
        if (captures && !idle.latencies.empty()) {
            auto sorted = idle.latencies;
            std::ranges::sort(sorted);
            g_view_digit_median = sorted[sorted.size() / 2];
            g_view_digit_p95 = sorted[std::min(sorted.size() - 1, sorted.size() * 95 / 100)];
        }
        // The first keys of a launch, which find the window at rest since its first screen.
        bench::percentiles(state, "first_ten_digits_to_pixels_ms", { idle.latencies.begin(), idle.latencies.begin() + std::min<std::ptrdiff_t>(10, std::ssize(idle.latencies)) });
        state.counters["digit_misses"] = idle.misses;
        bench::percentiles(state, "page_down_settled_ms", pages);
        bench::percentiles(state, "enter_cursor_report_to_pixels_ms", enters);
        state.counters["enter_misses"] = 40 - double(enters.size());
        bench::percentiles(state, "name_box_return_to_first_damage_ms", jumps.first);
        bench::percentiles(state, "name_box_return_to_settled_ms", jumps.settled);
        bench::percentiles(state, "name_box_return_to_settled_above_status_bar_ms", jumps.above_status);
        if (!jumps.above_status.empty())
            g_view_jump_above_median = median(jumps.above_status);
        state.counters["name_box_misses"] = 20 - double(jumps.settled.size());
        if (!jumps.settled.empty())
            g_view_jump_median = median(jumps.settled);
        bench::percentiles(state, "moving_pointer_digit_to_pixels_ms", moving->latencies);
        state.counters["moving_pointer_digit_misses"] = moving->misses;
        bench::percentiles(state, "moving_pointer_page_down_settled_ms", moving_pages);
    }
}
BENCHMARK(TypingIntoTheView)->ArgName("captures")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Letters typed into a formula with the completion menu open (`type_formula_letters`), beside
// digits typed into plain cells of the same launch. Goal: the letters' median at most 1.2 times
// the digits'.
void TypingAFormulaWithTheCompletionMenuOpen(benchmark::State& state)
{
    auto file = g_scratch / "formula-cells.fods";
    write_sheet(file);
    for (auto _ : state) {
        auto home = g_scratch / "home-formula";
        fs::create_directories(home);
        Screen screen;
        auto pid = start_table(screen, home, file);
        if (!pid) {
            state.SkipWithError("ulvo-table showed no document");
            return;
        }
        auto digits = type_digits(screen);
        std::this_thread::sleep_for(300ms);
        auto letters = type_formula_letters(screen, 20);
        end_group(*pid);
        bench::percentiles(state, "digit_to_pixels_ms", digits.latencies);
        state.counters["digit_misses"] = digits.misses;
        bench::percentiles(state, "formula_letter_to_pixels_ms", letters.latencies);
        state.counters["formula_letter_misses"] = letters.misses;
        if (!digits.latencies.empty() && !letters.latencies.empty())
            state.counters["letter_to_digit_ratio"] = median(letters.latencies) / median(digits.latencies);
    }
}
BENCHMARK(TypingAFormulaWithTheCompletionMenuOpen)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The same digits into the bare document view (the table's test program that shows one view in
// the app's window root, what the program showed before the spreadsheet window) on the same sheet,
// beside the spreadsheet window's of the same run. Goal: the window's p95 at most the bare view's
// p95 + 1 ms (`window_less_bare_view_digit_p95_ms`).
void TypingIntoTheBareView(benchmark::State& state)
{
    auto file = g_scratch / "bare-cells.fods";
    write_sheet(file);
    for (auto _ : state) {
        auto home = g_scratch / "bare-home";
        fs::create_directories(home);
        auto log = home / ".local" / "share" / "UlvoOffice" / "ulvo-table" / "ulvo.log";
        std::vector<std::string> env { "HOME=" + home.string(), "ULVO_LOG=info", "ULVO_LOK_WORKER=" ULVO_BINARY_DIR "/bin/ulvo-lok-worker" };
        if (!std::getenv("ULVO_LOK_DIR"))
            env.push_back("ULVO_LOK_DIR=/usr/lib/libreoffice/program");
        // The program quits at the end of its standard input, which a sleep holds open.
        auto pid = spawn({ "sh", "-c", "sleep 100000 | exec " ULVO_BINARY_DIR "/table/test-programs/bare_view " + file.string() }, env);
        Screen screen;
        auto window = screen.find_window("UlvoTable", 60s);
        if (!window || !wait_for_log(log, "lok: first tile drawn", 60s)) {
            state.SkipWithError("the bare view showed no document");
            end_group(pid);
            return;
        }
        screen.watch(*window);
        std::this_thread::sleep_for(1s);
        auto typed = type_digits(screen, {}, BARE_VIEW_MIN_INK);
        end_group(pid);
        bench::percentiles(state, "bare_view_digit_to_pixels_ms", typed.latencies);
        state.counters["bare_view_digit_misses"] = typed.misses;
        if (g_view_digit_p95 && !typed.latencies.empty()) {
            auto sorted = typed.latencies;
            std::ranges::sort(sorted);
            state.counters["window_less_bare_view_digit_p95_ms"] = *g_view_digit_p95 - sorted[std::min(sorted.size() - 1, sorted.size() * 95 / 100)];
        }
    }
}
BENCHMARK(TypingIntoTheBareView)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A digit into a text input: the single-line field of the table's three-field test program,
// focused by a click, its digits measured as the document view's are, ten Backspaces emptying it
// after each ten (a full field of the same digit scrolled by one looks as it did). Goal: median
// <= 4 ms, p95 <= 8 ms, and the median at most 0.7 times the document view's digit of the same run.
void TypingIntoATextInput(benchmark::State& state)
{
    for (auto _ : state) {
        // The program quits at the end of its standard input, which a sleep holds open; both are in
        // the group that ends at the end.
        auto pid = spawn({ "sh", "-c", "sleep 100000 | exec " ULVO_BINARY_DIR "/table/test-programs/text_fields" }, { "HOME=" + (g_scratch / "fields-home").string() });
        Screen screen;
        auto window = screen.find_window("Ulvo Text Fields", 60s);
        if (!window) {
            state.SkipWithError("the text fields showed no window");
            end_group(pid);
            return;
        }
        screen.watch(*window);
        std::this_thread::sleep_for(1s);
        screen.click(40, 36);
        std::this_thread::sleep_for(500ms);
        auto backspace = screen.keycode(0xff08);
        auto typed = type_digits(screen, [&] {
            for (int i = 0; i < KEYS_PER_CELL; ++i)
                screen.key(backspace);
        });
        end_group(pid);
        bench::percentiles(state, "text_input_digit_to_pixels_ms", typed.latencies);
        state.counters["text_input_digit_misses"] = typed.misses;
        if (g_view_digit_median && !typed.latencies.empty()) {
            auto sorted = typed.latencies;
            std::ranges::sort(sorted);
            state.counters["text_input_to_view_digit_ratio"] = sorted[sorted.size() / 2] / *g_view_digit_median;
        }
    }
}
BENCHMARK(TypingIntoATextInput)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The engine's own GUI on the same file, with a profile that skips its first-start dialogs; its
// letters into a formula (`type_formula_letters`) set the engine's own cost of a formula's letter
// beside its digit.
void TypingIntoTheEnginesOwnGui(benchmark::State& state)
{
    auto file = g_scratch / "gui-cells.fods";
    write_sheet(file);
    for (auto _ : state) {
        auto profile = g_scratch / "office";
        fs::create_directories(profile / "user");
        std::ofstream(profile / "user" / "registrymodifications.xcu")
            << R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="ShowTipOfTheDay" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="FirstRun" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Setup/Office"><prop oor:name="ooSetupInstCompleted" oor:op="fuse"><value>true</value></prop></item>
</oor:items>
)";
        auto pid = spawn({ "soffice", "--calc", "--norestore", "--nologo", "--nodefault", "-env:UserInstallation=file://" + profile.string(), file.string() },
            { "HOME=" + (g_scratch / "office-home").string() });
        Screen screen;
        auto window = screen.find_window("gui-cells", 120s);
        if (!window) {
            state.SkipWithError("the engine's GUI showed no window");
            end_group(pid);
            return;
        }
        screen.watch(*window);
        std::this_thread::sleep_for(5s);
        auto typed = type_digits(screen);
        // Its name box takes the keyboard by Ctrl+Shift+F5.
        auto jumps = name_box_jumps(
            screen, [&] { screen.chord({ screen.keycode(0xffe3), screen.keycode(0xffe1) }, screen.keycode(0xffc2)); }, 20);
        // The name box jumps end in A1: letters into a formula there, its own function tip showing.
        std::this_thread::sleep_for(300ms);
        auto letters = type_formula_letters(screen, 20);
        end_group(pid);
        bench::percentiles(state, "engine_gui_formula_letter_to_pixels_ms", letters.latencies);
        state.counters["engine_gui_formula_letter_misses"] = letters.misses;
        if (!typed.latencies.empty() && !letters.latencies.empty())
            state.counters["engine_gui_letter_to_digit_ratio"] = median(letters.latencies) / median(typed.latencies);
        bench::percentiles(state, "engine_gui_digit_to_pixels_ms", typed.latencies);
        state.counters["engine_gui_digit_misses"] = typed.misses;
        bench::percentiles(state, "engine_gui_name_box_return_to_first_damage_ms", jumps.first);
        bench::percentiles(state, "engine_gui_name_box_return_to_settled_ms", jumps.settled);
        bench::percentiles(state, "engine_gui_name_box_return_to_settled_above_status_bar_ms", jumps.above_status);
        if (g_view_jump_above_median && !jumps.above_status.empty())
            state.counters["view_to_engine_gui_name_box_above_status_bar_ratio"] = *g_view_jump_above_median / median(jumps.above_status);
        state.counters["engine_gui_name_box_misses"] = 20 - double(jumps.settled.size());
        // Ours against it, medians (goals: the name box at most 0.5 times its own).
        if (g_view_jump_median && !jumps.settled.empty())
            state.counters["view_to_engine_gui_name_box_ratio"] = *g_view_jump_median / median(jumps.settled);
        if (g_view_digit_median && !typed.latencies.empty())
            state.counters["view_to_engine_gui_digit_ratio"] = *g_view_digit_median / median(typed.latencies);
    }
}
BENCHMARK(TypingIntoTheEnginesOwnGui)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}

int main(int argc, char** argv)
{
    std::string scratch = (fs::temp_directory_path() / "ulvo-typing-bench-XXXXXX").string();
    if (!::mkdtemp(scratch.data()))
        return 1;
    g_scratch = scratch;
    auto server = base::testing::XServer::start("1600x1000x24");
    if (!server)
        return 1;
    g_display = server->display();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(g_scratch, ignored);
    return 0;
}
