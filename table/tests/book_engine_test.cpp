#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "base/testing/files.h"
#include "base/testing/processes.h"
#include "base/unique_fd.h"
#include "components/actions/actions.h"
#include "components/actions/key_bindings.h"
#include "components/primitives/tests/component_fixture.h"
#include "files/crash/marker.h"
#include "framework/element/view.h"
#include "lok/sheet/axis.h"
#include "lok/sheet/readable_queries.h"
#include "lok/view/actions.h"
#include "lok/view/clip.h"
#include "lok/view/formula.h"
#include "lok/view/lok_view.h"
#include "office/lib/worker_calls.h"
#include "office/lok/engine.h"
#include "office/open/stale_lock.h"
#include "office/recovery/window.h"
#include "office/zoom/menu.h"
#include "platform/portal/tests/stand_in.h"
#include "platform/storage/folders.h"
#include "table/actions/actions.h"
#include "table/actions/cells.h"
#include "table/actions/sheet_window.h"
#include "table/answers/window.h"
#include "table/book.h"
#include "table/data/window.h"
#include "table/grid/find_bar.h"
#include "table/grid/header_menu.h"
#include "table/i18n/tables.h"
#include "table/page/window.h"
#include "table/rules/window.h"
#include "table/slot/handlers.h"
#include "table/tests/engine_window.h"
#include "ui/commands/actions.h"
#include "ui/i18n/catalog.h"
#include "ui/quit.h"
#include "ui/settings/autosave.h"

namespace ulvo_table::book {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ivra::App;
using ivra::Window;
using ivra::platform::accessibility::Node;

fs::path const FIXTURES = fs::path(ULVO_SOURCE_DIR) / "table/tests/fixtures";

// The spreadsheet window on the headless platform, with its shell and a real worker.
struct BookFixture : ulvo_table::testing::EngineWindow {
    bool tab_shown()
    {
        return wait_for([&] { return update([&](App& app) { return app.read(window->book).office.active_tab() != nullptr; }); });
    }
    // The nodes below `parent` in `role`.
    std::vector<Node> children(Node const& parent, ivra::a11y::Role role)
    {
        auto found = below(parent);
        std::erase_if(found, [&](Node const& node) { return node.role != role; });
        return found;
    }
    void dispatch(std::unique_ptr<ivra::Action> action)
    {
        with_window([&](Window& shown, App& app) { shown.dispatch_action(std::move(action), app); });
        app.dispatcher->run_until_parked();
        redraw();
    }
    // Clicks the middle of the element with the id, as a hand would.
    void click_node(std::string const& id)
    {
        auto found = nodes();
        ASSERT_TRUE(found.contains(id)) << id << " is not shown; the log:\n"
                                        << fmt::format("{}", fmt::join(ivra::testing::take_logs(), "\n"));
        auto bounds = found[id].bounds.value();
        click(float((bounds[0] + bounds[2]) / 2), float((bounds[1] + bounds[3]) / 2));
        app.dispatcher->run_until_parked();
        redraw();
    }
    void click_node_at(Node const& node)
    {
        auto bounds = node.bounds.value();
        click(float((bounds[0] + bounds[2]) / 2), float((bounds[1] + bounds[3]) / 2));
        app.dispatcher->run_until_parked();
        redraw();
    }
    // New documents in tabs, each with edits the file lacks.
    void edited_tabs(std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i)
            in_book([](Book& book, auto& cx) { book.new_document(cx); });
        ASSERT_TRUE(wait_for([&] { return update([&](App& app) { return app.read(window->book).office.tabs.size(); }) == count; }));
        in_book([](Book& book, auto& cx) {
            // As an edit leaves a session; the engine's own state would say the blank is unmodified.
            for (auto& tab : book.office.tabs)
                tab.session.state = ulvo_files::session::SaveState::Dirty;
            cx.notify();
        });
        redraw();
    }
    std::vector<std::uint64_t> tab_ids()
    {
        return update([&](App& app) {
            std::vector<std::uint64_t> ids;
            for (auto const& tab : app.read(window->book).office.tabs)
                ids.push_back(tab.id);
            return ids;
        });
    }
    std::string state() { return nodes()["table-state"].label.value_or(""); }
    // Types the text into the cell of the shown tab and waits until the engine has taken it: the
    // cursor moved on, the view's inputs are all answered and the tab has unsaved work. The
    // answer and the engine's modified state can come in later batches than the cursor, and a
    // recovery step or an autosave tick run before them sees nothing to do.
    void type_into(std::string const& cell, char const* text)
    {
        in_book([&](Book& book, auto& cx) { book.send_command("cell.goto", { cell }, cx.app()); });
        ASSERT_TRUE(wait_for([&] { return name_box() == cell; })) << name_box();
        in_book([&](Book& book, auto& cx) {
            cx->update_entity(book.office.active_tab()->view, [&](ulvo_lok::view::LokView& view, auto& view_cx) {
                view.replace_text_in_range(std::nullopt, text);
                view.on_key_down({ *ivra::Keystroke::parse("enter"), false, false }, view_cx);
            });
        });
        ASSERT_TRUE(wait_for([&] { return name_box() != cell; })) << "the engine never took " << text;
        auto facts = [&] { return in_book([](Book& book, auto& cx) { return ulvo_office::recover::tab_facts(*book.office.active_tab(), cx.app()); }); };
        ASSERT_TRUE(wait_for([&] {
            auto now = facts();
            return now.served >= now.queued && ulvo_office::recover::has_unsaved_work(now);
        })) << "the engine never answered the typing of "
            << text;
    }
    // The tabs' files, opened in this order.
    std::vector<fs::path> open_copies(std::initializer_list<char const*> names)
    {
        std::vector<fs::path> files;
        for (auto const* name : names) {
            files.push_back(scratch.path() / name);
            fs::copy_file(FIXTURES / "numbers.fods", files.back());
        }
        in_book([&](Book& book, auto& cx) {
            for (auto const& file : files)
                book.open_file(file, cx);
        });
        EXPECT_TRUE(wait_for([&] { return tab_ids().size() == files.size(); }));
        return files;
    }
    void show_tab(std::size_t index)
    {
        in_book([&](Book& book, auto& cx) {
            book.office.active = book.office.tabs.at(index).id;
            cx.notify();
        });
    }
    // Into the shown tab's view, as the keyboard reaches it.
    template<typename F>
    void in_view(F&& work)
    {
        in_book([&](Book& book, auto& cx) { cx->update_entity(book.office.active_tab()->view, [&](ulvo_lok::view::LokView& view, auto& view_cx) { work(view, view_cx); }); });
    }
    void key(char const* chord)
    {
        in_view([&](ulvo_lok::view::LokView& view, auto& view_cx) { view.on_key_down({ *ivra::Keystroke::parse(chord), false, false }, view_cx); });
    }
    template<typename F>
    auto in_view_result(F&& work)
    {
        return in_book([&](Book& book, auto& cx) {
            return cx->update_entity(book.office.active_tab()->view, [&](ulvo_lok::view::LokView& view, auto& view_cx) { return work(view, view_cx); });
        });
    }
};

TEST(Book, NewDocumentsAreNumberedUntitledAndShownSavedAtA1And100Percent)
{
    BookFixture fx;
    fx.in_book([](Book& book, auto& cx) { book.new_document(cx); });
    fx.in_book([](Book& book, auto& cx) { book.new_document(cx); });
    ASSERT_TRUE(fx.wait_for([&] { return fx.update([&](App& app) { return app.read(fx.window->book).office.tabs.size() == 2; }); }));
    ASSERT_TRUE(fx.wait_for([&] { return fx.name_box() == "A1"; }));
    EXPECT_TRUE(fs::exists(fx.scratch.path() / "work/doc-0/blank.fods"));
    EXPECT_TRUE(fs::exists(fx.scratch.path() / "work/doc-1/blank.fods"));
    auto nodes = fx.nodes();
    ASSERT_TRUE(nodes.contains("office-tabs"));
    auto tabs = fx.children(nodes["office-tabs"], ivra::a11y::Role::Tab);
    ASSERT_EQ(tabs.size(), 2u);
    std::vector<std::string> labels { tabs[0].label.value_or(""), tabs[1].label.value_or("") };
    std::ranges::sort(labels);
    EXPECT_EQ(labels, (std::vector<std::string> { "Untitled 1", "Untitled 2" }));
    // In the strip in the order they were asked for, each with the next number.
    auto names = fx.update([&](App& app) {
        std::vector<std::string> in_strip;
        for (auto const& tab : app.read(fx.window->book).office.tabs)
            in_strip.push_back(tab.name.to_string());
        return in_strip;
    });
    EXPECT_EQ(names, (std::vector<std::string> { "Untitled 1", "Untitled 2" }));
    EXPECT_EQ(nodes["table-state"].label, "Saved");
    EXPECT_EQ(nodes["office-zoom"].value, "100");
    EXPECT_FALSE(nodes.contains("table-empty"));
    EXPECT_FALSE(nodes.contains("table-manual"));
    EXPECT_TRUE(nodes.contains("table-name-box"));
    EXPECT_TRUE(nodes.contains("table-formula"));
}

TEST(Book, WithoutATabItSaysWhyAndWhileOpeningItNamesTheFileEverywhere)
{
    BookFixture fx;
    auto nodes = fx.nodes();
    EXPECT_EQ(nodes["table-empty"].label, "No open document");
    EXPECT_FALSE(nodes.contains("table-state"));
    EXPECT_FALSE(nodes.contains("office-zoom"));
    EXPECT_TRUE(fx.children(nodes["office-tabs"], ivra::a11y::Role::Tab).empty());

    fs::copy_file(FIXTURES / "numbers.fods", fx.scratch.path() / "report.ods");
    fx.in_book([&](Book& book, auto& cx) { EXPECT_TRUE(book.expect_first(fx.scratch.path() / "report.ods", cx)); });
    nodes = fx.nodes();
    EXPECT_EQ(nodes["table-empty"].label, "Opening report.ods…");
    EXPECT_EQ(nodes["table-state"].label, "Opening report.ods…");
    auto tabs = fx.children(nodes["office-tabs"], ivra::a11y::Role::Tab);
    ASSERT_EQ(tabs.size(), 1u);
    EXPECT_EQ(tabs[0].label, "report.ods");
    EXPECT_FALSE(nodes.contains("office-zoom"));
}

TEST(Book, ACommandThatNeedsADocumentSaysSoOnceWithoutOneAndCloseTabSaysNothing)
{
    BookFixture fx;
    struct Case {
        std::unique_ptr<ivra::Action> action;
        std::size_t notices;
    };
    std::vector<Case> cases;
    cases.push_back({ std::make_unique<office::Save>(), 1 });
    cases.push_back({ std::make_unique<office::SaveAs>(), 1 });
    cases.push_back({ std::make_unique<office::Print>(), 1 });
    cases.push_back({ std::make_unique<office::Export>(), 1 });
    cases.push_back({ std::make_unique<office::FindReplace>(), 1 });
    cases.push_back({ std::make_unique<office::CloseTab>(), 0 });
    cases.push_back({ std::make_unique<office::ZoomIn>(), 0 });
    cases.push_back({ std::make_unique<table::RowBreak>(), 1 });
    cases.push_back({ std::make_unique<table::PageSetup>(), 1 });
    cases.push_back({ std::make_unique<table::RemoveRowBreak>(), 1 });
    cases.push_back({ std::make_unique<table::RemoveColumnBreak>(), 1 });
    cases.push_back({ std::make_unique<table::AutoCalculate>(), 1 });
    // Every plain engine command of the window's groups, and the data group's questions.
    auto built = [&](std::string_view name) { return fx.update([&](App& app) { return app.actions().build(name, nlohmann::json()).value(); }); };
    for (auto const& row : ulvo_table::actions::engine_actions())
        cases.push_back({ built(row.name), 1 });
    for (auto const* name : { "table::Sort", "table::StandardFilter", "table::RemoveDuplicates", "table::TextToColumns", "table::PasteValues", "table::PasteFormulas" })
        cases.push_back({ built(name), 1 });
    for (auto& c : cases) {
        std::string name(c.action->name());
        auto before = fx.toasts().size();
        fx.dispatch(std::move(c.action));
        auto after = fx.toasts();
        ASSERT_EQ(after.size(), before + c.notices) << name;
        if (c.notices) {
            EXPECT_EQ(after.back(), "No open document") << name;
        }
    }
    // The paste-special chord takes the Data menu's road: one notice, whatever holds the keyboard.
    auto before = fx.toasts().size();
    fx.press("ctrl-shift-v");
    fx.app.dispatcher->run_until_parked();
    fx.redraw();
    auto after = fx.toasts();
    ASSERT_EQ(after.size(), before + 1);
    EXPECT_EQ(after.back(), "No open document");
}

TEST(Book, TheZoomActionsStopAtTheirLimitsAndActualSizeIsOne)
{
    BookFixture fx;
    fx.in_book([](Book& book, auto& cx) { book.new_document(cx); });
    ASSERT_TRUE(fx.tab_shown());
    auto zoom_after = [&](float from, std::unique_ptr<ivra::Action> action) {
        fx.in_book([&](Book& book, auto& cx) { cx->update_entity(book.office.active_tab()->view, [&](ulvo_lok::view::LokView& view, auto& view_cx) { view.zoom_to(from, view_cx); }); });
        fx.dispatch(std::move(action));
        return fx.update([&](App& app) { return app.read(app.read(fx.window->book).office.active_tab()->view).zoom; });
    };
    EXPECT_FLOAT_EQ(zoom_after(4, std::make_unique<office::ZoomIn>()), 4);
    EXPECT_FLOAT_EQ(zoom_after(0.25f, std::make_unique<office::ZoomOut>()), 0.25f);
    EXPECT_FLOAT_EQ(zoom_after(2.5f, std::make_unique<office::ActualSize>()), 1);
    EXPECT_EQ(fx.nodes()["office-zoom"].value, "100");
    EXPECT_GT(zoom_after(1, std::make_unique<office::ZoomIn>()), 1);
    EXPECT_NE(fx.nodes()["office-zoom"].value, "100");
}

TEST(Book, AMacroDocumentWithLinksShowsItsRiskAboveItsLinksUntilTheEngineStops)
{
    BookFixture fx;
    auto copy = fx.scratch.path() / "macro-links.fods";
    fs::copy_file(FIXTURES / "macro-links.fods", copy);
    fx.in_book([&](Book& book, auto& cx) { book.open_file(copy, cx); });
    ASSERT_TRUE(fx.tab_shown());
    ASSERT_TRUE(fx.wait_for([&] { return fx.nodes().contains("table-links"); })) << "the links strip never showed";
    auto nodes = fx.nodes();
    ASSERT_TRUE(nodes.contains("office-risk"));
    EXPECT_LT(nodes["office-risk"].bounds.value()[1], nodes["table-links"].bounds.value()[1]);
    EXPECT_EQ(nodes["table-state"].label, "Risk mode");

    fx.in_book([](Book& book, auto& cx) {
        book.office.stopped = "the worker ended";
        cx.notify();
    });
    nodes = fx.nodes();
    EXPECT_TRUE(nodes.contains("office-stopped"));
    EXPECT_FALSE(nodes.contains("office-risk"));
    EXPECT_FALSE(fx.children(nodes["office-stopped"], ivra::a11y::Role::Button).empty());
    fx.in_book([](Book& book, auto& cx) {
        book.office.restarting = true;
        cx.notify();
    });
    nodes = fx.nodes();
    EXPECT_TRUE(fx.children(nodes["office-stopped"], ivra::a11y::Role::Button).empty()) << "a restart under way offers no second one";
}

// Typed into the grid, the cell shows in the bars and the document is edited; a selection of
// numbers shows its figures in the status bar.
TEST(Book, TheBarsAndTheStatusFollowTheGrid)
{
    BookFixture fx;
    auto copy = fx.scratch.path() / "numbers.fods";
    fs::copy_file(FIXTURES / "numbers.fods", copy);
    fx.in_book([&](Book& book, auto& cx) { book.open_file(copy, cx); });
    ASSERT_TRUE(fx.tab_shown());
    ASSERT_TRUE(fx.wait_for([&] { return fx.name_box() == "A1"; }));
    auto in_view = [&](auto&& work) {
        fx.in_book([&](Book& book, auto& cx) { cx->update_entity(book.office.active_tab()->view, [&](ulvo_lok::view::LokView& view, auto& view_cx) { work(view, view_cx); }); });
    };
    auto key = [&](char const* chord) { in_view([&](ulvo_lok::view::LokView& view, auto& view_cx) { view.on_key_down({ *ivra::Keystroke::parse(chord), false, false }, view_cx); }); };
    fx.in_book([](Book& book, auto& cx) { book.send_command("cell.goto", { "B2" }, cx.app()); });
    ASSERT_TRUE(fx.wait_for([&] { return fx.name_box() == "B2"; }));
    in_view([](ulvo_lok::view::LokView& view, auto&) { view.replace_text_in_range(std::nullopt, "12"); });
    key("enter");
    ASSERT_TRUE(fx.wait_for([&] { return fx.name_box() == "B3"; }));
    fx.in_book([](Book& book, auto& cx) { book.send_command("cell.goto", { "B2" }, cx.app()); });
    auto formula = [&] { return fx.update([&](App& app) { return app.read(app.read(fx.window->book).bars.formula).text(); }); };
    ASSERT_TRUE(fx.wait_for([&] { return fx.name_box() == "B2" && formula() == "12"; })) << fx.name_box() << " " << formula();
    EXPECT_EQ(fx.nodes()["table-state"].label, "Edited");

    key("shift-down");
    key("shift-down");
    // The figures of the open's selection stand until the engine reports the new one's.
    EXPECT_TRUE(fx.wait_for([&] { return fx.nodes()["table-figures"].label.value_or("").find("Sum 64") != std::string::npos; })) << fx.nodes()["table-figures"].label.value_or("none");

    // A formula error at the cursor shows in the catalog's words.
    fx.in_book([](Book& book, auto& cx) { book.send_command("cell.goto", { "H20" }, cx.app()); });
    ASSERT_TRUE(fx.wait_for([&] { return fx.name_box() == "H20"; }));
    in_view([](ulvo_lok::view::LokView& view, auto&) { view.replace_text_in_range(std::nullopt, "=1/0"); });
    key("enter");
    ASSERT_TRUE(fx.wait_for([&] { return fx.name_box() == "H21"; }));
    fx.in_book([](Book& book, auto& cx) { book.send_command("cell.goto", { "H20" }, cx.app()); });
    EXPECT_TRUE(fx.wait_for([&] { return fx.nodes()["table-figures"].label == "Error: division by zero"; })) << fx.nodes()["table-figures"].label.value_or("none");

    // The calculation switch follows the state the worker reports: off, then on again.
    for (bool manual : { true, false }) {
        fx.dispatch(std::make_unique<table::AutoCalculate>());
        EXPECT_TRUE(fx.wait_for([&] { return fx.nodes().contains("table-manual") == manual; })) << manual;
    }
}

// The worker is killed under a saved and an edited document: a keystroke brings the stopped strip,
// and its reopen brings the saved one back from its unchanged file and the edited one from its
// point, with the typing.
TEST(Book, AStoppedEngineReopensEveryDocumentFromItsFileOrItsPoint)
{
    BookFixture fx;
    base::testing::ScopedEnv data { "XDG_DATA_HOME", (fx.scratch.path() / "data").string() };
    // The run before crashed with a file open that nothing here reopens: the lock its engine left
    // beside that file goes, as the index names the file.
    auto data_dir = ulvo_platform::storage::app_dir(ulvo_platform::AppKind::UlvoTable).value();
    auto left = fx.scratch.path() / "left.ods";
    base::testing::write_file(left, "theirs");
    auto left_lock = ulvo_office::open::engine_lock_path(left);
    base::testing::write_file(left_lock, ",u,h,t,file://" + (fx.scratch.path() / "worker/old/profile").string() + ";");
    fs::create_directories(data_dir / "recovery/1-0-ab");
    base::testing::write_file(data_dir / "recovery/index.json",
        R"([{"slot":"1-0-ab","name":"left.ods","format":"ods","sealed":false,"held":false,"path":")" + left.string() + R"("}])");
    ASSERT_TRUE(ulvo_files::crash::write_session_lock(data_dir, 1));
    fx.update([&](App& app) { start_recovery(fx.window->book, app); });
    EXPECT_TRUE(fx.update([&](App& app) { return app.read(fx.window->book).office.recovery->kept.empty(); })) << "the start itself takes up what the crashed run left";
    auto saved = fx.scratch.path() / "saved.fods";
    auto edited = fx.scratch.path() / "edited.fods";
    fs::copy_file(FIXTURES / "numbers.fods", saved);
    fs::copy_file(FIXTURES / "numbers.fods", edited);
    auto tab_count = [&] { return fx.update([&](App& app) { return app.read(fx.window->book).office.tabs.size(); }); };
    fx.in_book([&](Book& book, auto& cx) {
        book.open_file(saved, cx);
        book.open_file(edited, cx);
    });
    ASSERT_TRUE(fx.wait_for([&] { return tab_count() == 2; }));
    ASSERT_TRUE(fx.wait_for([&] { return fx.name_box() == "A1"; }));
    fx.type_into("B2", "4242");
    auto last_point = [&] { return fx.update([&](App& app) { return app.read(fx.window->book).office.recovery->last_point_at; }); };
    // The window's clock is the test's: the first recovery step comes 2 s after the start.
    fx.advance(2100ms);
    ASSERT_TRUE(fx.wait_for([&] { return last_point().has_value(); })) << "no recovery point was taken";
    auto before = base::testing::read_file(saved);
    ASSERT_TRUE(fx.wait_for([&] { return !fs::exists(left_lock); })) << "the crashed run's lock stays";
    EXPECT_EQ(base::testing::read_file(left), "theirs");

    // An untitled document edited after the last point has none to come back from.
    fx.in_book([](Book& book, auto& cx) { book.new_document(cx); });
    ASSERT_TRUE(fx.wait_for([&] { return tab_count() == 3; }));
    fx.in_book([](Book& book, auto& cx) {
        book.office.tabs.back().session.state = ulvo_files::session::SaveState::Dirty;
        cx.notify();
    });

    ASSERT_EQ(::kill(fx.worker->lock()->worker_pid(), SIGKILL), 0);
    fx.key("down");
    ASSERT_TRUE(fx.wait_for([&] { return fx.nodes().contains("office-stopped"); })) << "a keystroke after the end brought no stopped strip";

    auto ids = [&] { return fx.update([&](App& app) { std::vector<std::uint64_t> shown; for (auto const& tab : app.read(fx.window->book).office.tabs) shown.push_back(tab.id); return shown; }); };
    auto before_ids = ids();
    // The stopped strip's text: the label of the strip or of an element inside it.
    auto stopped_text = [&] {
        auto found = fx.nodes();
        if (!found.contains("office-stopped"))
            return std::string();
        std::map<ivra::platform::accessibility::NodeId, Node> all;
        for (auto const& [id, node] : fx.platform_window().a11y_updates().back().nodes)
            all.emplace(id, node);
        std::string labels;
        std::vector<Node> walk { found["office-stopped"] };
        while (!walk.empty()) {
            auto node = walk.back();
            walk.pop_back();
            labels += node.label.value_or("") + " ";
            for (auto child : node.children)
                if (auto at = all.find(child); at != all.end())
                    walk.push_back(at->second);
        }
        return labels;
    };
    auto restarting = [&] { return fx.update([&](App& app) { return app.read(fx.window->book).office.restarting; }); };
    {
        // A restart that fails says why in the strip and can be tried again.
        base::testing::ScopedEnv missing { "ULVO_LOK_WORKER", (fx.scratch.path() / "no-worker").string() };
        fx.in_book([](Book& book, auto& cx) { ulvo_office::recover::restart_engine(book, cx); });
        auto reason = [&] { return fx.update([&](App& app) { return app.read(fx.window->book).office.stopped.value_or(""); }); };
        ASSERT_TRUE(fx.wait_for([&] { return !restarting() && reason().find("no-worker") != std::string::npos; })) << reason();
        EXPECT_NE(stopped_text().find("no-worker"), std::string::npos) << stopped_text();
        EXPECT_EQ(ids(), before_ids);
    }
    fx.in_book([](Book& book, auto& cx) { ulvo_office::recover::restart_engine(book, cx); });
    ASSERT_TRUE(fx.wait_for([&] { auto now = ids(); return now.size() == 2 && now[0] > before_ids.back(); })) << "the documents never came back";
    auto names = [&] {
        return fx.update([&](App& app) {
            std::vector<std::string> shown;
            for (auto const& tab : app.read(fx.window->book).office.tabs)
                shown.push_back(tab.name.to_string());
            // The file and the point open side by side: either may come first.
            std::ranges::sort(shown);
            return shown;
        });
    };
    ASSERT_TRUE(fx.wait_for([&] { return names() == std::vector<std::string> { "edited.fods", "saved.fods" }; })) << fmt::format("{}", fmt::join(names(), ", "));
    auto named = [](Book& book, std::string_view name) -> Tab& { return *std::ranges::find_if(book.office.tabs, [&](Tab const& tab) { return tab.name.view() == name; }); };
    EXPECT_FALSE(fx.nodes().contains("office-stopped"));
    fx.in_book([&](Book& book, auto& cx) {
        book.office.active = named(book, "edited.fods").id;
        book.send_command("cell.goto", { "B2" }, cx.app());
    });
    auto formula = [&] { return fx.update([&](App& app) { return app.read(app.read(fx.window->book).bars.formula).text(); }); };
    ASSERT_TRUE(fx.wait_for([&] { return fx.name_box() == "B2" && formula() == "4242"; })) << fx.name_box() << " " << formula();
    auto toasted = [&](std::string_view part) { return std::ranges::any_of(fx.toasts(), [&](std::string const& shown) { return shown.find(part) != std::string::npos; }); };
    EXPECT_TRUE(toasted("unsaved content from")) << fmt::format("{}", fmt::join(fx.toasts(), " | "));
    EXPECT_TRUE(toasted("Not reopened: Untitled 1.")) << fmt::format("{}", fmt::join(fx.toasts(), " | "));
    EXPECT_EQ(base::testing::read_file(saved), before);
    fx.in_book([&](Book& book, auto&) {
        EXPECT_EQ(named(book, "saved.fods").session.path, saved) << "the saved document is its own file again";
        EXPECT_FALSE(named(book, "edited.fods").session.path) << "the edited one is a copy until saved";
    });

    // The index names the saved tab's file; closing a tab takes its slot, its points and its
    // entry with it.
    fs::path index;
    fs::path folder;
    std::string slot;
    fx.in_book([&](Book& book, auto&) {
        auto const& recovery = *book.office.recovery;
        slot = recovery.slots.at(named(book, "edited.fods").id).slot;
        folder = ulvo_office::recover::slot_dir(recovery.data_dir, slot);
        index = ulvo_office::recover::index_path(recovery.data_dir);
    });
    ASSERT_TRUE(fs::exists(folder));
    auto index_says = [&](std::string const& part) { return base::testing::read_file(index).find(part) != std::string::npos; };
    ASSERT_TRUE(fx.wait_for([&] { return index_says("\"path\":\"" + saved.string() + "\"") && index_says(slot); })) << base::testing::read_file(index);
    fx.with_window([&](Window& shown, App& app) {
        app.update_entity(fx.window->book, [&](Book& book, ivra::Context<Book>& cx) { ulvo_office::close::close_and_release(book, named(book, "edited.fods").id, shown, cx); });
    });
    ASSERT_TRUE(fx.wait_for([&] { return !index_says(slot); })) << base::testing::read_file(index);
    EXPECT_FALSE(fs::exists(folder)) << "the closed tab's points stay";
    EXPECT_TRUE(fx.update([&](App& app) { return app.read(fx.window->book).office.recovery->slots.size() == 1; }));
}

