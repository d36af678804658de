// Real keys and a real pointer on a private X server: xdotool types into the gallery's text page and
// drags across it, and the gallery reports the field's text and selection.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "components/tests/gallery_window.h"
#include "framework/platform/tests/x11_harness.h"

using namespace ivra::platform::testing;

using ulvo_ivra_component::testing::GalleryWindow;

namespace {

struct State {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string text;
};

// What the gallery tells beyond the text: the field's composition, history and changes, where its
// candidate window goes, and the masked field's text.
struct Detail {
    int composing = -1;
    std::size_t steps = 0;
    std::size_t changes = 0;
    float x = -1;
    float bottom = -1;
    std::string secret;
};

struct TextPage : GalleryWindow {
    std::unique_ptr<Process> input_method;

    // The window's scale, which the program takes from Xft.dpi; clicks are given in logical pixels.
    int scale = 1;

    // With `composing`, the test input method serves the program.
    bool open(bool composing = false, int at_scale = 1)
    {
        scale = at_scale;
        if (!start_display())
            return false;
        if (scale != 1)
            display->run({ "xprop", "-root", "-format", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER", fmt::format("Xft.dpi:\t{}\n", 96 * scale) });
        std::vector<std::string> environment;
        if (composing) {
            input_method = Process::start({ ULVO_XIM_SERVER }, display->name(), true);
            if (!input_method || !input_method->wait_for("ready"))
                return false;
            environment.push_back("XMODIFIERS=@im=ivratest");
        }
        if (!start_page("text", "light", environment))
            return false;
        // Keys typed before the page has its input context go past the input method.
        return !composing || input_method->wait_for("ic");
    }
    void click(int x, int y) const
    {
        xdotool({ "mousemove", "--sync", std::to_string(at.x + x * scale), std::to_string(at.y + y * scale) });
        xdotool({ "click", "1" });
    }
    // The field as the program has it now. The program reads its commands and the X server's
    // events from two connections, so a command can overtake the keys and moves sent before it:
    // `until` asks again until the field shows what the test waits for.
    State state() const
    {
        app->write_line("state");
        auto line = app->wait_for("state ", 20s);
        State state;
        if (!line) {
            ADD_FAILURE() << "no state";
            return state;
        }
        int consumed = 0;
        std::sscanf(line->c_str(), "state %zu %zu %n", &state.start, &state.end, &consumed);
        state.text = line->substr(std::size_t(consumed));
        return state;
    }
    template<typename F>
    State until(F&& holds) const
    {
        auto deadline = std::chrono::steady_clock::now() + 20s;
        State last = state();
        while (!holds(last) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
            last = state();
        }
        return last;
    }
    State until_text(std::string const& text) const
    {
        return until([&](State const& s) { return s.text == text; });
    }
    Detail detail() const
    {
        app->write_line("detail");
        auto line = app->wait_for("detail ", 20s);
        Detail detail;
        if (!line) {
            ADD_FAILURE() << "no detail";
            return detail;
        }
        int consumed = 0;
        std::sscanf(line->c_str(), "detail %d %zu %zu %f %f %n", &detail.composing, &detail.steps, &detail.changes, &detail.x, &detail.bottom, &consumed);
        detail.secret = line->substr(std::size_t(consumed));
        return detail;
    }
    template<typename F>
    Detail until_detail(F&& holds) const
    {
        auto deadline = std::chrono::steady_clock::now() + 20s;
        Detail last = detail();
        while (!holds(last) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
            last = detail();
        }
        return last;
    }
};

TEST(TextInputX11, TypesDeletesAWordAndUndoesIt)
{
    TextPage page;
    ASSERT_TRUE(page.open());
    page.click(30, 56);
    page.xdotool({ "type", "--delay", "20", "hello world" });
    EXPECT_EQ(page.until_text("hello world").text, "hello world");
    page.xdotool({ "key", "ctrl+BackSpace" });
    EXPECT_EQ(page.until_text("hello ").text, "hello ");
    page.xdotool({ "key", "ctrl+z" });
    EXPECT_EQ(page.until_text("hello world").text, "hello world");
    page.xdotool({ "key", "shift+Left", "shift+Left" });
    State state = page.until([](State const& s) { return s.end - s.start == 2; });
    EXPECT_EQ(state.end - state.start, 2u);
}

// The stretches of a screen row that the selection's light blue covers, glyph strokes inside a
// stretch forgiven.
std::vector<std::pair<int, int>> washed_stretches(Image const& shot, int y, int from, int to)
{
    std::vector<std::pair<int, int>> stretches;
    int last = -100;
    for (int x = from; x < to; ++x) {
        std::uint32_t p = shot.pixel(x, y);
        int r = int(p >> 16), b = int(p & 0xff);
        if (!(b > r + 12 && b > 150))
            continue;
        if (x - last > 4)
            stretches.emplace_back(x, x);
        stretches.back().second = x;
        last = x;
    }
    return stretches;
}

TEST(TextInputX11, AMixedDirectionSelectionWashesOnlyTheSelectedGlyphs)
{
    TextPage page;
    ASSERT_TRUE(page.open());
    page.click(30, 56);
    // Set by the program: typing letters that the keymap lacks makes xdotool swap keycodes under
    // the keys it sends, and a key can arrive before the swap does.
    page.app->write_line("set ab \u05e9\u05dc\u05d5\u05dd cd");
    ASSERT_EQ(page.until_text("ab \u05e9\u05dc\u05d5\u05dd cd").text, "ab \u05e9\u05dc\u05d5\u05dd cd");
    // From after the a over "b", the space and the first two Hebrew letters, which stand at the
    // right of their word: two washed stretches with the rest of the word unwashed between.
    page.xdotool({ "key", "--delay", "30", "Home", "Right", "shift+Right", "shift+Right", "shift+Right", "shift+Right" });
    State state = page.until([](State const& s) { return s.start == 1 && s.end == 7; });
    ASSERT_EQ(state.start, 1u);
    ASSERT_EQ(state.end, 7u);
    // The frame of the last move may still be on its way: the screen is read until it shows a wash.
    std::vector<std::pair<int, int>> stretches;
    auto deadline = std::chrono::steady_clock::now() + 20s;
    do {
        auto shot = page.display->screenshot();
        ASSERT_TRUE(shot);
        stretches = washed_stretches(*shot, page.at.y + 42, page.at.x + 21, page.at.x + 200);
    } while (stretches.size() < 2 && std::chrono::steady_clock::now() < deadline);
    ASSERT_EQ(stretches.size(), 2u) << ::testing::PrintToString(stretches);
    EXPECT_GT(stretches[1].first - stretches[0].second, 8) << "the unselected letters between stay unwashed";
}

bool dark_pixel(std::uint32_t p)
{
    return std::max({ p >> 16 & 0xff, p >> 8 & 0xff, p & 0xff }) < 110;
}

bool light_pixel(std::uint32_t p)
{
    return std::min({ p >> 16 & 0xff, p >> 8 & 0xff, p & 0xff }) > 200;
}

// The caret is drawn in the accent colour, the text in greys.
bool vivid_pixel(std::uint32_t p)
{
    auto [low, high] = std::minmax({ p >> 16 & 0xff, p >> 8 & 0xff, p & 0xff });
    return high - low > 60;
}

// A masked field draws a bullet for each character: its inside is the picture of the plain field
// showing bullets, and not that of the plain field showing its text (the caret's columns aside).
TEST(TextInputX11, AMaskedFieldDrawsABulletForEachCharacter)
{
    TextPage page;
    ASSERT_TRUE(page.open());
    page.click(30, 116);
    page.xdotool({ "type", "--delay", "20", "abc" });
    ASSERT_EQ(page.until_detail([](Detail const& d) { return d.secret == "abc"; }).secret, "abc");
    // The two fields' insides, borders left out, each 438 x 30, without the columns where either
    // shows the caret.
    auto insides = [&](Image const& shot) {
        std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>> both;
        for (int x = 21; x < 459; ++x) {
            bool caret = false;
            for (int y = 1; y < 31; ++y)
                caret = caret || vivid_pixel(shot.pixel(page.at.x + x, page.at.y + 40 + y)) || vivid_pixel(shot.pixel(page.at.x + x, page.at.y + 100 + y));
            for (int y = 1; y < 31 && !caret; ++y) {
                both.first.push_back(shot.pixel(page.at.x + x, page.at.y + 40 + y));
                both.second.push_back(shot.pixel(page.at.x + x, page.at.y + 100 + y));
            }
        }
        return both;
    };
    // Read until the screen shows the plain field's new text: its frame may still be on its way.
    auto showing = [&](std::string const& text) {
        page.app->write_line("set " + text);
        EXPECT_EQ(page.until_text(text).text, text);
        std::optional<Image> shot;
        auto deadline = std::chrono::steady_clock::now() + 20s;
        std::vector<std::uint32_t> previous;
        do {
            shot = page.display->screenshot();
            if (!shot)
                break;
            auto now = insides(*shot).first;
            // Two reads alike in a row: the field has settled.
            if (now == previous)
                break;
            previous = std::move(now);
            std::this_thread::sleep_for(100ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return shot;
    };
    auto bullets = showing("\u2022\u2022\u2022");
    ASSERT_TRUE(bullets);
    auto [plain, masked] = insides(*bullets);
    EXPECT_GT(std::ranges::count_if(masked, dark_pixel), 10) << "the masked field shows ink";
    EXPECT_TRUE(plain == masked) << "three bullets, drawn as the plain field draws them";
    auto letters = showing("abc");
    ASSERT_TRUE(letters);
    EXPECT_FALSE(insides(*letters).first == masked) << "not the letters themselves";
}

// After a key the caret shows at its place, goes within the blink's half period and comes back.
TEST(TextInputX11, TheCaretShowsAfterAKeyThenBlinks)
{
    TextPage page;
    ASSERT_TRUE(page.open());
    page.click(30, 56);
    page.xdotool({ "type", "--delay", "20", "hi" });
    ASSERT_EQ(page.until_text("hi").text, "hi");
    Detail at = page.detail();
    ASSERT_GT(at.x, 0);
    int x = page.at.x + int(std::lround(at.x));
    int bottom = page.at.y + int(std::lround(at.bottom));
    // The caret's column, a few rows inside its height.
    auto caret = [&]() -> std::optional<bool> {
        auto shot = page.display->screenshot();
        if (!shot)
            return std::nullopt;
        bool drawn = true, light = true;
        for (int y = bottom - 12; y < bottom - 3; ++y) {
            drawn = drawn && vivid_pixel(shot->pixel(x, y));
            light = light && light_pixel(shot->pixel(x, y));
        }
        if (drawn == light)
            return std::nullopt;
        return drawn;
    };
    auto until_caret = [&](bool shown, std::chrono::seconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline)
            if (caret() == shown)
                return true;
        return false;
    };
    EXPECT_TRUE(until_caret(true, 20s)) << "shown after the key";
    EXPECT_TRUE(until_caret(false, 3s)) << "hidden within the blink";
    EXPECT_TRUE(until_caret(true, 3s)) << "shown again";
}

TEST(TextInputX11, ADragAboveTheWindowSelectsToTheStart)
{
    TextPage page;
    ASSERT_TRUE(page.open());
    page.click(30, 56);
    page.xdotool({ "type", "--delay", "20", "drag me" });
    ASSERT_EQ(page.until_text("drag me").text, "drag me");
    page.xdotool({ "mousemove", "--sync", std::to_string(page.at.x + 60), std::to_string(page.at.y + 56) });
    page.xdotool({ "mousedown", "1" });
    page.xdotool({ "mousemove", "--sync", std::to_string(page.at.x + 70), std::to_string(std::max(0, page.at.y - 5)) });
    State state = page.until([](State const& s) { return s.start == 0; });
    page.xdotool({ "mouseup", "1" });
    EXPECT_EQ(state.start, 0u);
    EXPECT_GT(state.end, 0u);
}

TEST(TextInputX11, AnInputMethodComposesCommitsOnceAndNeverReachesTheMaskedField)
{
    TextPage page;
    ASSERT_TRUE(page.open(true));
    page.click(30, 56);
    page.xdotool({ "key", "k" });
    EXPECT_EQ(page.until_text("かん").text, "かん");
    Detail composing = page.detail();
    EXPECT_EQ(composing.composing, 1);
    EXPECT_EQ(composing.changes, 0u);
    // The candidate window's spot is the foot of the composition's start, in device pixels.
    std::string spot = "spot " + std::to_string(int(std::lround(composing.x))) + " " + std::to_string(int(std::lround(composing.bottom)));
    std::string last;
    while (auto line = page.input_method->wait_for("spot ", 5s)) {
        last = *line;
        if (last == spot)
            break;
    }
    EXPECT_EQ(last, spot);

    page.xdotool({ "key", "j" });
    EXPECT_EQ(page.until_text("漢字").text, "漢字");
    Detail committed = page.until_detail([](Detail const& d) { return d.composing == 0; });
    EXPECT_EQ(committed.steps, 1u);
    EXPECT_EQ(committed.changes, 1u) << "the composition tells one change, at its commit";

    // Leaving the field mid-composition keeps what it showed and the input method drops its own.
    page.xdotool({ "key", "k" });
    EXPECT_EQ(page.until_text("漢字かん").text, "漢字かん");
    page.click(30, 116);
    Detail left = page.until_detail([](Detail const& d) { return d.composing == 0; });
    EXPECT_EQ(left.composing, 0);
    EXPECT_TRUE(page.input_method->wait_for("reset", 10s));
    EXPECT_EQ(page.state().text, "漢字かん");

    // The masked field's keys never reach the input method: "k" and "j" are typed as letters.
    page.xdotool({ "key", "k", "j" });
    EXPECT_EQ(page.until_detail([](Detail const& d) { return d.secret == "kj"; }).secret, "kj");
    EXPECT_EQ(page.state().text, "漢字かん");
}

// At scale 2 the input method is told the composition's foot in device pixels: twice the place the
// field gives for it.
TEST(TextInputX11, AtScaleTwoTheInputMethodsSpotIsInDevicePixels)
{
    TextPage page;
    ASSERT_TRUE(page.open(true, 2));
    page.click(30, 56);
    page.xdotool({ "key", "k" });
    ASSERT_EQ(page.until_text("かん").text, "かん");
    Detail composing = page.detail();
    ASSERT_EQ(composing.composing, 1);
    std::string spot = fmt::format("spot {} {}", std::lround(composing.x * 2), std::lround(composing.bottom * 2));
    std::string last;
    while (auto line = page.input_method->wait_for("spot ", 5s)) {
        last = *line;
        if (last == spot)
            break;
    }
    EXPECT_EQ(last, spot);
}

// A screen reader's own library reads the page: an entry named by its label with the field's text,
// and a password text without any.
TEST(TextInputX11, AScreenReaderSeesAnEntryWithItsTextAndAPasswordTextWithout)
{
    auto display = PrivateDisplay::start();
    ASSERT_TRUE(display);
    ASSERT_TRUE(display->start_window_manager());
    auto client = Process::start({ "dbus-run-session", "--", "/usr/bin/python3", std::string(ULVO_SOURCE_DIR) + "/framework/window/tests/a11y_client.py", "gallery",
                                     test_program("component_gallery"), "text" },
        display->name(), true);
    ASSERT_TRUE(client);
    // The client bounds each of its own waits; this only ends a client that hangs outright.
    auto said = client->read_all(280s);
    EXPECT_EQ(client->wait(60s), 0) << said;
}

}
