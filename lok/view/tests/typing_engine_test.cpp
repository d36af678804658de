/*
 * Runs a LokView against a real engine process and checks what typing, clicking, dragging and
 * copying lead to. LiveView starts the engine, opens a copy of a fixture document and creates the
 * view; the tests then send input through with_view, key, type or click. The engine answers later,
 * so a test calls frame to give the view a canvas and uses wait_for until the view's state shows
 * the answer. Input sent before the awaited state has come can act on an older one, which is why
 * waits stand between many of the steps.
 */
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "components/editor/hints.h"
#include "components/editor/layout.h"
#include "framework/app/tests/app_fixture.h"
#include "framework/elements/div.h"
#include "framework/text/utf8_chars.h"
#include "framework/window/window.h"
#include "framework/window/window_handle.h"
#include "lok/client/lok_client.h"
#include "lok/sheet/page.h"
#include "lok/tests/support.h"
#include "lok/tests/worker_process.h"
#include "lok/view/clip.h"
#include "lok/view/formula.h"
#include "lok/view/lok_view.h"
#include "lok/view/off.h"
#include "lok/view/tests/view_fixture.h"

// Typing, clicks, handles, borders, commands and the clipboard of a view on the real engine.
namespace ulvo_lok::view {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ivra::platform::TextRange;
using testing::mouse_down;
using testing::mouse_move;
using testing::mouse_up;

// Holds what was written, as the desktop's clipboard would.
class MemoryClipboard final : public clip::SystemClipboard {
public:
    // The size limit passed in is ignored, so a test gets back whatever was written last, however
    // large.
    base::Result<clip::ClipboardContent> read(std::size_t) override { return held; }
    base::Result<void> write(clip::ClipboardContent const& content) override
    {
        held = content;
        return {};
    }
    clip::ClipboardContent held { ulvo_platform::clipboard::Empty {} };
};

// The window the view's text input belongs to; what it shows does not matter here.
struct Blank {
    ivra::elements::div::Div render(ivra::Window&, ivra::Context<Blank>&) { return ivra::elements::div::div(); }
};

// Owns everything a test on the engine needs. The constructor stops at the first failure and
// leaves the view empty, because a constructor can't use the fatal ASSERT macros. A test therefore
// has to check the view before anything else: with_view and all that builds on it dereference it
// unchecked.
struct LiveView {
    explicit LiveView(fs::path const& fixture)
    {
        (void)ulvo_lok::testing::gui_log_text();
        // The profile lies in the fixture's own temporary directory, so settings from one test
        // don't carry over into another.
        auto spawned = client::LokClient::spawn(test::ENGINE_DIR, scratch.path() / "profile");
        EXPECT_TRUE(spawned) << spawned.error().text();
        if (!spawned)
            return;
        client = *spawned;
        // The engine leaves a lock file beside what it opens: a copy, not the fixture.
        auto copy = scratch.path() / fixture.filename();
        fs::copy_file(fixture, copy);
        auto opened = client->lock()->open(copy, "");
        EXPECT_TRUE(opened) << opened.error().text();
        if (!opened)
            return;
        doc = *opened;
        auto info = read_open_info(*client->lock(), doc);
        EXPECT_TRUE(info) << info.error().text();
        if (!info)
            return;
        view = app.update([&](ivra::App& a) {
            return LokView::create(client, doc, LokView::Opened { info->size.width, info->size.height, info->pages, info->size.size_changes }, clipboard, a);
        });
        // Main-thread work may wait on the engine's next snapshot: a tick keeps waits bounded.
        ticker = std::jthread([dispatcher = app.dispatcher](std::stop_token stop) {
            // The posted work does nothing by itself. It wakes the main thread about every 20 ms,
            // so that run_until looks at its condition again and wait_for notices its deadline
            // even when the engine sends nothing.
            while (!stop.stop_requested()) {
                std::this_thread::sleep_for(20ms);
                dispatcher->dispatch_on_main_thread([] {}, ivra::platform::Priority::Low);
            }
        });
    }
    ~LiveView()
    {
        // The order matters: first the ticker stops, so it posts no more work, then the view is
        // released inside an app update, and the engine is shut down last, when the view no longer
        // uses it. After a failed start the ticker was never started and the client may be empty,
        // hence the two checks.
        ticker.request_stop();
        if (ticker.joinable())
            ticker.join();
        app.update([&](ivra::App&) { view.reset(); });
        if (client)
            (void)client->lock()->shutdown();
    }