// Autosave writes the user's own .ods once an edit has rested for a whole tick, never while the
// edits keep coming, and only once for one edit; the disk's own events count the writes.
TEST(Book, AutosaveWritesAnEditedFileOnceItRestsAndNotWhileEditsKeepComing)
{
    BookFixture fx;
    base::testing::ScopedEnv data { "XDG_DATA_HOME", (fx.scratch.path() / "data").string() };
    auto folder = fx.scratch.path() / "files";
    fs::create_directories(folder);
    auto report = folder / "Report.ods";
    {
        auto held = fx.worker->lock();
        auto made = held->open(FIXTURES / "numbers.fods", "", ulvo_lok::protocol::Wanted::Spreadsheet);
        ASSERT_TRUE(made) << made.error().text();
        ASSERT_TRUE(made->save_to(*held, report, "ods"));
        ASSERT_TRUE(made->close(*held));
    }
    base::UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_TRUE(watch);
    // A save replaces the file by a rename; the engine itself opens the file for writing and closes
    // it again without writing, so closes do not count.
    ASSERT_GE(::inotify_add_watch(watch.get(), folder.c_str(), IN_MOVED_TO), 0);
    std::size_t writes = 0;
    auto count_writes = [&] {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t got; (got = ::read(watch.get(), buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + got;) {
                auto const* event = reinterpret_cast<inotify_event const*>(at);
                if (event->len && std::string_view(event->name) == "Report.ods")
                    ++writes;
                at += sizeof(inotify_event) + event->len;
            }
        return writes;
    };
    fx.update([&](App& app) {
        ulvo_ui::settings::autosave::Autosave on;
        on.on = true;
        app.set_global(std::move(on));
        start_recovery(fx.window->book, app);
    });
    fx.in_book([&](Book& book, auto& cx) { book.open_file(report, cx); });
    ASSERT_TRUE(fx.tab_shown());
    ASSERT_TRUE(fx.wait_for([&] { return fx.name_box() == "A1"; }));
    auto state = [&] { return fx.update([&](App& app) { return app.read(fx.window->book).office.tabs.front().session.state; }); };
    auto autosaved = [&] { return std::ranges::count_if(ivra::testing::take_logs(), [](std::string const& line) { return line.ends_with("office: autosaving tab 0"); }); };
    (void)count_writes();
    (void)autosaved();

    // An edit between every two ticks: the file is never written.
    char const* cells[] = { "B2", "B3", "B4", "B5" };
    for (std::size_t i = 0; i + 1 < std::size(cells); ++i) {
        fx.type_into(cells[i], fmt::format("{}", 4240 + i).c_str());
        ASSERT_TRUE(fx.wait_for([&] { return state() == ulvo_files::session::SaveState::Dirty; }));
        fx.advance(2000ms);
        fx.app.dispatcher->run_until_parked();
    }
    EXPECT_EQ(autosaved(), 0);
    EXPECT_EQ(count_writes(), 0u) << "a save came while the edits kept coming";

    // Left alone for two ticks, the edit is saved once.
    fx.advance(2000ms);
    fx.app.dispatcher->run_until_parked();
    fx.advance(2000ms);
    ASSERT_TRUE(fx.wait_for([&] { return count_writes() > 0 && state() == ulvo_files::session::SaveState::Saved; })) << "no autosave";
    fx.advance(2000ms);
    fx.app.dispatcher->run_until_parked();
    fx.advance(2000ms);
    fx.app.dispatcher->run_until_parked();
    EXPECT_EQ(count_writes(), 1u) << "the file was written more than once for one edit";

    auto csv = fx.scratch.path() / "report.csv";
    {
        auto held = fx.worker->lock();
        auto saved = held->open(report, "", ulvo_lok::protocol::Wanted::Spreadsheet);
        ASSERT_TRUE(saved) << saved.error().text();
        ASSERT_TRUE(saved->save_csv(*held, csv, ','));
        (void)saved->close(*held);
    }
    auto text = base::testing::read_file(csv);
    EXPECT_NE(text.find("4242"), std::string::npos) << text;
}

TEST(Book, ItsWeakHoldersShowOneEngineErrorAndDoNothingOnceItIsGone)
{
    BookFixture fx;
    auto weak = fx.window->book.downgrade();
    fx.update([&](App& app) { show_engine_error(weak, "x", app); });
    EXPECT_EQ(fx.toasts(), std::vector<std::string> { "The engine refused: x" });
    fx.update([&](App& app) { show_engine_error(weak, "", app); });
    EXPECT_EQ(fx.toasts().back(), "The engine gave no reason.");
    fx.update([&](App& app) { send_command(weak, "cell.goto", { "B2" }, app); });
    EXPECT_EQ(fx.toasts().back(), "No open document");
    auto shown = fx.toasts().size();

    // The window goes, with its root; the stack where notices would go stays.
    auto toaster = fx.update([&](App& app) { return app.read(fx.window->root).toaster; });
    fx.update([&](App&) { fx.window.reset(); });
    fx.redraw();
    ASSERT_FALSE(weak.upgrade());
    ivra::testing::take_logs();
    fx.update([&](App& app) {
        show_engine_error(weak, "x", app);
        send_command(weak, "cell.goto", { "B2" }, app);
    });
    EXPECT_EQ(fx.update([&](App& app) { return app.read(toaster).entries.size(); }), shown);
    EXPECT_TRUE(fx.logs("ulvo_table::book").empty());
    EXPECT_TRUE(fx.logs("ulvo_office").empty());
}

// The office dialogs' buttons run the save chain's step for the tab and the intent the question
// was asked for: on new documents, which have no file, each step shows what it did in the log, a
// notice or the tabs left. A choice empties the slot unless its step asked again, and leaving
// without a choice gives a waiting quit up.
TEST(Book, TheOfficeDialogsRunTheChosenStepWithTheirTabAndIntent)
{
    BookFixture fx;
    fx.edited_tabs(3);
    base::testing::ScopedEnv home { "HOME", fx.scratch.path().string() };
    fs::create_directories(fx.scratch.path() / "Documents");
    using ulvo_office::dialog::ClearCopy;
    using ulvo_office::dialog::Conflict;
    using ulvo_office::dialog::Unsaved;
    auto cleared = fx.scratch.path() / "Documents/cleared.xlsx";
    std::vector<std::string> lines;
    auto said = [&] {
        for (auto const& line : ivra::testing::take_logs())
            for (auto const* part : { "office: the save panel was cancelled", "office: the quit stopped", "office: closed ", "office: asks where to save tab " })
                if (auto at = line.find(part); at != std::string::npos)
                    lines.push_back(line.substr(at));
        return lines;
    };
    struct Case {
        ulvo_office::OfficeDialog asked;
        char const* button;
        std::vector<std::string> lines;
        std::vector<std::uint64_t> tabs;
        char const* next = "none";
        char const* notice = nullptr;
    };
    auto asking = [&] {
        return fx.update([&](App& app) -> std::string {
            auto const& slot = app.read(fx.window->book).office.dialog;
            if (!slot)
                return "none";
            if (auto const* unsaved = std::get_if<Unsaved>(&*slot))
                return fmt::format("unsaved {} {}", unsaved->tab, int(unsaved->then));
            return "another";
        });
    };
    Case const cases[] = {
        // A new document has no file: its save asks where, and the panel's cancel stops the quit.
        { Unsaved { 0, Then::Quit }, "office-unsaved-save", { "office: asks where to save tab 0", "office: the save panel was cancelled", "office: the quit stopped" }, { 0, 1, 2 } },
        { Conflict { 0, Then::Window }, "office-conflict-copy", { "office: asks where to save tab 0", "office: the save panel was cancelled", "office: the quit stopped" }, { 0, 1, 2 } },
        { Conflict { 0, Then::Nothing }, "office-conflict-copy", { "office: asks where to save tab 0", "office: the save panel was cancelled" }, { 0, 1, 2 } },
        // Keeping ours needs the file it goes over.
        { Conflict { 0, Then::Nothing }, "office-conflict-keep", {}, { 0, 1, 2 }, "none", "Untitled 1 was not saved: no path" },
        { Conflict { 0, Then::Quit }, "office-conflict-reload", { "office: the quit stopped" }, { 0, 1, 2 } },
        { Conflict { 0, Then::Nothing }, "office-conflict-reload", {}, { 0, 1, 2 } },
        { Conflict { 0, Then::Quit }, "office-conflict-cancel", { "office: the quit stopped" }, { 0, 1, 2 } },
        { Conflict { 0, Then::Nothing }, "office-conflict-cancel", {}, { 0, 1, 2 } },
        { Unsaved { 0, Then::Tab }, "office-unsaved-cancel", { "office: the quit stopped" }, { 0, 1, 2 } },
        { Unsaved { 0, Then::Tab }, "office-unsaved-discard", { "office: closed Untitled 1" }, { 1, 2 } },
        // Discarding during a window's close goes on with the next tab, which asks in turn.
        { Unsaved { 1, Then::Window }, "office-unsaved-discard", { "office: closed Untitled 2" }, { 2 }, "unsaved 2 1" },
        // A password document's copy held without its password: Cancel writes nothing and stops
        // the quit; agreeing goes on with the Save As the question held back.
        { ClearCopy { 2, cleared, Then::Quit }, "office-clear-cancel", { "office: the quit stopped" }, { 2 } },
        { ClearCopy { 2, cleared, Then::Nothing }, "office-clear-save", {}, { 2 } },
    };
    for (auto const& c : cases) {
        fx.in_book([&](Book& book, auto& cx) {
            book.office.dialog = c.asked;
            cx.notify();
        });
        fx.redraw();
        (void)said();
        lines.clear();
        if (std::string_view(c.button).ends_with("save") || std::string_view(c.button).ends_with("copy"))
            fx.app.platform->script_new_path_answer(std::optional<fs::path> {});
        auto notices = fx.toasts().size();
        fx.click_node(c.button);
        fx.wait_for([&] { return said().size() >= c.lines.size(); }, 5s);
        EXPECT_EQ(said(), c.lines) << c.button;
        EXPECT_EQ(fx.tab_ids(), c.tabs) << c.button;
        EXPECT_EQ(asking(), c.next) << c.button;
        auto shown = fx.toasts();
        if (c.notice)
            EXPECT_TRUE(shown.size() > notices && shown.back() == c.notice) << c.button << ": " << (shown.empty() ? "" : shown.back());
        else
            EXPECT_EQ(shown.size(), notices) << c.button << ": " << (shown.empty() ? "" : shown.back());
        auto nodes = fx.nodes();
        EXPECT_EQ(nodes.contains("office-unsaved"), std::string_view(c.next) != "none") << c.button;
        EXPECT_FALSE(nodes.contains("office-conflict")) << c.button;
        EXPECT_FALSE(nodes.contains("office-clear")) << c.button;
    }
    EXPECT_TRUE(fx.wait_for([&] { return fs::exists(cleared); })) << "the agreed copy was not written";
    auto const& asked = fx.app.platform->new_path_questions();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked.front().name, "Untitled 1.xlsx") << "a new document is offered as xlsx";
    EXPECT_EQ(asked.front().folder, std::optional(fx.scratch.path() / "Documents")) << "a new document starts in the documents folder";
}

// The quit closes every tab in turn, asking about each with edits; Don't Save on the last one
// quits, and Cancel on any keeps the rest open.
TEST(Book, AQuitAsksAboutEveryEditedTabAndQuitsAfterTheLast)
{
    BookFixture fx;
    fx.edited_tabs(3);
    auto stopped = [] { return std::ranges::count_if(ivra::testing::take_logs(), [](std::string const& line) { return line.find("office: the quit stopped") != std::string::npos; }); };
    auto quit = [&] {
        fx.update([](App& app) { ulvo_ui::request_quit(app); });
        fx.app.dispatcher->run_until_parked();
        fx.redraw();
    };
    quit();
    ASSERT_TRUE(fx.nodes().contains("office-unsaved-discard")) << "a quit with edited tabs asks first";
    EXPECT_FALSE(fx.app.platform->quit_requested());
    (void)stopped();
    fx.click_node("office-unsaved-cancel");
    EXPECT_EQ(stopped(), 1);
    EXPECT_EQ(fx.tab_ids().size(), 3u);
    EXPECT_FALSE(fx.nodes().contains("office-unsaved"));

    quit();
    fx.click_node("office-unsaved-discard");
    EXPECT_EQ(fx.tab_ids(), (std::vector<std::uint64_t> { 1, 2 }));
    ASSERT_TRUE(fx.nodes().contains("office-unsaved-discard")) << "the next edited tab is asked about";
    EXPECT_FALSE(fx.app.platform->quit_requested());
    fx.click_node("office-unsaved-discard");
    fx.click_node("office-unsaved-discard");
    EXPECT_TRUE(fx.tab_ids().empty());
    EXPECT_TRUE(fx.app.platform->quit_requested());
    EXPECT_EQ(stopped(), 0);
}

// The window's close (the window manager's or the drawn button) closes the tabs first: a clean one
// goes at once, an edited one asks, and the window stays until none is left.
TEST(Book, ClosingTheWindowClosesItsTabsFirstAndAsksAboutEdits)
{
    BookFixture fx;
    fx.edited_tabs(2);
    fx.in_book([](Book& book, auto& cx) {
        book.office.tabs.front().session.state = ulvo_files::session::SaveState::Saved;
        cx.notify();
    });
    EXPECT_FALSE(fx.platform_window().simulate_close_request());
    fx.app.dispatcher->run_until_parked();
    fx.redraw();
    EXPECT_EQ(fx.tab_ids(), std::vector<std::uint64_t> { 1 });
    EXPECT_TRUE(fx.nodes().contains("office-unsaved"));
    EXPECT_FALSE(fs::exists(fx.scratch.path() / "work/doc-0")) << "the closed tab's work folder stays";
    fx.click_node("office-unsaved-cancel");
    EXPECT_EQ(fx.tab_ids(), std::vector<std::uint64_t> { 1 });

    // With no tab left, the window may close.
    fx.with_window([&](Window& shown, App& app) { app.update_entity(fx.window->book, [&](Book& book, ivra::Context<Book>& cx) { ulvo_office::close::close_and_release(book, 1, shown, cx); }); });
    EXPECT_TRUE(fx.with_window([&](Window& shown, App& app) { return Book::on_window_should_close(fx.window->book.downgrade(), shown, app); }));
    EXPECT_FALSE(fx.app.platform->quit_requested());
}

// A file another program holds opens read-only: untouched, the status says so, the tab carries no
// unsaved mark and a quit closes it without asking.
TEST(Book, AFileAnotherProgramHoldsShowsReadOnlyAndClosesWithoutAsking)
{
    BookFixture fx;
    auto file = fx.scratch.path() / "held.fods";
    fs::copy_file(FIXTURES / "numbers.fods", file);
    base::testing::write_file(fx.scratch.path() / ".~lock.held.fods#", ",alice,desk,t,file:///home/alice/.config/libreoffice/4;");
    fx.in_book([&](Book& book, auto& cx) { book.open_file(file, cx); });
    ASSERT_TRUE(fx.wait_for([&] { return fx.tab_ids().size() == 1u; }));
    ASSERT_TRUE(fx.wait_for([&] { return fx.name_box() == "A1"; }));
    EXPECT_EQ(fx.state(), "Read-only");
    EXPECT_FALSE(fx.update([&](App& app) { return has_edits(app.read(fx.window->book).office.tabs.at(0), app); }));
    fx.update([](App& app) { ulvo_ui::request_quit(app); });
    fx.app.dispatcher->run_until_parked();
    fx.redraw();
    EXPECT_FALSE(fx.nodes().contains("office-unsaved"));
    EXPECT_TRUE(fx.wait_for([&] { return fx.app.platform->quit_requested(); }));
}

// The password prompt: Open does nothing while the field is empty; a typed password, spaces and
// all, starts the file's opening again and leaves the field wiped, and a prompt queued meanwhile
// comes next.
TEST(Book, ThePasswordPromptTakesAnyTypedPasswordWipesItAndShowsTheNextOne)
{
    BookFixture fx;
    auto ask = [&](char const* path, bool tried) {
        fx.with_window([&](Window& shown, App& app) {
            app.update_entity(fx.window->book, [&](Book& book, ivra::Context<Book>& cx) { ulvo_office::dialogs::ask_password(book, path, tried, false, shown, cx); });
        });
        fx.redraw();
    };
    ask("/nowhere/secret.ods", false);
    ask("/nowhere/other.ods", true);
    auto nodes = fx.nodes();
    ASSERT_TRUE(nodes.contains("office-locked"));
    EXPECT_EQ(nodes["office-locked"].label, "secret.ods is locked");
    auto open_button = [&] {
        fx.nodes();
        for (auto const& [id, node] : fx.platform_window().a11y_updates().back().nodes)
            if (node.role == ivra::a11y::Role::Button && node.label == "Open")
                return node;
        ADD_FAILURE() << "no Open button";
        return Node {};
    };
    auto press = [&](Node const& button) {
        auto bounds = button.bounds.value();
        fx.click(float((bounds[0] + bounds[2]) / 2), float((bounds[1] + bounds[3]) / 2));
        fx.app.dispatcher->run_until_parked();
        fx.redraw();
    };
    auto input = [&] {
        return fx.update([&](App& app) {
            auto const& dialog = app.read(fx.window->book).office.dialog;
            return std::get<ulvo_office::dialog::Locked>(*dialog).input;
        });
    };
    press(open_button());
    EXPECT_EQ(fx.nodes()["office-locked"].label, "secret.ods is locked") << "an empty password is no answer";

    auto field = input();
    fx.update([&](App& app) { app.update_entity(field, [](auto& typed, auto& cx) { typed.set_value("  kum quat ", cx); }); });
    fx.redraw();
    ivra::testing::take_logs();
    press(open_button());
    EXPECT_EQ(fx.update([&](App& app) { return app.read(field).text(); }), "") << "the typed password stays in its field";
    EXPECT_EQ(fx.nodes()["office-locked"].label, "other.ods is locked");
    fx.wait_for([&] { return fx.update([&](App& app) { return app.read(fx.window->book).office.pending_opens.empty(); }); });
    auto logs = ivra::testing::take_logs();
    EXPECT_TRUE(std::ranges::any_of(logs, [](std::string const& line) { return line.ends_with("office: opening secret.ods again with its password"); }))
        << fmt::format("{}", fmt::join(logs, "\n"));
    // Wherever the opening went, the password reached no log line.
    for (auto const& line : logs)
        EXPECT_EQ(line.find("kum quat"), std::string::npos) << line;

    fx.press("escape");
    fx.app.dispatcher->run_until_parked();
    fx.redraw();
    EXPECT_FALSE(fx.nodes().contains("office-locked"));
    EXPECT_FALSE(fx.update([&](App& app) { return app.read(fx.window->book).office.dialog.has_value(); }));
}

// Save writes the tab's own file in place, its mode kept and no temporary left beside it, and the
// status says so; Save As refuses a format it cannot write and moves the tab onto a new file.
TEST(Book, SaveWritesTheOwnFileAndSaveAsMovesTheTabOntoANewOne)
{
    BookFixture fx;
    auto file = fx.open_copies({ "a.fods" }).front();
    fs::permissions(file, fs::perms(0640));
    fx.type_into("B2", "4242");
    ASSERT_TRUE(fx.wait_for([&] { return fx.state() == "Edited"; })) << fx.state();
    fx.dispatch(std::make_unique<office::Save>());
    ASSERT_TRUE(fx.wait_for([&] { return fx.state() == "Saved"; })) << fx.state();
    auto written = base::testing::read_file(file);
    EXPECT_NE(written.find(R"(office:value="4242")"), std::string::npos) << "the edit is not in the file";
    EXPECT_EQ(written.find(R"(office:value="11")"), std::string::npos) << "the cell's old value is still in the file";
    EXPECT_NE(written.find(R"(office:value="217")"), std::string::npos) << "another cell went";
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0640));
    for (auto const& entry : fs::directory_iterator(fx.scratch.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".ulvo_f")) << entry.path();

    fx.app.platform->script_new_path_answer(fx.scratch.path() / "b.XLS");
    fx.dispatch(std::make_unique<office::SaveAs>());
    ASSERT_TRUE(fx.wait_for([&] { auto shown = fx.toasts(); return !shown.empty() && shown.back() == "Choose a file name ending in .xlsx, .ods"; }, 5s));
    EXPECT_FALSE(fs::exists(fx.scratch.path() / "b.XLS"));

    fx.app.platform->script_new_path_answer(fx.scratch.path() / "b.ods");
    fx.dispatch(std::make_unique<office::SaveAs>());
    auto name = [&] { return fx.update([&](App& app) { return app.read(fx.window->book).office.tabs.front().name.to_string(); }); };
    ASSERT_TRUE(fx.wait_for([&] { return name() == "b.ods"; })) << name();
    auto const& asked = fx.app.platform->new_path_questions();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked.back().folder, std::optional(fx.scratch.path())) << "the panel starts in the file's folder";
    EXPECT_EQ(asked.back().name, "a.xlsx");
    EXPECT_TRUE(base::testing::read_file(fx.scratch.path() / "b.ods").starts_with("PK")) << "an ods package";
    EXPECT_EQ(base::testing::read_file(file), written) << "the old file changed";
    fx.in_book([&](Book& book, auto&) { EXPECT_EQ(book.office.tabs.front().session.path, fs::canonical(fx.scratch.path() / "b.ods")); });
    EXPECT_EQ(fx.state(), "Saved");
}

// A file another program replaced, rewrote or removed is never written over unasked: Save shows
// the conflict and leaves their bytes; Keep writes ours, also at the path of a removed file, and
// Reload brings the disk's version into a new tab.
TEST(Book, AFileChangedOnDiskIsNotOverwrittenWithoutAsking)
{
    BookFixture fx;
    auto file = fx.open_copies({ "c.fods" }).front();
    auto theirs = base::testing::read_file(FIXTURES / "grid.fods");
    auto conflict = [&] {
        fx.dispatch(std::make_unique<office::Save>());
        return fx.wait_for([&] { return fx.nodes().contains("office-conflict"); });
    };
    auto holds = [&](char const* value) { return fs::exists(file) && base::testing::read_file(file).find(fmt::format(R"(office:value="{}")", value)) != std::string::npos; };

    fx.type_into("B2", "4242");
    base::testing::write_file(fx.scratch.path() / "c.new", theirs);
    fs::rename(fx.scratch.path() / "c.new", file);
    ASSERT_TRUE(conflict()) << "a replaced file was not asked about";
    EXPECT_EQ(fx.nodes()["office-conflict"].label, "c.fods changed on disk");
    EXPECT_EQ(base::testing::read_file(file), theirs);
    fx.click_node("office-conflict-keep");
    ASSERT_TRUE(fx.wait_for([&] { return holds("4242"); })) << "Keep did not write ours";
    EXPECT_FALSE(fx.nodes().contains("office-conflict"));

    fx.type_into("B2", "6464");
    ASSERT_TRUE(fx.wait_for([&] { return fx.state() == "Edited"; }));
    fs::remove(file);
    ASSERT_TRUE(conflict()) << "a removed file was not asked about";
    EXPECT_FALSE(fs::exists(file));
    fx.click_node("office-conflict-keep");
    ASSERT_TRUE(fx.wait_for([&] { return holds("6464"); })) << "Keep did not write the removed file again";

    fx.type_into("B2", "7575");
    ASSERT_TRUE(fx.wait_for([&] { return fx.state() == "Edited"; }));
    base::testing::write_file(file, theirs);
    auto before = fx.tab_ids();
    ASSERT_TRUE(conflict()) << "a file rewritten in place was not asked about";
    fx.click_node("office-conflict-reload");
    ASSERT_TRUE(fx.wait_for([&] { auto now = fx.tab_ids(); return now.size() == 1 && now != before; })) << "no new tab with the disk's version";
    ASSERT_TRUE(fx.wait_for([&] { return fx.state() == "Saved"; })) << fx.state();
    EXPECT_EQ(base::testing::read_file(file), theirs);
}

