#include <algorithm>
#include <map>
#include <regex>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <wayland-client.h>
#include <wayland-cursor.h>

#include "base/testing/files.h"
#include "framework/platform/cursor.h"
#include "framework/platform/tests/demo_scene.h"
#include "framework/platform/tests/wayland_harness.h"

// The seat on weston nested in a private X server, whose keyboard and pointer xdotool drives: what
// the demo reports of pointer, keys, focus and the compositor's window states.
using namespace ivra;
using namespace ivra::platform::testing;

namespace {

// The demo on a nested weston, located on the screen.
struct Seat {
    NestedCompositor nested;
    std::unique_ptr<Process> demo;
    int x = 0;
    int y = 0;

    bool open(std::string const& layout = "us", std::optional<std::filesystem::path> const& log = std::nullopt, std::vector<std::string> extra = {})
    {
        auto started = NestedCompositor::start(layout);
        if (!started) {
            ADD_FAILURE() << "nested weston does not start";
            return false;
        }
        nested = std::move(*started);
        demo = nested.start_demo({}, log, std::move(extra));
        if (!demo) {
            ADD_FAILURE() << "the demo does not start";
            return false;
        }
        auto found = nested.find(*demo);
        if (!found) {
            ADD_FAILURE() << "the demo is not found on the screen";
            return false;
        }
        std::tie(x, y) = *found;
        return true;
    }
    std::vector<std::string> at(int dx, int dy) const { return { "mousemove", "--sync", std::to_string(x + dx), std::to_string(y + dy) }; }
    // Whether the keyboard types into the demo, or with `into` false does not, once the shell
    // has moved it: it gives a new window the keyboard a moment after it shows it.
    bool typed_into(bool into = true)
    {
        for (int attempt = 0; attempt < 600; ++attempt) {
            demo->write_line("keyboard");
            if (demo->wait_for("keyboard ", PATIENCE) == (into ? "keyboard 1" : "keyboard 0"))
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    // The demo's lines up to and with the one starting with `last`, which the events just caused
    // end with.
    std::vector<std::string> until(std::string const& last)
    {
        std::vector<std::string> lines;
        while (auto line = demo->read_line(PATIENCE)) {
            lines.push_back(*line);
            if (line->rfind(last, 0) == 0)
                break;
        }
        return lines;
    }
};

// The first group of each line of the protocol log that matches `pattern`.
std::vector<std::string> matches(std::filesystem::path const& log, std::regex const& pattern)
{
    std::vector<std::string> found;
    for (auto const& line : read_protocol_log(log)) {
        std::smatch match;
        if (std::regex_search(line.text, match, pattern))
            found.push_back(match[1]);
    }
    return found;
}

TEST(WaylandSeat, DeliversPointerInputInOrderWithClickCountsAndWheelLines)
{
    Seat seat;
    ASSERT_TRUE(seat.open());
    seat.nested.xdotool(seat.at(50, 50));
    seat.until("move 50 50 pressed=-");
    seat.nested.xdotool({ "click", "1" });
    seat.nested.xdotool(seat.at(120, 60));
    seat.nested.xdotool({ "click", "--repeat", "2", "--delay", "60", "1" });
    seat.nested.xdotool({ "click", "4" });
    seat.nested.xdotool({ "click", "5" });
    seat.nested.xdotool({ "click", "3" });
    seat.nested.xdotool({ "mousedown", "1" });
    seat.nested.xdotool(seat.at(130, 70));
    seat.nested.xdotool({ "mouseup", "1" });
    std::vector<std::string> expected {
        "down left 50 50 count=1",
        "up left 50 50 count=1",
        "move 120 60 pressed=-",
        "down left 120 60 count=1",
        "up left 120 60 count=1",
        "down left 120 60 count=2",
        "up left 120 60 count=2",
        "scroll lines 0 1",
        "scroll lines 0 -1",
        "down right 120 60 count=1",
        "up right 120 60 count=1",
        "down left 120 60 count=1",
        "move 130 70 pressed=left",
        "up left 130 70 count=1",
    };
    EXPECT_EQ(starting_with(seat.until(expected.back()), { "down ", "up ", "move ", "scroll " }), expected);
}

TEST(WaylandSeat, MaximisesThroughTheCompositorAndComesBackToItsSize)
{
    base::testing::TempDir folder;
    auto log = folder / "protocol.log";
    Seat seat;
    ASSERT_TRUE(seat.open("us", log));

    // Maximised, the compositor sends the output's size and the state; restored, both go back.
    seat.demo->write_line("zoom");
    ASSERT_TRUE(seat.demo->wait_for("resized 800 ", PATIENCE));
    seat.demo->write_line("bounds");
    auto bounds = seat.demo->wait_for("bounds ");
    ASSERT_TRUE(bounds);
    EXPECT_NE(bounds->find("state=1"), std::string::npos) << *bounds;
    seat.demo->write_line("zoom");
    ASSERT_TRUE(seat.demo->wait_for("resized 320 240", PATIENCE));
    seat.demo->write_line("bounds");
    bounds = seat.demo->wait_for("bounds ");
    ASSERT_TRUE(bounds);
    EXPECT_NE(bounds->find("state=0"), std::string::npos) << *bounds;

    // One request each way; the compositor named the output's size, then left the size to us.
    auto lines = read_protocol_log(log);
    auto count = [&](std::regex const& pattern) {
        return std::count_if(lines.begin(), lines.end(), [&](auto const& line) { return std::regex_search(line.text, pattern); });
    };
    EXPECT_EQ(count(std::regex(R"(^-> xdg_toplevel@\d+\.set_maximized\(\))")), 1);
    EXPECT_EQ(count(std::regex(R"(^-> xdg_toplevel@\d+\.unset_maximized\(\))")), 1);
    auto sizes = matches(log, std::regex(R"(^xdg_toplevel@\d+\.configure\((\d+, \d+), array)"));
    EXPECT_TRUE(std::any_of(sizes.begin(), sizes.end(), [](auto const& size) { return size.rfind("800, ", 0) == 0; }));
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes.back(), "0, 0");
}

TEST(WaylandSeat, TypesTextWithComposeAndAltGrAndRepeatsAHeldKeyUntilItsRelease)
{
    Seat seat;
    ASSERT_TRUE(seat.open("de"));
    ASSERT_TRUE(seat.typed_into());
    struct Case {
        std::vector<std::string> keys;
        std::string key_down;
    };
    for (auto const& [keys, key_down] : std::initializer_list<Case> {
             { { "a" }, "key-down a text=a mods=- held=0" },
             { { "shift+a" }, "key-down a text=A mods=shift held=0" },
             // On a German layout z lies where an American one has y: the keymap weston hands over
             // is the X server's.
             { { "z" }, "key-down z text=z mods=- held=0" },
             { { "ISO_Level3_Shift+q" }, "key-down q text=@ mods=- held=0" },
             { { "dead_circumflex", "e" }, "key-down e text=ê mods=- held=0" },
         }) {
        for (auto const& key : keys)
            seat.nested.xdotool({ "key", key });
        // A key that types nothing (a modifier, a dead key) still arrives; the typed one is last.
        auto downs = starting_with(seat.until("key-up " + key_down.substr(9, key_down.find(' ', 9) - 9)), { "key-down " });
        std::erase_if(downs, [](auto const& line) { return line.find(" text=-") != std::string::npos; });
        EXPECT_EQ(downs, std::vector<std::string> { key_down }) << keys.back();
    }

    // Held, the key repeats after the compositor's delay; released, it stops at once: after its
    // release no repeat may come, however late the marker key's events arrive.
    seat.nested.xdotool({ "keydown", "b" });
    std::vector<std::string> held;
    for (int repeats = 0; repeats < 3;) {
        auto line = seat.demo->read_line(PATIENCE);
        ASSERT_TRUE(line) << "no repeat of the held key";
        if (line->rfind("key-down b ", 0) != 0)
            continue;
        held.push_back(*line);
        repeats += line->ends_with("held=1");
    }
    EXPECT_EQ(held.front(), "key-down b text=b mods=- held=0");
    EXPECT_TRUE(std::all_of(held.begin() + 1, held.end(), [](auto const& line) { return line == "key-down b text=b mods=- held=1"; }));
    seat.nested.xdotool({ "keyup", "b" });
    seat.nested.xdotool({ "key", "c" });
    auto after = seat.until("key-up c");
    auto released = std::find(after.begin(), after.end(), "key-up b");
    ASSERT_NE(released, after.end());
    EXPECT_EQ(std::count_if(released, after.end(), [](auto const& line) { return line.rfind("key-down b ", 0) == 0; }), 0);
}

TEST(WaylandSeat, LosesAndRegainsFocusAndAHeldKeyStopsRepeatingWhenFocusGoes)
{
    Seat seat;
    ASSERT_TRUE(seat.open());
    ASSERT_TRUE(seat.typed_into());
    seat.demo->write_line("active");
    ASSERT_EQ(seat.demo->wait_for("active ", PATIENCE), "active 1");

    seat.nested.xdotool({ "keydown", "b" });
    ASSERT_TRUE(seat.demo->wait_for("key-down b text=b mods=- held=1", PATIENCE));
    // A second window takes the keyboard (weston leaves the first one's activated state as it
    // was): the demo's repeats end with it, though the key is still held.
    auto other = seat.nested.start_demo();
    ASSERT_TRUE(other);
    EXPECT_TRUE(seat.typed_into(false));
    std::this_thread::sleep_for(500ms);
    auto after = drain(*seat.demo);
    EXPECT_EQ(std::count_if(after.begin(), after.end(), [](auto const& line) { return line.rfind("key-down b ", 0) == 0; }), 0)
        << "repeats after the focus went";
    seat.nested.xdotool({ "keyup", "b" });

    // The other window gone, the shell hands the keyboard back.
    other->write_line("quit");
    EXPECT_TRUE(seat.typed_into());
    seat.nested.xdotool({ "key", "x" });
    EXPECT_TRUE(seat.demo->wait_for("key-down x text=x mods=- held=0", PATIENCE));
}

TEST(WaylandSeat, MovesAndResizesUnderThePressThatAskedWithTheCompositorsConfigures)
{
    base::testing::TempDir folder;
    auto log = folder / "protocol.log";
    Seat seat;
    ASSERT_TRUE(seat.open("us", log));
    static std::regex const press(R"(^wl_pointer@\d+\.button\((\d+), \d+, 272, 1\))");

    // A press that starts a move hands the pointer to the compositor; the window follows it. The
    // shell put the window anywhere: it moves the way that leaves room on the 800 x 600 screen for
    // the resize below, which takes its corner to 380, 280, since the pointer stops at the edge.
    int const dx = seat.x + 100 + 380 < 800 ? 100 : -100;
    int const dy = seat.y + 50 + 280 < 600 ? 50 : -50;
    seat.demo->write_line("move-on-press");
    ASSERT_TRUE(seat.demo->wait_for("armed"));
    seat.nested.xdotool(seat.at(60, 60));
    seat.nested.xdotool({ "mousedown", "1" });
    ASSERT_TRUE(seat.demo->wait_for("down left 60 60", PATIENCE));
    // The compositor takes the pointer from the window once it runs the request. Moving on before
    // that races a slow client: its request would find the pointer further on, or the button up.
    ASSERT_TRUE(seat.demo->wait_for("hovered 0", PATIENCE)) << "the compositor took no pointer for the move";
    for (int step = 1; step <= 5; ++step)
        seat.nested.xdotool(seat.at(60 + dx * step / 5, 60 + dy * step / 5));
    seat.nested.xdotool({ "mouseup", "1" });
    // The compositor draws the window on its way there: where it stands is where two screenshots
    // in a row find it.
    std::optional<std::pair<int, int>> moved, last;
    for (int attempt = 0; attempt < 100; ++attempt) {
        last = std::exchange(moved, seat.nested.locate_scene());
        if (moved && moved == last && std::abs(moved->first - seat.x) > 10)
            break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(moved);
    EXPECT_NEAR(moved->first - seat.x, dx, 2);
    EXPECT_NEAR(moved->second - seat.y, dy, 2);
    auto moves = matches(log, std::regex(R"(^-> xdg_toplevel@\d+\.move\(wl_seat@\d+, (\d+)\))"));
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves.back(), matches(log, press).back()) << "the move carries the press's serial";

    // A press on the bottom right resizes: the compositor's configures follow the pointer and end
    // at the size it stopped at, which the window takes.
    auto found = seat.nested.find(*seat.demo);
    ASSERT_TRUE(found);
    std::tie(seat.x, seat.y) = *found;
    seat.demo->write_line("resize-on-press 3");
    ASSERT_TRUE(seat.demo->wait_for("armed"));
    seat.nested.xdotool(seat.at(300, 220));
    seat.nested.xdotool({ "mousedown", "1" });
    ASSERT_TRUE(seat.demo->wait_for("down left 300 220", PATIENCE));
    ASSERT_TRUE(seat.demo->wait_for("hovered 0", PATIENCE)) << "the compositor took no pointer for the resize";
    for (int step = 1; step <= 4; ++step)
        seat.nested.xdotool(seat.at(300 + 20 * step, 220 + 15 * step));
    seat.nested.xdotool({ "mouseup", "1" });
    ASSERT_TRUE(seat.demo->wait_for("resized 400 300", PATIENCE));
    auto resizes = matches(log, std::regex(R"(^-> xdg_toplevel@\d+\.resize\(wl_seat@\d+, (\d+), 10\))"));
    ASSERT_EQ(resizes.size(), 1u);
    EXPECT_EQ(resizes.back(), matches(log, press).back()) << "the resize carries the press's serial";
    auto sizes = matches(log, std::regex(R"(^xdg_toplevel@\d+\.configure\((\d+, \d+), array)"));
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes.back(), "400, 300");
    seat.demo->write_line("bounds");
    EXPECT_EQ(seat.demo->wait_for("bounds ", PATIENCE), "bounds 0 0 400 300 state=0");
}

// Where a plain colour fills a rectangle of the screen, to a pixel.
std::optional<std::pair<int, int>> locate_colour(PrivateDisplay const& display, std::uint32_t colour, int width, int height)
{
    for (int attempt = 0; attempt < 300; ++attempt) {
        auto shot = display.screenshot();
        if (!shot)
            return std::nullopt;
        for (int y = 0; y + height <= std::min(shot->height, 600); ++y)
            for (int x = 0; x + width <= std::min(shot->width, 800); ++x)
                if ((shot->pixel(x, y) & 0xffffff) == colour && (shot->pixel(x + width - 1, y + height - 1) & 0xffffff) == colour
                    && (x == 0 || (shot->pixel(x - 1, y) & 0xffffff) != colour) && (y == 0 || (shot->pixel(x, y - 1) & 0xffffff) != colour))
                    return std::pair { x, y };
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

TEST(WaylandSeat, DragsOutOfTheWindowIntoAnotherProgramWithEveryForm)
{
    Seat seat;
    ASSERT_TRUE(seat.open());
    base::testing::TempDir folder;
    base::testing::write_file(folder / "text", "dragged grüße");
    base::testing::write_file(folder / "html", "<b>dragged</b>");
    auto received = folder / "received";

    // The shell places windows where it likes: the target goes where it stands clear of the demo.
    std::unique_ptr<Process> target;
    std::optional<std::pair<int, int>> place;
    // Each try shows its own colour, so a window of an earlier one on its way out is never taken.
    for (std::uint32_t attempt = 0; attempt < 10 && !place; ++attempt) {
        auto colour = 0x20c040 + attempt * 0x000011;
        target.reset();
        target = seat.nested.compositor->start_client({ test_program("drop_target"), received.string(), fmt::format("{:06x}", colour), "text/html" }, true);
        ASSERT_TRUE(target && target->wait_for("ready drop-target", PATIENCE));
        auto found = locate_colour(*seat.nested.x_server, colour, 160, 120);
        ASSERT_TRUE(found) << "the drop target is not on the screen";
        bool clear = found->first >= seat.x + platform::demo::SIZE.width || found->first + 160 <= seat.x || found->second >= seat.y + platform::demo::SIZE.height
            || found->second + 120 <= seat.y;
        if (clear)
            place = found;
    }
    ASSERT_TRUE(place) << "the drop target never stood clear of the demo";

    seat.demo->write_line("drag-on-press text/plain;charset=utf-8=" + (folder / "text").string() + " text/html=" + (folder / "html").string());
    ASSERT_TRUE(seat.demo->wait_for("armed"));
    seat.nested.xdotool(seat.at(60, 60));
    seat.nested.xdotool({ "mousedown", "1" });
    ASSERT_EQ(seat.demo->wait_for("drag-started", PATIENCE), "drag-started 1");
    // Across the screen in steps, as a hand moves it, into the target's middle.
    auto [tx, ty] = *place;
    for (int step = 1; step <= 8; ++step) {
        auto x = seat.x + 60 + (tx + 80 - seat.x - 60) * step / 8;
        auto y = seat.y + 60 + (ty + 60 - seat.y - 60) * step / 8;
        seat.nested.xdotool({ "mousemove", "--sync", std::to_string(x), std::to_string(y) });
    }
    EXPECT_EQ(target->wait_for("enter", PATIENCE), "enter text/plain;charset=utf-8 text/html");
    seat.nested.xdotool({ "mouseup", "1" });
    EXPECT_EQ(target->wait_for("dropped", PATIENCE), "dropped text/html 14");
    EXPECT_EQ(base::testing::read_file(received), "<b>dragged</b>");
}

// What a cursor shows: its image's size and hotspot, in buffer pixels.
struct CursorImage {
    int width = 0;
    int height = 0;
    int hotspot_x = 0;
    int hotspot_y = 0;
    bool operator==(CursorImage const&) const = default;
};

std::ostream& operator<<(std::ostream& out, CursorImage const& image)
{
    return out << image.width << "x" << image.height << " at " << image.hotspot_x << "," << image.hotspot_y;
}

// The image the theme gives the first of a style's names that it has: the oracle is libwayland-
// cursor itself, loading the theme on a connection of the test's own.
std::optional<CursorImage> theme_image(PrivateCompositor const& compositor, std::string const& theme, int size, CursorStyle style)
{
    auto* display = wl_display_connect((compositor.runtime_dir() + "/" + compositor.socket()).c_str());
    if (!display)
        return std::nullopt;
    wl_shm* shm = nullptr;
    wl_registry_listener const listener = {
        .global = [](void* data, wl_registry* registry, std::uint32_t name, char const* interface, std::uint32_t) {
            if (std::string_view(interface) == wl_shm_interface.name)
                *static_cast<wl_shm**>(data) = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1)); },
        .global_remove = [](void*, wl_registry*, std::uint32_t) {},
    };
    auto* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &shm);
    wl_display_roundtrip(display);
    std::optional<CursorImage> found;
    if (auto* loaded = shm ? wl_cursor_theme_load(theme.c_str(), size, shm) : nullptr) {
        for (auto name : platform::x11_cursor_names(style)) {
            auto* cursor = wl_cursor_theme_get_cursor(loaded, std::string(name).c_str());
            if (!cursor)
                continue;
            auto const* image = cursor->images[0];
            found = CursorImage { int(image->width), int(image->height), int(image->hotspot_x), int(image->hotspot_y) };
            break;
        }
        wl_cursor_theme_destroy(loaded);
    }
    if (shm)
        wl_shm_destroy(shm);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return found;
}

