// The command palette and the completion menu on the headless platform in this process:
// - ranking: 5 000 entries of 10 to 60 characters in 25 groups, matched, sorted and cut into
//   sections for each prefix of a few queries typed one letter at a time (goal: median 1 ms,
//   95th percentile 2 ms a keystroke);
// - completion: the engine's own function list, gathered from a worker by typing "=A" to "=Z" into
//   a sheet, matched for each prefix of a few formulas' names (goal: median 0.5 ms a keystroke),
//   and as before an engine-sized list of 500 made-up names;
// - a frame of the open palette with the 5 000 entries, handed over as the host keeps them, against
//   a frame of the same tree in plain framework containers: the scrim, the panel with its border
//   and shadows, the query line with its icon and field, the rows in view as row boxes with their
//   pointer listeners and labels, and the scroll bar (goals: median 4 ms, 95th percentile 8 ms, at
//   most 1.3 times the plain frame); and, as before, against the visible rows alone as boxes of
//   text. The three take turns in blocks of frames.
//
// Usage: palette_bench [frames, default 200].
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "lok/client/feed.h"
#include "lok/client/lok_client.h"
#include "lok/client/view_ops.h"
#include "lok/view/formula.h"

#include "base/fatal.h"
#include "bench/support/percentiles.h"
#include "bench/support/processor_time.h"
#include "components/assets/assets.h"
#include "components/editor/hints.h"
#include "components/init.h"
#include "components/navigation/palette/kinds.h"
#include "components/primitives/focus.h"
#include "components/theme/theme.h"
#include "framework/element/view.h"
#include "framework/elements/svg.h"
#include "framework/elements/text.h"
#include "framework/window/tests/input_fixture.h"