// A quit with three files, the second and third edited: the first closes once its undo list is as
// opened, the second asks. Cancel keeps the two; Save writes the second's file and asks about the
// third, whose Don't Save quits with its file as it was.
TEST(Book, AQuitSavesOrLeavesEachEditedFileAsAnswered)
{
    BookFixture fx;
    base::testing::ScopedEnv data { "XDG_DATA_HOME", (fx.scratch.path() / "data").string() };
    fx.update([&](App& app) { start_recovery(fx.window->book, app); });
    auto files = fx.open_copies({ "x.fods", "y.fods", "z.fods" });
    std::vector<std::string> before;
    for (auto const& file : files)
        before.push_back(base::testing::read_file(file));
    fx.show_tab(1);
    fx.type_into("B2", "4242");
    fx.show_tab(2);
    fx.type_into("B2", "5353");
    // The edited tabs keep recovery points until they close.
    auto data_dir = fx.update([&](App& app) { return app.read(fx.window->book).office.recovery->data_dir; });
    auto slot_folders = [&] {
        std::size_t found = 0;
        for (auto const& entry : fs::directory_iterator(ulvo_office::recover::recovery_dir(data_dir)))
            found += entry.is_directory();
        return found;
    };
    fx.advance(2100ms);
    ASSERT_TRUE(fx.wait_for([&] { return slot_folders() >= 2; })) << slot_folders() << " slot folders";
    auto quit = [&] {
        fx.update([](App& app) { ulvo_ui::request_quit(app); });
        return fx.wait_for([&] { return fx.nodes().contains("office-unsaved"); });
    };
    ASSERT_TRUE(quit());
    EXPECT_EQ(fx.nodes()["office-unsaved"].label, "Save changes to y.fods?");
    EXPECT_EQ(fx.tab_ids().size(), 2u) << "the unedited file did not close first";
    (void)ivra::testing::take_logs();
    fx.click_node("office-unsaved-cancel");
    EXPECT_EQ(fx.tab_ids().size(), 2u);
    EXPECT_EQ(std::ranges::count_if(ivra::testing::take_logs(), [](std::string const& line) { return line.find("office: the quit stopped") != std::string::npos; }), 1);
    EXPECT_FALSE(fx.app.platform->quit_requested());

    ASSERT_TRUE(quit());
    fx.click_node("office-unsaved-save");
    ASSERT_TRUE(fx.wait_for([&] { return fx.nodes()["office-unsaved"].label == "Save changes to z.fods?"; })) << "the third was not asked about after the save";
    EXPECT_NE(base::testing::read_file(files[1]).find(R"(office:value="4242")"), std::string::npos);
    EXPECT_FALSE(fx.app.platform->quit_requested());
    fx.click_node("office-unsaved-discard");
    EXPECT_TRUE(fx.wait_for([&] { return fx.app.platform->quit_requested(); }));
    EXPECT_TRUE(fx.tab_ids().empty());
    EXPECT_EQ(base::testing::read_file(files[0]), before[0]);
    EXPECT_EQ(base::testing::read_file(files[2]), before[2]);
    EXPECT_EQ(slot_folders(), 0u) << "a closed tab's recovery points stay";
    EXPECT_TRUE(fx.update([&](App& app) { return app.read(fx.window->book).office.recovery->slots.empty(); }));
}

// A quit's Save answered, then typing into the tab while that save writes: the save ends, but the
// tab stays with the newer edit, the quit asks about it again instead of closing it away, and
// Don't Save then quits with the file as that save wrote it.
TEST(Book, TypingDuringAQuitsSaveKeepsTheTabAndAsksAgain)
{
    BookFixture fx;
    // Enough rows that the engine takes a while to write them.
    auto file = fx.scratch.path() / "rows.fods";
    {
        std::ofstream out(file);
        out << R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:body><office:spreadsheet><table:table table:name="Sheet1">
)";
        for (int row = 0; row < 8000; ++row) {
            out << "  <table:table-row><table:table-cell/>";
            for (int column = 1; column <= 10; ++column)
                out << "<table:table-cell office:value-type=\"float\" office:value=\"" << row * 10 + column << "\"/>";
            out << "</table:table-row>\n";
        }
        out << " </table:table></office:spreadsheet></office:body>\n</office:document>\n";
    }
    fx.in_book([&](Book& book, auto& cx) { book.open_file(file, cx); });
    ASSERT_TRUE(fx.tab_shown());
    ASSERT_TRUE(fx.wait_for([&] { return fx.name_box() == "A1"; }));
    fx.type_into("A1", "4242");
    ASSERT_TRUE(fx.wait_for([&] { return fx.state() == "Edited"; })) << fx.state();
    fx.update([](App& app) { ulvo_ui::request_quit(app); });
    ASSERT_TRUE(fx.wait_for([&] { return fx.nodes().contains("office-unsaved"); }));
    std::vector<std::string> logs;
    auto logged = [&](std::string const& line) {
        auto taken = ivra::testing::take_logs();
        logs.insert(logs.end(), taken.begin(), taken.end());
        return std::ranges::any_of(logs, [&](std::string const& have) { return have.find(line) != std::string::npos; });
    };
    (void)logged("");
    // Save, and in the same turn of the window keys typed into the tab: they reach the engine
    // beside the save's step, never before the save began.
    fx.with_window([&](Window& shown, App& app) {
        app.update_entity(fx.window->book, [&](Book& book, ivra::Context<Book>& cx) {
            ulvo_office::close::on_unsaved_choice(book, ulvo_office::close::Choice::Save, shown, cx);
            cx->update_entity(book.office.active_tab()->view, [&](ulvo_lok::view::LokView& view, auto& view_cx) {
                view.replace_text_in_range(std::nullopt, "5353");
                view.on_key_down({ *ivra::Keystroke::parse("enter"), false, false }, view_cx);
            });
        });
    });
    ASSERT_TRUE(fx.wait_for([&] { return logged("office: saved ") && fx.nodes().contains("office-unsaved"); }, 60s)) << fmt::format("{}", fmt::join(logs, "\n"));
    EXPECT_EQ(fx.nodes()["office-unsaved"].label, "Save changes to rows.fods?");
    EXPECT_EQ(fx.tab_ids().size(), 1u) << "the tab stays with its newer edit";
    EXPECT_FALSE(fx.app.platform->quit_requested());
    auto const written = base::testing::read_file(file);
    EXPECT_NE(written.find(R"(office:value="4242")"), std::string::npos) << "the save wrote the edit it began with";

    fx.click_node("office-unsaved-discard");
    EXPECT_TRUE(fx.wait_for([&] { return fx.app.platform->quit_requested(); }));
    EXPECT_TRUE(fx.tab_ids().empty());
    EXPECT_EQ(base::testing::read_file(file), written);
}

// Typed into and undone with Ctrl+Z back to the file as it opened: the cell and the engine's own
// undo list read as at the open, yet the engine still calls the document modified, so Ctrl+W asks.
// The undo list alone does not close it: the engine's modified state is what says the document
// differs from its file, and an undo list can read as at the open after a change the engine keeps no
// undo step of (one that clears the list), which a close trusting the list would drop. Don't Save
// closes it with its file as it was.
TEST(Book, AnEditUndoneWithControlZStillAsksOnCloseWhileTheEngineCallsItModified)
{
    BookFixture fx;
    auto file = fx.open_copies({ "u.fods" }).front();
    auto const before = base::testing::read_file(file);
    auto doc = fx.update([&](App& app) { return app.read(fx.window->book).office.active_tab()->doc; });
    auto saved_undo = fx.update([&](App& app) { return app.read(fx.window->book).office.active_tab()->saved_undo; });
    ASSERT_TRUE(saved_undo);
    auto undo_text = [&] {
        auto read = ulvo_office::query_undo_text(fx.worker, doc);
        return read ? *read : "(" + read.error().text() + ")";
    };
    fx.type_into("B2", "4242");
    ASSERT_TRUE(fx.wait_for([&] { return fx.state() == "Edited"; })) << fx.state();
    EXPECT_NE(undo_text(), *saved_undo);
    fx.key("ctrl-z");
    ASSERT_TRUE(fx.wait_for([&] { return undo_text() == *saved_undo; }, 10s)) << undo_text();
    fx.in_book([&](Book& book, auto& cx) { book.send_command("cell.goto", { "B2" }, cx.app()); });
    ASSERT_TRUE(fx.wait_for([&] { return fx.name_box() == "B2"; }));
    auto b2 = ulvo_office::query_cell_contents(fx.worker, doc);
    ASSERT_TRUE(b2) << b2.error().text();
    EXPECT_EQ(*b2, "11") << "the undo brought the cell back";
    EXPECT_EQ(fx.state(), "Edited") << "25.2 keeps the modified state after an undo to the opened state";

    fx.dispatch(std::make_unique<office::CloseTab>());
    ASSERT_TRUE(fx.wait_for([&] { return fx.nodes().contains("office-unsaved"); }));
    EXPECT_EQ(fx.nodes()["office-unsaved"].label, "Save changes to u.fods?");
    fx.click_node("office-unsaved-discard");
    EXPECT_TRUE(fx.wait_for([&] { return fx.tab_ids().empty(); }));
    EXPECT_EQ(base::testing::read_file(file), before);
}

// The worker killed while it writes a save: the save fails with its notice, the file keeps its
// bytes and the tab its edit.
TEST(Book, AWorkerKilledDuringASaveLeavesTheFileAsItWas)
{
    BookFixture fx;
    auto file = fx.open_copies({ "k.fods" }).front();
    auto before = base::testing::read_file(file);
    fx.type_into("B2", "4242");
    ASSERT_TRUE(fx.wait_for([&] { return fx.state() == "Edited"; }));
    // The save's engine step starts on a background thread at once and holds the worker: the
    // engine takes far longer to write the document than the kill takes to follow.
    auto pid = fx.worker->lock()->worker_pid();
    fx.with_window([&](Window& shown, App& app) {
        app.update_entity(fx.window->book, [&](Book& book, ivra::Context<Book>& cx) { ulvo_office::save::save_document(book, book.office.tabs.front().id, Then::Nothing, shown, cx); });
    });
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    // The view's own requests fail on the dead worker too, and their notices may come after the save's.
    ASSERT_TRUE(fx.wait_for([&] { return std::ranges::any_of(fx.toasts(), [](std::string const& shown) { return shown.starts_with("k.fods was not saved: "); }); }))
        << fmt::format("{}", fmt::join(fx.toasts(), "\n"));
    EXPECT_EQ(base::testing::read_file(file), before);
    fx.in_book([](Book& book, auto&) {
        EXPECT_FALSE(book.office.tabs.front().saving);
        EXPECT_NE(book.office.tabs.front().session.state, ulvo_files::session::SaveState::Saved);
    });
    for (auto const& entry : fs::directory_iterator(fx.scratch.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".ulvo_f")) << entry.path();
}

}
}

namespace ulvo_table::book {
namespace {

// A header cell as the window shows it to a screen reader: its name and its place.
struct Shown {
    std::string name;
    double near = 0;
    double far = 0;
};

// The grid frames the engine's cells with drawn headers: each header lies over the cells the
// engine puts there, at every zoom and far down the sheet; a header click selects the engine's
// line (Shift extends), and an edge drag gives the engine's line its new size.
TEST(Grid, TheHeadersLieOverTheEnginesCellsAndTheirClicksAndEdgesReachIt)
{
    BookFixture fx;
    auto copy = fx.scratch.path() / "uneven.fods";
    fs::copy_file(FIXTURES / "uneven.fods", copy);
    fx.in_book([&](Book& book, auto& cx) { book.open_file(copy, cx); });
    ASSERT_TRUE(fx.tab_shown());
    auto headers = [&](bool columns) {
        auto nodes = fx.nodes();
        std::vector<Shown> shown;
        for (auto const& node : fx.children(nodes[columns ? "table-columns" : "table-rows"], columns ? ivra::a11y::Role::ColumnHeader : ivra::a11y::Role::RowHeader)) {
            auto bounds = node.bounds.value_or(std::array<double, 4> {});
            shown.push_back({ node.label.value_or(""), columns ? bounds[0] : bounds[1], columns ? bounds[2] : bounds[3] });
        }
        std::ranges::sort(shown, {}, &Shown::near);
        return shown;
    };
    auto find = [](std::vector<Shown> const& shown, std::string const& name) -> std::optional<Shown> {
        auto at = std::ranges::find(shown, name, &Shown::name);
        return at == shown.end() ? std::nullopt : std::optional(*at);
    };
    // The engine's cell cursor, in window points.
    auto cursor = [&] {
        return fx.update([&](App& app) -> std::optional<ivra::Bounds<ivra::Pixels>> {
            auto const& view = app.read(app.read(fx.window->book).office.active_tab()->view);
            if (!view.sheet.cell_cursor)
                return std::nullopt;
            return view.engine_rect_to_window(*view.sheet.cell_cursor);
        });
    };
    auto near = [](double a, double b) { return std::abs(a - b) <= 1.0; };
    auto lies_over_cursor = [&](std::string const& column, std::string const& row) {
        auto at = cursor();
        auto over = find(headers(true), "Column " + column);
        auto beside = find(headers(false), "Row " + row);
        return at && over && beside && near(over->near, at->origin.x.value) && near(over->far, at->origin.x.value + at->size.width.value)
            && near(beside->near, at->origin.y.value) && near(beside->far, at->origin.y.value + at->size.height.value);
    };
    auto go = [&](char const* cell) { fx.in_book([&](Book& book, auto& cx) { book.send_command("cell.goto", { cell }, cx.app()); }); };
    auto zoom = [&](float to) {
        fx.in_book([&](Book& book, auto& cx) { cx->update_entity(book.office.active_tab()->view, [&](ulvo_lok::view::LokView& view, auto& view_cx) { view.zoom_to(to, view_cx); }); });
    };

    ASSERT_TRUE(fx.wait_for([&] { return !headers(true).empty() && !headers(false).empty(); })) << fmt::format("{}", fmt::join(ivra::testing::take_logs(), "\n"));
    auto first = headers(true);
    EXPECT_EQ(first.front().name, "Column A");
    EXPECT_EQ(headers(false).front().name, "Row 1");
    // At each zoom, the cell under the third column header and the fourth row header shown (a
    // zoom keeps the view's middle, so which they are differs).
    for (float at : { 1.0f, 0.5f, 2.0f }) {
        SCOPED_TRACE(fmt::format("zoom {}", at));
        zoom(at);
        fx.redraw();
        auto across = headers(true);
        auto down = headers(false);
        ASSERT_GE(across.size(), 3u);
        ASSERT_GE(down.size(), 4u);
        auto column = across[2].name.substr(std::string_view("Column ").size());
        auto row = down[3].name.substr(std::string_view("Row ").size());
        go((column + row).c_str());
        EXPECT_TRUE(fx.wait_for([&] { return fx.name_box() == column + row && lies_over_cursor(column, row); })) << column << row;
    }
    zoom(1);
    go("B1001");
    EXPECT_TRUE(fx.wait_for([&] { return fx.name_box() == "B1001" && lies_over_cursor("B", "1001"); })) << "scrolled 1000 rows down";
    go("A1");
    ASSERT_TRUE(fx.wait_for([&] { return fx.name_box() == "A1" && lies_over_cursor("A", "1"); }));

    // B, then Shift on D: the engine selects B to D whole.
    auto middle = [](Shown const& header, double across) { return std::pair { float((header.near + header.far) / 2), float(across) }; };
    auto strip_y = [&] { return fx.nodes()["table-columns"].bounds.value()[1] + 12; };
    auto b = find(headers(true), "Column B");
    auto d = find(headers(true), "Column D");
    ASSERT_TRUE(b && d);
    auto [bx, by] = middle(*b, strip_y());
    fx.click(bx, by);
    ASSERT_TRUE(fx.wait_for([&] { return fx.name_box() == "B1:B1048576"; })) << fx.name_box();
    auto [dx, dy] = middle(*d, strip_y());
    fx.move(dx, dy);
    fx.send(ivra::MouseDownEvent { { ivra::px(dx), ivra::px(dy) }, 1, ivra::MouseButton::Left, { .shift = true }, false });
    fx.send(ivra::MouseUpEvent { { ivra::px(dx), ivra::px(dy) }, 1, ivra::MouseButton::Left, { .shift = true } });
    EXPECT_TRUE(fx.wait_for([&] { return fx.name_box() == "B1:D1048576"; })) << fx.name_box();

    // Column C's right edge 100 px to the right, and row 3's lower edge 30 px down, at zoom 1: the
    // engine's lines are 1500 and 450 twips longer, as the sheet's geometry reads back.
    auto sizes = [&] {
        return fx.update([&](App& app) -> std::optional<std::pair<std::int32_t, std::int32_t>> {
            auto const& book = app.read(fx.window->book);
            auto const* kept = book.facts.empty() ? nullptr : &book.facts.front();
            if (!kept || !kept->axes)
                return std::nullopt;
            auto width = kept->axes->columns.offset(3) - kept->axes->columns.offset(2);
            auto height = kept->axes->rows.offset(3) - kept->axes->rows.offset(2);
            return std::pair { width, height };
        });
    };
    auto before = sizes();
    ASSERT_TRUE(before);
    auto c = find(headers(true), "Column C");
    ASSERT_TRUE(c);
    // The edge is the 4 px before the line between C and D; the header's box ends 1 px before it.
    float edge_x = float(c->far) + 0.5f, edge_y = float(strip_y());
    fx.move(edge_x, edge_y);
    fx.down(edge_x, edge_y);
    fx.move(edge_x + 50, edge_y + 40, ivra::MouseButton::Left);
    fx.move(edge_x + 100, edge_y + 80, ivra::MouseButton::Left);
    fx.up(edge_x + 100, edge_y + 80);
    EXPECT_TRUE(fx.wait_for([&] { auto now = sizes(); return now && std::abs(now->first - before->first - 1500) <= 15; }))
        << "C was " << before->first << " twips, is " << sizes()->first;
    EXPECT_EQ(sizes()->second, before->second);
    EXPECT_EQ(fx.name_box(), "B1:D1048576") << "an edge is no click on its line";

    auto row = find(headers(false), "Row 3");
    ASSERT_TRUE(row);
    float row_x = float(fx.nodes()["table-rows"].bounds.value()[0] + 24), row_edge = float(row->far) + 0.5f;
    fx.move(row_x, row_edge);
    fx.down(row_x, row_edge);
    fx.move(row_x + 200, row_edge + 30, ivra::MouseButton::Left);
    fx.up(row_x + 200, row_edge + 30);
    EXPECT_TRUE(fx.wait_for([&] { auto now = sizes(); return now && std::abs(now->second - before->second - 450) <= 15; }))
        << "row 3 was " << before->second << " twips, is " << sizes()->second;
}

}
}

