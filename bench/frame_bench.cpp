// A window's whole frame on the headless platform: a dialog-like tree of about 2 000 elements drawn
// through the frame-request handler, against the layout pass of the same tree in the same run; the
// allocations of a steady frame; and reusing an unchanged cached subtree against rendering it.
// Pin it to one core: taskset -c 2 build/bench/frame_bench
#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/allocations.h"
#include "bench/support/percentiles.h"
#include "framework/element/view.h"
#include "framework/elements/div.h"
#include "framework/elements/text.h"
#include "framework/window/tests/window_fixture.h"
#include "framework/window/window.h"

namespace {

using namespace ivra;
using namespace std::chrono_literals;

// A box that lives in the element arena alone: its children and their layout ids sit inside it,
// so whatever a frame of these allocates is the frame cycle's own.
struct Node {
    // Bounds the inline arrays of children and layout ids. The fullest node here is a page, with
    // exactly ten sections; a section holds nine children (a heading and eight rows) and the root
    // six.
    static constexpr std::size_t MAX_CHILDREN = 10;
    struct RequestLayoutState {
        std::array<LayoutId, MAX_CHILDREN> children {};
    };
    struct PrepaintState { };

    Style const* style;
    std::optional<Hsla> color {};
    std::array<std::optional<ElementBox>, MAX_CHILDREN> children {};
    std::size_t count { 0 };

    // Returns the node it was called on, so calls chain on a temporary, as for the rows in
    // arena_dialog. The first `count` slots are the filled ones; the three passes rely on that
    // when they dereference them unchecked.
    Node&& child(ElementBox box) &&
    {
        if (count == MAX_CHILDREN)
            base::fatal("a node holds ten children");
        children[count++] = std::move(box);
        return std::move(*this);
    }

    std::pair<LayoutId, RequestLayoutState> request_layout(GlobalElementId const*, Window& window, App& app)
    {
        RequestLayoutState state;
        // Children go first, since the window needs their ids to request this node's own layout.
        for (std::size_t i = 0; i < count; ++i)
            state.children[i] = children[i]->request_layout(window, app);
        // The span covers just the first `count` ids, leaving out the default ones in unused
        // slots. It views the local `state`, which is then copied into the returned pair.
        return { window.request_layout(*style, std::span<LayoutId const>(state.children.data(), count)), state };
    }
    PrepaintState prepaint(GlobalElementId const*, Bounds<Pixels> bounds, RequestLayoutState&, Window& window, App& app)
    {
        window.with_element_offset(bounds.origin, [&] {
            for (std::size_t i = 0; i < count; ++i)
                children[i]->prepaint(window, app);
        });
        return {};
    }
    void paint(GlobalElementId const*, Bounds<Pixels> bounds, RequestLayoutState&, PrepaintState&, Window& window, App& app)
    {
        // The quad goes first so that the children are painted over it; a page's opaque fill would
        // otherwise cover its sections.
        if (color)
            window.paint_quad(PaintQuad { .background = Background::solid_color(*color), .bounds = bounds });
        for (std::size_t i = 0; i < count; ++i)
            children[i]->paint(window, app);
    }
};

struct Styles {
    Style root, page, section, heading, row, label, field, value;