namespace {

using namespace ivra;
namespace component = ulvo_ivra_component;
namespace palette = component::navigation::palette;

// make_groups needs these to be plain lower-case ASCII words, because it capitalises one by
// subtracting 32 from its first character; a digit or a capital here would turn into some other
// character.
constexpr char const* WORDS[] = { "insert", "delete", "row", "column", "sheet", "format", "cells", "copy", "paste", "values", "save", "as", "open", "recent",
    "export", "pdf", "print", "area", "freeze", "panes", "sort", "ascending", "descending", "filter", "auto", "chart", "pivot", "table", "merge", "split", "wrap",
    "text", "number", "currency", "percent", "date", "time", "border", "colour", "fill", "font", "bold", "italic", "underline", "zoom", "in", "out", "show", "hide",
    "formula", "bar", "grid", "lines", "comment", "note", "link", "name", "range", "validity", "goal", "seek", "solver", "macro", "record" };

// Deals the entries round the groups in turn: entry i goes to group i % groups, so 5000 entries in
// 25 groups make 200 each. The groups must not be zero when there are entries, since the remainder
// is taken by them. Ids run through all groups, from command.0 upwards, and so name one entry
// each.
std::vector<palette::PaletteGroup> make_groups(std::size_t entries, std::size_t groups)
{
    // A fixed seed, so that repeated runs with the same standard library rank and draw the same
    // labels and their figures can be compared.
    std::mt19937 random(57);
    // Both ends of this distribution are included, hence the last index and not the size.
    std::uniform_int_distribution<std::size_t> word(0, std::size(WORDS) - 1);
    std::uniform_int_distribution<std::size_t> length(10, 60);
    std::vector<palette::PaletteGroup> out(groups);
    for (std::size_t g = 0; g < groups; ++g)
        out[g].title = SharedString(fmt::format("Group {}", g));
    for (std::size_t i = 0; i < entries; ++i) {
        std::size_t want = length(random);
        std::string label;
        // Words are added until the wanted length is reached or passed, and the surplus is cut
        // below. With 10 wanted, "Insert" and "delete" give "Insert delete", 13 characters, cut to
        // "Insert del".
        while (label.size() < want) {
            std::string w = WORDS[word(random)];
            if (label.empty())
                w[0] = char(w[0] - 32);
            // The label is still empty for the first word only, so a space stands between words
            // and none leads.
            label += (label.empty() ? "" : " ") + w;
        }
        label.resize(want);
        // The cut can fall just behind a space. "Ascending row" cut to 10 ends in one and becomes
        // "Ascending", 9 characters, so a label can be one shorter than the length drawn.
        while (!label.empty() && label.back() == ' ')
            label.pop_back();
        out[i % groups].entries.push_back({ SharedString(fmt::format("command.{}", i)), SharedString(label), std::nullopt, std::nullopt });
    }
    return out;
}

// Prints one line for a series in milliseconds. A p95 goal of zero or less means there is none:
// the percentile is still printed, but without a goal and without a say in the verdict.
void report(char const* what, std::vector<double> const& samples, double median_goal, double p95_goal)
{
    double median = bench::percentile(samples, 0.5), p95 = bench::percentile(samples, 0.95);
    std::string p95_text = p95_goal > 0 ? fmt::format(" (goal {:.1f})", p95_goal) : std::string();
    // Both goals have to hold: with goals 1 and 2, a median of 0.8 and a 95th percentile of 2.3
    // print MISSED. The verdict is only text and does not change the program's exit code.
    std::printf("%-44s median %7.3f ms (goal %.1f)  p95 %7.3f ms%s  %s\n", what, median, median_goal, p95, p95_text.c_str(),
        median <= median_goal && (p95_goal <= 0 || p95 <= p95_goal) ? "met" : "MISSED");
}

// Takes one sample per prefix: the six queries have 10, 5, 12, 8, 3 and 2 characters, 40 prefixes
// in all, which 20 rounds turn into 800 samples.
void ranking()
{
    auto groups = make_groups(5000, 25);
    // These ids must be ones that make_groups hands out. With 25 groups, command.1 lies in group 1
    // and command.99 in group 24.
    std::vector<SharedString> recent { SharedString("command.1"), SharedString("command.99") };
    auto id = ElementId::name(SharedString("command-palette"));
    std::vector<double> samples;
    for (int round = 0; round < 20; ++round) {
        for (std::string query : { "insert row", "sa as", "format cells", "zoom out", "pdf", "xq" }) {
            // Starts at one letter, so the empty query is not among the samples; "pdf" is ranked
            // as "p", "pd" and "pdf".
            for (std::size_t n = 1; n <= query.size(); ++n) {
                // Declared outside the timed call so that the count can be checked after it, where
                // the check adds nothing to the sample.
                std::size_t rows = 0;
                samples.push_back(bench::thread_cpu_ms_of([&] {
                    // The sections live and die inside the timed lambda, so releasing them belongs
                    // to the keystroke as much as building them.
                    auto sections = palette::palette_sections(groups, recent, std::string_view(query).substr(0, n), SharedString("Recent"), id);
                    for (auto const& s : sections)
                        rows += s.rows.size();
                }));
                // The bound is the number of entries asked of make_groups above; the two numbers
                // have to change together.
                if (rows > 5000)
                    base::fatal("at most every entry matches");
            }
        }
    }
    report("ranking of 5 000 entries a keystroke", samples, 1, 2);
}

// The functions the engine offers for each letter, as the document view receives them while a
// formula is typed; empty when no worker could be had.
std::vector<component::editor::hints::CompletionItem> engine_functions()
{
    namespace fs = std::filesystem;
    using namespace std::chrono_literals;
    // mkdtemp replaces the six X characters in place, so they must end the string and the string
    // must be writable. Afterwards it holds the real folder name.
    std::string scratch = (fs::temp_directory_path() / "ulvo-palette-bench-XXXXXX").string();
    if (!::mkdtemp(scratch.data()))
        return {};
    ::setenv("ULVO_LOK_WORKER", ULVO_BINARY_DIR "/bin/ulvo-lok-worker", 0);
    // Stays empty when the worker does not start or the document does not open; completion() then
    // refuses to go on with too few functions.
    std::vector<component::editor::hints::CompletionItem> items;
    // Spawned only after ULVO_LOK_WORKER has been set. The last argument of that setenv is 0, so a
    // value already in the environment wins over the built-in path.
    auto spawned = ulvo_lok::client::LokClient::spawn("/usr/lib/libreoffice/program", fs::path(scratch) / "profile");
    if (spawned) {
        auto client = *spawned;
        // The typing goes into a copy in the scratch folder, which leaves the fixture in the
        // source tree as it is and disappears with the folder.
        auto copy = fs::path(scratch) / "one-cell.fods";
        fs::copy_file(ULVO_SOURCE_DIR "/lok/tests/fixtures/one-cell.fods", copy);
        if (auto doc = client->lock()->open(copy, "")) {
            // Kept across the letters, so that each letter's polling goes on from the last state
            // taken instead of from 0.
            std::uint64_t seen = 0;
            for (char letter = 'A'; letter <= 'Z'; ++letter) {
                std::string typed = fmt::format("={}", letter);
                (void)doc->text_input(*client->lock(), ulvo_lok::client::TextInputType::Text, typed);
                (void)doc->text_input(*client->lock(), ulvo_lok::client::TextInputType::End, "");
                // Each letter has up to 10 s of its own. If no fitting list arrives in that time,
                // the letter adds nothing and the loop moves on after the Escape.
                for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
                    // Two things can be lacking, the result itself and a state within it; both
                    // lead to a 5 ms pause and another try. The client is locked anew for each
                    // call, not held over the pause.
                    auto polled = client->lock()->feed()->poll(doc->document, seen, [] {});
                    if (!polled || !*polled) {
                        std::this_thread::sleep_for(5ms);
                        continue;
                    }
                    // Advanced before the list is judged, so a state that is turned down below is
                    // not asked for again.
                    seen = (*polled)->seq;
                    // A reference into the polled state, which lasts until the end of this pass;
                    // the names are turned into items before that.
                    auto const& list = (*polled)->sheet.function_list;
                    // The list of the letter before may still be showing: after "=B" one that
                    // holds "ABS" is passed over. The test for an empty list is needed as well,
                    // because all_of is true of no elements.
                    if (list.empty() || !std::ranges::all_of(list, [&](auto const& f) { return f.name.starts_with(typed.substr(1)); }))
                        continue;
                    for (auto const& f : ulvo_lok::view::formula::function_items(list))
                        items.push_back({ SharedString(f.label), SharedString(f.detail), SharedString(f.documentation), component::editor::hints::CompletionKind::Function });
                    // The first fitting list ends the wait, so a letter's functions are gathered
                    // once and not again from a later state.
                    break;
                }
                // Escape: the formula is cancelled and the cell left as it was.
                (void)doc->key(*client->lock(), 0, 1281);
            }
        }
        (void)client->lock()->shutdown();
    }
    // Taking an error code keeps remove_all from throwing, so a leftover file cannot cost the
    // gathered items. The removal follows the shutdown, as the worker's profile lies in this
    // folder.
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return items;
}