namespace ulvo_table::book {
namespace {

// The find bar over fruit.fods ("apple" in A1, "apple pie" in B2, "Apple" in C3, "pineapple" in
// D4) searches through the engine's own search: its counts follow the options, each step goes
// to the next match, an edit under the bar marks the count stale, and Replace and Replace All
// change the engine's cells.
// What the window draws over the grid while a formula is typed, from the engine's own list and tip.
TEST(Grid, AFormulaShowsTheEnginesFunctionsByTheCellAndTheSignatureOfOneWithoutParameters)
{
    BookFixture fx;
    auto copy = fx.scratch.path() / "numbers.fods";
    fs::copy_file(FIXTURES / "numbers.fods", copy);
    fx.in_book([&](Book& book, auto& cx) { book.open_file(copy, cx); });
    ASSERT_TRUE(fx.tab_shown());
    auto palette = fx.theme().palette;
    // The signature's function name is the only text drawn in the syntax's function colour.
    auto function_glyphs = [&] { return std::ranges::count_if(fx.scene().monochrome_sprites(), [&](auto const& sprite) { return sprite.color == palette.syntax.function; }); };
    // The window's list boxes: only the completion menu is one.
    struct Menu {
        std::vector<std::string> items;
        std::optional<std::string> selected;
        std::array<double, 4> bounds {};
    };
    auto menu = [&]() -> std::optional<Menu> {
        (void)fx.nodes();
        for (auto const& [id, node] : fx.platform_window().a11y_updates().back().nodes) {
            if (node.role != ivra::a11y::Role::ListBox)
                continue;
            Menu shown { {}, std::nullopt, node.bounds.value_or(std::array<double, 4> {}) };
            for (auto const& item : fx.children(node, ivra::a11y::Role::ListItem)) {
                shown.items.push_back(item.label.value_or(""));
                if (item.selected.value_or(false))
                    shown.selected = item.label;
            }
            // The tree lists them from the last.
            std::ranges::reverse(shown.items);
            return shown;
        }
        return std::nullopt;
    };
    auto type = [&](std::initializer_list<char const*> typed) {
        for (auto const* text : typed)
            fx.in_view([&](ulvo_lok::view::LokView& view, auto&) { view.replace_text_in_range(std::nullopt, text); });
    };
    auto cell = [&] { return fx.in_view_result([](ulvo_lok::view::LokView& view, auto&) { return view.engine_rect_to_window(*view.sheet.cell_cursor); }); };
    auto offered = [&] { return fx.in_view_result([](ulvo_lok::view::LokView& view, auto&) { return view.sheet.function_list; }); };
    fx.go_to("C3");
    EXPECT_EQ(function_glyphs(), 0);

    // The engine's functions that begin with A, a page of them at a time, under the cell typed in.
    type({ "=", "A" });
    ASSERT_TRUE(fx.wait_for([&] {
        auto list = offered();
        return list.size() > 2 * ulvo_lok::view::formula::MENU_PAGE && std::ranges::all_of(list, [](auto const& f) { return f.name.starts_with("A"); });
    }));
    auto functions = offered();
    ASSERT_TRUE(fx.wait_for([&] { return menu() && !menu()->items.empty() && menu()->items.front() == functions[0].name; }));
    std::vector<std::string> first_page;
    for (std::size_t i = 0; i < ulvo_lok::view::formula::MENU_PAGE; ++i)
        first_page.push_back(functions[i].name);
    EXPECT_EQ(menu()->items, first_page);
    EXPECT_EQ(menu()->selected, functions[0].name);
    auto at = cell();
    EXPECT_NEAR(menu()->bounds[1], at.origin.y.value + at.size.height.value, 8.0) << "the menu opens under the cell";
    EXPECT_NEAR(menu()->bounds[0], at.origin.x.value, 8.0) << "at the cell's left edge";
    // Down past the page's last row turns to the next page, the pick in it.
    for (std::size_t i = 0; i < ulvo_lok::view::formula::MENU_PAGE; ++i)
        fx.key("down");
    ASSERT_TRUE(fx.wait_for([&] { return menu() && menu()->selected == functions[ulvo_lok::view::formula::MENU_PAGE].name; }))
        << (menu() ? menu()->selected.value_or("none") : "no menu");
    EXPECT_EQ(menu()->items.front(), functions[ulvo_lok::view::formula::MENU_PAGE].name);
    EXPECT_EQ(menu()->items.size(), ulvo_lok::view::formula::MENU_PAGE);
    fx.key("escape");
    ASSERT_TRUE(fx.wait_for([&] { return !menu(); }));

    // Near the window's foot there is no room below: the menu stands above the cell, clear of it.
    fx.go_to("C25");
    type({ "=", "A" });
    ASSERT_TRUE(fx.wait_for([&] { return menu() && menu()->items.size() == ulvo_lok::view::formula::MENU_PAGE; }));
    at = cell();
    ASSERT_GT(at.origin.y.value + at.size.height.value + (menu()->bounds[3] - menu()->bounds[1]), 720.0f) << "the test needs a cell with too little room below";
    EXPECT_LE(menu()->bounds[3], at.origin.y.value + 1) << "the menu ends above the cell";
    fx.key("escape");
    ASSERT_TRUE(fx.wait_for([&] { return !menu(); }));

    // PI takes no parameters: its signature is drawn all the same, and no menu with it.
    fx.go_to("C3");
    type({ "=", "P", "I" });
    ASSERT_TRUE(fx.wait_for([&] { return menu() && !menu()->items.empty(); }));
    auto pi = menu();
    for (auto const& label : pi->items)
        EXPECT_TRUE(label.starts_with("PI")) << label;
    type({ "(" });
    ASSERT_TRUE(fx.wait_for([&] { return !menu() && function_glyphs() > 0; }));
    EXPECT_EQ(fx.in_view_result([](ulvo_lok::view::LokView& view, auto&) { return view.sheet.cell_formula; }), "=PI(");
    EXPECT_EQ(function_glyphs(), 2) << "P and I";

    // Once the edit is cancelled nothing is drawn over the grid.
    fx.key("escape");
    EXPECT_TRUE(fx.wait_for([&] { return function_glyphs() == 0; }));
}

TEST(Grid, TheFindBarCountsStepsAndReplacesThroughTheEnginesSearch)
{
    BookFixture fx;
    auto copy = fx.scratch.path() / "fruit.fods";
    fs::copy_file(FIXTURES / "fruit.fods", copy);
    fx.in_book([&](Book& book, auto& cx) { book.open_file(copy, cx); });
    ASSERT_TRUE(fx.tab_shown());
    ASSERT_TRUE(fx.wait_for([&] { return fx.name_box() == "A1"; }));
    auto in_bar = [&](auto&& work) {
        fx.with_window([&](Window& shown, App& app) { app.update_entity(fx.window->book, [&](Book& book, ivra::Context<Book>& cx) { work(book, shown, cx); }); });
        fx.redraw();
    };
    in_bar([](Book& book, Window& shown, auto& cx) { grid::find::open_find_bar(book, shown, cx); });
    auto state = [&] {
        return fx.update([&](App& app) {
            auto const& book = app.read(fx.window->book);
            return book.finder ? std::optional(book.finder->state) : std::nullopt;
        });
    };
    ASSERT_TRUE(state());
    // Text set in one of the bar's fields, as typing sets it.
    auto type = [&](auto field_of, std::string const& text) {
        auto input = fx.update([&](App& app) { return *field_of(app.read(fx.window->book).finder.value()); });
        fx.update([&](App& app) { app.update_entity(input, [&](auto& field, auto& cx) { field.set_value(text, cx); }); });
        fx.redraw();
    };
    auto counted = [&](std::size_t count) {
        bool held = fx.wait_for([&] {
            auto now = state();
            return now && now->marks.empty() && now->count == count;
        });
        if (!held && state())
            ADD_FAILURE() << state()->count << " matches, " << state()->marks.size() << " requests unanswered";
        return held;
    };
    using grid::find::Options;
    auto with_options = [&](Options options) { in_bar([&](Book& book, Window&, auto& cx) { grid::find::set_options(book, options, cx); }); };
    auto query = [](grid::find::Bar const& bar) { return std::optional(bar.query); };

    type(query, "apple");
    EXPECT_TRUE(counted(4)) << "without match case";
    with_options({ .match_case = true });
    EXPECT_TRUE(counted(3)) << "with match case";
    // On a sheet the engine's whole words are whole cells.
    with_options({ .whole_words = true });
    EXPECT_TRUE(counted(2)) << "whole cells: apple and Apple";
    type(query, "^ap+le$");
    with_options({ .regex = true });
    EXPECT_TRUE(counted(2)) << "a regular expression";
    with_options({ .match_case = true, .regex = true });
    EXPECT_TRUE(counted(1)) << "a regular expression with match case";
    with_options({});
    type(query, "apple");
    ASSERT_TRUE(counted(4));

    // Four steps: every match once, the engine's cursor on each.
    std::set<std::size_t> visited;
    std::set<std::string> cells;
    std::vector<std::string> order;
    for (int i = 0; i < 4; ++i) {
        auto before = state()->seen_outcomes;
        in_bar([](Book& book, Window&, auto& cx) { grid::find::step(book, true, cx); });
        ASSERT_TRUE(fx.wait_for([&] { auto now = state(); return now && now->seen_outcomes > before && now->current; }));
        visited.insert(*state()->current);
        ASSERT_TRUE(fx.wait_for([&] { return !cells.contains(fx.name_box()) && fx.name_box().size() == 2; })) << fx.name_box();
        cells.insert(fx.name_box());
        order.push_back(fx.name_box());
    }
    EXPECT_EQ(visited.size(), 4u);
    EXPECT_EQ(cells, (std::set<std::string> { "A1", "B2", "C3", "D4" }));
    // Back, as the bar's back button steps: the matches before, in the reverse order.
    for (int i = 0; i < 2; ++i) {
        auto before = state()->seen_outcomes;
        in_bar([](Book& book, Window&, auto& cx) { grid::find::step(book, false, cx); });
        ASSERT_TRUE(fx.wait_for([&] { auto now = state(); return now && now->seen_outcomes > before && now->current; }));
        auto expected = order[order.size() - 2 - std::size_t(i)];
        EXPECT_TRUE(fx.wait_for([&] { return fx.name_box() == expected; })) << "step back " << i << ": " << fx.name_box() << " for " << expected;
    }

    // An edit in a cell: the count no longer holds.
    fx.in_book([](Book& book, auto& cx) { book.send_command("cell.enter", { "banana" }, cx.app()); });
    EXPECT_TRUE(fx.wait_for([&] { return state()->stale; }));
    fx.redraw();
    EXPECT_EQ(fx.nodes().count("office-find-layer"), 1u);
    in_bar([](Book& book, Window&, auto& cx) { grid::find::step(book, true, cx); });
    EXPECT_TRUE(counted(3)) << "the step searched again";
    EXPECT_FALSE(state()->stale);

    // Replace with no current match only steps; then it replaces that one; Replace All the rest.
    in_bar([](Book& book, Window& shown, auto& cx) { grid::find::show_replace(book, true, shown, cx); });
    type([](grid::find::Bar const& bar) { return bar.replacement; }, "pear");
    in_bar([](Book& book, Window&, auto& cx) { grid::find::replace_matches(book, false, cx); });
    ASSERT_TRUE(fx.wait_for([&] { return state()->current.has_value(); }));
    EXPECT_EQ(state()->matches.size(), 3u);
    in_bar([](Book& book, Window&, auto& cx) { grid::find::replace_matches(book, false, cx); });
    EXPECT_TRUE(counted(2)) << "one replaced";
    in_bar([](Book& book, Window&, auto& cx) { grid::find::replace_matches(book, true, cx); });
    EXPECT_TRUE(counted(0)) << "all replaced";
    auto target = fx.scratch.path() / "fruit.csv";
    auto doc = fx.update([&](App& app) { return app.read(fx.window->book).office.active_tab()->doc; });
    ASSERT_TRUE(ulvo_office::export_sheet(fx.worker, doc, target, ulvo_office::ExportFormat::Csv));
    auto csv = base::testing::read_file(target);
    EXPECT_EQ(csv.find("pple"), std::string::npos) << csv;
    EXPECT_NE(csv.find("banana"), std::string::npos) << csv;
    std::size_t pears = 0;
    for (auto at = csv.find("pear"); at != std::string::npos; at = csv.find("pear", at + 1))
        ++pears;
    EXPECT_EQ(pears, 3u) << csv;
}

// orchard.fods: "apple" in A1 and B1 side by side, A2 and A3 under them, D1 alone, the merged
// F1:G2, A5 to A7 with row 6 hidden, H9 to J9 with column I hidden. The engine's answer is six
// rectangles (touching matches joined, the merge whole); the bar counts the twelve cells, the
// hidden ones too, as the engine finds them, and places each step's cell among them row by row.
TEST(Grid, TheFindBarCountsTouchingMergedAndHiddenMatchesByTheirCells)
{
    BookFixture fx;
    auto copy = fx.scratch.path() / "orchard.fods";
    fs::copy_file(FIXTURES / "orchard.fods", copy);
    fx.in_book([&](Book& book, auto& cx) { book.open_file(copy, cx); });
    ASSERT_TRUE(fx.tab_shown());
    ASSERT_TRUE(fx.wait_for([&] { return fx.name_box() == "A1"; }));
    auto in_bar = [&](auto&& work) {
        fx.with_window([&](Window& shown, App& app) { app.update_entity(fx.window->book, [&](Book& book, ivra::Context<Book>& cx) { work(book, shown, cx); }); });
        fx.redraw();
    };
    in_bar([](Book& book, Window& shown, auto& cx) { grid::find::open_find_bar(book, shown, cx); });
    auto state = [&] {
        return fx.update([&](App& app) {
            auto const& book = app.read(fx.window->book);
            return book.finder ? std::optional(book.finder->state) : std::nullopt;
        });
    };
    auto input = fx.update([&](App& app) { return app.read(fx.window->book).finder.value().query; });
    fx.update([&](App& app) { app.update_entity(input, [&](auto& field, auto& cx) { field.set_value(std::string("apple"), cx); }); });
    fx.redraw();
    ASSERT_TRUE(fx.wait_for([&] { auto now = state(); return now && now->marks.empty() && !now->matches.empty(); }));
    auto counted = *state();
    EXPECT_EQ(counted.matches.size(), 6u) << "the engine's rectangles";
    EXPECT_EQ(counted.count, 12u);

    // From A1, row by row: the place is the cell's among the twelve.
    struct Step {
        char const* cell;
        std::uint64_t place;
    };
    for (auto [cell, place] : { Step { "B1", 2 }, Step { "D1", 3 }, Step { "F1", 4 }, Step { "A2", 5 }, Step { "A3", 6 }, Step { "A5", 7 } }) {
        SCOPED_TRACE(cell);
        auto before = state()->seen_outcomes;
        in_bar([](Book& book, Window&, auto& cx) { grid::find::step(book, true, cx); });
        ASSERT_TRUE(fx.wait_for([&] { auto now = state(); return now && now->seen_outcomes > before && now->current; }));
        EXPECT_EQ(*state()->current + 1, place);
        EXPECT_EQ(state()->count, 12u);
        EXPECT_TRUE(fx.wait_for([&] { return fx.name_box() == cell; })) << fx.name_box();
    }
}

}
}

namespace ulvo_table::book {
namespace {

// The fill handle at the selection's corner: pressed and let go in place it sends nothing; dragged
// from A1:A2 (1 and 2) down to A5 it has the engine fill the series there.
TEST(Grid, TheFillHandleDraggedDownFillsTheSeriesAndAClickOnItSendsNothing)
{
    BookFixture fx;
    ivra::testing::take_logs();
    fx.in_book([](Book& book, auto& cx) { book.new_document(cx); });
    ASSERT_TRUE(fx.tab_shown());
    ASSERT_TRUE(fx.wait_for([&] { return fx.name_box() == "A1"; }));
    for (auto [cell, value] : { std::pair { "A1", "1" }, std::pair { "A2", "2" } }) {
        fx.in_book([&](Book& book, auto& cx) {
            book.send_command("cell.goto", { cell }, cx.app());
            book.send_command("cell.enter", { value }, cx.app());
        });
    }
    fx.in_book([](Book& book, auto& cx) { book.send_command("cell.goto", { "A1:A2" }, cx.app()); });
    // The handle's middle: the selection's far corner, in window points.
    auto handle = [&] {
        return fx.update([&](App& app) -> std::optional<std::pair<float, float>> {
            auto const& view = app.read(app.read(fx.window->book).office.active_tab()->view);
            if (view.text_selection.empty())
                return std::nullopt;
            auto extent = *grid::fill_extent(view);
            auto corner = view.engine_point_to_window({ extent.x + extent.width, extent.y + extent.height });
            return std::pair { corner.x.value, corner.y.value };
        });
    };
    ASSERT_TRUE(fx.wait_for([&] { return fx.name_box() == "A1:A2" && handle(); })) << fx.name_box();
    auto [x, y] = *handle();
    ivra::testing::take_logs();
    fx.click(x, y);
    fx.app.dispatcher->run_until_parked();
    for (auto const& line : ivra::testing::take_logs())
        EXPECT_EQ(line.find("runs"), std::string::npos) << line;
    EXPECT_EQ(fx.name_box(), "A1:A2");

    // A point inside A5, in window points.
    auto a5 = [&] {
        return fx.update([&](App& app) {
            auto const& book = app.read(fx.window->book);
            auto const& view = app.read(book.office.active_tab()->view);
            auto const& axes = *book.facts.front().axes;
            auto at = view.engine_to_window({ axes.columns.offset(0) + 100, (axes.rows.offset(4) + axes.rows.offset(5)) / 2 });
            return std::pair { at.x.value + view.viewport_origin.x.value, at.y.value + view.viewport_origin.y.value };
        });
    };
    auto [to_x, to_y] = a5();
    fx.move(x, y);
    fx.down(x, y);
    fx.move(x, (y + to_y) / 2, ivra::MouseButton::Left);
    fx.move(to_x, to_y, ivra::MouseButton::Left);
    fx.up(to_x, to_y);
    ASSERT_TRUE(fx.wait_for([&] { return fx.name_box() == "A1:A5"; })) << fx.name_box();
    auto target = fx.scratch.path() / "filled.csv";
    auto doc = fx.update([&](App& app) { return app.read(fx.window->book).office.active_tab()->doc; });
    ASSERT_TRUE(ulvo_office::export_sheet(fx.worker, doc, target, ulvo_office::ExportFormat::Csv));
    auto csv = base::testing::read_file(target);
    std::erase(csv, '\r');
    std::erase(csv, '"');
    EXPECT_EQ(csv, "1\n2\n3\n4\n5\n");
}

// The engine's answers reach the window: the slot's own kinds with their inputs, the toasts, the
// tab's command and the menu's states, and nothing for a tab that is no longer shown.
TEST(Book, TheEnginesAnswersFillTheSlotShowTheirNoticesAndRunTheirCommands)
{
    BookFixture fx;
    fx.open_copies({ "answers.fods" });
    ASSERT_TRUE(fx.wait_for([&] { return fx.name_box() == "A1"; }));
    auto tab = fx.tab_ids().front();
    auto select = [&](std::string const& cells) {
        fx.in_book([&](Book& book, auto& cx) { book.send_command("cell.goto", { cells }, cx.app()); });
        ASSERT_TRUE(fx.wait_for([&] { return fx.name_box() == cells; })) << fx.name_box();
    };
    auto slot_kind = [&] { return fx.update([&](App& app) { auto const& dialog = app.read(fx.window->book).dialogs.dialog; return dialog ? dialog->index() : std::variant_npos; }); };
    auto input_text = [&](std::optional<ivra::Entity<slot::TextInput>> const& input) { return fx.update([&](App& app) { return input ? app.read(*input).text() : std::string("(none)"); }); };

    // Two filled cells: the merge asks first.
    select("A1:B2");
    fx.in_book([&](Book& book, auto& cx) { answers::ask(book, tab, cx, ulvo_office::query_cell_contents, [](auto t, auto answer, auto const& state) { return answers::merge_contents(t, std::move(answer), state); }); });
    ASSERT_TRUE(fx.wait_for([&] { return slot_kind() == slot::kind_number<slot::MergeCells>; })) << slot_kind();

    // No names yet: a notice, and the slot keeps what it shows.
    fx.in_book([&](Book& book, auto& cx) { answers::ask(book, tab, cx, ulvo_office::query_defined_names, [](auto t, auto answer, auto const& state) { return answers::defined_names(t, std::move(answer), state); }); });
    ASSERT_TRUE(fx.wait_for([&] { return std::ranges::count(fx.toasts(), "This workbook has no names.") == 1; }));
    EXPECT_EQ(slot_kind(), slot::kind_number<slot::MergeCells>);

    // Define Name over one range: its inputs hold an empty name and the range.
    select("B2:B3");
    fx.in_book([&](Book& book, auto& cx) { answers::ask(book, tab, cx, ulvo_office::query_selected_range, [](auto t, auto answer, auto const& state) { return answers::define_name_range(t, std::move(answer), state); }); });
    ASSERT_TRUE(fx.wait_for([&] { return slot_kind() == slot::kind_number<slot::DefineName>; })) << slot_kind();
    auto define = fx.update([&](App& app) { return std::get<slot::DefineName>(*app.read(fx.window->book).dialogs.dialog); });
    EXPECT_EQ(define.tab, tab);
    EXPECT_EQ(define.scope, "");
    EXPECT_EQ(input_text(define.name), "");
    EXPECT_EQ(input_text(define.refers_to), "B2:B3");

    // A name taken in another letter case is refused with the dialog left open; a free one closes
    // it and is defined through the tab's own view.
    auto check = [&](std::string name) {
        fx.in_book([&](Book& book, auto& cx) {
            answers::ask(
                book, tab, cx, [name](auto const& engine, auto const& doc) { return ulvo_office::query_name_check(engine, doc, name); },
                [name](auto t, auto answer, auto const&) { return answers::define_name_check(t, { name, "$Sheet1.$B$2:$B$3", "" }, std::move(answer)); }, false);
        });
    };
    check("Prices");
    ASSERT_TRUE(fx.wait_for([&] { return slot_kind() == std::variant_npos; })) << slot_kind();
    fx.in_book([&](Book& book, auto& cx) { answers::ask(book, tab, cx, ulvo_office::query_defined_names, [](auto t, auto answer, auto const& state) { return answers::defined_names(t, std::move(answer), state); }); });
    ASSERT_TRUE(fx.wait_for([&] { return slot_kind() == slot::kind_number<slot::ManageNames>; })) << slot_kind();
    auto listed = fx.update([&](App& app) { return std::get<slot::ManageNames>(*app.read(fx.window->book).dialogs.dialog); });
    ASSERT_EQ(listed.names.size(), 1u);
    EXPECT_EQ(listed.names[0].name, "Prices");
    EXPECT_EQ(input_text(listed.refers_to), listed.names[0].formula);
    check("PRICES");
    ASSERT_TRUE(fx.wait_for([&] { return std::ranges::count(fx.toasts(), "PRICES already names a range in this scope.") == 1; }));
    EXPECT_EQ(slot_kind(), slot::kind_number<slot::ManageNames>);

    // The menu's serial counts its openings.
    auto states = [&] {
        fx.in_book([&](Book& book, auto& cx) {
            answers::ask(
                book, tab, cx, [](auto const& engine, auto const& doc) { return ulvo_office::query_command_states(engine, doc, { ".uno:Copy" }); },
                [](auto t, auto answer, auto const& state) { return answers::menu_states(t, { 0, {}, {} }, std::move(answer), state); });
        });
    };
    auto serial = [&] { return fx.update([&](App& app) { auto const& menu = app.read(fx.window->book).answered.menu; return menu ? menu->serial : 0; }); };
    states();
    ASSERT_TRUE(fx.wait_for([&] { return serial() == 1; })) << serial();
    states();
    ASSERT_TRUE(fx.wait_for([&] { return serial() == 2; })) << serial();
    EXPECT_TRUE(fx.update([&](App& app) { return app.read(fx.window->book).answered.menu->states.at(".uno:Copy"); }));

    // The answer comes after its tab stopped being shown: only the log line.
    ivra::testing::take_logs();
    fx.in_book([&](Book& book, auto& cx) {
        answers::ask(book, tab, cx, ulvo_office::query_cell_contents, [](auto t, auto answer, auto const& state) { return answers::merge_contents(t, std::move(answer), state); });
        book.office.active.reset();
    });
    auto line = fmt::format("INFO ulvo_office: ulvo-table: tab {} left; its dialog is dropped", tab);
    std::vector<std::string> logs;
    ASSERT_TRUE(fx.wait_for([&] {
        auto more = ivra::testing::take_logs();
        logs.insert(logs.end(), more.begin(), more.end());
        return std::ranges::count(logs, line) == 1;
    })) << fmt::format("{}", fmt::join(logs, "\n"));
    EXPECT_EQ(slot_kind(), slot::kind_number<slot::ManageNames>);

    // A column's filter list: every value, the shown ones ticked.
    auto rules = fx.scratch.path() / "rules.fods";
    fs::copy_file(fs::path(ULVO_SOURCE_DIR) / "lok/sheet/tests/fixtures/sheet-rules.fods", rules);
    fx.in_book([&](Book& book, auto& cx) { book.open_file(rules, cx); });
    ASSERT_TRUE(fx.wait_for([&] {
        auto ids = fx.tab_ids();
        return ids.size() == 2 && fx.update([&](App& app) { return app.read(fx.window->book).office.active == ids.back(); });
    }));
    auto filtered = fx.tab_ids().back();
    fx.in_book([&](Book& book, auto& cx) {
        answers::ask(
            book, filtered, cx, [](auto const& engine, auto const& doc) { return ulvo_office::query_filter_values(engine, doc, 0, 0); },
            [](auto t, auto answer, auto const& state) { return answers::filter_values(t, 0, 0, std::move(answer), state); });
    });
    ASSERT_TRUE(fx.wait_for([&] { return slot_kind() == slot::kind_number<slot::ColumnFilter>; })) << slot_kind();
    auto popup = fx.update([&](App& app) { return std::get<slot::ColumnFilter>(*app.read(fx.window->book).dialogs.dialog); });
    EXPECT_EQ(popup.tab, filtered);
    EXPECT_EQ(popup.values.size(), 4u);
    EXPECT_EQ(popup.chosen, (std::vector<std::string> { "Apples", "Figs", "Pears" }));
}

}
}

