// The text input on the headless platform, in this process, with the component library started:
// - typing into a 200-character single-line field: from the platform's key event to the frame whose
//   scene holds the typed glyph (a Backspace, not timed, keeps the field at 200 characters);
// - a 10 000-line multi-line field of about 600 KB, 30 rows tall: the frame after the caret moves
//   three lines down past the bottom row (the view scrolls three lines), and the frame after a
//   character typed in line 5 000;
// - a 10 MB paste into a multi-line field: the first frame after it, and the peak of the process's
//   resident memory over what the process held before the paste, through the paste and its frame,
//   and then through 1 000 Backspaces after it, against the pasted size.
// Figures are milliseconds, median and 95th percentile.
//
// Usage: text_input_bench [keys a run, default 400]. Pin it to one core for steadier figures:
// taskset -c 2 build/bench/text_input_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "components/assets/assets.h"
#include "components/forms/text/text_input.h"
#include "components/init.h"
#include "framework/element/view.h"
#include "framework/elements/div.h"
#include "framework/window/tests/input_fixture.h"

namespace {

using namespace ivra;
using ulvo_ivra_component::forms::text::TextInput;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

void report(char const* name, std::vector<double> const& times, double goal_median, double goal_p95)
{
    std::printf("%-34s median %7.3f ms  p95 %7.3f ms   (goal median <= %.0f, p95 <= %.0f)\n", name, percentile(times, 0.5), percentile(times, 0.95), goal_median, goal_p95);
}

// The kernel's peak resident set of this process so far, in bytes.
std::size_t peak_resident()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:"))
            return std::size_t(std::atoll(line.c_str() + 6)) * 1024;
    return 0;
}

// Forgets the peak so far, so that the next reading is the peak from now on.
void reset_peak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct FieldState {
    std::optional<Entity<TextInput>> input;
};

// One text input filling a window 800 wide, focused.
struct Field : FieldState, testing::InputFixture {
    explicit Field(std::optional<std::size_t> rows)
        : InputFixture([this](Window&, App&) { return tree(); }, { px(800), px(rows ? 40.0f * float(*rows) : 100.0f) })
    {
        update([](App& app) {
            app.set_asset_source(std::make_shared<ulvo_ivra_component::AssetsSource const>());
            if (auto started = ulvo_ivra_component::init(app); !started)
                base::fatal(fmt::format("the component library starts: {}", started.error().message()));
        });
        platform_window().simulate_active_status_change(true);
        with_window([&](Window& window, App& app) {
            input = app.new_entity<TextInput>([&](Context<TextInput>& cx) {
                TextInput field(window, cx);
                if (rows)
                    field.multi_line(*rows, *rows);
                return field;
            });
            window.refresh();
        });
        frame();
        click(30, 10);
    }

    elements::div::Div tree()
    {
        auto root = elements::div::div().size(Length::fraction(1.0f), Length::fraction(1.0f));
        if (!input)
            return root;
        return std::move(root).child(into_element(*input));
    }

    template<typename F>
    void edit(F&& work)
    {
        update([&](App& app) { app.update_entity(*input, [&](TextInput& state, Context<TextInput>& cx) { work(state, cx); }); });
    }
    TextInput const& state()
    {
        return update([&](App& app) -> TextInput const& { return app.read(*input); });
    }
    // A key from the platform and the frame that follows it.
    double key(std::string const& chord)
    {
        auto start = Clock::now();
        auto keystroke = *Keystroke::parse(chord);
        platform_window().simulate_input(KeyDownEvent { keystroke.with_produced_text(), false, false });
        app.dispatcher->run_until_parked();
        frame();
        double took = ms_since(start);
        platform_window().simulate_input(KeyUpEvent { keystroke });
        return took;
    }
    std::size_t glyphs() { return platform_window().last_scene().monochrome_sprites().size() + platform_window().last_scene().subpixel_sprites().size(); }
};

void typing(int keys)
{
    Field field(std::nullopt);
    std::string text;
    while (text.size() < 200)
        text += "typed text ";
    text.resize(200);
    field.edit([&](TextInput& state, auto& cx) { state.set_value(text, cx); });
    field.frame();
    std::vector<double> times;
    std::size_t missing = 0;
    for (int i = 0; i < keys + 20; ++i) {
        std::size_t before = field.glyphs();
        double took = field.key(std::string(1, char('a' + i % 26)));
        if (field.glyphs() <= before && field.state().text().size() != 201)
            ++missing;
        if (i >= 20)
            times.push_back(took);
        field.key("backspace");
    }
    report("200-character field, key to scene", times, 2, 4);
    if (missing)
        std::printf("  %zu keys left no glyph\n", missing);
}

void long_area(int keys)
{
    Field field(30);
    std::string text;
    for (int i = 0; i < 10'000; ++i)
        text += fmt::format("line {:05} of the long area, some words to fill it out{}", i, i + 1 < 10'000 ? "\n" : "");
    std::printf("10 000-line area of %zu bytes\n", text.size());
    field.edit([&](TextInput& state, auto& cx) {
        state.set_value(text, cx);
        state.select_range(0, 0, cx);
    });
    field.frame();
    // Down to the bottom row, then each move of three lines scrolls the view by three.
    for (int i = 0; i < 29; ++i)
        field.key("down");
    std::vector<double> scrolls;
    for (int i = 0; i < keys / 3; ++i) {
        auto start = Clock::now();
        field.key("down");
        field.key("down");
        field.key("down");
        scrolls.push_back(ms_since(start) / 3);
    }
    report("10 000 lines, frame of a 3-line scroll", scrolls, 4, 8);

    std::size_t line = text.find("line 05000");
    field.edit([&](TextInput& state, auto& cx) { state.select_range(line, line, cx); });
    field.frame();
    std::vector<double> typed;
    for (int i = 0; i < keys; ++i)
        typed.push_back(field.key(std::string(1, char('a' + i % 26))));
    report("10 000 lines, typing in line 5 000", typed, 4, 8);
}

void large_paste()
{
    Field field(30);
    std::string text;
    // Each line its own, so that no line's layout serves another's.
    for (int i = 0; text.size() < 10'000'000; ++i)
        text += fmt::format("pasted line {:07} of about sixty bytes, again and again\n", i);
    reset_peak();
    std::size_t base = peak_resident();
    auto start = Clock::now();
    field.edit([&](TextInput& state, auto& cx) { state.replace_range(state.selection().start, state.selection().end, text, false, cx); });
    field.frame();
    double first = ms_since(start);
    std::size_t pasted = peak_resident();
    reset_peak();
    for (int i = 0; i < 1000; ++i)
        field.key("backspace");
    std::size_t peak = peak_resident();
    auto share = [&](std::size_t bytes) { return double(bytes - std::min(bytes, base)) / double(text.size()); };
    std::printf("10 MB paste: first frame %.1f ms (goal <= 100); peak memory over what came before the paste, through the paste and its frame %.2fx the "
                "text, through the 1 000 Backspaces after it %.2fx (goal <= 3x)\n",
        first, share(pasted), share(peak));
}

}

int main(int argc, char** argv)
{
    int keys = argc > 1 ? std::atoi(argv[1]) : 400;
    typing(keys);
    long_area(keys);
    large_paste();
    return 0;
}