    // Runs work on the view inside an update of the app and of the entity, and passes its result
    // on. A lambda without a declared return type returns a copy, so the state a test takes out
    // this way doesn't change under it when the engine answers later.
    template<typename F>
    decltype(auto) with_view(F&& work)
    {
        return app.update([&](ivra::App& a) { return a.update_entity(*view, [&](LokView& state, ivra::Context<LokView>& cx) { return work(state, cx); }); });
    }
    // Waits until the view's state holds, or the limit has passed; whether it held.
    template<typename P>
    bool wait_for(P&& holds, std::chrono::milliseconds limit = 10s)
    {
        // The condition is tested before the deadline, so a state that holds on the last look
        // still counts. It may run many times, and it may change the view: one test draws frames
        // inside it. The steady clock keeps the limit independent of changes to the system time.
        auto deadline = std::chrono::steady_clock::now() + limit;
        bool held = false;
        app.dispatcher->run_until([&] {
            held = with_view([&](LokView& state, auto&) { return bool(holds(state)); });
            return held || std::chrono::steady_clock::now() > deadline;
        });
        return held;
    }
    // One frame of a 1100 by 700 canvas: the engine hears the visible area.
    PaintPlan frame()
    {
        return with_view([](LokView& state, auto&) { return state.plan_paint({ { ivra::px(0), ivra::px(0) }, { ivra::px(1100), ivra::px(700) } }); });
    }
    // The chord must be one that Keystroke::parse accepts, since its result is dereferenced
    // without a check.
    void key(std::string_view chord)
    {
        with_view([&](LokView& state, auto& cx) { state.on_key_down({ *ivra::Keystroke::parse(chord), false, false }, cx); });
    }
    // With no range given, the text goes in where the input currently stands. One call is one
    // commit, so a test that wants a formula typed letter by letter calls this once for each
    // character.
    void type(std::string const& text)
    {
        with_view([&](LokView& state, auto&) { state.replace_text_in_range(std::nullopt, text); });
    }
    std::string address()
    {
        return with_view([](LokView& state, auto&) { return state.sheet.cell_address; });
    }