namespace ulvo_table::book {
namespace {

// sheet-rules.fods: E2 takes one of the fruits the name Fruits lists (Pears, Plums, Figs), E3 (in
// a row its filter hides) one of "mid", "high" and "low", shown sorted. The header menu is checked
// on the same document.
TEST(Grid, AListCellOffersItsChoicesAndHelpTheEnginesCellRequestsActOnceAndAHeaderMenuActsOnItsLines)
{
    BookFixture fx;
    auto copy = fx.scratch.path() / "rules.fods";
    fs::copy_file(fs::path(ULVO_SOURCE_DIR) / "lok/sheet/tests/fixtures/sheet-rules.fods", copy);
    fx.in_book([&](Book& book, auto& cx) { book.open_file(copy, cx); });
    ASSERT_TRUE(fx.tab_shown());
    ASSERT_TRUE(fx.wait_for([&] { return fx.name_box() == "A1" && fx.update([&](App& app) { return app.read(fx.window->book).facts.front().axes.has_value(); }); }));
    auto doc = [&] { return fx.update([&](App& app) { return app.read(fx.window->book).office.active_tab()->doc; }); };
    fx.in_book([](Book& book, auto& cx) { book.send_command("cell.goto", { "E2" }, cx.app()); });
    ASSERT_TRUE(fx.wait_for([&] { return fx.name_box() == "E2"; }));
    auto on_screen = [&] {
        fx.redraw();
        return fx.nodes();
    };
    // The window asks for the cursor cell's rule itself: a list without input help.
    ASSERT_TRUE(fx.wait_for([&] { return on_screen().contains("table-choices-open"); }));
    EXPECT_FALSE(on_screen().contains("table-input-help"));
    // Input help written into the rule moves the document's revision: the window asks again.
    auto rule = ulvo_office::query_validation(fx.worker, doc());
    ASSERT_TRUE(rule) << rule.error().text();
    rule->show_input = true;
    rule->input_title = "Fruit";
    rule->input_message = "Pick one";
    ivra::testing::take_logs();
    fx.in_book([&](Book& book, auto& cx) { book.send_command("rules.validation", { ulvo_lok::sheet::data::validation_json(*rule) }, cx.app()); });
    ASSERT_TRUE(fx.wait_for([&] { return on_screen().contains("table-input-help"); }));
    auto nodes = on_screen();
    ASSERT_TRUE(nodes.contains("table-choices-open"));
    auto cursor = fx.update([&](App& app) { auto const& view = app.read(app.read(fx.window->book).office.active_tab()->view); return view.engine_rect_to_window(*view.sheet.cell_cursor); });
    auto button = nodes["table-choices-open"].bounds.value();
    auto help = nodes["table-input-help"].bounds.value();
    EXPECT_NEAR(button[0], cursor.origin.x.value + cursor.size.width.value, 1) << "the button starts at the cursor's right edge";
    EXPECT_NEAR(button[1], cursor.origin.y.value, 1);
    EXPECT_GE(button[3] - button[1], 16 - 0.5);
    EXPECT_NEAR(help[0], cursor.origin.x.value, 1) << "the help hangs under the cursor cell";
    EXPECT_NEAR(help[1], cursor.origin.y.value + cursor.size.height.value, 1);
    EXPECT_EQ(nodes["table-input-help"].label, "Pick one");
    EXPECT_EQ(nodes["table-choices-open"].label, "Choose");

    // The menu rows on screen, by their labels.
    auto rows = [&] {
        fx.platform_window().simulate_a11y_activation();
        fx.redraw();
        std::map<std::string, std::array<double, 4>> shown;
        for (auto const& [id, node] : fx.platform_window().a11y_updates().back().nodes)
            if (node.role == ivra::a11y::Role::MenuItem && node.label && node.bounds)
                shown.emplace(*node.label, *node.bounds);
        return shown;
    };
    fx.click_node("table-choices-open");
    ASSERT_TRUE(fx.wait_for([&] { auto shown = rows(); return shown.contains("Pears") && shown.contains("Plums") && shown.contains("Figs"); }));
    auto plums = rows()["Plums"];
    EXPECT_NEAR(plums[0], cursor.origin.x.value, 12) << "the list opens under the cell";
    EXPECT_GE(plums[1], cursor.origin.y.value + cursor.size.height.value);
    fx.click(float((plums[0] + plums[2]) / 2), float((plums[1] + plums[3]) / 2));
    // The second line of the sheet as text: A2 holds Pears, so only E2 can hold ",Plums" there.
    auto second_line = [&] {
        auto target = fx.scratch.path() / "rules.csv";
        if (!ulvo_office::export_sheet(fx.worker, doc(), target, ulvo_office::ExportFormat::Csv))
            return std::string();
        auto csv = base::testing::read_file(target);
        auto start = csv.find('\n');
        return start == std::string::npos ? std::string() : csv.substr(start + 1, csv.find('\n', start + 1) - start - 1);
    };
    EXPECT_TRUE(fx.wait_for([&] { return second_line().find(",Plums") != std::string::npos; })) << second_line();
    EXPECT_TRUE(fx.wait_for([&] { return !rows().contains("Plums"); })) << "the list closed with the pick";

    // An entry starting with "=" goes in as a formula, as the engine's own list enters it.
    auto formulas = *rule;
    formulas.list = { "red", "=1+1" };
    formulas.value1.clear();
    // The result, 2, is no entry of the list: with no alert nothing can refuse it.
    formulas.show_error = false;
    fx.in_book([&](Book& book, auto& cx) { book.send_command("rules.validation", { ulvo_lok::sheet::data::validation_json(formulas) }, cx.app()); });
    fx.click_node("table-choices-open");
    ASSERT_TRUE(fx.wait_for([&] { return rows().contains("=1+1"); })) << fmt::format("{}", fmt::join(std::views::keys(rows()), " | "));
    auto sum = rows()["=1+1"];
    fx.click(float((sum[0] + sum[2]) / 2), float((sum[1] + sum[3]) / 2));
    auto formula = [&] { return fx.update([&](App& app) { return app.read(app.read(fx.window->book).bars.formula).text(); }); };
    EXPECT_TRUE(fx.wait_for([&] { return formula() == "=1+1"; })) << formula();
    auto fifth = [&] {
        std::vector<std::string> fields;
        std::istringstream line(second_line());
        for (std::string field; std::getline(line, field, ',');)
            fields.push_back(field);
        return fields.size() > 4 ? fields[4] : std::string();
    };
    // The export quotes numbers. The book has three sheets, so the engine warns in a dialog of its
    // own while it writes the text; the worker still answers.
    EXPECT_TRUE(fx.wait_for([&] { return fifth() == "\"2\""; })) << second_line();

    // The cursor on another cell: the rule read for E2 shows nothing there.
    fx.in_book([](Book& book, auto& cx) { book.send_command("cell.goto", { "A1" }, cx.app()); });
    ASSERT_TRUE(fx.wait_for([&] { return fx.name_box() == "A1"; }));
    nodes = fx.nodes();
    EXPECT_FALSE(nodes.contains("table-choices-open"));
    EXPECT_FALSE(nodes.contains("table-input-help"));

    // Quick moves: one rule question runs at a time, and the cell the cursor stops on gets its own.
    // A question asked before the moves may still be out: its answer is counted against it, so the
    // logs are taken where the question's state is read, on the window's thread.
    int running = 0;
    fx.in_book([&](Book& book, auto& cx) {
        ivra::testing::take_logs();
        auto const* kept = book.facts_of(book.office.active_tab()->id);
        running = kept && kept->rule_in_flight ? 1 : 0;
        for (auto const* cell : { "E3", "E2", "E3" })
            book.send_command("cell.goto", { cell }, cx.app());
    });
    std::vector<std::string> questions;
    auto rule_cell = [&] { return fx.update([&](App& app) { auto const& rule = app.read(fx.window->book).facts.front().rule; return rule ? rule->cell : std::string(); }); };
    ASSERT_TRUE(fx.wait_for([&] {
        for (auto& line : ivra::testing::take_logs())
            if (line.find("the rule of") != std::string::npos || line.find("no rule for") != std::string::npos)
                questions.push_back(std::move(line));
        return fx.name_box() == "E3" && rule_cell() == "E3";
    })) << fmt::format("{}", fmt::join(questions, "\n"));
    EXPECT_FALSE(questions.empty());
    for (auto const& line : questions) {
        running += line.find(" asks ") != std::string::npos ? 1 : -1;
        EXPECT_TRUE(running == 0 || running == 1) << fmt::format("{}", fmt::join(questions, "\n"));
    }
    nodes = on_screen();
    ASSERT_TRUE(nodes.contains("table-input-help"));
    EXPECT_EQ(nodes["table-input-help"].label, "Pick one");

    // The engine's requests, as its snapshots carry them: each acts once, however many snapshots
    // repeat it.
    auto request = [&](ulvo_lok::protocol::CellPopup popup) {
        fx.in_book([&](Book& book, ivra::Context<Book>& cx) {
            auto const& tab = *book.office.active_tab();
            cx->update_entity(tab.view, [&](ulvo_lok::view::LokView& view, auto&) {
                ++view.sheet.popup_seq;
                view.sheet.cell_popup = std::move(popup);
            });
            book.on_engine_state(tab.id, tab.view, cx);
            book.on_engine_state(tab.id, tab.view, cx);
        });
    };
    auto choices = [&] { return fx.update([&](App& app) { return app.read(fx.window->book).choices; }); };
    // The rule questions have their own count above; one may still answer while the requests act.
    auto acted = [] {
        auto lines = ulvo_ivra_component::testing::ComponentFixture::logs(grid::RULES_TARGET);
        std::erase_if(lines, [](std::string const& line) { return line.starts_with("DEBUG "); });
        return lines;
    };
    auto before = choices()->generation;
    ivra::testing::take_logs();
    request(ulvo_lok::protocol::ChoiceList { 4, 2 });
    ASSERT_TRUE(fx.wait_for([&] { return choices()->generation != before; }));
    EXPECT_EQ(choices()->entries, (std::vector<std::string> { "high", "low", "mid" }));
    EXPECT_EQ(choices()->generation, before + 1);
    EXPECT_TRUE(fx.wait_for([&] { return rows().contains("low"); }));
    fx.press("escape");
    request(ulvo_lok::protocol::EntryNotice { "Size", "Pick mid, high or low", "warning", false });
    request(ulvo_lok::protocol::EntryNotice { "Size", "Noted", "info", true });
    request(ulvo_lok::protocol::EntryNotice { "Size", "Refused", "information", false });
    fx.redraw();
    auto toasts = fx.update([&](App& app) {
        std::vector<std::pair<std::string, ulvo_office::Tone>> shown;
        // The engine's own pop-ups on a cell with a rule come as notices of their own.
        for (auto const& entry : app.read(app.read(fx.window->root).toaster).entries)
            if (entry.toast.message.view().starts_with("Size: "))
                shown.emplace_back(entry.toast.message.to_string(), entry.toast.tone.value_or(ulvo_office::Tone::Success));
        return shown;
    });
    EXPECT_EQ(toasts, (std::vector<std::pair<std::string, ulvo_office::Tone>> {
                          { "Size: Pick mid, high or low", ulvo_office::Tone::Warning },
                          { "Size: Noted", ulvo_office::Tone::Info },
                          { "Size: Refused", ulvo_office::Tone::Danger },
                      }));
    EXPECT_EQ(acted(), (std::vector<std::string> {
                           "INFO table: 3 choices for E3",
                           "INFO table: a warning entry was refused",
                           "INFO table: a info entry was noted",
                           "INFO table: a information entry was refused",
                       }));
    EXPECT_EQ(choices()->generation, before + 1) << "the choice request acted once";

    // Choices the engine cannot give (a column past the sheet's last), asked twice as the cursor
    // would: no notice, one warning in the log; the list of a good cell after them still opens.
    auto shown = fx.toasts().size();
    std::vector<std::string> rule_logs;
    auto logged = [&] {
        std::ranges::move(acted(), std::back_inserter(rule_logs));
        return rule_logs.size();
    };
    request(ulvo_lok::protocol::ChoiceList { 100000, 2 });
    ASSERT_TRUE(fx.wait_for([&] { return logged() == 1; }));
    EXPECT_EQ(rule_logs.front(), "WARN table: no choices for EQXE3: the choices' cell is outside the sheet");
    request(ulvo_lok::protocol::ChoiceList { 100001, 2 });
    request(ulvo_lok::protocol::ChoiceList { 4, 2 });
    ASSERT_TRUE(fx.wait_for([&] { return choices()->generation == before + 2; }));
    fx.press("escape");
    EXPECT_EQ(fx.toasts().size(), shown) << fmt::format("{}", fmt::join(fx.toasts(), " | "));
    logged();
    EXPECT_EQ(rule_logs, (std::vector<std::string> { rule_logs.front(), "INFO table: 3 choices for E3" }));

    // A right press on a column header: a line outside the selection is selected first and the
    // columns menu opens for it; inside a whole-column selection the selection stays, and the
    // menu's Hide Columns hides every column of it.
    auto column_header = [&](std::string const& name) {
        auto shown = fx.nodes();
        for (auto const& node : fx.children(shown["table-columns"], ivra::a11y::Role::ColumnHeader))
            if (node.label == name && node.bounds)
                return std::pair { float(((*node.bounds)[0] + (*node.bounds)[2]) / 2), float(((*node.bounds)[1] + (*node.bounds)[3]) / 2) };
        ADD_FAILURE() << name << " is not shown";
        return std::pair { 0.0f, 0.0f };
    };
    auto right_press = [&](std::pair<float, float> at) {
        auto [x, y] = at;
        fx.move(x, y);
        fx.send(ivra::MouseDownEvent { { ivra::px(x), ivra::px(y) }, 1, ivra::MouseButton::Right, {}, false });
        fx.send(ivra::MouseUpEvent { { ivra::px(x), ivra::px(y) }, 1, ivra::MouseButton::Right, {} });
        fx.app.dispatcher->run_until_parked();
    };
    auto menu_open = [&] {
        auto shown = rows();
        return shown.contains("Insert Columns Before") && shown.contains("Delete Columns") && shown.contains("Clear Contents") && shown.contains("Hide Columns") && shown.contains("Show Columns");
    };
    // A right click into a cell: the engine's request comes with the states of the selection the
    // click left, and the cells menu opens from them without asking again. Away from the
    // selection the cursor moves and Merge Cells is unavailable; inside a range it is offered.
    auto header_centre = [&](char const* strip, ivra::a11y::Role role, std::string const& name) {
        auto shown = fx.nodes();
        for (auto const& node : fx.children(shown[strip], role))
            if (node.label == name && node.bounds)
                return float(role == ivra::a11y::Role::ColumnHeader ? ((*node.bounds)[0] + (*node.bounds)[2]) / 2 : ((*node.bounds)[1] + (*node.bounds)[3]) / 2);
        ADD_FAILURE() << name << " is not shown";
        return 0.0f;
    };
    auto cell_centre = [&](std::string const& column, std::string const& row) {
        return std::pair { header_centre("table-columns", ivra::a11y::Role::ColumnHeader, "Column " + column), header_centre("table-rows", ivra::a11y::Role::RowHeader, "Row " + row) };
    };
    auto merge_offered = [&] {
        fx.platform_window().simulate_a11y_activation();
        fx.redraw();
        for (auto const& [id, node] : fx.platform_window().a11y_updates().back().nodes)
            if (node.role == ivra::a11y::Role::MenuItem && node.label == "Merge Cells")
                return std::optional(node.description != "Unavailable");
        return std::optional<bool> {};
    };
    struct CellClick {
        char const* name;
        std::optional<char const*> range;
        char const* column;
        char const* row;
        char const* selection;
        bool merge;
    };
    for (auto const& click : std::vector<CellClick> {
             { "a range, clicked inside", "F8:G10", "F", "9", "F8:G10", true },
             { "a cell away from it", std::nullopt, "D", "12", "D12", false },
         }) {
        SCOPED_TRACE(click.name);
        if (click.range) {
            fx.in_book([&](Book& book, auto& cx) { book.send_command("cell.goto", { *click.range }, cx.app()); });
            ASSERT_TRUE(fx.wait_for([&] { return fx.name_box() == click.selection; })) << fx.name_box();
        }
        ivra::testing::take_logs();
        right_press(cell_centre(click.column, click.row));
        ASSERT_TRUE(fx.wait_for([&] { return merge_offered().has_value(); })) << "no cells menu";
        EXPECT_EQ(merge_offered(), click.merge);
        EXPECT_EQ(fx.name_box(), click.selection);
        auto logged = ulvo_ivra_component::testing::ComponentFixture::logs(grid::MENU_TARGET);
        EXPECT_NE(std::ranges::find(logged, "INFO table: the menu opens with the states that came with it"), logged.end()) << fmt::format("{}", fmt::join(logged, "\n"));
        fx.press("escape");
        ASSERT_TRUE(fx.wait_for([&] { return !merge_offered(); }));
    }

    ivra::testing::take_logs();
    right_press(column_header("Column F"));
    EXPECT_TRUE(fx.wait_for([&] { return fx.name_box() == "F1:F1048576" && menu_open(); })) << fx.name_box();
    auto picked = ulvo_ivra_component::testing::ComponentFixture::logs(grid::MENU_TARGET);
    EXPECT_EQ(picked, std::vector<std::string> { "INFO table: a header menu, column true" });
    EXPECT_FALSE(rows().contains("Insert Rows Above")) << "a column header opens the columns menu";
    fx.press("escape");
    ASSERT_TRUE(fx.wait_for([&] { return !rows().contains("Hide Columns"); }));

    fx.in_book([](Book& book, auto& cx) {
        book.send_command("select.column", { "1", "0" }, cx.app());
        book.send_command("select.column", { "3", "4096" }, cx.app());
    });
    ASSERT_TRUE(fx.wait_for([&] { return fx.name_box() == "B1:D1048576"; })) << fx.name_box();
    auto widths = [&] {
        return fx.update([&](App& app) {
            auto const& axes = *app.read(fx.window->book).facts.front().axes;
            return axes.columns.offset(4) - axes.columns.offset(1);
        });
    };
    ASSERT_GT(widths(), 0);
    right_press(column_header("Column C"));
    ASSERT_TRUE(fx.wait_for(menu_open));
    EXPECT_EQ(fx.name_box(), "B1:D1048576") << "a line inside the selection keeps it";
    auto hide = rows()["Hide Columns"];
    fx.click(float((hide[0] + hide[2]) / 2), float((hide[1] + hide[3]) / 2));
    EXPECT_TRUE(fx.wait_for([&] { return widths() == 0; })) << widths();
}

// The Cells menu's commands run on the shown sheet through the window's root, and the merge
// question over two filled cells is drawn with its two choices, and a choice sends the merge.
// Remove Break and Page Setup ask for the sheet's print layout behind the typed input; Apply
// checks the fields and sends only the parts that changed.
TEST(Book, TheBreakAndPageCommandsReadThePrintLayoutFirstAndApplySendsOnlyWhatChanged)
{
    BookFixture fx;
    fx.in_book([](Book& book, auto& cx) { book.new_document(cx); });
    ASSERT_TRUE(fx.tab_shown());
    ASSERT_TRUE(fx.wait_for([&] { return fx.name_box() == "A1"; }));
    auto doc = fx.update([&](App& app) { return app.read(fx.window->book).office.active_tab()->doc; });
    auto layout = [&] {
        auto read = ulvo_office::query_print_layout(fx.worker, doc);
        EXPECT_TRUE(read) << read.error().text();
        return read ? *read : ulvo_lok::sheet::PrintLayout {};
    };
    std::vector<std::string> sent;
    auto runs = [&](char const* id) {
        for (auto& line : ulvo_ivra_component::testing::ComponentFixture::logs("ulvo_office::lok"))
            sent.push_back(std::move(line));
        return std::ranges::count(sent, fmt::format("INFO ulvo-table: runs {}", id));
    };
    auto no_break = [&] { return std::ranges::count(fx.toasts(), "No manual break here"); };

    fx.in_book([&](Book& book, auto& cx) { book.send_command("cell.goto", { "A3" }, cx.app()); });
    fx.dispatch(std::make_unique<table::RemoveRowBreak>());
    ASSERT_TRUE(fx.wait_for([&] { return no_break() == 1; })) << fmt::format("{}", fmt::join(fx.toasts(), "\n"));
    EXPECT_EQ(fx.name_box(), "A3");
    fx.dispatch(std::make_unique<table::RowBreak>());
    ASSERT_TRUE(fx.wait_for([&] { return layout().row_break; }));
    fx.dispatch(std::make_unique<table::RemoveColumnBreak>());
    ASSERT_TRUE(fx.wait_for([&] { return no_break() == 2; }));
    fx.dispatch(std::make_unique<table::RemoveRowBreak>());
    EXPECT_TRUE(fx.wait_for([&] { return !layout().row_break; }));
    EXPECT_EQ(runs("break.row_remove"), 1);
    EXPECT_EQ(no_break(), 2);

    auto shown = [&] {
        return fx.update([&](App& app) -> std::optional<slot::PageSetup> {
            auto const& dialog = app.read(fx.window->book).dialogs.dialog;
            if (!dialog || !std::holds_alternative<slot::PageSetup>(*dialog))
                return std::nullopt;
            return std::get<slot::PageSetup>(*dialog);
        });
    };
    auto open = [&] {
        fx.dispatch(std::make_unique<table::PageSetup>());
        ASSERT_TRUE(fx.wait_for([&] { return shown().has_value(); }));
    };
    auto type = [&](std::optional<ivra::Entity<slot::TextInput>> const& input, std::string text) {
        fx.update([&](App& app) { app.update_entity(*input, [&](slot::TextInput& field, auto& c) { field.set_value(std::move(text), c); }); });
    };
    auto apply = [&] {
        fx.with_window([&](Window& window, App& app) { app.update_entity(fx.window->book, [&](Book& book, ivra::Context<Book>& cx) { page::apply_page_setup(book, window, cx); }); });
        fx.redraw();
    };
    auto text = [&](std::optional<ivra::Entity<slot::TextInput>> const& input) { return fx.update([&](App& app) { return app.read(*input).text(); }); };

    // Unchanged, it sends nothing.
    open();
    auto page = *shown();
    EXPECT_EQ(page.layout.areas, std::vector<std::string> {});
    EXPECT_EQ(page.scale, slot::PageSetup::Scale(slot::PageSetup::Percent { 100 }));
    EXPECT_FALSE(page.landscape);
    EXPECT_EQ(std::tuple(text(page.area), text(page.rows), text(page.columns)), std::tuple("", "", ""));
    apply();
    EXPECT_FALSE(shown());
    // A refused field keeps the dialog with the user's text.
    open();
    page = *shown();
    type(page.area, "A1:B2; Sheet1");
    apply();
    EXPECT_TRUE(fx.wait_for([&] { return std::ranges::count(fx.toasts(), "Write ranges like A1:D20, rows like 1:2, columns like A:B") == 1; }));
    ASSERT_TRUE(shown());
    EXPECT_EQ(text(shown()->area), "A1:B2; Sheet1");
    // Two areas apart by a semicolon and a row to repeat: only the print ranges go.
    type(page.area, "A1:B2; D4");
    type(page.rows, "1");
    apply();
    EXPECT_FALSE(shown());
    EXPECT_TRUE(fx.wait_for([&] { return runs("print.area") == 1; }));
    EXPECT_EQ(runs("page.setup"), 0);
    EXPECT_TRUE(fx.wait_for([&] { return layout().areas == std::vector<std::string> { "$Sheet1.$A$1:$B$2", "$Sheet1.$D$4" }; })) << fmt::format("{}", fmt::join(layout().areas, ";"));
    EXPECT_EQ(layout().rows, (ulvo_lok::sheet::Span { 1, 1 }));
    // Opened again, it shows them; the orientation alone sends only the page's settings.
    open();
    page = *shown();
    EXPECT_EQ(std::tuple(text(page.area), text(page.rows), text(page.columns)), std::tuple("$A$1:$B$2,$D$4", "$1:$1", ""));
    fx.in_book([](Book& book, auto& cx) {
        std::get<slot::PageSetup>(*book.dialogs.dialog).landscape = true;
        cx.notify();
    });
    apply();
    EXPECT_TRUE(fx.wait_for([&] { return runs("page.setup") == 1; }));
    EXPECT_EQ(runs("print.area"), 1);
}

// File ▸ Print on the real engine through the real print conversation, the desktop's portal a
// stand-in that holds its answers until told: each print waits for the text typed just before it,
// two prints under way have a copy each in the tab's work folder, and both copies go whatever the
// portal answers.
TEST(Book, PrintGivesThePortalTheTypedTextAndLeavesNoCopyWhateverItAnswers)
{
    BookFixture fx;
    fx.in_book([](Book& book, auto& cx) { book.new_document(cx); });
    ASSERT_TRUE(fx.tab_shown());
    auto work = fx.update([&](App& app) { return app.read(fx.window->book).office.active_tab()->work_dir; });
    auto copies = [&] {
        std::vector<fs::path> found;
        for (auto const& entry : fs::directory_iterator(work))
            if (entry.path().filename().native().starts_with("print-"))
                found.push_back(entry.path());
        return found;
    };
    struct Case {
        char const* answer;
        nlohmann::json scenario;
        char const* logged;
        char const* told;
    };
    // The dialog keeps the paper the program proposes: the engine's Letter pages of a new sheet.
    auto held_with = [](int code) {
        nlohmann::json letter { { "Width", 215.9 }, { "Height", 279.4 }, { "Orientation", "portrait" } };
        return nlohmann::json { { "hold", true }, { "prepare", { { "code", code }, { "page_setup", letter } } } };
    };
    std::vector<Case> const cases {
        { "printed", held_with(0), "office: print done, printed true", nullptr },
        { "cancelled", held_with(1), "office: print done, printed false", nullptr },
        { "refused", held_with(2), "Printing failed: the portal ended PreparePrint (2)", "Printing failed: the portal ended PreparePrint (2)" },
    };
    for (auto const& c : cases) {
        ulvo_platform::testing::StandInPortal portal(c.scenario);
        fx.in_book([&](Book& book, auto& cx) { book.send_command("cell.goto", { "A1" }, cx.app()); });
        ASSERT_TRUE(fx.wait_for([&] { return fx.name_box() == "A1"; })) << fx.name_box();
        (void)ivra::testing::take_logs();
        auto told_before = fx.toasts().size();
        // Each print asked for the moment its text is typed, before the engine has it.
        std::vector<std::string> typed;
        for (int n = 1; n <= 2; ++n) {
            typed.push_back(fmt::format("Typed {} before print {}", c.answer, n));
            fx.in_view([&](ulvo_lok::view::LokView& view, auto& view_cx) {
                view.replace_text_in_range(std::nullopt, typed.back());
                view.on_key_down({ *ivra::Keystroke::parse("enter"), false, false }, view_cx);
            });
            fx.dispatch(std::make_unique<office::Print>());
        }
        ASSERT_TRUE(fx.wait_for([&] { return portal.methods().size() == 2; }, 60s)) << c.answer << ": " << portal.err();
        EXPECT_EQ(portal.methods(), (std::vector<std::string> { "PreparePrint", "PreparePrint" })) << c.answer;
        auto held = copies();
        ASSERT_EQ(held.size(), 2u) << c.answer << ": a copy for each print under way";
        EXPECT_NE(held[0], held[1]);
        std::vector<std::string> logs;
        auto answered = [&] {
            auto more = ivra::testing::take_logs();
            logs.insert(logs.end(), more.begin(), more.end());
            return std::ranges::count_if(logs, [&](std::string const& line) { return line.ends_with(c.logged); });
        };
        // Released over and over: a printed job's second request is held too.
        EXPECT_TRUE(fx.wait_for([&] { return portal.release() && answered() == 2 && copies().empty(); }, 60s))
            << c.answer << ": " << copies().size() << " copies left; the log:\n"
            << fmt::format("{}", fmt::join(logs, "\n"));
        // Only a refusal is told, once for each print.
        auto shown = fx.toasts();
        std::vector<std::string> told(shown.begin() + std::ptrdiff_t(told_before), shown.end());
        EXPECT_EQ(told, c.told ? std::vector<std::string>(2, c.told) : std::vector<std::string> {}) << c.answer;
        if (std::string_view(c.answer) != "printed")
            continue;
        std::vector<std::string> texts;
        for (auto const& call : portal.calls()) {
            if (call["method"] != "Print")
                continue;
            std::string file = call["file"];
            auto check = base::testing::command_output(fmt::format("qpdf --check '{}' 2>&1", file));
            EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
            texts.push_back(base::testing::command_output(fmt::format("pdftotext '{}' -", file)));
        }
        ASSERT_EQ(texts.size(), 2u) << "each print went to the printer";
        // The two prints run side by side, so which job the portal took first is open; the first
        // text is on both, the second on the later print's pages.
        for (auto const& text : texts)
            EXPECT_NE(text.find(typed[0]), std::string::npos) << text;
        EXPECT_TRUE(std::ranges::any_of(texts, [&](std::string const& text) { return text.find(typed[1]) != std::string::npos; }))
            << fmt::format("{}", fmt::join(texts, "\n----\n"));
    }
}

// File ▸ Export… on the real engine, the save panel answering a file that another tab holds, named
// another way: refused, its bytes as they were; the same export to a free path with a space and an
// accent writes the PDF.
TEST(Book, AnExportOverAFileAnotherTabHoldsIsRefusedAndTheFileStaysAsItWas)
{
    BookFixture fx;
    auto files = fx.open_copies({ "held.fods", "other.fods" });
    fx.show_tab(1);
    auto sha = [](fs::path const& file) { return base::testing::command_output(fmt::format("sha256sum < '{}'", file.native())); };
    auto before = sha(files[0]);
    auto export_to = [&](fs::path const& chosen) {
        fx.app.platform->script_new_path_answer(chosen);
        fx.dispatch(std::make_unique<office::Export>());
        fx.click_node("table-export-go");
    };
    export_to(fx.scratch.path() / "." / "held.fods");
    EXPECT_TRUE(fx.wait_for([&] { return std::ranges::count(fx.toasts(), "held.fods is open; close it first") == 1; })) << fmt::format("{}", fmt::join(fx.toasts(), "\n"));
    EXPECT_EQ(sha(files[0]), before);

    auto free = fx.scratch.path() / "Report é.pdf";
    export_to(free);
    EXPECT_TRUE(fx.wait_for([&] { return std::ranges::count(fx.toasts(), "Exported Report é.pdf") == 1; })) << fmt::format("{}", fmt::join(fx.toasts(), "\n"));
    EXPECT_NE(base::testing::command_output(fmt::format("pdftotext '{}' -", free.native())).find("col 1"), std::string::npos);
    EXPECT_EQ(sha(files[0]), before);
}

TEST(Book, TheCellsCommandsChangeTheShownSheetAndTheMergeQuestionSendsItsChoice)
{
    BookFixture fx;
    fx.in_book([](Book& book, auto& cx) { book.new_document(cx); });
    ASSERT_TRUE(fx.tab_shown());
    ASSERT_TRUE(fx.wait_for([&] { return fx.name_box() == "A1"; }));
    auto tab = fx.tab_ids().front();
    auto go = [&](std::string const& cells) {
        fx.in_book([&](Book& book, auto& cx) { book.send_command("cell.goto", { cells }, cx.app()); });
        ASSERT_TRUE(fx.wait_for([&] { return fx.name_box() == cells; })) << fx.name_box();
    };
    for (auto [cell, value] : { std::pair { "A1", "a" }, std::pair { "B1", "b" } }) {
        go(cell);
        fx.in_book([&](Book& book, auto& cx) { book.send_command("cell.enter", { value }, cx.app()); });
    }
    auto csv = [&] {
        auto target = fx.scratch.path() / "cells.csv";
        auto doc = fx.update([&](App& app) { return app.read(fx.window->book).office.active_tab()->doc; });
        if (!ulvo_office::export_sheet(fx.worker, doc, target, ulvo_office::ExportFormat::Csv))
            return std::string("(not exported)");
        auto text = base::testing::read_file(target);
        std::erase(text, '\r');
        std::erase(text, '"');
        return text;
    };
    ASSERT_TRUE(fx.wait_for([&] { return csv() == "a,b\n"; })) << csv();

    struct Step {
        char const* at;
        std::unique_ptr<ivra::Action> action;
        char const* sheet;
    };
    std::vector<Step> steps;
    steps.push_back({ "A1", std::make_unique<table::ColumnsBefore>(), ",a,b\n" });
    steps.push_back({ "B1", std::make_unique<table::InsertDown>(), ",,b\n,a,\n" });
    steps.push_back({ "A1", std::make_unique<table::DeleteRows>(), ",a\n" });
    steps.push_back({ "A1", std::make_unique<table::DeleteLeft>(), "a\n" });
    steps.push_back({ "A1", std::make_unique<table::RowsAbove>(), "\na\n" });
    for (auto& step : steps) {
        go(step.at);
        auto name = std::string(step.action->name());
        fx.dispatch(std::move(step.action));
        EXPECT_TRUE(fx.wait_for([&] { return csv() == step.sheet; })) << name << ": " << csv();
    }

    go("A3");
    fx.in_book([&](Book& book, auto& cx) { book.send_command("cell.enter", { "c" }, cx.app()); });
    ASSERT_TRUE(fx.wait_for([&] { return csv() == "\na\nc\n"; })) << csv();
    auto merges = [&, sent = std::vector<std::string>()]() mutable {
        for (auto& line : ulvo_ivra_component::testing::ComponentFixture::logs("ulvo_office::lok"))
            sent.push_back(std::move(line));
        return std::ranges::count(sent, std::string("INFO ulvo-table: runs cells.merge"));
    };
    auto slot_empty = [&] { return fx.update([&](App& app) { return app.read(fx.window->book).dialogs.empty(); }); };

    // A tab that is gone merges nothing, here or on the shown tab, and says nothing.
    auto toasts = fx.toasts().size();
    go("A2:A3");
    fx.in_book([&](Book& book, auto& cx) { cells::merge_cells(book, tab + 100, cx); });
    fx.app.dispatcher->run_until_parked();
    EXPECT_TRUE(slot_empty());
    EXPECT_EQ(fx.toasts().size(), toasts);

    // Two values: the window's Merge asks. Keep Hidden merges with both values kept (the text
    // export still writes the hidden one), Move into First Cell puts both into the first; undo
    // takes either back (the move in its three steps).
    auto merged = [&] {
        return fx.update([&](App& app) { return app.read(app.read(fx.window->book).office.active_tab()->view).command_state(".uno:ToggleMergeCells"); });
    };
    struct Choice {
        char const* button;
        char const* sheet;
        int steps;
    };
    for (auto const& choice : { Choice { "table-merge-keep", "\na\nc\n", 1 }, Choice { "table-merge-move", "\na c\n", 3 } }) {
        go("A2:A3");
        fx.dispatch(std::make_unique<table::Merge>());
        ASSERT_TRUE(fx.wait_for([&] { return fx.nodes().contains(choice.button); })) << choice.button;
        fx.click_node(choice.button);
        EXPECT_TRUE(fx.wait_for([&] { return slot_empty(); }));
        EXPECT_TRUE(fx.wait_for([&] { return merged() == "true"; })) << choice.button << ": " << merged().value_or("(no state)");
        EXPECT_TRUE(fx.wait_for([&] { return csv() == choice.sheet; })) << choice.button << ": " << csv();
        for (int step = 0; step < choice.steps; ++step)
            fx.in_book([&](Book& book, auto& cx) { book.send_command("edit.undo", {}, cx.app()); });
        EXPECT_TRUE(fx.wait_for([&] { return csv() == "\na\nc\n"; })) << choice.button << " undone: " << csv();
    }
    // Had the gone tab's merge run anywhere, it would be a third.
    EXPECT_EQ(merges(), 2);

    // Row Height… and Column Width… with a typed size, read back from the sheet's geometry:
    // hundredths of a millimetre, 2,5 cm about 1417 twips.
    auto geometry = [&] {
        auto doc = fx.update([&](App& app) { return app.read(fx.window->book).office.active_tab()->doc; });
        auto reply = doc.command_values(*fx.worker->lock(), std::string(ulvo_lok::sheet::GEOMETRY_QUERY));
        EXPECT_TRUE(reply) << reply.error().text();
        auto read = ulvo_lok::sheet::parse_geometry(reply ? *reply : "");
        EXPECT_TRUE(read) << read.error().text();
        return read ? *read : ulvo_lok::sheet::SheetGeometry {};
    };
    struct Size {
        std::unique_ptr<ivra::Action> action;
        bool columns;
    };
    std::vector<Size> sizes;
    sizes.push_back({ std::make_unique<table::RowHeight>(), false });
    sizes.push_back({ std::make_unique<table::ColumnWidth>(), true });
    for (auto& size : sizes) {
        go("B2");
        auto what = size.columns ? "column B" : "row 2";
        auto line = [&](ulvo_lok::sheet::SheetGeometry const& read) {
            auto const& axis = size.columns ? read.columns : read.rows;
            return axis.offset(2) - axis.offset(1);
        };
        fx.dispatch(std::move(size.action));
        auto input = fx.update([&](App& app) -> std::optional<ivra::Entity<slot::TextInput>> {
            auto const& shown = app.read(fx.window->book).dialogs.dialog;
            auto const* asked = shown ? std::get_if<slot::RowColumnSize>(&*shown) : nullptr;
            return asked ? asked->input : std::nullopt;
        });
        ASSERT_TRUE(input) << what << ": no size dialog";
        EXPECT_EQ(fx.update([&](App& app) { return app.read(*input).text(); }), "") << what;
        fx.update([&](App& app) { app.update_entity(*input, [](slot::TextInput& field, auto& cx) { field.set_value("2,5", cx); }); });
        fx.redraw();
        // The prompt's buttons carry no id of their own: Apply by its label, clicked as a hand would.
        fx.nodes();
        std::optional<std::array<double, 4>> apply;
        for (auto const& [id, node] : fx.platform_window().a11y_updates().back().nodes)
            if (node.label == "Apply" && node.bounds)
                apply = node.bounds;
        ASSERT_TRUE(apply) << what << ": no Apply";
        fx.click(float(((*apply)[0] + (*apply)[2]) / 2), float(((*apply)[1] + (*apply)[3]) / 2));
        fx.app.dispatcher->run_until_parked();
        EXPECT_TRUE(fx.wait_for([&] { return slot_empty(); })) << what;
        EXPECT_TRUE(fx.wait_for([&] { auto twips = line(geometry()); return twips >= 1410 && twips <= 1424; })) << what << ": " << line(geometry()) << " twips";
    }
}

// The engine's sheets in order, "(Name)" when hidden and "*" before the shown one, once the
// window's list is the engine's as of the last edit; "(unsettled)" until then.
struct SheetList {
    BookFixture& fx;

