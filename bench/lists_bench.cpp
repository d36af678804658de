// The selectable list and the filter builder on the headless platform, in this process: frames of
// a 1 000-row list scrolled by the wheel, 3 px a frame, against the same rows in plain framework
// containers (boxes, borders, texts and click listeners written out by hand), the two taking
// turns in blocks so the machine's load falls on both alike; a 10 000-row list with 5 000 rows
// selected against the 1 000-row one; the heap in use over 10 000 scrolled frames, after the first
// 100 and at the end; and a key typed into a value field of a 20-rule filter builder, timed to the
// host's callback and to the end of the next frame.
//
// Usage: lists_bench [frames per run, default 400]. Pin it to one core for steadier figures:
// taskset -c 2 build/bench/lists_bench
// Under callgrind (valgrind --tool=callgrind --collect-atstart=no build/bench/lists_bench 50) it
// counts the 1 000-row list's scrolled frames, the plain rows' and the filter builder's keys with
// their frames apart, one dump each, and stops.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "bench/support/instructions.h"
#include "bench/support/percentiles.h"
#include "components/assets/assets.h"
#include "components/init.h"
#include "components/lists/select.h"
#include "components/tables/builders.h"
#include "framework/elements/text.h"
#include "framework/text/fontconfig_text_system.h"
#include "framework/window/tests/window_fixture.h"

namespace {

using namespace ivra;
namespace tables = ulvo_ivra_component::tables;
using Clock = std::chrono::steady_clock;
using elements::div::div;
using elements::div::Div;

// Measures frame time, heap use and, under callgrind, counted work for three element trees, each
// driven through its own headless window by a Subject. The window's body callback runs tree(),
// which builds the page from the Subject's members, so a change to the rules or the selection
// shows up when the tree is next built. scroll() and type_x() feed one input event and run one
// frame, and return the milliseconds both took. main() either takes the counting path and returns
// early, or runs three blocks in turn that build their own Subjects and print one line of figures
// each.
enum class Tree { List,
    Plain,
    Builder };

// Milliseconds as a double, so a frame of 1 250 microseconds reads 1.25. The clock is steady, so
// the result is never negative, which lets callback_at use -1 for "not called".
double since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The listener does nothing, yet each row still registers one, so the plain tree pays for it. The
// index goes into the element id to keep the rows apart.
Div plain_row(int i)
{
    return div()
        .id(ElementId::named_integer(SharedString::from_static("plain"), std::uint64_t(i)))
        .cursor(CursorStyle::PointingHand)
        .hover([](StyleRefinement& s) { s.background = Background::solid_color(Hsla::black().opacity(0.05f)); })
        .on_click([](auto const&...) {})
        .style([](StyleRefinement& s) {
            s.display = Display::Flex;
            s.align_items = AlignItems::Center;
            s.gap = { DefiniteLength::rems(0.75f), DefiniteLength::rems(0.75f) };
            s.padding.left = s.padding.right = DefiniteLength::rems(0.75f);
            s.padding.top = s.padding.bottom = DefiniteLength::rems(0.375f);
            s.min_size.height = Length::rems(2);
            s.extras().border_widths = Edges<std::optional<AbsoluteLength>>::all(AbsoluteLength::pixels(1));
            // The border is drawn in a transparent colour but still takes its 1 px on each side,
            // so the row's box has the same size as one with a visible border.
            s.extras().border_color = Hsla::transparent_black();
            s.extras().corner_radii = Corners<std::optional<AbsoluteLength>>::all(AbsoluteLength::rems(0.375f));
        })
        .child(div()
                   .style([](StyleRefinement& s) {
                       s.display = Display::Flex;
                       s.flex_direction = FlexDirection::Column;
                       s.flex_grow = 1;
                       // A flex item does not shrink below its content by default; a zero minimum
                       // lets this column become narrower than its text.
                       s.min_size.width = Length::pixels(0);
                   })
                   .child(div().style([](StyleRefinement& s) { s.text().font_size = AbsoluteLength::rems(13.0f / 16); }).child(elements::text::Text { SharedString(fmt::format("Row {}", i)) })));
}

// One window with its app and the state its tree is built from. The body callback and the
// builder's listener capture `this`, so a Subject has to stay at the address where it was
// constructed. Members are destroyed in reverse order, so the root entity goes before the fixture
// that holds its app.
struct Subject {
    testing::WindowFixture fx { testing::AppFixture(platform::FontconfigTextSystem::create()) };
    std::optional<Entity<testing::TestView>> root;
    // Kept here because the elements are built anew by each tree() call, while the scroll state
    // has to last from one frame to the next.
    elements::div::ScrollHandle plain_scroll;
    int rows = 1000;
    std::vector<SharedString> selected;
    std::vector<tables::builders::FilterRule> rules;
    // Milliseconds from `typed` to the latest call of the builder's listener, or -1 while the
    // current key has not reached it.
    double callback_at = 0;
    Clock::time_point typed;