// Samples every prefix of the five names, 3, 7, 7, 6 and 10 letters long: 33 a round and 1650 over
// 50 rounds. The result of a match is dropped inside the timed lambda, so its release counts too.
void completion_over(std::vector<component::editor::hints::CompletionItem> const& items, char const* what)
{
    std::vector<double> samples;
    for (int round = 0; round < 50; ++round) {
        for (std::string query : { "SUM", "VLOOKUP", "IFERROR", "CONCAT", "AVERAGEIFS" }) {
            for (std::size_t n = 1; n <= query.size(); ++n)
                samples.push_back(bench::thread_cpu_ms_of([&] { (void)component::editor::hints::match_completions(items, std::string_view(query).substr(0, n)); }));
        }
    }
    // The 0 tells report that only the median has a goal.
    report(what, samples, 0.5, 0);
}

void completion()
{
    // Gathering waits on the worker and is not timed; only the matching over the finished list is.
    auto engine = engine_functions();
    // A short list would make matching look faster than it is, so fewer than 300 functions is
    // fatal instead of giving a figure. A worker that never started ends here too, with 0
    // gathered.
    if (engine.size() < 300)
        base::fatal(fmt::format("the engine offers its functions ({} gathered)", engine.size()));
    // The formatted text is a temporary that lives until the whole call has returned, so the
    // pointer stays valid while completion_over uses it.
    completion_over(engine, fmt::format("completion over the engine's {} functions", engine.size()).c_str());

    std::mt19937 random(11);
    std::vector<component::editor::hints::CompletionItem> items;
    std::uniform_int_distribution<int> letter(0, 25);
    std::uniform_int_distribution<int> length(2, 12);
    for (int i = 0; i < 500; ++i) {
        std::string name;
        // The length is drawn once, where n is set, and then counted down. Nothing keeps two names
        // from being equal.
        for (int n = length(random); n > 0; --n)
            name.push_back(char('A' + letter(random)));
        items.push_back({ SharedString(name), SharedString(name + "(number 1; number 2; ...)"), SharedString("Does what it does."), component::editor::hints::CompletionKind::Function });
    }
    completion_over(items, "completion over 500 made-up names");
}

// Which of the three trees the next frame builds; frames() sets it and the fixture's builder reads
// it.
enum class Drawn { Palette,
    PlainTree,
    PlainRows };