    std::string engine()
    {
        auto doc = fx.update([&](App& app) { return app.read(fx.window->book).office.active_tab()->doc; });
        auto parts = doc.parts(*fx.worker->lock());
        if (!parts)
            return parts.error().text();
        return written(parts->parts, parts->current);
    }
    static std::string written(std::vector<ulvo_lok::sheet::PartInfo> const& sheets, std::uint64_t current)
    {
        std::vector<std::string> shown;
        for (std::size_t n = 0; n < sheets.size(); ++n)
            shown.push_back(fmt::format("{}{}", n == current ? "*" : "", sheets[n].visible ? sheets[n].name : "(" + sheets[n].name + ")"));
        return fmt::format("{}", fmt::join(shown, " "));
    }
    std::string window()
    {
        return fx.update([&](App& app) -> std::string {
            auto const* tab = app.read(fx.window->book).office.active_tab();
            if (!tab || !tab->sheets || tab->sheets->stamp.revision != app.read(tab->view).stamp.revision)
                return "(unsettled)";
            return written(tab->sheets->parts, tab->sheets->current);
        });
    }
    // Both agree on `expected`.
    bool are(std::string const& expected)
    {
        return fx.wait_for([&] { return window() == expected && engine() == expected; }, 10s);
    }
    void select(std::size_t index)
    {
        fx.in_book([&](Book& book, auto& cx) { sheets::select_sheet(book, index, cx); });
    }
};

// Each sheet command sends what it should and the engine's sheet list shows it; a dialog opened
// before the sheets were reordered acts on no sheet at all.
TEST(Book, TheSheetCommandsActOnTheListAsReadAndAListChangedSinceChangesNoSheet)
{
    BookFixture fx;
    fx.in_book([](Book& book, auto& cx) { book.new_document(cx); });
    ASSERT_TRUE(fx.tab_shown());
    SheetList sheets { fx };
    ASSERT_TRUE(sheets.are("*Sheet1")) << sheets.window() << " / " << sheets.engine();
    auto changed = [&] {
        return fx.wait_for([&] { return std::ranges::count(fx.toasts(), std::string("The document changed meanwhile; try again")) == 1; }, 10s);
    };
    auto clear_toasts = [&] {
        fx.update([&](App& app) { app.update_entity(app.read(fx.window->root).toaster, [](auto& toaster, auto& cx) { toaster.entries.clear(); cx.notify(); }); });
    };

    fx.dispatch(std::make_unique<table::InsertSheet>());
    ASSERT_TRUE(sheets.are("Sheet1 *Sheet2")) << sheets.window() << " / " << sheets.engine();
    // The new sheet goes right after the shown one.
    sheets.select(0);
    ASSERT_TRUE(sheets.are("*Sheet1 Sheet2"));
    fx.dispatch(std::make_unique<table::InsertSheet>());
    ASSERT_TRUE(sheets.are("Sheet1 *Sheet3 Sheet2")) << sheets.engine();

    // The dialog opens from a read of the sheet list behind the queued input.
    auto renaming = [&] { return fx.wait_for([&] { return fx.update([&](App& app) { auto const& slot = app.read(fx.window->book).dialogs.dialog; return slot && std::holds_alternative<slot::RenameSheet>(*slot); }); }); };
    // Typed into the prompt and confirmed by its Enter, which empties the slot before it confirms:
    // the rename must not depend on the slot still holding the dialog.
    auto confirm_rename = [&](char const* text) {
        fx.update([&](App& app) {
            auto const& shown = std::get<slot::RenameSheet>(*app.read(fx.window->book).dialogs.dialog);
            app.update_entity(*shown.input, [&](slot::TextInput& input, auto& cx) { input.set_value(text, cx); });
            return true;
        });
        fx.redraw();
        fx.press("enter");
        fx.app.dispatcher->run_until_parked();
        EXPECT_TRUE(fx.update([&](App& app) { return app.read(fx.window->book).dialogs.empty(); }));
    };
    // A cell typed into, then another sheet shown and at once renamed, as from its tab's menu: the
    // edit and the switch came before the dialog and refuse nothing.
    sheets.select(0);
    ASSERT_TRUE(sheets.are("*Sheet1 Sheet3 Sheet2"));
    fx.type_into("A1", "7");
    sheets.select(1);
    fx.dispatch(std::make_unique<table::RenameSheet>());
    ASSERT_TRUE(renaming());
    confirm_rename("Data");
    ASSERT_TRUE(sheets.are("Sheet1 *Data Sheet2")) << sheets.engine() << "; " << fmt::format("{}", fmt::join(fx.toasts(), " | "));
    // The same by hand: a right press on a tab, then its menu's Rename taken on the press. The menu
    // closes at once, so the release falls on the document under it, which never had the press.
    auto middle_of = [&](ivra::a11y::Role role, std::string const& label) -> std::optional<std::pair<float, float>> {
        fx.nodes();
        for (auto const& [id, node] : fx.platform_window().a11y_updates().back().nodes)
            if (node.role == role && node.label == label && node.bounds)
                return std::pair { float(((*node.bounds)[0] + (*node.bounds)[2]) / 2), float(((*node.bounds)[1] + (*node.bounds)[3]) / 2) };
        return std::nullopt;
    };
    auto sheet2 = middle_of(ivra::a11y::Role::Tab, "Sheet2");
    ASSERT_TRUE(sheet2);
    fx.move(sheet2->first, sheet2->second);
    fx.down(sheet2->first, sheet2->second, ivra::MouseButton::Right);
    fx.up(sheet2->first, sheet2->second, ivra::MouseButton::Right);
    std::optional<std::pair<float, float>> entry;
    ASSERT_TRUE(fx.wait_for([&] { return (entry = middle_of(ivra::a11y::Role::MenuItem, "Rename Sheet\u2026")).has_value(); }));
    fx.move(entry->first, entry->second);
    fx.down(entry->first, entry->second);
    fx.up(entry->first, entry->second);
    ASSERT_TRUE(renaming());
    confirm_rename("Totals");
    ASSERT_TRUE(sheets.are("Sheet1 Data *Totals")) << sheets.engine() << "; " << fmt::format("{}", fmt::join(fx.toasts(), " | "));
    fx.dispatch(std::make_unique<table::RenameSheet>());
    ASSERT_TRUE(renaming());
    confirm_rename("Sheet2");
    sheets.select(1);

    fx.dispatch(std::make_unique<table::MoveSheetLeft>());
    ASSERT_TRUE(sheets.are("*Data Sheet1 Sheet2")) << sheets.engine();
    fx.dispatch(std::make_unique<table::MoveSheetLeft>());
    EXPECT_TRUE(fx.wait_for([&] { return std::ranges::count(fx.toasts(), std::string("The sheet is already at that end.")) == 1; }));
    sheets.select(2);
    ASSERT_TRUE(sheets.are("Data Sheet1 *Sheet2"));
    fx.dispatch(std::make_unique<table::MoveSheetRight>());
    EXPECT_TRUE(fx.wait_for([&] { return std::ranges::count(fx.toasts(), std::string("The sheet is already at that end.")) == 2; }));
    fx.dispatch(std::make_unique<table::MoveSheetLeft>());
    ASSERT_TRUE(sheets.are("Data *Sheet2 Sheet1")) << sheets.engine();

    fx.dispatch(std::make_unique<table::DuplicateSheet>());
    ASSERT_TRUE(sheets.are("Data Sheet2 *Sheet2_2 Sheet1")) << sheets.engine();
    fx.dispatch(std::make_unique<table::HideSheet>());
    ASSERT_TRUE(fx.wait_for([&] { return sheets.engine().find("(Sheet2_2)") != std::string::npos; })) << sheets.engine();
    fx.dispatch(std::make_unique<table::ShowSheet>());
    ASSERT_TRUE(fx.nodes().contains("table-show-go"));
    fx.click_node("table-show-go");
    ASSERT_TRUE(fx.wait_for([&] { return sheets.engine().find("Sheet2_2") != std::string::npos && sheets.engine().find("(Sheet2_2)") == std::string::npos; })) << sheets.engine();
    sheets.select(2);
    ASSERT_TRUE(sheets.are("Data Sheet2 *Sheet2_2 Sheet1")) << sheets.engine();
    fx.dispatch(std::make_unique<table::DeleteSheet>());
    ASSERT_TRUE(fx.wait_for([&] { return fx.nodes().contains("table-delete-go"); }));
    fx.click_node("table-delete-go");
    ASSERT_TRUE(fx.wait_for([&] { return sheets.engine().find("Sheet2_2") == std::string::npos; })) << sheets.engine();

    // The rename dialog of Sheet2, then Sheet2 moved to the front as another view would: its
    // place now holds Data, which the rename must not touch.
    sheets.select(1);
    ASSERT_TRUE(sheets.are("Data *Sheet2 Sheet1")) << sheets.engine();
    clear_toasts();
    fx.dispatch(std::make_unique<table::RenameSheet>());
    ASSERT_TRUE(renaming());
    fx.in_book([](Book& book, auto& cx) { book.send_command("sheet.move", { "1", "false", "true" }, cx.app()); });
    ASSERT_TRUE(sheets.are("*Sheet2 Data Sheet1")) << sheets.engine();
    confirm_rename("Renamed");
    EXPECT_TRUE(changed()) << fmt::format("{}", fmt::join(fx.toasts(), " | "));
    EXPECT_TRUE(sheets.are("*Sheet2 Data Sheet1")) << sheets.engine();

    // The same for a deletion confirmed after a move.
    sheets.select(1);
    ASSERT_TRUE(sheets.are("Sheet2 *Data Sheet1"));
    clear_toasts();
    fx.dispatch(std::make_unique<table::DeleteSheet>());
    ASSERT_TRUE(fx.wait_for([&] { return fx.nodes().contains("table-delete-go"); }));
    fx.in_book([](Book& book, auto& cx) { book.send_command("sheet.move", { "1", "false", "true" }, cx.app()); });
    ASSERT_TRUE(sheets.are("*Data Sheet2 Sheet1")) << sheets.engine();
    fx.click_node("table-delete-go");
    EXPECT_TRUE(changed()) << fmt::format("{}", fmt::join(fx.toasts(), " | "));
    EXPECT_TRUE(sheets.are("*Data Sheet2 Sheet1")) << sheets.engine();

    // One visible sheet with two hidden: neither hidden nor deleted, and nothing asked.
    for (std::size_t index : { 1, 2 }) {
        sheets.select(index);
        ASSERT_TRUE(fx.wait_for([&] { return sheets.window().find(index == 1 ? "*Sheet2" : "*Sheet1") != std::string::npos; })) << sheets.window();
        fx.dispatch(std::make_unique<table::HideSheet>());
        ASSERT_TRUE(fx.wait_for([&] { return sheets.engine().find(index == 1 ? "(Sheet2)" : "(Sheet1)") != std::string::npos; })) << sheets.engine();
    }
    sheets.select(0);
    ASSERT_TRUE(sheets.are("*Data (Sheet2) (Sheet1)")) << sheets.engine();
    clear_toasts();
    fx.dispatch(std::make_unique<table::DeleteSheet>());
    fx.dispatch(std::make_unique<table::HideSheet>());
    EXPECT_TRUE(fx.wait_for([&] { return std::ranges::count(fx.toasts(), std::string("A workbook keeps one visible sheet.")) == 2; })) << fmt::format("{}", fmt::join(fx.toasts(), " | "));
    EXPECT_TRUE(fx.update([&](App& app) { return app.read(fx.window->book).dialogs.empty(); }));
    EXPECT_EQ(sheets.engine(), "*Data (Sheet2) (Sheet1)");
}

// The list of a sheet's formats removes the chosen one by the engine's key, at the state the list
// was read in: a list read before another change removes nothing.
TEST(Book, TheFormatListRemovesTheChosenFormatAndAListChangedSinceRemovesNothing)
{
    BookFixture fx;
    auto told = [&](std::string const& text) { return fx.wait_for([&] { return std::ranges::count(fx.toasts(), text) == 1; }); };
    // Format > Conditional Formats… without a document, then on a sheet without formats.
    fx.dispatch(std::make_unique<table::Conditionals>());
    EXPECT_TRUE(told("No open document")) << fmt::format("{}", fmt::join(fx.toasts(), " | "));
    fx.in_book([](Book& book, auto& cx) { book.new_document(cx); });
    ASSERT_TRUE(fx.tab_shown());
    fx.dispatch(std::make_unique<table::Conditionals>());
    EXPECT_TRUE(told("This sheet has no conditional formats.")) << fmt::format("{}", fmt::join(fx.toasts(), " | "));
    auto doc = [&] { return fx.update([&](App& app) { return app.read(fx.window->book).office.active_tab()->doc; }); };
    auto ranges = [&] {
        std::vector<std::string> found;
        if (auto listed = ulvo_office::query_conditional_formats(fx.worker, doc()))
            for (auto const& format : listed->formats)
                found.push_back(format.range);
        return found;
    };
    auto add = [&](char const* cells) {
        fx.in_book([&](Book& book, auto& cx) {
            book.send_command("cell.goto", { cells }, cx.app());
            book.send_command("rules.conditional", { ulvo_lok::sheet::data::conditional_change_json(ulvo_lok::sheet::data::CellCondition { "greater", "Good", "1", "" }) }, cx.app());
        });
    };
    for (auto const* cells : { "A1:A2", "B1:B2", "C1:C2" })
        add(cells);
    ASSERT_TRUE(fx.wait_for([&] { return ranges().size() == 3; })) << fmt::format("{}", fmt::join(ranges(), " "));
    auto open_list = [&] {
        fx.dispatch(std::make_unique<table::Conditionals>());
        return fx.wait_for([&] {
            return fx.update([&](App& app) { auto const& slot = app.read(fx.window->book).dialogs.dialog; return slot && std::holds_alternative<slot::ConditionalList>(*slot); });
        });
    };
    auto remove = [&](std::size_t chosen) {
        fx.in_book([&](Book& book, auto& cx) {
            std::get<slot::ConditionalList>(*book.dialogs.dialog).chosen = chosen;
            rules::remove_conditional_format(book, cx);
        });
    };

    // Cancel sends nothing.
    ASSERT_TRUE(open_list());
    fx.click_node("office-dialog-cancel");
    EXPECT_TRUE(fx.update([&](App& app) { return app.read(fx.window->book).dialogs.empty(); }));
    fx.app.dispatcher->run_until_parked();
    EXPECT_EQ(ranges().size(), 3u);

    // The second of the list chosen, and Delete pressed.
    ASSERT_TRUE(open_list());
    auto nodes = fx.nodes();
    EXPECT_TRUE(nodes.contains("table-formats-pick") && nodes.contains("table-formats-remove"));
    fx.in_book([](Book& book, auto&) { std::get<slot::ConditionalList>(*book.dialogs.dialog).chosen = 1; });
    fx.click_node("table-formats-remove");
    EXPECT_TRUE(fx.wait_for([&] { return ranges() == std::vector<std::string> { "Sheet1.A1:A2", "Sheet1.C1:C2" }; })) << fmt::format("{}", fmt::join(ranges(), " "));
    EXPECT_TRUE(fx.update([&](App& app) { return app.read(fx.window->book).dialogs.empty(); }));

    // Read, then another format added before Delete: the list's first is still there, but the
    // document is not the one the list was read from.
    ASSERT_TRUE(open_list());
    add("D1:D2");
    ASSERT_TRUE(fx.wait_for([&] { return ranges().size() == 3; })) << fmt::format("{}", fmt::join(ranges(), " "));
    remove(0);
    EXPECT_TRUE(fx.wait_for([&] { return std::ranges::count(fx.toasts(), std::string("The document changed meanwhile; try again")) == 1; })) << fmt::format("{}", fmt::join(fx.toasts(), " | "));
    EXPECT_EQ(ranges(), (std::vector<std::string> { "Sheet1.A1:A2", "Sheet1.C1:C2", "Sheet1.D1:D2" }));

    // A chosen position past the list sends nothing and closes the dialog.
    ASSERT_TRUE(open_list());
    remove(3);
    EXPECT_TRUE(fx.update([&](App& app) { return app.read(fx.window->book).dialogs.empty(); }));
    fx.app.dispatcher->run_until_parked();
    EXPECT_EQ(ranges().size(), 3u);
}

// The deletion asks the engine about the sheet by its place among all sheets; the dialog tells
// what it found; a sheet renamed between the command and the answer is not asked about.
TEST(Book, TheDeleteQuestionCountsWhatRefersToTheSheetAskedByItsPlace)
{
    BookFixture fx;
    auto copy = fx.scratch.path() / "rules.fods";
    fs::copy_file(fs::path(ULVO_SOURCE_DIR) / "lok/sheet/tests/fixtures/sheet-rules.fods", copy);
    fx.in_book([&](Book& book, auto& cx) { book.open_file(copy, cx); });
    ASSERT_TRUE(fx.tab_shown());
    SheetList sheets { fx };
    ASSERT_TRUE(sheets.are("*Stock Sealed Summary")) << sheets.window() << " / " << sheets.engine();
    // A node of the screen reader's tree says it.
    auto described = [&](std::string const& text) {
        return fx.wait_for([&] {
            fx.nodes();
            for (auto const& [id, node] : fx.platform_window().a11y_updates().back().nodes)
                if (node.label == text || node.description == text || node.value == text)
                    return true;
            return false;
        });
    };
    auto asked = [&] {
        return fx.update([&](App& app) -> std::optional<slot::DeleteSheet> {
            auto const& slot = app.read(fx.window->book).dialogs.dialog;
            if (!slot || !std::holds_alternative<slot::DeleteSheet>(*slot))
                return std::nullopt;
            return std::get<slot::DeleteSheet>(*slot);
        });
    };

    // Summary's sum and a name refer to Stock, and an INDIRECT may.
    fx.dispatch(std::make_unique<table::DeleteSheet>());
    ASSERT_TRUE(fx.wait_for([&] { return asked().has_value(); }));
    EXPECT_EQ(asked()->index, 0U);
    EXPECT_TRUE(described("1 formula on other sheets, first Summary, and 1 named range refer to it; they will show #REF!. 1 formula or name uses INDIRECT and may refer to it too."));
    EXPECT_TRUE(described("Delete Stock?"));
    fx.click_node("office-dialog-cancel");
    ASSERT_TRUE(fx.update([&](App& app) { return app.read(fx.window->book).dialogs.empty(); }));

    // The third sheet is asked about as index 2: the engine's check of its name there passed.
    sheets.select(2);
    ASSERT_TRUE(sheets.are("Stock Sealed *Summary"));
    fx.dispatch(std::make_unique<table::DeleteSheet>());
    ASSERT_TRUE(fx.wait_for([&] { return asked().has_value(); }));
    EXPECT_EQ(asked()->index, 2U);
    EXPECT_EQ(asked()->name, "Summary");
    EXPECT_TRUE(described("Its cells go away; no other sheet or name refers to it."));
    fx.click_node("office-dialog-cancel");

    // Renamed by another hand after the window read its sheets: the question, sent before the
    // window hears of the rename, finds another name at the place and asks nothing.
    auto doc = fx.update([&](App& app) { return app.read(fx.window->book).office.active_tab()->doc; });
    {
        auto held = fx.worker->lock();
        auto stamped = doc.revision_stamp(*held);
        ASSERT_TRUE(stamped) << stamped.error().text();
        auto renamed = stamped->run_action(*held, "sheet.rename", { "Totals", "3" });
        ASSERT_TRUE(renamed) << renamed.error().text();
    }
    fx.dispatch(std::make_unique<table::DeleteSheet>());
    EXPECT_TRUE(fx.wait_for([&] { return std::ranges::count(fx.toasts(), std::string("The document changed meanwhile; try again")) == 1; })) << fmt::format("{}", fmt::join(fx.toasts(), " | "));
    EXPECT_FALSE(asked());
    EXPECT_TRUE(sheets.are("Stock Sealed *Totals")) << sheets.engine();
}

// The headed table of the data fixture as the engine reads it around one of its cells: C3:F20.
ulvo_office::DataArea data_table_area()
{
    ulvo_office::DataArea area;
    area.reading.range = "C3:F20";
    area.reading.data = "Item";
    area.reading.top = { "Item", " Qty ", "Price", "   " };
    area.reading.area = std::array<std::uint32_t, 4> { 2, 2, 5, 19 };
    area.reading.header = true;
    return area;
}

struct DataDialogs {
    BookFixture& fx;