    Subject(Tree kind, int count, int selected_count)
        : rows(count)
    {
        // The library is set up before the window opens, since the first tree already uses its
        // components. A failed start ends the run, as no figure would mean anything.
        fx.update([](App& app) {
            app.set_asset_source(std::make_shared<ulvo_ivra_component::AssetsSource const>());
            if (auto started = ulvo_ivra_component::init(app); !started)
                base::fatal(fmt::format("the component library starts: {}", started.error().message()));
        });
        // Even ids only, matching the row ids that tree() makes from the index: 5 000 selected of
        // 10 000 rows gives "0", "2" up to "9998", so selected and unselected rows alternate
        // through the whole list.
        for (int i = 0; i < selected_count; ++i)
            selected.push_back(SharedString(std::to_string(i * 2)));
        for (int i = 0; i < 20; ++i)
            rules.push_back({ SharedString::from_static("a"), SharedString(fmt::format("value {}", i)), tables::builders::FilterTest::Contains });
        WindowOptions options;
        options.bounds = WindowBounds { WindowBounds::State::Windowed, { { px(0), px(0) }, { px(800), px(600) } } };
        auto body = [this, kind](Window& window, Context<testing::TestView>& context) { return tree(kind, window, context.app()); };
        root = fx.open(body, options).second;
        // Ten frames with their times dropped, so the work of the first frames stays out of the
        // figures.
        for (int i = 0; i < 10; ++i)
            draw();
    }
    // Builds the page for one kind of tree. `rows` and `selected` play no part in the builder's
    // page, and `rules` none in the two lists.
    ElementBox tree(Tree kind, Window&, App&)
    {
        auto page = div().size(Length::pixels(800), Length::pixels(600));
        if (kind == Tree::Plain) {
            auto list = div().id(ElementId::name(SharedString::from_static("plain"))).track_scroll(plain_scroll).style([](StyleRefinement& s) {
                s.size = { Length::pixels(400), Length::pixels(600) };
                s.overflow_y = Overflow::Scroll;
                s.display = Display::Flex;
                s.flex_direction = FlexDirection::Column;
                s.gap = { DefiniteLength::rems(0.125f), DefiniteLength::rems(0.125f) };
            });
            // child() is called on a moved list, so its result has to be stored back before the
            // next row is added.
            for (int i = 0; i < rows; ++i)
                list = Div(std::move(list).child(plain_row(i)));
            return ElementBox::make(std::move(page).child(std::move(list)));
        }
        if (kind == Tree::Builder) {
            std::vector<tables::builders::BuilderField> fields { { SharedString::from_static("a"), SharedString::from_static("Column A") } };
            auto builder = tables::builders::FilterBuilder(ElementId::name(SharedString::from_static("filter")), std::move(fields), rules)
                               .on_change(std::make_shared<std::function<void(std::vector<tables::builders::FilterRule> const&, bool, Window&, App&)> const>(
                                   [this](std::vector<tables::builders::FilterRule> const& next, bool, Window&, App&) {
                                       // The time is taken before the rules are copied, so the
                                       // copy does not count towards the callback's figure.
                                       callback_at = since(typed);
                                       // The builder is given `rules` at each build, so the edit
                                       // has to be stored here for the next frame to show it;
                                       // typed characters therefore carry over from key to key.
                                       rules = next;
                                   }));
            return ElementBox::make(std::move(page).child(into_element(std::move(builder))));
        }
        auto list = ulvo_ivra_component::lists::select::SelectableList(ElementId::name(SharedString::from_static("list")))
                        .multiple(true)
                        .selected(selected)
                        .base(div().style([](StyleRefinement& s) { s.size = { Length::pixels(400), Length::pixels(600) }; }))
                        .on_change(std::make_shared<std::function<void(std::vector<SharedString> const&, Window&, App&)> const>([](auto const&, Window&, App&) {}));
        for (int i = 0; i < rows; ++i)
            list = ulvo_ivra_component::lists::select::SelectableList(std::move(list).item(SharedString(std::to_string(i)),
                ulvo_ivra_component::lists::item::ListItem(ElementId::named_integer(SharedString::from_static("row"), std::uint64_t(i)), SharedString(fmt::format("Row {}", i)))));
        return ElementBox::make(std::move(page).child(into_element(std::move(list))));
    }
    double draw()
    {
        // Marks the root as changed, so the frame has a tree to build. Here this happens before
        // the clock starts, while scroll() includes it in its time.
        fx.update([&](App& app) { app.notify(root->entity_id()); });
        auto start = Clock::now();
        fx.frame();
        return since(start);
    }
    // A wheel notch of 3 px over the list, and the frame after it; back to the top at the end.
    double scroll()
    {
        auto start = Clock::now();
        // The pointer is at (200, 300), the middle of the 400 by 600 px list, so the wheel event
        // lands on the list in both trees.
        fx.platform_window().simulate_input(ScrollWheelEvent { { ScrollDelta::Unit::Pixels, 0, step }, { px(200), px(300) }, {}, 0 });
        fx.update([&](App& app) { app.notify(root->entity_id()); });
        fx.frame();
        double took = since(start);
        // The direction turns after every 2 000 calls: 2 000 steps of 3 px ask for 6 000 px one
        // way, and the next 2 000 ask for the same distance back. Uncounted calls advance this
        // counter too.
        if (++scrolled % 2000 == 0)
            step = -step;
        return took;
    }
    float step = -3;
    int scrolled = 0;