// The image the demo's latest set_cursor shows, read from its protocol log: the hotspot it names
// and the size of the buffer last attached to the cursor's surface.
std::optional<CursorImage> shown_image(std::filesystem::path const& log)
{
    static std::regex const set(R"(^-> wl_pointer@\d+\.set_cursor\(\d+, (wl_surface@\d+), (-?\d+), (-?\d+)\))");
    static std::regex const made(R"(^-> wl_shm_pool@\d+\.create_buffer\(new id (wl_buffer@\d+), \d+, (\d+), (\d+),)");
    static std::regex const attach(R"(^-> (wl_surface@\d+)\.attach\((wl_buffer@\d+),)");
    std::map<std::string, std::pair<int, int>> sizes;
    std::map<std::string, std::string> attached;
    std::optional<CursorImage> shown;
    for (auto const& line : read_protocol_log(log)) {
        std::smatch match;
        if (std::regex_search(line.text, match, made)) {
            sizes[match[1]] = { std::stoi(match[2]), std::stoi(match[3]) };
        } else if (std::regex_search(line.text, match, attach)) {
            attached[match[1]] = match[2];
        } else if (std::regex_search(line.text, match, set)) {
            auto [width, height] = sizes[attached[match[1]]];
            shown = CursorImage { width, height, std::stoi(match[2]), std::stoi(match[3]) };
        }
    }
    return shown;
}

TEST(WaylandSeat, ShowsTheThemesCursorForEachStyleAtTheSizeAskedFor)
{
    base::testing::TempDir folder;
    auto log = folder / "protocol.log";
    Seat seat;
    ASSERT_TRUE(seat.open("us", log, { "XCURSOR_THEME=Adwaita", "XCURSOR_SIZE=48" }));
    for (auto style : { CursorStyle::IBeam, CursorStyle::PointingHand, CursorStyle::OperationNotAllowed, CursorStyle::ResizeUpDown, CursorStyle::ClosedHand,
             CursorStyle::Arrow }) {
        seat.demo->write_line("cursor " + std::to_string(int(style)));
        ASSERT_TRUE(seat.demo->wait_for("cursor-set"));
        auto expected = theme_image(*seat.nested.compositor, "Adwaita", 48, style);
        ASSERT_TRUE(expected) << "the theme has no cursor for style " << int(style);
        EXPECT_EQ(expected->width, 48) << "the theme's size";
        EXPECT_EQ(shown_image(log), expected) << "style " << int(style);
    }
}

}