    template<typename Kind>
    std::optional<Kind> held()
    {
        return fx.update([&](App& app) -> std::optional<Kind> {
            auto const& shown = app.read(fx.window->book).dialogs.dialog;
            if (!shown || !std::holds_alternative<Kind>(*shown))
                return std::nullopt;
            return std::get<Kind>(*shown);
        });
    }
    bool empty()
    {
        return fx.update([&](App& app) { return app.read(fx.window->book).dialogs.empty(); });
    }
    void show(answers::Outcome dialog)
    {
        fx.with_window([&](Window& window, App& app) {
            app.update_entity(fx.window->book, [&](Book& book, ivra::Context<Book>& cx) { answers::apply(book, std::move(dialog), window, cx); });
        });
        settle();
    }
    // Until the dialog's footer stands still: it comes in over a few frames, and a click aimed at
    // where a button was a frame ago may miss it.
    void settle()
    {
        std::optional<std::array<double, 4>> last;
        ASSERT_TRUE(fx.wait_for(
            [&] {
                auto shown = fx.nodes();
                auto at = shown.contains("office-dialog-cancel") ? shown["office-dialog-cancel"].bounds : std::nullopt;
                bool still = at && at == last;
                last = at;
                return still;
            },
            5s));
    }
    std::vector<Node> labelled(std::string const& label)
    {
        fx.platform_window().simulate_a11y_activation();
        fx.redraw();
        std::vector<Node> found;
        for (auto const& [id, node] : fx.platform_window().a11y_updates().back().nodes)
            if ((node.label == label || node.value == label) && node.bounds)
                found.push_back(node);
        return found;
    }
    void click_label(std::string const& label)
    {
        auto found = labelled(label);
        ASSERT_FALSE(found.empty()) << label << " is not shown";
        auto bounds = *found.front().bounds;
        fx.click(float((bounds[0] + bounds[2]) / 2), float((bounds[1] + bounds[3]) / 2));
        fx.app.dispatcher->run_until_parked();
        fx.redraw();
    }
    std::string value(std::string const& id) { return fx.nodes()[id].value.value_or(""); }
};

// The dialogs by hand, as the user meets them, with the slot read back after each step; no
// document is needed, so every confirm that may send something is held by a disabled button or
// goes to a tab that does not exist.
TEST(Book, TheDataDialogsKeepEveryEditInTheSlotAndHoldBackAConfirmWithNothingToSend)
{
    BookFixture fx;
    DataDialogs dialogs { fx };
    using answers::dialogs::Data;
    using answers::dialogs::DataKind;

    // Sort: one ascending key on the first column, named by its header; the switch relabels.
    dialogs.show(Data { 7, DataKind::Sort, data_table_area() });
    auto sort = dialogs.held<slot::Sort>();
    ASSERT_TRUE(sort);
    ASSERT_EQ(sort->keys.size(), 1U);
    EXPECT_EQ(sort->keys[0].column.to_string(), "2");
    EXPECT_TRUE(sort->keys[0].ascending);
    EXPECT_EQ(dialogs.value("table-sort-header"), "on");
    EXPECT_FALSE(dialogs.labelled("Item").empty());
    fx.click_node("table-sort-header");
    EXPECT_EQ(dialogs.value("table-sort-header"), "off");
    EXPECT_FALSE(dialogs.held<slot::Sort>()->header);
    EXPECT_TRUE(dialogs.labelled("Item").empty());
    EXPECT_FALSE(dialogs.labelled("C").empty());
    EXPECT_EQ(dialogs.held<slot::Sort>()->keys, sort->keys);
    fx.click_node("table-sort-header");

    // A fourth key keeps three and says so; the dialog stays.
    auto three = [&] { return std::ranges::count(fx.toasts(), std::string("Sorting takes three keys at most.")); };
    dialogs.click_label("Add sort");
    dialogs.click_label("Add sort");
    EXPECT_EQ(dialogs.held<slot::Sort>()->keys.size(), 3U);
    EXPECT_EQ(three(), 0);
    dialogs.click_label("Add sort");
    ASSERT_TRUE(dialogs.held<slot::Sort>());
    EXPECT_EQ(dialogs.held<slot::Sort>()->keys.size(), 3U);
    EXPECT_EQ(three(), 1);
    EXPECT_EQ(dialogs.value("table-sort-keys"), "3");

    // Without a key Sort is held back; one key again and it goes.
    fx.in_book([](Book& book, auto& cx) { data::apply_sort(book, {}, cx); });
    EXPECT_TRUE(dialogs.held<slot::Sort>()->keys.empty());
    fx.click_node("table-sort-go");
    EXPECT_TRUE(dialogs.held<slot::Sort>());
    dialogs.click_label("Add sort");
    fx.click_node("table-sort-go");
    EXPECT_TRUE(dialogs.empty());

    // Filter: no rule, all, Filter held back; any survives the redraws that follow.
    dialogs.show(Data { 7, DataKind::Filter, data_table_area() });
    auto filter = dialogs.held<slot::StandardFilter>();
    ASSERT_TRUE(filter);
    EXPECT_TRUE(filter->rules.empty());
    EXPECT_FALSE(filter->match_any);
    fx.click_node("table-filter-go");
    ASSERT_TRUE(dialogs.held<slot::StandardFilter>());
    dialogs.click_label("Add rule");
    dialogs.click_label("Add rule");
    dialogs.click_label("Match any");
    fx.redraw();
    fx.redraw();
    EXPECT_TRUE(dialogs.held<slot::StandardFilter>()->match_any);
    EXPECT_EQ(dialogs.held<slot::StandardFilter>()->rules.size(), 2U);
    EXPECT_EQ(dialogs.value("table-filter-rules"), "2 any");
    // The fields are the area's columns by their trimmed headers, a blank one by its letters.
    EXPECT_EQ(dialogs.held<slot::StandardFilter>()->rules[0].column.to_string(), "2");
    fx.click_node("office-dialog-cancel");
    EXPECT_TRUE(dialogs.empty());

    // The popup: 500 values and the empty one, all chosen at first; none chosen holds Filter back.
    std::vector<ulvo_lok::sheet::data::FilterValue> values;
    for (int i = 0; i < 500; ++i)
        values.push_back({ fmt::format("value {:03}", i), false, true });
    values.push_back({ "", false, true });
    std::vector<std::string> all;
    for (auto const& value : values)
        all.push_back(value.text);
    dialogs.show(answers::dialogs::ColumnFilter { 7, 2, 2, values, all });
    auto shown = fx.nodes();
    EXPECT_FALSE(dialogs.labelled("Column C").empty());
    EXPECT_EQ(dialogs.value("table-column-all"), "on");
    EXPECT_FALSE(dialogs.labelled("(Empty)").empty());
    fx.click_node("table-column-all");
    EXPECT_TRUE(dialogs.held<slot::ColumnFilter>()->chosen.empty());
    EXPECT_EQ(dialogs.value("table-column-all"), "off");
    fx.click_node("table-column-go");
    EXPECT_TRUE(dialogs.held<slot::ColumnFilter>());
    dialogs.click_label("value 000");
    EXPECT_EQ(dialogs.held<slot::ColumnFilter>()->chosen, std::vector<std::string> { "value 000" });
    fx.click_node("table-column-all");
    EXPECT_EQ(dialogs.held<slot::ColumnFilter>()->chosen.size(), 501U);
    // The list scrolls inside its 16 rem.
    auto list = *shown["table-column-scroll"].bounds;
    auto entries = *shown["table-column-entries"].bounds;
    EXPECT_LE(list[3] - list[1], 16 * 16 + 1);
    EXPECT_GT(entries[3] - entries[1], 10 * (list[3] - list[1]));
    fx.wheel(float((list[0] + list[2]) / 2), float((list[1] + list[3]) / 2), 0, -400);
    fx.redraw();
    EXPECT_LT((*fx.nodes()["table-column-entries"].bounds)[1], entries[1]);
    fx.click_node("office-dialog-cancel");

    // Remove Duplicates names its range; Text to Columns splits only with a separator.
    dialogs.show(Data { 7, DataKind::RemoveDuplicates, data_table_area() });
    EXPECT_FALSE(dialogs.labelled("Rows in C3:F20 that repeat an earlier row are removed.").empty());
    EXPECT_EQ(dialogs.value("table-dedupe-header"), "on");
    fx.click_node("table-dedupe-header");
    EXPECT_FALSE(dialogs.held<slot::RemoveDuplicates>()->header);
    fx.click_node("office-dialog-cancel");
    dialogs.show(answers::dialogs::TextToColumns { 7, data_table_area(), {} });
    fx.click_node("table-columns-go");
    ASSERT_TRUE(dialogs.held<slot::TextToColumns>());
    dialogs.click_label("Comma");
    EXPECT_EQ(dialogs.held<slot::TextToColumns>()->separators, std::vector<std::string> { "44" });
    dialogs.click_label("Comma");
    EXPECT_TRUE(dialogs.held<slot::TextToColumns>()->separators.empty());
    fx.update([&](App& app) {
        auto other = *std::get<slot::TextToColumns>(*app.read(fx.window->book).dialogs.dialog).other;
        app.update_entity(other, [](slot::TextInput& input, ivra::Context<slot::TextInput>& c) { input.set_value("|", c); });
    });
    fx.redraw();
    fx.click_node("table-columns-go");
    EXPECT_TRUE(dialogs.empty());
}

// The data fixture's body rows as the engine's text export writes them, and the whole export with
// the rows in an order, by their index.
std::vector<std::string> const DATA_ROWS { R"(apple,"5","1.5",a|b)", R"(pear,"12","2",b|c)", R"(fig,"7","3.25",c|d)", R"(kiwi,"3","0.5",d|e)",
    R"(lime,"12","4",e|f)", R"(plum,"9","2.75",a|b)", R"(apple,"5","1.5",a|b)", R"(date,"1","6",b|c)", R"(lemon,"4","1",c|d)", R"(mango,"15","3",d|e)",
    R"(peach,"8","5.5",e|f)", R"(kiwi,"3","0.5",d|e)", R"(grape,"6","2.25",a|b)", R"(melon,"2","7",b|c)", R"(cherry,"11","4.5",c|d)",
    R"(olive,"10","0.75",d|e)", R"(lemon,"4","1",c|d)" };

std::string data_rows(std::vector<std::size_t> const& order)
{
    std::string text = ",,,,,\n,,,,,\n,,Item,Qty,Price,Tags\n";
    for (auto index : order)
        text += ",," + DATA_ROWS.at(index) + "\n";
    return text;
}

std::vector<std::size_t> const AS_WRITTEN { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };

// A tab on a copy of the data fixture, driven through the window and read back from the engine.
struct DataTab : DataDialogs {
    int exports = 0;