    // A click gives the first rule's value field the keyboard: it stands after the 10 rem field
    // select and the 7.5 rem test select, in the first row.
    void focus_first_value()
    {
        // Press and release each get a frame of their own, so the press has been handled and drawn
        // before the release arrives.
        for (auto input : { PlatformInput(MouseDownEvent { { px(500), px(14) }, 1, MouseButton::Left, {}, false }), PlatformInput(MouseUpEvent { { px(500), px(14) }, 1, MouseButton::Left, {} }) }) {
            fx.platform_window().simulate_input(input);
            fx.frame();
        }
    }
    // An "x" typed into the field with the keyboard, to the end of the next frame.
    double type_x()
    {
        typed = Clock::now();
        // Cleared before the key is sent, so a time left from the previous key cannot be taken for
        // this one.
        callback_at = -1;
        fx.platform_window().simulate_input(KeyDownEvent { Keystroke::parse("x")->with_produced_text(), false, false });
        fx.frame();
        return since(typed);
    }
};

// Returns the frame times of `a` and `b`, in that order, with `frames` entries each. The last
// block may be shorter: 60 frames run as 25, 25 and 10.
std::pair<std::vector<double>, std::vector<double>> alternate(int frames, Subject& a, Subject& b)
{
    constexpr int BLOCK = 25;
    std::vector<double> first, second;
    for (int done = 0; done < frames; done += BLOCK) {
        int count = std::min(BLOCK, frames - done);
        // The first frame after a switch is not recorded, as the other subject has just filled the
        // processor's caches. With 400 frames, each subject scrolls 416 times in 16 blocks.
        a.scroll();
        for (int i = 0; i < count; ++i)
            first.push_back(a.scroll());
        b.scroll();
        for (int i = 0; i < count; ++i)
            second.push_back(b.scroll());
    }
    return { first, second };
}

// Bytes handed out by malloc and not yet freed. mallinfo2 has size_t fields, where the older
// mallinfo has int fields that wrap on large heaps.
std::size_t heap_in_use()
{
    return mallinfo2().uordblks;
}

}