    Styles()
    {
        auto flex = [](FlexDirection direction, float gap) {
            Style s;
            s.display = Display::Flex;
            s.flex_direction = direction;
            s.gap = { DefiniteLength::pixels(gap), DefiniteLength::pixels(gap) };
            s.padding = Edges<DefiniteLength>::all(DefiniteLength::pixels(2));
            return s;
        };
        root = flex(FlexDirection::Row, 6);
        page = flex(FlexDirection::Column, 4);
        page.flex_grow = 1;
        section = flex(FlexDirection::Column, 2);
        row = flex(FlexDirection::Row, 4);
        row.align_items = AlignItems::Center;
        heading = testing::sized(120, 8);
        label = testing::sized(60, 6);
        label.flex_shrink = 0;
        field = flex(FlexDirection::Row, 0);
        field.flex_grow = 1;
        field.border_widths = Edges<AbsoluteLength>::all(AbsoluteLength::pixels(1));
        value = testing::sized(30, 5);
    }
};

Styles const& styles()
{
    // Built on the first call, before the counted frames, and kept until the program ends, so the
    // style pointers that nodes hold stay valid.
    static Styles const s;
    return s;
}

constexpr int PAGES = 6;
constexpr int SECTIONS = 10;
constexpr int ROWS = 8;

// Six columns of ten sections, each a heading over eight rows of a label and a framed value:
// 2 047 elements.
ElementBox arena_dialog()
{
    auto const& s = styles();
    auto ink = hsla(0.6f, 0.2f, 0.2f, 1);
    Node root { &s.root };
    // One root, 6 pages and 60 sections of 34 elements (the section, its heading and 8 rows of 4)
    // give 1 + 6 + 60 * 34 = 2 047.
    for (int p = 0; p < PAGES; ++p) {
        Node page { &s.page, hsla(0, 0, 0.97f, 1) };
        for (int c = 0; c < SECTIONS; ++c) {
            Node section { &s.section };
            section = std::move(section).child(ElementBox::make(Node { &s.heading, ink }));
            for (int r = 0; r < ROWS; ++r) {
                Node field { &s.field, hsla(0, 0, 1, 1) };
                field = std::move(field).child(ElementBox::make(Node { &s.value, ink }));
                section = std::move(section).child(
                    ElementBox::make(Node { &s.row }.child(ElementBox::make(Node { &s.label, ink })).child(ElementBox::make(std::move(field)))));
            }
            page = std::move(page).child(ElementBox::make(std::move(section)));
        }
        root = std::move(root).child(ElementBox::make(std::move(page)));
    }
    return ElementBox::make(std::move(root));
}

// The same dialog in the framework's own containers and text.
ElementBox element_dialog()
{
    auto ink = hsla(0.6f, 0.2f, 0.2f, 1);
    // The nesting matches arena_dialog's, so the count is again 2 047. Gaps and padding differ, so
    // the two trees do not share one geometry.
    auto pages = elements::div::div().flex().style([](StyleRefinement& s) { s.gap = { DefiniteLength::pixels(6), DefiniteLength::pixels(6) }; });
    for (int p = 0; p < PAGES; ++p) {
        auto page = elements::div::div().flex().bg(hsla(0, 0, 0.97f, 1)).style([](StyleRefinement& s) {
            s.flex_direction = FlexDirection::Column;
            s.flex_grow = 1;
        });
        for (int c = 0; c < SECTIONS; ++c) {
            auto section = elements::div::div().flex().style([](StyleRefinement& s) { s.flex_direction = FlexDirection::Column; }).child(elements::text::Text { "Section" });
            for (int r = 0; r < ROWS; ++r)
                section = std::move(section).child(
                    elements::div::div().flex().child(elements::text::Text { "Label" }).child(elements::div::div().border(1, ink).child(elements::text::Text { "Value" })));
            page = std::move(page).child(std::move(section));
        }
        pages = std::move(pages).child(std::move(page));
    }
    return ElementBox::make(std::move(pages));
}

// A view that draws a tree built by `build`, optionally behind a cached view.
struct TreeView {
    ElementBox (*build)();
    ElementBox render(Window&, Context<TreeView>&) { return build(); }
};
struct Shell {
    Entity<TreeView> inner;
    ElementBox render(Window&, Context<Shell>&)
    {
        StyleRefinement style;
        style.size = { Length::pixels(1100), Length::pixels(720) };
        return ElementBox::make(elements::div::div().child(cached_view(inner, style)));
    }
};

struct Opened {
    testing::WindowFixture fx;
    AnyWindowHandle handle;
};

// Opens a window of 1100 by 720 with the entity from `make_root` as its root and returns that
// entity's id, which callers pass to notify. Root must be named at the call, because it cannot be
// deduced from a lambda passed for a std::function.
template<typename Root>
EntityId open(Opened& opened, std::function<Root(App&)> make_root)
{
    std::optional<EntityId> root;
    WindowOptions options;
    options.bounds = WindowBounds { WindowBounds::State::Windowed, { { px(0), px(0) }, { px(1100), px(720) } } };
    auto cell = opened.fx.app.cell->borrow_mut();
    auto handle = cell->open_window<Root>(std::move(options), [&](Window&, App& app) {
        auto entity = app.new_entity<Root>([&](auto&) { return make_root(app); });
        root = entity.entity_id();
        return entity;
    });
    if (!handle)
        base::fatal("a headless window opens");
    opened.handle = *handle;
    return *root;
}

// Microseconds of a frame the root's notify brings: the frame-request handler with its draw and
// present, timed alone. `layout_us` is the layout pass of the same tree (building, requesting
// and computing the layout) in the same run, and `allocations` what one steady frame asked for.
void dialog_frame(benchmark::State& state, ElementBox (*build)())
{
    Opened opened;
    auto root = open<TreeView>(opened, [&](App&) { return TreeView { build }; });
    auto& fx = opened.fx;
    std::uint64_t allocations = 0;
    auto frame = [&] {
        // The notify stands outside the timed stretch; it makes the root due for drawing, so that
        // fx.frame() has work to do.
        fx.update([&](App& app) { app.notify(root); });
        auto before = bench::allocations();
        auto start = std::chrono::steady_clock::now();
        fx.frame();
        auto elapsed = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        // Overwritten by each frame, so the counter reported at the end is the last frame's count,
        // not a sum or a mean.
        allocations = bench::allocations() - before;
        return elapsed;
    };
    // Five frames go uncounted, so first-time work such as building the styles is over before the
    // samples start.
    for (int i = 0; i < 5; ++i)
        frame();
    std::vector<double> frames, layouts;
    frames.reserve(100000);
    layouts.reserve(100000);
    for (auto _ : state) {
        frames.push_back(frame());
        // The library wants seconds: 2 500 us becomes 0.0025. The layout pass below is left out of
        // the iteration time.
        state.SetIterationTime(frames.back() / 1e6);
        fx.in_window(opened.handle, [&](Window& window, App& app) {
            auto start = std::chrono::steady_clock::now();
            {
                // The inner braces destroy the tree before the scope exits, and the arena is
                // cleared last; clearing it while `tree` lived would pull the elements' storage
                // from under their box. The time taken includes this teardown as well as the
                // layout itself.
                ElementArenaScope scope(app.element_arena());
                {
                    auto tree = build();
                    auto id = tree.request_layout(window, app);
                    window.compute_layout(id, { AvailableSpace::definite(px(1100)), AvailableSpace::definite(px(720)) }, app);
                    window.clear_layout();
                }
                scope.exit(app.element_arena());
            }
            ArenaClearNeeded(app.element_arena()).clear(app.element_arena());
            layouts.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        });
    }
    auto median = bench::percentile(frames, 0.5);
    state.counters["median_us"] = median;
    state.counters["p99_us"] = bench::percentile(frames, 0.99);
    state.counters["layout_us"] = bench::percentile(layouts, 0.5);
    // A ratio of two medians, not a median of ratios: 900 us per frame over 300 us per layout
    // gives 3.
    state.counters["frame_per_layout"] = median / bench::percentile(layouts, 0.5);
    state.counters["allocations"] = double(allocations);
}

void BM_DialogFrameArenaElements(benchmark::State& state) { dialog_frame(state, arena_dialog); }
// UseManualTime makes the library go by SetIterationTime, so the two seconds are summed frame
// times: about 2 000 iterations at 1 000 us a frame. The run itself lasts longer, since the notify
// and the layout pass are not in the sum.
BENCHMARK(BM_DialogFrameArenaElements)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2);