// Shared by frames() and the builder it hands to the fixture. The plain trees take their titles
// and labels from groups, the palette its titles from groups and its entries from kept.
struct FrameState {
    std::vector<palette::PaletteGroup> groups;
    Drawn drawn = Drawn::Palette;
    // The entries as a host keeps them between frames, handed to the palette without a copy.
    std::vector<std::shared_ptr<std::vector<palette::PaletteEntry> const>> kept;
};

// The palette's tree as plain containers: what it draws with the same boxes, styles, listeners and
// texts, written out by hand for the rows in view.
elements::div::Div plain_palette(FrameState const& state, Window& window, App& app)
{
    using elements::div::div;
    // Needs the Theme global, which the builder in frames() installs before it calls this.
    auto const& theme = app.global<component::theme::Theme>();
    auto const& p = theme.palette;
    float rem = window.rem_size().value;
    // Takes any arguments, so it fits on_click without naming the parameter types.
    auto noop = [](auto const&...) {};
    auto query = div()
                     .style([&](StyleRefinement& s) {
                         s.display = Display::Flex;
                         s.align_items = AlignItems::Center;
                         s.flex_shrink = 0;
                         s.gap = { DefiniteLength::rems(0.75f), DefiniteLength::rems(0.75f) };
                         s.padding.left = s.padding.right = DefiniteLength::rems(1);
                         s.padding.top = s.padding.bottom = DefiniteLength::rems(0.75f);
                         s.extras().border_widths.bottom = AbsoluteLength::pixels(1);
                         s.extras().border_color = p.border;
                     })
                     .child(ElementBox::make(elements::svg::svg().path(SharedString::from_static("icons/search.svg")).size(Length::rems(1), Length::rems(1)).text_color(p.fg_subtle)))
                     .child(div()
                                .style([](StyleRefinement& s) {
                                    s.flex_grow = 1;
                                    // A flex item does not shrink below its content by default; a
                                    // minimum of 0 lets the text give way to the width that is
                                    // left.
                                    s.min_size.width = Length::pixels(0);
                                })
                                .child(ElementBox::make(elements::text::Text { SharedString("Type a command\u2026") })));
    auto rows = div().style([](StyleRefinement& s) {
        s.display = Display::Flex;
        s.flex_direction = FlexDirection::Column;
        s.size = { Length::fraction(1), Length::fraction(1) };
        s.padding = Edges<Maybe<DefiniteLength>>::all(DefiniteLength::rems(0.5f));
        s.overflow_x = s.overflow_y = Overflow::Hidden;
    });
    // The builder calls consume the div and give it back, hence the move and the assignment here
    // and for each row below.
    rows = std::move(rows).child(div()
                                     .text_color(p.fg_subtle)
                                     .style([](StyleRefinement& s) {
                                         s.flex_shrink = 0;
                                         s.padding.top = DefiniteLength::rems(0.75f);
                                         s.padding.bottom = DefiniteLength::rems(0.25f);
                                         s.padding.left = s.padding.right = DefiniteLength::rems(0.5f);
                                     })
                                     .child(ElementBox::make(elements::text::Text { state.groups[0].title })));
    // Group 0 must have at least 11 entries; it has 200. The rows take 22 rem of the 25 rem panel,
    // where the query line's padding and icon already use 2.5, so with the title and the list's
    // own padding the last row runs past the edge and is clipped.
    for (std::size_t i = 0; i < 11; ++i) {
        // The index keeps the ids of the rows apart. The listeners do nothing when called; they
        // are there so that this frame also pays for registering them.
        auto row = div()
                       .id(ElementId::named_integer(SharedString::from_static("row"), i))
                       .rounded(6)
                       .cursor(CursorStyle::PointingHand)
                       .on_mouse_move([](MouseMoveEvent const&, DispatchPhase, Hitbox const&, Window&, App&) {})
                       .on_mouse_down([](MouseDownEvent const&, DispatchPhase, Hitbox const&, Window&, App&) {})
                       .style([](StyleRefinement& s) {
                           s.display = Display::Flex;
                           s.align_items = AlignItems::Center;
                           // Without this the column would squeeze its rows to fit, instead of
                           // keeping them 2 rem high and clipping the overflow.
                           s.flex_shrink = 0;
                           s.gap = { DefiniteLength::rems(0.75f), DefiniteLength::rems(0.75f) };
                           s.size.height = Length::rems(2);
                           s.padding.left = s.padding.right = DefiniteLength::rems(0.5f);
                       });
        // Only the first row gets a background, as in the rows-only drawing.
        if (i == 0)
            row = std::move(row).bg(p.hover);
        row = std::move(row).child(div()
                                       .style([](StyleRefinement& s) {
                                           s.display = Display::Flex;
                                           s.align_items = AlignItems::Center;
                                           s.flex_grow = 1;
                                           s.min_size.width = Length::pixels(0);
                                           // Labels run to 60 characters; a long one is clipped
                                           // here and does not widen the row.
                                           s.overflow_x = Overflow::Hidden;
                                       })
                                       .child(div()
                                                  .style([](StyleRefinement& s) { s.flex_shrink = 0; })
                                                  .child(ElementBox::make(elements::text::Text { state.groups[0].entries[i].label }))));
        rows = std::move(rows).child(std::move(row));
    }
    auto list = div()
                    .style([](StyleRefinement& s) {
                        // Makes the list the box that the absolutely placed scroll bar is measured
                        // against.
                        s.position = Position::Relative;
                        s.flex_grow = 1;
                        // Together with the growth this gives the list the height the query line
                        // leaves, however tall its rows are.
                        s.min_size.height = Length::pixels(0);
                        s.overflow_x = s.overflow_y = Overflow::Hidden;
                    })
                    .child(std::move(rows))
                    .child(div()
                               .id(ElementId::name(SharedString::from_static("scrollbar")))
                               .on_mouse_down([](MouseDownEvent const&, DispatchPhase, Hitbox const&, Window&, App&) {})
                               .style([](StyleRefinement& s) {
                                   // Out of the flow, so the bar lies over the right edge and
                                   // takes no width from the rows.
                                   s.position = Position::Absolute;
                                   s.extras().inset.top = s.extras().inset.bottom = s.extras().inset.right = Length::pixels(0);
                                   s.size.width = Length::pixels(8);
                               })
                               .child(div().bg(p.border_strong).rounded(4).size(Length::pixels(6), Length::pixels(12))));
    auto panel = div()
                     .id(ElementId::name(SharedString::from_static("panel")))
                     .occlude()
                     .text_color(p.fg)
                     .on_click(noop)
                     .style([&](StyleRefinement& s) {
                         s.display = Display::Flex;
                         s.flex_direction = FlexDirection::Column;
                         s.size = { Length::rems(37.5f), Length::rems(25) };
                         s.background = Background::solid_color(p.overlay);
                         auto& e = s.extras();
                         e.corner_radii = Corners<std::optional<AbsoluteLength>>::all(AbsoluteLength::pixels(12));
                         e.border_widths = Edges<std::optional<AbsoluteLength>>::all(AbsoluteLength::pixels(1));
                         e.border_color = p.border;
                         e.box_shadow = theme.elevation_shadows(3);
                     })
                     .child(std::move(query))
                     .child(std::move(list));
    return div()
        .id(ElementId::name(SharedString::from_static("scrim")))
        .occlude()
        .bg(p.shadow.with_alpha(0.3f))
        .style([rem](StyleRefinement& s) {
            s.position = Position::Absolute;
            // All four insets at zero stretch the scrim over the whole root.
            s.extras().inset.top = s.extras().inset.left = s.extras().inset.right = s.extras().inset.bottom = Length::pixels(0);
            s.display = Display::Flex;
            s.justify_content = JustifyContent::Center;
            // The top padding is worked out in pixels from the window's rem size: at 16 pixels to
            // the rem it is 64.
            s.padding.top = DefiniteLength::pixels(4 * rem);
        })
        .child(std::move(panel));
}