int main(int argc, char** argv)
{
    // Line buffering shows each result as soon as it is printed, even when the output goes to a
    // pipe. It has to be set before anything is written to stdout.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int frames = argc > 1 ? std::atoi(argv[1]) : 400;
    if (bench_support::under_valgrind()) {
        Subject list(Tree::List, 1000, 0);
        Subject plain(Tree::Plain, 1000, 0);
        for (auto [subject, name] : { std::pair { &list, "list" }, std::pair { &plain, "plain" } }) {
            // One scroll outside counted(), so the first scrolled frame's one-time work stays out
            // of the dump.
            subject->scroll();
            for (int i = 0; i < frames; ++i)
                bench_support::counted([&] { return subject->scroll(); });
            bench_support::dump_part(name);
        }
        Subject builder(Tree::Builder, 0, 0);
        builder.focus_first_value();
        for (int i = 0; i < frames; ++i)
            bench_support::counted([&] { return builder.type_x(); });
        bench_support::dump_part("builder");
        return 0;
    }
    {
        Subject list(Tree::List, 1000, 0);
        Subject plain(Tree::Plain, 1000, 0);
        auto [ours, theirs] = alternate(frames, list, plain);
        double median = bench::percentile(ours, 0.5), p95 = bench::percentile(ours, 0.95);
        std::printf("1 000 rows scrolling: list median %.3f ms p95 %.3f ms (goals 2 and 4) | plain median %.3f ms p95 %.3f ms | ratio median %.2fx (goal 1.3)\n", median, p95,
            bench::percentile(theirs, 0.5), bench::percentile(theirs, 0.95), median / bench::percentile(theirs, 0.5));
        Subject large(Tree::List, 10000, 5000);
        // Reuses the 1 000-row list that has already been scrolled above. A quarter of the frames,
        // but at least 50: the default of 400 gives 100 for each side.
        auto [many, few] = alternate(std::max(frames / 4, 50), large, list);
        std::printf("10 000 rows, 5 000 selected: median %.3f ms against %.3f ms for 1 000 rows: %.2fx (goal 11)\n", bench::percentile(many, 0.5), bench::percentile(few, 0.5),
            bench::percentile(many, 0.5) / bench::percentile(few, 0.5));
    }
    {
        Subject list(Tree::List, 1000, 0);
        for (int i = 0; i < 100; ++i)
            list.scroll();
        // Trimmed before both readings, so the two are taken in the same way and their difference
        // comes from the 9 900 frames between them.
        malloc_trim(0);
        std::size_t after_100 = heap_in_use();
        for (int i = 100; i < 10000; ++i)
            list.scroll();
        malloc_trim(0);
        std::size_t after_all = heap_in_use();
        std::printf("heap in use after 100 frames %.2f MiB, after 10 000 %.2f MiB: %+.3f MiB (goal within 1)\n", double(after_100) / 1048576, double(after_all) / 1048576,
            (double(after_all) - double(after_100)) / 1048576);
    }
    {
        Subject builder(Tree::Builder, 0, 0);
        builder.focus_first_value();
        std::vector<double> to_callback, to_frame;
        for (int i = 0; i < frames; ++i) {
            to_frame.push_back(builder.type_x());
            // A key that never reached the listener adds a frame time but no callback time, so the
            // two lists can differ in length.
            if (builder.callback_at >= 0)
                to_callback.push_back(builder.callback_at);
        }
        if (to_callback.empty())
            std::printf("no key reached a value field\n");
        else
            std::printf("filter builder, 20 rules: a key to the host's callback median %.3f ms, to the end of the next frame median %.3f ms p95 %.3f ms (goal 2)\n",
                bench::percentile(to_callback, 0.5), bench::percentile(to_frame, 0.5), bench::percentile(to_frame, 0.95));
    }
    return 0;
}