void BM_DialogFrameContainersAndText(benchmark::State& state) { dialog_frame(state, element_dialog); }
BENCHMARK(BM_DialogFrameContainersAndText)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2);

// The dialog behind a cached view: a frame where only the shell was notified reuses the subtree,
// a frame where the dialog was notified renders it again; `reuse_per_render` is their ratio.
void cached_subtree(benchmark::State& state, ElementBox (*build)())
{
    Opened opened;
    // Filled by the maker below, which runs within open(), so it is set before the frames start.
    // Declared after `opened`, it is destroyed first and lets go of the entity while the app still
    // exists.
    std::optional<Entity<TreeView>> inner;
    auto shell = open<Shell>(opened, [&](App& app) {
        inner = app.new_entity<TreeView>([&](auto&) { return TreeView { build }; });
        return Shell { *inner };
    });
    auto& fx = opened.fx;
    auto frame = [&](EntityId notified) {
        fx.update([&](App& app) { app.notify(notified); });
        auto start = std::chrono::steady_clock::now();
        fx.frame();
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    };
    // The dialog itself is notified here, so its subtree has been rendered before the first reuse
    // is timed.
    for (int i = 0; i < 5; ++i)
        frame(inner->entity_id());
    std::vector<double> reused, rendered;
    reused.reserve(100000);
    rendered.reserve(100000);
    for (auto _ : state) {
        // Alternating the two kinds spreads slow drifts of the machine over both, and each reuse
        // comes right after a render of the dialog.
        reused.push_back(frame(shell));
        rendered.push_back(frame(inner->entity_id()));
        // Just the reuse frame counts towards the minimum time; the render frame is reported
        // through its own counter.
        state.SetIterationTime(reused.back() / 1e6);
    }
    auto reuse = bench::percentile(reused, 0.5);
    state.counters["reuse_us"] = reuse;
    state.counters["render_us"] = bench::percentile(rendered, 0.5);
    // Lower is better: 50 us against 1 000 us gives 0.05, and a value near 1 would mean that the
    // cache saves nothing.
    state.counters["reuse_per_render"] = reuse / bench::percentile(rendered, 0.5);
}

void BM_CachedSubtreeArenaElements(benchmark::State& state) { cached_subtree(state, arena_dialog); }
BENCHMARK(BM_CachedSubtreeArenaElements)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2);

void BM_CachedSubtreeContainersAndText(benchmark::State& state) { cached_subtree(state, element_dialog); }
BENCHMARK(BM_CachedSubtreeContainersAndText)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2);

}

BENCHMARK_MAIN();