    void open(char const* name)
    {
        auto file = fx.scratch.path() / name;
        fs::copy_file(fs::path(ULVO_SOURCE_DIR) / "lok/tests/fixtures/data-table.fods", file);
        auto before = fx.tab_ids().size();
        fx.in_book([&](Book& book, auto& cx) { book.open_file(file, cx); });
        ASSERT_TRUE(fx.wait_for([&] { return fx.tab_ids().size() == before + 1; }));
        ASSERT_TRUE(fx.wait_for([&] { return fx.update([&](App& app) { return app.read(fx.window->book).office.active_tab()->sheets.has_value(); }); }));
    }
    ulvo_lok::client::LokDoc doc()
    {
        return fx.update([&](App& app) { return app.read(fx.window->book).office.active_tab()->doc; });
    }
    std::string cells()
    {
        auto out = fx.scratch.path() / fmt::format("cells-{}.csv", ++exports);
        auto saved = doc().save_csv(*fx.worker->lock(), out, ',');
        EXPECT_TRUE(saved) << saved.error().text();
        return base::testing::read_file(out);
    }
    // The sheet's hidden rows: the first run's flag and end, then the end of each run that flips it.
    std::string hidden()
    {
        auto geometry = doc().command_values(*fx.worker->lock(), ".uno:SheetGeometryData?columns=true&rows=true&sizes=true&hidden=true&filtered=false&groups=false");
        EXPECT_TRUE(geometry) << geometry.error().text();
        return geometry ? nlohmann::json::parse(*geometry).at("rows").at("hidden").get<std::string>() : "";
    }
    void go(std::string const& cell)
    {
        fx.in_book([&](Book& book, auto& cx) { book.send_command("cell.goto", { cell }, cx.app()); });
        ASSERT_TRUE(fx.wait_for([&] { return fx.name_box() == cell; })) << fx.name_box();
    }
    template<typename Kind>
    void ask(std::unique_ptr<ivra::Action> action)
    {
        fx.dispatch(std::move(action));
        ASSERT_TRUE(fx.wait_for([&] { return held<Kind>().has_value(); })) << fmt::format("{}", fmt::join(fx.toasts(), " | "));
        settle();
    }
    bool reads(std::string const& expected)
    {
        return fx.wait_for([&] { return cells() == expected; }, 10s);
    }
    bool hides(std::string const& expected)
    {
        return fx.wait_for([&] { return hidden() == expected; }, 10s);
    }
};

// Each dialog confirmed through the window's own controls changes the cells as the engine reads
// them back; a stale dedupe removes nothing.
TEST(Book, TheConfirmedDataDialogsChangeTheTableAroundTheCursorOnTheEngine)
{
    BookFixture fx;
    DataTab tab { { fx } };
    ASSERT_NO_FATAL_FAILURE(tab.open("sort.fods"));
    ASSERT_EQ(tab.cells(), data_rows(AS_WRITTEN));

    // Sort… from a cell of the table: the whole table, one ascending key on its first column,
    // its first row taken as headers; descending on Price, confirmed by Enter.
    ASSERT_NO_FATAL_FAILURE(tab.go("D5"));
    ASSERT_NO_FATAL_FAILURE(tab.ask<slot::Sort>(std::make_unique<table::Sort>()));
    auto sort = *tab.held<slot::Sort>();
    EXPECT_EQ(sort.area.reading.range, "C3:F20");
    EXPECT_TRUE(sort.header);
    EXPECT_EQ(sort.keys, (std::vector<data::SortKey> { { ivra::SharedString("2"), true } }));
    fx.in_book([](Book& book, auto& cx) { data::apply_sort(book, { { ivra::SharedString("4"), false } }, cx); });
    fx.redraw();
    fx.press("enter");
    EXPECT_TRUE(tab.reads(data_rows({ 13, 7, 10, 14, 4, 2, 9, 5, 12, 1, 0, 6, 8, 16, 15, 3, 11 }))) << tab.cells();
    EXPECT_TRUE(tab.empty());

    // Three keys: Qty down, Price up, Item up.
    ASSERT_NO_FATAL_FAILURE(tab.ask<slot::Sort>(std::make_unique<table::Sort>()));
    fx.in_book([](Book& book, auto& cx) {
        data::apply_sort(book, { { ivra::SharedString("3"), false }, { ivra::SharedString("4"), true }, { ivra::SharedString("2"), true } }, cx);
    });
    // Three keys make the dialog taller, its footer moving down as it grows.
    tab.settle();
    fx.click_node("table-sort-go");
    EXPECT_TRUE(tab.reads(data_rows({ 9, 1, 4, 14, 15, 5, 10, 2, 12, 0, 6, 8, 16, 3, 11, 13, 7 }))) << tab.cells();

    // The column popup's Sort Z to A on Item, over the values the engine lists.
    auto values = ulvo_office::query_filter_values(fx.worker, tab.doc(), 2, 2);
    ASSERT_TRUE(values) << values.error().text();
    tab.show(answers::dialogs::ColumnFilter { fx.tab_ids().back(), 2, 2, values->values, {} });
    fx.click_node("table-column-down");
    EXPECT_TRUE(tab.reads(data_rows({ 5, 1, 10, 15, 13, 9, 4, 8, 16, 3, 11, 12, 2, 7, 14, 0, 6 }))) << tab.cells();

    // Two rules under AND, then under OR; Clear Filter shows every row again.
    ASSERT_NO_FATAL_FAILURE(tab.open("filter.fods"));
    ASSERT_NO_FATAL_FAILURE(tab.go("D5"));
    using Test = ulvo_ivra_component::tables::builders::FilterTest;
    struct Rules {
        std::vector<data::FilterRule> rules;
        bool any;
        char const* hidden;
    };
    for (auto const& step : std::initializer_list<Rules> {
             { { { ivra::SharedString("3"), ivra::SharedString("5"), Test::Above }, { ivra::SharedString("5"), ivra::SharedString("a"), Test::Contains } }, false,
                 "0:2 7 8 14 15 19 1048575 " },
             { { { ivra::SharedString("3"), ivra::SharedString("10"), Test::Above }, { ivra::SharedString("2"), ivra::SharedString("fig"), Test::Equals } }, true,
                 "0:2 3 5 6 7 11 12 16 17 19 1048575 " },
         }) {
        ASSERT_NO_FATAL_FAILURE(tab.ask<slot::StandardFilter>(std::make_unique<table::StandardFilter>()));
        fx.in_book([&](Book& book, auto& cx) { data::apply_filter(book, step.rules, step.any, cx); });
        fx.click_node("table-filter-go");
        EXPECT_TRUE(tab.hides(step.hidden)) << tab.hidden();
        fx.dispatch(std::make_unique<table::ClearFilter>());
        EXPECT_TRUE(tab.hides("0:1048575 ")) << tab.hidden();
    }

    // AutoFilter puts the buttons on; the Tags popup, filled from the engine's list, keeps 2 of its
    // 5 values; with every value chosen it clears the column; AutoFilter again takes the buttons off.
    auto tags = [&] {
        auto read = ulvo_office::query_filter_values(fx.worker, tab.doc(), 5, 2);
        return read ? read->values : std::vector<ulvo_lok::sheet::data::FilterValue> {};
    };
    auto popup = [&] {
        auto id = fx.tab_ids().back();
        tab.show(answers::filter_values(id, 5, 2, ulvo_office::query_filter_values(fx.worker, tab.doc(), 5, 2), answers::WindowState { .active = id }));
    };
    fx.dispatch(std::make_unique<table::AutoFilter>());
    ASSERT_TRUE(fx.wait_for([&] { return tags().size() == 5; }));
    popup();
    EXPECT_EQ(tab.held<slot::ColumnFilter>()->chosen, (std::vector<std::string> { "a|b", "b|c", "c|d", "d|e", "e|f" }));
    fx.in_book([](Book& book, auto& cx) {
        slot::change_field<slot::ColumnFilter>(
            book,
            [](slot::ColumnFilter& shown) {
                shown.chosen = { "a|b", "c|d" };
                return true;
            },
            cx);
    });
    tab.settle();
    fx.click_node("table-column-go");
    EXPECT_TRUE(tab.hides("0:3 4 5 7 9 10 11 14 15 16 17 18 1048575 ")) << tab.hidden();
    popup();
    EXPECT_EQ(tab.held<slot::ColumnFilter>()->chosen, (std::vector<std::string> { "a|b", "c|d" }));
    fx.click_node("table-column-all");
    fx.click_node("table-column-go");
    EXPECT_TRUE(tab.hides("0:1048575 ")) << tab.hidden();
    ASSERT_NO_FATAL_FAILURE(tab.go("D5"));
    fx.dispatch(std::make_unique<table::AutoFilter>());
    EXPECT_TRUE(fx.wait_for([&] { return tags().empty(); }));

    // Remove Duplicates… with an edit between its opening and its confirm is refused and removes
    // nothing; asked again, it removes exactly the three repeated rows.
    ASSERT_NO_FATAL_FAILURE(tab.open("dedupe.fods"));
    ASSERT_NO_FATAL_FAILURE(tab.go("D5"));
    ASSERT_NO_FATAL_FAILURE(tab.ask<slot::RemoveDuplicates>(std::make_unique<table::RemoveDuplicates>()));
    ASSERT_NO_FATAL_FAILURE(fx.type_into("A1", "edited"));
    auto changed = [&] { return std::ranges::count(fx.toasts(), std::string("The document changed meanwhile; try again")); };
    fx.click_node("table-dedupe-go");
    EXPECT_TRUE(fx.wait_for([&] { return changed() == 1; })) << fmt::format("{}", fmt::join(fx.toasts(), " | "));
    auto untouched = data_rows(AS_WRITTEN);
    untouched.replace(0, 5, "edited,,,,,");
    EXPECT_EQ(tab.cells(), untouched);
    ASSERT_NO_FATAL_FAILURE(tab.go("D5"));
    ASSERT_NO_FATAL_FAILURE(tab.ask<slot::RemoveDuplicates>(std::make_unique<table::RemoveDuplicates>()));
    fx.click_node("table-dedupe-go");
    auto kept = data_rows({ 0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 12, 13, 14, 15 });
    kept.replace(0, 5, "edited,,,,,");
    EXPECT_TRUE(tab.reads(kept)) << tab.cells();

    // Text to Columns on the Tags with Other "|": two columns.
    ASSERT_NO_FATAL_FAILURE(tab.open("split.fods"));
    ASSERT_NO_FATAL_FAILURE(tab.go("F4:F20"));
    ASSERT_NO_FATAL_FAILURE(tab.ask<slot::TextToColumns>(std::make_unique<table::TextToColumns>()));
    fx.update([&](App& app) {
        auto other = *std::get<slot::TextToColumns>(*app.read(fx.window->book).dialogs.dialog).other;
        app.update_entity(other, [](slot::TextInput& input, ivra::Context<slot::TextInput>& c) { input.set_value("|", c); });
    });
    fx.redraw();
    fx.click_node("table-columns-go");
    std::string split = ",,,,,,\n,,,,,,\n,,Item,Qty,Price,Tags,\n";
    for (auto const& row : DATA_ROWS) {
        auto bar = row.rfind('|');
        split += ",," + row.substr(0, bar) + "," + row.substr(bar + 1) + "\n";
    }
    EXPECT_TRUE(tab.reads(split)) << tab.cells();

    // Paste Values of a copied formula leaves its value, Paste Formulas the formula moved with the
    // cell; text another program put on the clipboard is refused.
    ASSERT_NO_FATAL_FAILURE(fx.type_into("H4", "=D4*2"));
    ASSERT_NO_FATAL_FAILURE(tab.go("H4"));
    fx.in_view([](ulvo_lok::view::LokView& view, auto&) { view.copy(false); });
    auto formula = [&] { return fx.update([&](App& app) { return app.read(app.read(fx.window->book).bars.formula).text(); }); };
    ASSERT_TRUE(fx.wait_for([&] { return formula() == "=D4*2"; })) << formula();
    ulvo_lok::view::clip::DesktopClipboard clipboard;
    ASSERT_TRUE(fx.wait_for([&] {
        auto held = clipboard.read(1 << 20);
        return held && std::holds_alternative<ulvo_platform::clipboard::Html>(*held);
    }));
    ASSERT_NO_FATAL_FAILURE(tab.go("H5"));
    fx.dispatch(std::make_unique<table::PasteValues>());
    ASSERT_NO_FATAL_FAILURE(tab.go("H6"));
    fx.dispatch(std::make_unique<table::PasteFormulas>());
    ASSERT_NO_FATAL_FAILURE(tab.go("H5"));
    EXPECT_TRUE(fx.wait_for([&] { return formula() == "10"; })) << formula();
    ASSERT_NO_FATAL_FAILURE(tab.go("H6"));
    EXPECT_TRUE(fx.wait_for([&] { return formula() == "=D6*2"; })) << formula();
    ASSERT_TRUE(clipboard.write(ulvo_platform::clipboard::Text { "from elsewhere" }));
    auto foreign = [&] { return std::ranges::count(fx.toasts(), std::string("Paste Values and Paste Formulas take cells copied in this workbook. Use Paste for other content.")); };
    fx.dispatch(std::make_unique<table::PasteValues>());
    EXPECT_TRUE(fx.wait_for([&] { return foreign() == 1; })) << fmt::format("{}", fmt::join(fx.toasts(), " | "));
    EXPECT_EQ(formula(), "=D6*2");
    // The chord, pressed in the grid right after a typed cell: its paste follows the typing, so
    // the value lands in the cell below the typed one.
    ASSERT_NO_FATAL_FAILURE(tab.go("H4"));
    fx.in_view([](ulvo_lok::view::LokView& view, auto&) { view.copy(false); });
    ASSERT_TRUE(fx.wait_for([&] {
        auto held = clipboard.read(1 << 20);
        return held && std::holds_alternative<ulvo_platform::clipboard::Html>(*held);
    }));
    ASSERT_NO_FATAL_FAILURE(tab.go("H7"));
    fx.in_view([](ulvo_lok::view::LokView& view, auto&) { view.replace_text_in_range(std::nullopt, "typed"); });
    fx.key("enter");
    fx.press("ctrl-shift-v");
    auto column_h = [&] {
        std::vector<std::string> shown;
        std::istringstream rows(tab.cells());
        for (std::string line; std::getline(rows, line);) {
            std::istringstream fields(line);
            std::string text;
            for (int column = 0; column <= 7 && std::getline(fields, text, ','); ++column)
                if (column < 7)
                    text.clear();
            std::erase(text, '"');
            shown.push_back(text);
        }
        return shown;
    };
    EXPECT_TRUE(fx.wait_for([&] { return column_h().size() > 7 && column_h()[7] == "10"; }, 10s)) << fmt::format("{}", fmt::join(column_h(), " | "));
    EXPECT_EQ(column_h().at(6), "typed");
}

// The format panel beside the grid, driven as a hand drives it: each control's command reaches the
// engine, and the control shows the state the engine reports back for the cursor cell.
TEST(Book, TheFormatPanelsControlsChangeTheCellAndShowWhatTheEngineReports)
{
    BookFixture fx;
    fx.in_book([](Book& book, auto& cx) { book.new_document(cx); });
    ASSERT_TRUE(fx.tab_shown());
    ASSERT_TRUE(fx.wait_for([&] { return fx.name_box() == "A1"; }));
    // The panel stands beside the grid from the start; Format Panel puts it away and brings it
    // back; the cells menu's Format Cells brings it back.
    auto panel_shown = [&] {
        // It slides from the frame that first draws it; the test's clock moves only when told.
        fx.redraw();
        fx.advance(1s);
        fx.redraw();
        return fx.nodes().contains("align.center");
    };
    EXPECT_TRUE(panel_shown()) << "the panel shows at start";
    fx.dispatch(std::make_unique<table::FormatPanel>());
    EXPECT_FALSE(panel_shown());
    fx.dispatch(std::make_unique<table::FormatPanel>());
    EXPECT_TRUE(panel_shown());
    fx.dispatch(std::make_unique<table::FormatPanel>());
    EXPECT_FALSE(panel_shown());
    fx.with_window([&](Window& shown, App& app) {
        app.update_entity(fx.window->book, [&](Book& book, ivra::Context<Book>& cx) { grid::run_menu_command(book, ulvo_table::menu::MenuCommand::Format, shown, cx); });
    });
    ASSERT_TRUE(panel_shown()) << "the panel shows beside the grid";
    auto state = [&](char const* command) {
        return fx.update([&](App& app) { return app.read(app.read(fx.window->book).office.active_tab()->view).command_state(command); });
    };
    auto pressed = [&](char const* id) {
        auto found = fx.nodes();
        return found.contains(id) && found[id].toggled == ivra::a11y::Toggled::On;
    };
    struct Toggle {
        char const* id;
        char const* command;
    };
    for (auto const& toggle : { Toggle { "align.center", ".uno:AlignHorizontalCenter" }, Toggle { "align.top", ".uno:AlignTop" } }) {
        EXPECT_FALSE(pressed(toggle.id)) << toggle.id;
        fx.click_node(toggle.id);
        EXPECT_TRUE(fx.wait_for([&] { return state(toggle.command) == "true" && pressed(toggle.id); })) << toggle.id << ": " << state(toggle.command).value_or("(no state)");
    }
    // Wrap asks for the other state: on, then off again.
    for (auto const* wanted : { "true", "false" }) {
        fx.click_node("cells.wrap");
        EXPECT_TRUE(fx.wait_for([&] { return state(".uno:WrapText") == wanted && pressed("cells.wrap") == (std::string_view(wanted) == "true"); }))
            << wanted << ": " << state(".uno:WrapText").value_or("(no state)");
    }

    // The fill: light green from the popover, then No Fill.
    auto swatch = [&](std::string const& label) -> std::optional<Node> {
        for (auto const& [id, node] : fx.platform_window().a11y_updates().back().nodes)
            if (node.label == label && node.role == ivra::a11y::Role::Button)
                return node;
        return std::nullopt;
    };
    fx.click_node("table-fill-swatch");
    ASSERT_TRUE(fx.wait_for([&] {
        fx.nodes();
        return swatch("#C6EFCE").has_value();
    }));
    auto green = swatch("#C6EFCE")->bounds.value();
    fx.click(float((green[0] + green[2]) / 2), float((green[1] + green[3]) / 2));
    EXPECT_TRUE(fx.wait_for([&] { return state(".uno:BackgroundColor") == "13037518"; })) << state(".uno:BackgroundColor").value_or("(no state)");
    EXPECT_TRUE(fx.wait_for([&] { return fx.nodes()["table-fill-swatch"].label == "#C6EFCE"; }));
    EXPECT_FALSE(fx.nodes().contains("table-fill-none")) << "the pick closed the popover";
    fx.click_node("table-fill-swatch");
    ASSERT_TRUE(fx.wait_for([&] { return fx.nodes().contains("table-fill-none"); }));
    fx.click_node("table-fill-none");
    EXPECT_TRUE(fx.wait_for([&] { return state(".uno:BackgroundColor") == "-1"; })) << state(".uno:BackgroundColor").value_or("(no state)");
    EXPECT_TRUE(fx.wait_for([&] { return fx.nodes()["table-fill-swatch"].label == "No Fill"; }));

    // A code typed into the panel: the cell shows its value in it; a code the engine refuses warns.
    fx.type_into("A1", "1.2345");
    fx.in_book([&](Book& book, auto& cx) { book.send_command("cell.goto", { "A1" }, cx.app()); });
    ASSERT_TRUE(fx.wait_for([&] { return fx.name_box() == "A1"; }));
    // What the cell shows: the selection's text, as a copy gives it.
    auto shown = [&] {
        auto doc = fx.update([&](App& app) { return app.read(fx.window->book).office.active_tab()->doc; });
        auto text = ulvo_office::query_cell_contents(fx.worker, doc);
        return text ? *text : "(unread: " + text.error().text() + ")";
    };
    auto enter_code = [&](std::string const& code) {
        fx.update([&](App& app) {
            auto input = app.read(*app.read(fx.window->book).panel).code_input;
            app.update_entity(input, [&](format::TextInput& field, ivra::Context<format::TextInput>& cx) {
                field.set_value(code, cx);
                cx.emit(format::TextInputEvent::Submitted);
            });
        });
    };
    enter_code(" 0.000 ");
    EXPECT_TRUE(fx.wait_for([&] { return shown() == "1.235"; })) << shown();
    EXPECT_TRUE(fx.wait_for([&] {
        return fx.update([&](App& app) {
            auto const& panel = app.read(*app.read(fx.window->book).panel);
            return panel.number_format && panel.number_format->code == "0.000" && app.read(panel.code_input).text() == "0.000";
        });
    }));
    auto toasts = fx.toasts().size();
    enter_code("0.00 [Bogus");
    EXPECT_TRUE(fx.wait_for([&] {
        auto told = fx.toasts();
        return told.size() > toasts && told.back() == "\"0.00 [Bogus\" is not a format code.";
    }));
    EXPECT_EQ(shown(), "1.235") << "the cell keeps its format";
}

// The protection dialog's password fields, typed into as a hand types.
void type_password(BookFixture& fx, char const* field, std::string const& typed)
{
    fx.click_node(field);
    for (char c : typed)
        fx.press(std::string(1, c));
    fx.redraw();
}

// The sheet protected through the dialog with the password typed twice refuses typing into its
// locked cells and takes it into an unlocked one; an option the engine cannot allow leaves it
// unprotected; only the right password takes the protection off; and no log line holds a password.
TEST(Book, SheetProtectionTakesThePasswordTypedTwiceAndOnlyTheRightOneTakesItOff)
{
    BookFixture fx;
    auto copy = fx.scratch.path() / "numbers.fods";
    fs::copy_file(FIXTURES / "numbers.fods", copy);
    fx.in_book([&](Book& book, auto& cx) { book.open_file(copy, cx); });
    ASSERT_TRUE(fx.tab_shown());
    ASSERT_TRUE(fx.wait_for([&] { return fx.name_box() == "A1"; }));
    auto doc = fx.update([&](App& app) { return app.read(fx.window->book).office.active_tab()->doc; });
    auto protection = [&] {
        auto read = ulvo_office::query_sheet_protection(fx.worker, doc);
        EXPECT_TRUE(read) << read.error().text();
        return read ? *read : ulvo_lok::sheet::SheetProtection {};
    };
    auto formula = [&] { return fx.update([&](App& app) { return app.read(app.read(fx.window->book).bars.formula).text(); }); };
    auto go_to = [&](std::string const& cell) {
        fx.in_book([&](Book& book, auto& cx) { book.send_command("cell.goto", { cell }, cx.app()); });
        return fx.wait_for([&] { return fx.name_box() == cell; });
    };
    // On a protected sheet Enter keeps to the unlocked cells, so the cursor may stay where it is.
    auto enter = [&](std::string const& cell, char const* text) {
        ASSERT_TRUE(go_to(cell));
        fx.in_view([&](ulvo_lok::view::LokView& view, auto&) { view.replace_text_in_range(std::nullopt, text); });
        fx.key("enter");
    };
    auto open_dialog = [&](char const* title) {
        fx.dispatch(std::make_unique<table::ProtectSheet>());
        return fx.wait_for([&] { return fx.nodes()["table-protect"].label == title; });
    };
    std::vector<std::string> logged;
    auto said = [&](std::string_view text) {
        for (auto& line : ivra::testing::take_logs())
            logged.push_back(std::move(line));
        return std::ranges::any_of(logged, [&](std::string const& line) { return line.find(text) != std::string::npos; });
    };
    ASSERT_TRUE(go_to("B2"));
    fx.dispatch(std::make_unique<table::UnlockCells>());

    // Made at run time, so that no log can hold it from anywhere else.
    auto const refused = fmt::format("Pw-{}", std::chrono::steady_clock::now().time_since_epoch().count());
    ASSERT_TRUE(open_dialog("Protect Sheet"));
    EXPECT_EQ(fx.nodes()["table-protect-allow-0"].value, "on");
    EXPECT_EQ(fx.nodes()["table-protect-allow-3"].value, "off");
    type_password(fx, "table-protect-password", refused);
    type_password(fx, "table-protect-confirm", refused);
    fx.click_node("table-protect-allow-3");
    auto before = fx.toasts().size();
    fx.click_node("table-protect-go");
    ASSERT_TRUE(fx.wait_for([&] { return fx.toasts().size() > before; }));
    EXPECT_NE(fx.toasts().back().find("the engine cannot allow insertRows"), std::string::npos) << fx.toasts().back();
    EXPECT_FALSE(protection().is_protected);
    EXPECT_TRUE(said("table: protects tab 0, allows selectLocked, selectUnlocked, insertRows"));

    ASSERT_TRUE(open_dialog("Protect Sheet")) << "the refusal left the sheet unprotected";
    type_password(fx, "table-protect-password", "pw");
    type_password(fx, "table-protect-confirm", "pw");
    fx.click_node("table-protect-go");
    ASSERT_TRUE(fx.wait_for([&] { return protection().is_protected; }));
    EXPECT_EQ(protection(), (ulvo_lok::sheet::SheetProtection { true, true, { "selectLocked", "selectUnlocked" } }));
    EXPECT_TRUE(fx.wait_for([&] { return said("lok-worker: ran sheet.protect"); })) << "the worker's log is read here too";

    // The engine refuses the locked cell with its message, which shows as a notice.
    before = fx.toasts().size();
    enter("A1", "refused");
    EXPECT_TRUE(fx.wait_for([&] { return fx.toasts().size() > before; })) << "the engine never refused the locked cell";
    ASSERT_TRUE(go_to("A1"));
    EXPECT_TRUE(fx.wait_for([&] { return formula() == "label"; }, 5s)) << formula();
    enter("B2", "55");
    ASSERT_TRUE(go_to("B2"));
    EXPECT_TRUE(fx.wait_for([&] { return formula() == "55"; }, 10s)) << formula();

    ASSERT_TRUE(open_dialog("Unprotect Sheet"));
    type_password(fx, "table-protect-password", refused + "-x");
    fx.click_node("table-protect-go");
    EXPECT_TRUE(fx.wait_for([&] { return !fx.toasts().empty() && fx.toasts().back() == "Wrong password; the sheet stays protected"; })) << fx.toasts().back();
    EXPECT_TRUE(protection().is_protected);
    ASSERT_TRUE(open_dialog("Unprotect Sheet"));
    type_password(fx, "table-protect-password", "pw");
    fx.click_node("table-protect-go");
    EXPECT_TRUE(fx.wait_for([&] { return !protection().is_protected; }));
    EXPECT_TRUE(said("table: unprotects tab 0"));
    EXPECT_FALSE(said(refused)) << "a log line holds a password";
    EXPECT_FALSE(said("\"pw\""));
}

// Define Name… refuses a name that reads as an address or holds a space and defines one in each
// scope; Names… changes what one refers to, goes to the other and deletes it, each through the
// engine's own list of names.
TEST(Book, TheNameDialogsDefineChangeGoToAndDeleteNamesInTheirScopes)
{
    BookFixture fx;
    auto copy = fx.scratch.path() / "numbers.fods";
    fs::copy_file(FIXTURES / "numbers.fods", copy);
    fx.in_book([&](Book& book, auto& cx) { book.open_file(copy, cx); });
    ASSERT_TRUE(fx.tab_shown());
    ASSERT_TRUE(fx.wait_for([&] { return fx.name_box() == "A1"; }));
    auto doc = fx.update([&](App& app) { return app.read(fx.window->book).office.active_tab()->doc; });
    auto names = [&] {
        std::vector<std::string> listed;
        auto read = ulvo_office::query_defined_names(fx.worker, doc);
        EXPECT_TRUE(read) << read.error().text();
        if (read)
            for (auto const& entry : *read)
                listed.push_back(fmt::format("{}@{}={}", entry.name, entry.scope, entry.range));
        std::ranges::sort(listed);
        return listed;
    };
    auto slot_input = [&](auto member) {
        return fx.update([&](App& app) -> std::optional<ivra::Entity<slot::TextInput>> {
            auto const& slot = app.read(fx.window->book).dialogs;
            if (!slot.dialog)
                return std::nullopt;
            return std::visit(
                [&](auto const& shown) -> std::optional<ivra::Entity<slot::TextInput>> {
                    if constexpr (requires { member(shown); })
                        return member(shown);
                    return std::nullopt;
                },
                *slot.dialog);
        });
    };
    auto name_input = [](slot::DefineName const& shown) { return shown.name; };
    auto refers_input = [](auto const& shown) -> decltype(shown.refers_to) { return shown.refers_to; };
    auto type = [&](std::optional<ivra::Entity<slot::TextInput>> const& input, std::string const& text) {
        ASSERT_TRUE(input);
        fx.update([&](App& app) { app.update_entity(*input, [&](slot::TextInput& field, auto& cx) { field.set_value(text, cx); }); });
        fx.redraw();
    };
    auto text_of = [&](std::optional<ivra::Entity<slot::TextInput>> const& input) { return fx.update([&](App& app) { return input ? app.read(*input).text() : std::string(); }); };
    auto pick = [&](std::string const& control, std::string const& label) {
        auto found = fx.nodes();
        ASSERT_TRUE(found.contains(control)) << control;
        for (auto const& node : fx.below(found[control]))
            if (node.role == ivra::a11y::Role::ComboBox)
                fx.click_node_at(node);
        for (auto const& [id, node] : fx.platform_window().a11y_updates().back().nodes)
            if (node.role == ivra::a11y::Role::ListItem && node.label == label) {
                fx.click_node_at(node);
                return;
            }
        std::vector<std::string> offered;
        for (auto const& [id, node] : fx.platform_window().a11y_updates().back().nodes)
            if (node.role == ivra::a11y::Role::ListItem)
                offered.push_back(node.label.value_or(""));
        FAIL() << control << " offers no " << label << " but " << fmt::format("{}", fmt::join(offered, "|"));
    };
    auto open = [&](std::unique_ptr<ivra::Action> action, char const* dialog) {
        fx.dispatch(std::move(action));
        return fx.wait_for([&] { return fx.nodes().contains(dialog); });
    };

    fx.in_book([](Book& book, auto& cx) { book.send_command("cell.goto", { "B2:B4" }, cx.app()); });
    ASSERT_TRUE(fx.wait_for([&] { return fx.name_box() == "B2:B4"; }));
    ASSERT_TRUE(open(std::make_unique<table::DefineName>(), "table-define"));
    EXPECT_EQ(text_of(slot_input(refers_input)), "B2:B4");
    struct Refusal {
        char const* name;
        char const* notice;
    };
    for (auto const& [name, notice] : std::initializer_list<Refusal> {
             { "A1", "A name cannot read as a cell address." },
             { "my name", "A name starts with a letter or underscore and has no spaces or symbols." },
         }) {
        type(slot_input(name_input), name);
        auto before = fx.toasts().size();
        fx.click_node("table-define-go");
        ASSERT_TRUE(fx.wait_for([&] { return fx.toasts().size() > before; })) << name;
        EXPECT_EQ(fx.toasts().back(), notice);
        EXPECT_TRUE(fx.nodes().contains("table-define")) << "the dialog stays with its texts after " << name;
        EXPECT_EQ(text_of(slot_input(name_input)), name);
    }
    type(slot_input(name_input), "Totals");
    fx.click_node("table-define-go");
    ASSERT_TRUE(fx.wait_for([&] { return names().size() == 1; }));
    EXPECT_FALSE(fx.nodes().contains("table-define"));

    // The same name in the sheet's own scope is another name.
    fx.in_book([](Book& book, auto& cx) { book.send_command("cell.goto", { "C2:C4" }, cx.app()); });
    ASSERT_TRUE(fx.wait_for([&] { return fx.name_box() == "C2:C4"; }));
    ASSERT_TRUE(open(std::make_unique<table::DefineName>(), "table-define"));
    type(slot_input(name_input), "Totals");
    pick("table-define-scope", "Sheet1");
    fx.click_node("table-define-go");
    ASSERT_TRUE(fx.wait_for([&] { return names().size() == 2; }));
    EXPECT_EQ(names(), (std::vector<std::string> { "Totals@=$Sheet1.$B$2:$B$4", "Totals@Sheet1=$Sheet1.$C$2:$C$4" }));

    // Apply a new range to the sheet's name.
    ASSERT_TRUE(open(std::make_unique<table::ManageNames>(), "table-names"));
    pick("table-names-pick", "Totals (Sheet1)  C2:C4");
    EXPECT_EQ(text_of(slot_input(refers_input)), "C2:C4");
    type(slot_input(refers_input), "$Sheet1.$D$2:$D$9");
    fx.click_node("table-names-apply");
    EXPECT_TRUE(fx.wait_for([&] { return names() == std::vector<std::string> { "Totals@=$Sheet1.$B$2:$B$4", "Totals@Sheet1=$Sheet1.$D$2:$D$9" }; }))
        << fmt::format("{}", fmt::join(names(), " "));

    // Go To the workbook's, then delete it.
    auto selected = [&] {
        auto read = ulvo_office::query_selected_range(fx.worker, doc);
        return read && *read ? (*read)->range : std::string("(none)");
    };
    fx.in_book([](Book& book, auto& cx) { book.send_command("cell.goto", { "F9" }, cx.app()); });
    ASSERT_TRUE(fx.wait_for([&] { return fx.name_box() == "F9"; }));
    ASSERT_TRUE(open(std::make_unique<table::ManageNames>(), "table-names"));
    pick("table-names-pick", "Totals (Workbook)  B2:B4");
    fx.click_node("table-names-go");
    EXPECT_TRUE(fx.wait_for([&] { return selected() == "B2:B4"; })) << selected();
    ASSERT_TRUE(open(std::make_unique<table::ManageNames>(), "table-names"));
    pick("table-names-pick", "Totals (Workbook)  B2:B4");
    fx.click_node("table-names-remove");
    EXPECT_TRUE(fx.wait_for([&] { return names() == std::vector<std::string> { "Totals@Sheet1=$Sheet1.$D$2:$D$9" }; })) << fmt::format("{}", fmt::join(names(), " "));
}

// The Formula menu's actions reach the engine: with automatic calculation off an edit leaves its
// dependent cell as it was until Recalculate, switched on again it calculates by itself, and Trace
// Precedents draws arrows that Remove Arrows takes away, each a step of the undo list.
TEST(Book, TheFormulaActionsRecalculateOnRequestAndTraceAndRemoveArrows)
{
    BookFixture fx;
    auto copy = fx.scratch.path() / "numbers.fods";
    fs::copy_file(FIXTURES / "numbers.fods", copy);
    fx.in_book([&](Book& book, auto& cx) { book.open_file(copy, cx); });
    ASSERT_TRUE(fx.tab_shown());
    ASSERT_TRUE(fx.wait_for([&] { return fx.name_box() == "A1"; }));
    auto doc = fx.update([&](App& app) { return app.read(fx.window->book).office.active_tab()->doc; });
    auto value_at = [&](std::string const& cell) {
        fx.in_book([&](Book& book, auto& cx) { book.send_command("cell.goto", { cell }, cx.app()); });
        EXPECT_TRUE(fx.wait_for([&] { return fx.name_box() == cell; })) << cell;
        auto read = ulvo_office::query_cell_contents(fx.worker, doc);
        return read ? *read : "(" + read.error().text() + ")";
    };
    auto reads = [&](std::string const& cell, std::string const& value) { return fx.wait_for([&] { return value_at(cell).starts_with(value); }, 10s); };
    fx.type_into("H2", "=B2*2");
    ASSERT_TRUE(reads("H2", "22")) << value_at("H2");

    fx.dispatch(std::make_unique<table::AutoCalculate>());
    ASSERT_TRUE(fx.wait_for([&] { return fx.nodes().contains("table-manual"); }));
    fx.type_into("B2", "50");
    EXPECT_TRUE(reads("H2", "22")) << "calculated while switched off: " << value_at("H2");
    fx.dispatch(std::make_unique<table::Recalculate>());
    EXPECT_TRUE(reads("H2", "100")) << value_at("H2");
    fx.type_into("B2", "7");
    EXPECT_TRUE(reads("H2", "100")) << value_at("H2");
    fx.dispatch(std::make_unique<table::AutoCalculate>());
    ASSERT_TRUE(fx.wait_for([&] { return !fx.nodes().contains("table-manual"); }));
    EXPECT_TRUE(reads("H2", "14")) << value_at("H2");

    auto undo = [&] {
        auto read = ulvo_office::query_undo_text(fx.worker, doc);
        return read ? *read : "(" + read.error().text() + ")";
    };
    // The cursor stands on H2, whose precedent is B2.
    auto before = undo();
    fx.dispatch(std::make_unique<table::TracePrecedents>());
    EXPECT_TRUE(fx.wait_for([&] { return undo().size() > before.size(); }, 10s)) << undo();
    auto traced = undo();
    fx.dispatch(std::make_unique<table::RemoveArrows>());
    EXPECT_TRUE(fx.wait_for([&] { return undo().size() > traced.size(); }, 10s)) << undo();
}

}
}