// Draws count timed frames of each of the three trees in one window. All go through the same
// fixture and the same redraw, so the trees are what differs between the series.
void frames(int count)
{
    FrameState state { make_groups(5000, 25), Drawn::Palette, {} };
    // The entries are copied into shared vectors once, before any frame, so a frame hands over 25
    // pointers and not 5000 entries. The order is that of groups, since the builder pairs the two
    // by index.
    for (auto const& group : state.groups)
        state.kept.push_back(std::make_shared<std::vector<palette::PaletteEntry> const>(group.entries));
    // The builder holds state by reference and runs again on redraws, so state is declared first
    // and outlives the fixture.
    testing::InputFixture fx(
        [&](Window& window, App& app) {
            // The library can only be started once there is an App, so the builder does it on its
            // first run; later frames find the Theme and skip this.
            if (!app.has_global<component::theme::Theme>()) {
                app.set_asset_source(std::make_shared<component::AssetsSource const>());
                if (auto started = component::init(app); !started)
                    base::fatal(fmt::format("the component library starts: {}", started.error().message()));
                component::primitives::focus::bind_focus_keys(app);
            }
            auto root = elements::div::div().size(Length::fraction(1), Length::fraction(1));
            if (state.drawn == Drawn::PlainTree)
                return std::move(root).child(plain_palette(state, window, app));
            if (state.drawn == Drawn::PlainRows) {
                // The panel's visible rows, 11 of them, as plain boxes of text.
                auto const& theme = app.global<component::theme::Theme>();
                auto panel = elements::div::div().size(Length::rems(37.5f), Length::rems(25)).bg(theme.palette.overlay).style([](StyleRefinement& s) {
                    s.display = Display::Flex;
                    s.flex_direction = FlexDirection::Column;
                });
                panel = std::move(panel).child(elements::div::div().style([](StyleRefinement& s) { s.size.height = Length::rems(3); }).child(ElementBox::make(elements::text::Text { SharedString("query") })));
                // The same 11 labels as in the plain tree; the two loops have to keep the same
                // count for the drawings to stay comparable.
                for (std::size_t i = 0; i < 11; ++i) {
                    auto row = elements::div::div().style([](StyleRefinement& s) {
                        s.display = Display::Flex;
                        s.align_items = AlignItems::Center;
                        s.size.height = Length::rems(2);
                    });
                    if (i == 0)
                        row = std::move(row).bg(theme.palette.hover);
                    panel = std::move(panel).child(std::move(row).child(ElementBox::make(elements::text::Text { state.groups[0].entries[i].label })));
                }
                return std::move(root).child(std::move(panel));
            }
            // The palette is made anew in each frame, so its figure covers construction and taking
            // the groups as well as rendering. Its close callback does nothing.
            auto palette = palette::CommandPalette(ElementId::name(SharedString("command-palette")), palette::close_callback([](Window&, App&) {}));
            for (std::size_t g = 0; g < state.groups.size(); ++g)
                palette = std::move(palette).group(state.groups[g].title, state.kept[g]);
            return std::move(root).child(std::move(palette).render(window, app));
        },
        { px(1000), px(700) });
    // Has to follow the fixture, because the Theme it changes is installed by the builder.
    fx.update([](App& app) { app.global_mut<component::theme::Theme>().reduce_motion = true; });
    // Five uncounted frames of the palette, the drawing that state starts with, so first-time work
    // stays out of the samples.
    for (int i = 0; i < 5; ++i)
        fx.redraw();
    // The first frame after a switch is not counted.
    std::vector<double> open, tree, plain;
    // Short turns spread a slow change in the machine's speed over all three series instead of
    // loading it on one.
    constexpr int BLOCK = 25;
    for (int done = 0; done < count; done += BLOCK) {
        // The list's elements are constant copies, so each carries a pointer to its vector; the
        // samples then land in the vectors above.
        for (auto [drawn, samples] : { std::pair { Drawn::Palette, &open }, std::pair { Drawn::PlainTree, &tree }, std::pair { Drawn::PlainRows, &plain } }) {
            // Set before the uncounted redraw, so that this redraw, not the first sample, bears
            // the change from one tree to another.
            state.drawn = drawn;
            fx.redraw();
            // The last block may be shorter: a count of 60 gives blocks of 25, 25 and 10 for each
            // drawing.
            for (int i = 0; i < std::min(BLOCK, count - done); ++i)
                samples->push_back(bench::thread_cpu_ms_of([&] { fx.redraw(); }));
        }
    }
    report("frame of the open palette, 5 000 entries", open, 4, 8);
    // A ratio of the two medians, not a median of paired ratios: 3.6 ms over 3.0 ms gives 1.20,
    // which is met, and 4.2 over 3.0 gives 1.40, which is missed.
    double ratio = bench::percentile(open, 0.5) / bench::percentile(tree, 0.5);
    std::printf("%-44s median %7.3f ms; palette/plain %.2f (goal 1.3)  %s\n", "frame of the same tree, plain containers", bench::percentile(tree, 0.5), ratio, ratio <= 1.3 ? "met" : "MISSED");
    // For information only: this comparison has no goal and prints no verdict.
    std::printf("%-44s median %7.3f ms; palette/rows %.2f\n", "frame of the visible rows alone, plain", bench::percentile(plain, 0.5), bench::percentile(open, 0.5) / bench::percentile(plain, 0.5));
}

}

int main(int argc, char** argv)
{
    // The frames for each drawing, so the default of 200 makes 600 timed frames. Ranking and
    // completion have fixed rounds and ignore it.
    int count = argc > 1 ? std::atoi(argv[1]) : 200;
    ranking();
    completion();
    frames(count);
}