    // The order of the members is part of how this works. The variable naming the worker program
    // is set before the constructor's body spawns the engine. Members are destroyed in reverse, so
    // the scratch directory outlives the client and the document opened from it.
    ulvo_lok::testing::ScopedEnv worker { "ULVO_LOK_WORKER", test::worker_program().native() };
    ulvo_lok::testing::TempDir scratch;
    ivra::testing::AppFixture app;
    client::SharedClient client;
    client::LokDoc doc;
    std::shared_ptr<MemoryClipboard> clipboard { std::make_shared<MemoryClipboard>() };
    std::optional<ivra::Entity<LokView>> view;
    std::jthread ticker;
};

// Counts overlapping matches too, because the search resumes one character after the last hit:
// "aa" occurs twice in "aaa". Tests compare counts from before and after an action, as the log
// keeps what was written earlier.
std::size_t occurrences(std::string const& text, std::string_view what)
{
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The document's A1 holds "hi", which the tests of cancelled formulas rely on.
fs::path const ONE_CELL = ulvo_lok::testing::fixture("one-cell.fods");

TEST(TypingOnEngine, TextThroughTheAdapterThenEnterMovesDownAndEachEditReachesATile)
{
    LiveView fx(ONE_CELL);
    ASSERT_TRUE(fx.view);
    fx.frame();
    ASSERT_TRUE(fx.wait_for([](LokView const& v) { return v.sheet.cell_address == "A1"; }));
    auto before = occurrences(ulvo_lok::testing::gui_log_text(), "lok: edit to tile");

    // The window's text input reaches the view through its handler, as the platform calls it.
    auto window = fx.app.update([&](ivra::App& a) { return a.open_window<Blank>({}, [](ivra::Window&, ivra::App& app) { return app.new_entity<Blank>([](auto&) { return Blank {}; }); }); });
    ASSERT_TRUE(window) << window.error().text();
    auto handler = fx.app.update([&](ivra::App& a) { return LokView::input_handler(fx.view->downgrade(), window->id(), a.to_async()); });
    handler->replace_text_in_range(std::nullopt, "4");
    handler->replace_and_mark_text_in_range(std::nullopt, "2", std::nullopt);
    // The range covers the text being composed and leaves out the "4" already committed.
    // unmark_text then turns the composed "2" into ordinary text, so that Enter puts 42 into the
    // cell.
    EXPECT_EQ(handler->marked_text_range(), (TextRange { 0, 1 }));
    handler->unmark_text();
    fx.key("enter");
    ASSERT_TRUE(fx.wait_for([](LokView const& v) { return v.sheet.cell_address == "A2"; })) << fx.address();
    fx.key("up");
    ASSERT_TRUE(fx.wait_for([](LokView const& v) { return v.sheet.cell_address == "A1" && v.sheet.cell_formula == "42"; }))
        << fx.address() << " " << fx.with_view([](LokView& v, auto&) { return v.sheet.cell_formula; });

    // Frames draw what came: the clock reports each edit once, when its tile is drawn.
    ASSERT_TRUE(fx.wait_for([&](LokView& v) {
        // Waiting itself draws the frames here: every look at the condition plans a paint and
        // tells the clock about the tiles in it. Without that no edit would be reported and the
        // clock would not become idle. The wait ends when no request is in flight and all input
        // has been served.
        auto plan = v.plan_paint({ { ivra::px(0), ivra::px(0) }, { ivra::px(1100), ivra::px(700) } });
        for (auto const& tile : plan.tiles)
            v.clock.tile_drawn(*tile.image);
        return v.clock.state == EditClock::State::Idle && v.in_flight.empty() && v.served_input == v.input_count;
    }));
    auto edits = occurrences(ulvo_lok::testing::gui_log_text(), "lok: edit to tile") - before;
    // Several edits may reach the screen with the same tile, so the number reported can be lower
    // than the number served, but not higher.
    EXPECT_GE(edits, 1u);
    EXPECT_LE(edits, fx.with_view([](LokView& v, auto&) { return v.edits_served; }));
}

TEST(TypingOnEngine, DownAndTabCompleteTheSecondFunctionOffered)
{
    LiveView fx(ONE_CELL);
    ASSERT_TRUE(fx.view);
    fx.frame();
    fx.type("=");
    fx.type("S");
    fx.type("U");
    // The list of "=S" may still be shown: wait for the one of "=SU".
    ASSERT_TRUE(fx.wait_for([](LokView const& v) {
        // all_of is true for an empty list, so the size has to be checked as well; two entries are
        // needed because the second one gets picked.
        return v.sheet.function_list.size() >= 2 && std::ranges::all_of(v.sheet.function_list, [](auto const& f) { return f.name.starts_with("SU"); });
    }));
    auto second = fx.with_view([](LokView& v, auto&) { return v.sheet.function_list[1].name; });
    fx.key("down");
    // The pick counts from 0, so 1 is the second function. It moves within the view at once,
    // without waiting for the engine.
    EXPECT_EQ(fx.with_view([](LokView& v, auto&) { return v.function_pick; }), 1u);
    fx.with_view([](LokView& v, auto&) { v.next_field(); });
    // Completing writes the name and the opening parenthesis, so the formula is ready for its
    // first argument.
    ASSERT_TRUE(fx.wait_for([&](LokView const& v) { return v.sheet.cell_formula.starts_with("=" + second + "("); }))
        << second << " / " << fx.with_view([](LokView& v, auto&) { return v.sheet.cell_formula; });
}

// The argument ranges of a signature as a reader finds them in its text: what stands between the
// parenthesis and each separator, without the spaces around it.
std::vector<std::pair<std::size_t, std::size_t>> parameter_ranges(std::string_view label)
{
    // Ranges are half-open byte offsets into the label. In "SUM(Number 1; Number 2)" the text
    // starts at 4, the semicolon at 12 gives (4, 12), and the closing parenthesis at 22 gives (14,
    // 22) once the space at 13 is skipped. A label without a pair of parentheses gives no ranges.
    std::vector<std::pair<std::size_t, std::size_t>> out;
    auto open = label.find('(');
    auto close = label.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return out;
    std::size_t start = open + 1;
    // The loop includes the closing parenthesis itself, which ends the last argument the way a
    // separator ends the others.
    for (std::size_t at = start; at <= close; ++at) {
        if (at < close && label[at] != ',' && label[at] != ';')
            continue;
        std::size_t a = start, b = at;
        while (a < b && label[a] == ' ')
            ++a;
        while (b > a && label[b - 1] == ' ')
            --b;
        // What is empty after trimming is left out, so "PI()" gives no ranges, not one of length
        // zero.
        if (a < b)
            out.emplace_back(a, b);
        start = at + 1;
    }
    return out;
}

TEST(TypingOnEngine, TheEnginesFunctionsBecomeCompletionsAndItsTipASignature)
{
    namespace hints = ulvo_ivra_component::editor::hints;
    LiveView fx(ONE_CELL);
    ASSERT_TRUE(fx.view);
    fx.frame();
    fx.type("=");
    fx.type("S");
    fx.type("U");
    ASSERT_TRUE(fx.wait_for([](LokView const& v) {
        return v.sheet.function_list.size() >= 2 && std::ranges::all_of(v.sheet.function_list, [](auto const& f) { return f.name.starts_with("SU"); });
    }));
    auto offered = fx.with_view([](LokView& v, auto&) { return formula::function_items(v.sheet.function_list); });
    std::vector<hints::CompletionItem> items;
    for (auto const& f : offered)
        items.push_back({ ivra::SharedString(f.label), ivra::SharedString(f.detail), ivra::SharedString(f.documentation), hints::CompletionKind::Function });
    // Each label's own beginnings find it, its matched ranges on character boundaries and kept
    // whole by the validator.
    std::size_t checked = 0;
    for (auto const& item : items) {
        std::string label(item.label.view());
        for (std::size_t n = 1; n <= label.size(); ++n) {
            auto matches = hints::match_completions(items, label.substr(0, n));
            auto found = std::ranges::find_if(matches, [&](auto const& m) { return m.item.label.view() == label; });
            // The beginnings run from one character to the whole label. Other functions may match
            // as well and their order isn't checked; the label only has to be among the matches.
            ASSERT_NE(found, matches.end()) << label << " by " << label.substr(0, n);
            for (auto [a, b] : found->ranges)
                EXPECT_TRUE(ivra::text::is_char_boundary(label, a) && ivra::text::is_char_boundary(label, b)) << label;
            // The validator drops ranges it can't use, so an equal count means that all of them
            // were kept.
            EXPECT_EQ(ulvo_ivra_component::editor::layout::usable_ranges(found->ranges, "completion").size(), found->ranges.size()) << label;
            ++checked;
        }
    }
    // Guards against loops that checked nothing: each label has to yield at least one beginning,
    // and some label more than one.
    EXPECT_GT(checked, items.size());

    fx.type("M");
    fx.type("(");
    // An empty function list shows that the view has moved on from offering names to showing the
    // usage of the chosen function.
    ASSERT_TRUE(fx.wait_for([](LokView const& v) { return !v.sheet.formula_usage.empty() && v.sheet.function_list.empty(); }));
    auto usage = fx.with_view([](LokView& v, auto&) { return formula::usage_signature(v.sheet.formula_usage); });
    ASSERT_TRUE(usage) << fx.with_view([](LokView& v, auto&) { return v.sheet.formula_usage; });
    auto parameters = parameter_ranges(usage->label);
    ASSERT_FALSE(parameters.empty()) << usage->label;
    // The engine's pointer stands before the space that opens the argument.
    auto [a, b] = usage->active;
    while (a < b && usage->label[a] == ' ')
        ++a;
    while (b > a && usage->label[b - 1] == ' ')
        --b;
    // Only the spaces at both ends were trimmed from the active range, so it has to agree exactly
    // with what parameter_ranges reads from the same label.
    EXPECT_EQ(std::pair(a, b), parameters[0]) << usage->label << ": the first argument is being typed";
    EXPECT_EQ(ulvo_ivra_component::editor::layout::usable_ranges(parameters, "signature").size(), parameters.size()) << usage->label;

    // A function without parameters: the engine's tip has no argument to point at.
    fx.key("escape");
    ASSERT_TRUE(fx.wait_for([](LokView const& v) { return v.sheet.cell_formula.empty() || v.sheet.cell_formula[0] != '='; }));
    // Typed one character at a time, which is how a user would reach "=PI(". The wait below checks
    // the whole formula, so a usage tip left over from SUM can't be taken for the one of PI.
    for (auto const* typed : { "=", "P", "I", "(" })
        fx.type(typed);
    ASSERT_TRUE(fx.wait_for([](LokView const& v) { return v.sheet.cell_formula == "=PI(" && !v.sheet.formula_usage.empty(); }));
    auto none = fx.with_view([](LokView& v, auto&) { return formula::usage_signature(v.sheet.formula_usage); });
    ASSERT_TRUE(none) << fx.with_view([](LokView& v, auto&) { return v.sheet.formula_usage; });
    EXPECT_EQ(none->label, "PI()");
    EXPECT_TRUE(parameter_ranges(none->label).empty()) << none->label;
}

TEST(TypingOnEngine, EveryFunctionTheEngineOffersMatchesOnCharactersAndItsSignaturesArgumentsPassTheValidator)
{
    namespace hints = ulvo_ivra_component::editor::hints;
    LiveView fx(ONE_CELL);
    ASSERT_TRUE(fx.view);
    fx.frame();
    // The engine offers the functions that begin with what is typed: each letter in turn gives them all.
    std::vector<protocol::FunctionHint> functions;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::string first(1, letter);
        fx.type("=");
        fx.type(first);
        // The list of the previous letter may still be there, and its names fail starts_with, so
        // the wait ends only with the new letter's list. A letter that brought no function would
        // fail the test here.
        ASSERT_TRUE(fx.wait_for([&](LokView const& v) {
            return !v.sheet.function_list.empty() && std::ranges::all_of(v.sheet.function_list, [&](auto const& f) { return f.name.starts_with(first); });
        })) << "="
            << first;
        auto offered = fx.with_view([](LokView& v, auto&) { return v.sheet.function_list; });
        functions.insert(functions.end(), offered.begin(), offered.end());
        // The formula must be gone before the next letter is typed, or its "=" would be added to
        // the one still open.
        fx.key("escape");
        ASSERT_TRUE(fx.wait_for([](LokView const& v) { return v.sheet.cell_formula.empty() || v.sheet.cell_formula[0] != '='; })) << "=" << first;
    }
    EXPECT_GT(functions.size(), 300u) << "the engine has some 500 functions";

    std::vector<hints::CompletionItem> items;
    for (auto const& f : formula::function_items(functions))
        items.push_back({ ivra::SharedString(f.label), ivra::SharedString(f.detail), ivra::SharedString(f.documentation), hints::CompletionKind::Function });
    std::size_t without_parameters = 0;
    for (auto const& item : items) {
        std::string label(item.label.view());
        // Its name, and the lower-case name, find it with ranges on characters the validator keeps.
        std::string lower = label;
        // Only the ASCII letters are changed, so the lower-case query keeps the label's length in
        // bytes and any other character stays whole.
        std::ranges::transform(lower, lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
        for (auto const& query : { label, lower }) {
            auto matches = hints::match_completions(items, query);
            auto found = std::ranges::find_if(matches, [&](auto const& m) { return m.item.label.view() == label; });
            ASSERT_NE(found, matches.end()) << label << " by " << query;
            for (auto [a, b] : found->ranges)
                EXPECT_TRUE(ivra::text::is_char_boundary(label, a) && ivra::text::is_char_boundary(label, b)) << label;
            EXPECT_EQ(ulvo_ivra_component::editor::layout::usable_ranges(found->ranges, "completion").size(), found->ranges.size()) << label;
        }
        // Its signature's arguments as a reader finds them are all kept.
        std::string signature(item.detail->view());
        auto parameters = parameter_ranges(signature);
        EXPECT_EQ(ulvo_ivra_component::editor::layout::usable_ranges(parameters, "signature").size(), parameters.size()) << signature;
        for (auto [a, b] : parameters)
            EXPECT_TRUE(ivra::text::is_char_boundary(signature, a) && ivra::text::is_char_boundary(signature, b)) << signature;
        if (parameters.empty())
            ++without_parameters;
    }
    // PI, NOW, TODAY, RAND, NA, TRUE and FALSE among them.
    EXPECT_GE(without_parameters, 5u);
}

TEST(TypingOnEngine, EscapeCancelsAFormulaBeingTypedAndTheCellKeepsItsText)
{
    LiveView fx(ONE_CELL);
    ASSERT_TRUE(fx.view);
    fx.frame();
    auto formula = [&] { return fx.with_view([](LokView& v, auto&) { return v.sheet.cell_formula; }); };
    ASSERT_TRUE(fx.wait_for([](LokView const& v) { return v.sheet.cell_address == "A1" && v.sheet.cell_formula == "hi"; })) << formula();
    // Typed as the window types it, each character a commit of its own: a function's letters,
    // which bring the list of functions, and its open parenthesis, which brings its usage tip.
    struct Case {
        std::vector<char const*> typed;
        std::string shown;
        bool tip;
    };
    // The two cases wait for different things: while a name is being typed the engine offers a
    // list of functions, and after the parenthesis it sends the usage tip. Escape is pressed in
    // both situations.
    for (auto const& [typed, shown, tip] : { Case { { "=", "S", "U" }, "=SU", false }, Case { { "=", "S", "U", "M", "(" }, "=SUM(", true } }) {
        SCOPED_TRACE(shown);
        for (auto const* character : typed)
            fx.type(character);
        ASSERT_TRUE(fx.wait_for([&](LokView const& v) {
            return v.sheet.cell_formula == shown && (tip ? !v.sheet.formula_usage.empty() : !v.sheet.function_list.empty());
        })) << formula();
        fx.key("escape");
        ASSERT_TRUE(fx.wait_for([](LokView const& v) { return v.sheet.cell_formula == "hi"; })) << formula();
        // Nothing was entered: the cell still holds its text once the cursor comes back to it.
        fx.key("down");
        // Without this wait the next one could hold at once, as the view would still show A1 with
        // "hi" from before the cursor moved.
        ASSERT_TRUE(fx.wait_for([](LokView const& v) { return v.sheet.cell_address == "A2"; })) << fx.address();
        fx.key("up");
        ASSERT_TRUE(fx.wait_for([](LokView const& v) { return v.sheet.cell_address == "A1" && v.sheet.cell_formula == "hi"; })) << fx.address() << " " << formula();
    }
}

TEST(ClicksOnEngine, AClickOnACellInTheScrolledPaneOfAFrozenZoomedSheetSelectsIt)
{
    LiveView fx(ulvo_lok::testing::fixture("two-by-two.fods"));
    ASSERT_TRUE(fx.view);
    auto geometry = off::read_geometry(*fx.client->lock(), fx.doc);
    ASSERT_TRUE(geometry) << geometry.error().text();
    auto const& axes = geometry->axes;
    // Sums the sizes of all rows or columns before index. A run reaches from the end of the one
    // before it through its own last index. With runs (last 2, size 100) and (last 9, size 50),
    // index 5 gives 3 * 100 + 2 * 50 = 400. For index 0 the loop ends before index - 1 is
    // computed, which would wrap around in an unsigned number.
    auto offset = [](sheet::SheetAxis const& axis, std::uint32_t index) {
        std::int64_t at = 0;
        std::uint32_t first = 0;
        for (auto const& run : axis.runs()) {
            if (first >= index)
                break;
            auto last = std::min(run.last, index - 1);
            at += (std::int64_t(last) - first + 1) * run.size;
            first = run.last + 1;
        }
        return std::int32_t(at);
    };
    auto size = [&](sheet::SheetAxis const& axis, std::uint32_t index) { return offset(axis, index + 1) - offset(axis, index); };
    fx.with_view([&](LokView& v, auto& cx) {
        v.set_sheet_geometry(axes, cx);
        // Freezing takes extents in twips and not a count of cells, so the offset of index 1
        // stands for one whole column and one whole row.
        v.set_frozen({ offset(axes.columns, 1), offset(axes.rows, 1) }, cx);
        v.zoom_to(1.25f, cx);
    });
    fx.frame();
    // Scrolls by the height of row index 1 as it is rendered at this zoom, which can differ from
    // the engine's own height. Afterwards the row below it comes directly under the frozen one.
    fx.with_view([&](LokView& v, auto&) { v.scroll_y = v.engine_to_rendered({ 0, offset(axes.rows, 2) }).y - v.engine_to_rendered({ 0, offset(axes.rows, 1) }).y; });
    fx.frame();
    ASSERT_TRUE(fx.wait_for([](LokView const& v) { return !v.sheet.cell_address.empty(); }));
    auto cell = fx.with_view([&](LokView& v, auto&) {
        return v.engine_rect_to_window({ offset(axes.columns, 2), offset(axes.rows, 4), size(axes.columns, 2), size(axes.rows, 4) });
    });
    // The centre keeps the click away from the cell's edges, where rounding at zoom 1.25 could
    // make it land in a neighbour. Column index 2 and row index 4 are cell C5.
    auto centre = ivra::Point<ivra::Pixels> { cell.origin.x + cell.size.width / 2, cell.origin.y + cell.size.height / 2 };
    fx.with_view([&](LokView& v, auto& cx) {
        v.on_mouse_down(mouse_down(centre, 1, ivra::MouseButton::Left), cx);
        v.on_mouse_up(mouse_up(centre, 1, ivra::MouseButton::Left), cx);
    });
    EXPECT_TRUE(fx.wait_for([](LokView const& v) { return v.sheet.cell_address == "C5"; })) << fx.address();
}

TEST(ClipboardOnEngine, ACopyPastesBackAndIsKnownByItsMark)
{
    LiveView fx(ulvo_lok::testing::fixture("two-by-two.fods"));
    ASSERT_TRUE(fx.view);
    fx.frame();
    fx.with_view([](LokView& v, auto&) { v.copy(false); });
    ASSERT_TRUE(fx.wait_for([](LokView const& v) { return v.copy_mark.has_value(); }));
    // This points into the content held by the clipboard, so it stays valid until the next write.
    // It is null if something other than HTML was written.
    auto const* html = std::get_if<ulvo_platform::clipboard::Html>(&fx.clipboard->held);
    ASSERT_NE(html, nullptr);
    EXPECT_TRUE(fx.with_view([&](LokView& v, auto&) { return v.copied_here(html->html); }));
    // A table with the same text but without the mark must not be recognised: the mark decides,
    // not the content.
    EXPECT_FALSE(fx.with_view([](LokView& v, auto&) { return v.copied_here("<table><tr><td>north</td></tr></table>"); }));

    fx.key("down");
    fx.key("down");
    fx.key("down");
    fx.with_view([](LokView& v, auto&) { v.paste(); });
    // Moving up and waiting for A3 before going back down makes the engine report A4 anew after
    // the paste, so the text read is the cell's and not an earlier answer.
    fx.key("up");
    ASSERT_TRUE(fx.wait_for([](LokView const& v) { return v.sheet.cell_address == "A3"; })) << fx.address();
    fx.key("down");
    EXPECT_TRUE(fx.wait_for([](LokView const& v) { return v.sheet.cell_address == "A4" && v.sheet.cell_formula == "north"; }))
        << fx.address() << " " << fx.with_view([](LokView& v, auto&) { return v.sheet.cell_formula; });
}

fs::path const HERE = fs::path(ULVO_SOURCE_DIR) / "lok" / "view" / "tests" / "fixtures";

// The result holds for the zoom and scroll of the moment, so points are converted shortly before
// they are used.
ivra::Point<ivra::Pixels> window_point(LiveView& fx, IntPoint engine)
{
    return fx.with_view([&](LokView& v, auto&) { return v.engine_point_to_window(engine); });
}

// Sends press, optional move and release within one update, so no answer from the engine is
// handled in between. With a second point it is a drag, and the release happens there and not at
// the start.
void click(LiveView& fx, ivra::Point<ivra::Pixels> at, std::optional<ivra::Point<ivra::Pixels>> to = std::nullopt)
{
    fx.with_view([&](LokView& v, auto& cx) {
        v.on_mouse_down(mouse_down(at, 1, ivra::MouseButton::Left), cx);
        if (to)
            v.on_mouse_move(mouse_move(*to, ivra::MouseButton::Left), cx);
        v.on_mouse_up(mouse_up(to.value_or(at), 1, ivra::MouseButton::Left), cx);
    });
}

TEST(HandlesOnEngine, DraggingTheCornerHandleResizesTheShape)
{
    LiveView fx(HERE / "shape.fods");
    ASSERT_TRUE(fx.view);
    fx.frame();
    // 2 cm is 1134 twips: a click inside the shape selects it.
    click(fx, window_point(fx, { 2268, 1700 }));
    ASSERT_TRUE(fx.wait_for([](LokView const& v) { return v.graphic_selection.has_value(); }));
    auto before = *fx.with_view([](LokView& v, auto&) { return v.graphic_selection; });
    auto corner = window_point(fx, { before.x + before.width, before.y + before.height });
    auto dragged = ivra::Point<ivra::Pixels> { corner.x + ivra::px(40), corner.y + ivra::px(20) };
    fx.with_view([&](LokView& v, auto& cx) {
        v.on_mouse_down(mouse_down(corner, 1, ivra::MouseButton::Left), cx);
        // Handle 7 is the one at the bottom right corner. This press only checks which handle is
        // taken; click then presses again at the same point and carries out the drag.
        EXPECT_EQ(v.handle_drag.handle, 7u);
    });
    click(fx, corner, dragged);
    // The drag of 40 by 20 pixels is 600 by 300 twips at zoom 1. Waiting for half the width tells
    // the new size from the old one, and the checks after it allow 60 twips, or 4 pixels.
    ASSERT_TRUE(fx.wait_for([&](LokView const& v) { return v.graphic_selection && v.graphic_selection->width > before.width + 300; }));
    auto after = *fx.with_view([](LokView& v, auto&) { return v.graphic_selection; });
    EXPECT_NEAR(after.width, before.width + 600, 60);
    EXPECT_NEAR(after.height, before.height + 300, 60);
    EXPECT_NEAR(after.x, before.x, 30);
}

TEST(BordersOnEngine, AWriterTableColumnDragMovesTheBorderAndAMoveAtAnOldRevisionIsRefused)
{
    LiveView fx(HERE / "table.fodt");
    ASSERT_TRUE(fx.view);
    // Shared with the callback, so notices can be added for as long as the subscription lives. An
    // empty list later shows that the engine accepted the move.
    auto heard = std::make_shared<std::vector<std::string>>();
    struct Listener { };
    auto listener = fx.app.update([](ivra::App& a) { return a.new_entity<Listener>([](auto&) { return Listener {}; }); });
    auto listening = fx.app.update([&](ivra::App& a) {
        return a.update_entity(listener, [&](Listener&, ivra::Context<Listener>& cx) {
            return cx.subscribe<Notice>(*fx.view, [heard](Listener&, auto const&, Notice const& notice, auto&) { heard->push_back(notice.text); });
        });
    });
    fx.frame();
    // The text cursor starts in the table's first cell: the engine reports the table, whose last row
    // it leaves open below (a bound of 2^63 - 1).
    ASSERT_TRUE(fx.wait_for([](LokView const& v) { return v.table && !v.table->columns.entries.empty() && v.table_stamp.revision >= v.stamp.revision; }))
        << fmt::format("{}", fmt::join(*heard, "\n")) << fx.with_view([](LokView& v, auto&) { return v.cursor ? v.cursor->x : -1; });
    // Copies of the table and its stamp from before the drag. The stamp is used again at the end,
    // when it has become outdated.
    auto [table, stamp] = fx.with_view([](LokView& v, auto&) { return std::pair { *v.table, v.table_stamp }; });
    auto segments = border_segments(table);
    auto middle = std::ranges::find_if(segments, [](BorderSegment const& s) { return s.kind == BorderKind::ColumnMiddle && s.index == 0; });
    ASSERT_NE(middle, segments.end());
    // Halfway along the border's span, to stay clear of its ends. border_at must find this border
    // here before a drag from the same point means anything.
    auto grab = window_point(fx, { middle->position, (middle->span_start + middle->span_end) / 2 });
    EXPECT_EQ(fx.with_view([&](LokView& v, auto&) { return v.border_at(grab); }), (BorderHit { BorderKind::ColumnMiddle, 0, middle->position }));

    // 30 pixels at zoom 1 are 450 twips; the engine's table block shows the border there.
    auto old_position = table.columns.entries[0].position;
    click(fx, grab, ivra::Point<ivra::Pixels> { grab.x + ivra::px(30), grab.y });
    ASSERT_TRUE(fx.wait_for([&](LokView const& v) { return v.table && std::abs(v.table->columns.entries[0].position - old_position) > 200; }))
        << fmt::format("{}", fmt::join(*heard, "\n")) << " served " << fx.with_view([](LokView& v, auto&) { return v.served_input; }) << "/"
        << fx.with_view([](LokView& v, auto&) { return v.input_count; }) << " at " << fx.with_view([](LokView& v, auto&) { return v.table->columns.entries[0].position; });
    auto moved = fx.with_view([](LokView& v, auto&) { return v.table->columns.entries[0].position; });
    EXPECT_NEAR(moved, old_position + 450, 30);
    EXPECT_TRUE(heard->empty()) << heard->front();

    // The stamp of the table before the move no longer stands: the engine is not asked.
    ASSERT_TRUE(fx.with_view([&](LokView& v, auto&) { return v.run_actions_at(stamp, { { "table.border", { "column-middle", "0", "-300" } } }); }));
    // The action was accepted for sending, so the refusal doesn't come as its return value but
    // later, as a notice that begins with "stale: ".
    ASSERT_TRUE(fx.wait_for([&](LokView const&) { return !heard->empty(); }));
    EXPECT_TRUE(heard->front().starts_with("stale: ")) << heard->front();
    fx.frame();
    // Once all input has been served, a move that had been carried out after all would be visible,
    // so an unchanged position proves that the border stayed where it was.
    ASSERT_TRUE(fx.wait_for([](LokView const& v) { return v.served_input == v.input_count; }));
    EXPECT_EQ(fx.with_view([](LokView& v, auto&) { return v.table->columns.entries[0].position; }), moved);
}

TEST(PageReadersOnEngine, ProtectionAndPrintLayoutReadTheWorkersAnswers)
{
    LiveView fx(ulvo_lok::testing::fixture("two-by-two.fods"));
    ASSERT_TRUE(fx.view);
    auto reply = fx.doc.command_values(*fx.client->lock(), ".uno:SheetProtection");
    ASSERT_TRUE(reply) << reply.error().text();
    auto protection = sheet::parse_protection(*reply);
    ASSERT_TRUE(protection) << protection.error().text();
    // The comparison covers the whole struct: these two permissions are set and every other field
    // has its default value.
    EXPECT_EQ(*protection, (sheet::SheetProtection { .allow = { "selectLocked", "selectUnlocked" } }));

    reply = fx.doc.command_values(*fx.client->lock(), ".uno:PrintLayout");
    ASSERT_TRUE(reply) << reply.error().text();
    auto layout = sheet::parse_print_layout(*reply);
    ASSERT_TRUE(layout) << layout.error().text();
    EXPECT_EQ(layout->scale, (sheet::PageScale { sheet::PageScale::Percent { 100 } }));
    EXPECT_FALSE(layout->landscape);
    EXPECT_FALSE(layout->rows);
    EXPECT_EQ(layout->sheets, std::vector<std::string> { "Sheet1" });
}

}
}
