/*
 * Drives the settings window on a headless platform: simulated mouse and key events go in at
 * positions read from the accessibility tree, and results are read back from that tree, the view's
 * state, the files on disk and the captured logs. WindowFixture sets the order: begin() prepares
 * the app, open() makes and draws the window, and the lookups and clicks then work on that window.
 * Saving, measuring and exporting may finish after the click that starts them, so helpers redraw
 * around their steps and tests poll with wait_for. ExportFixture adds a scripted save panel, and
 * tests that need files in place before startup call begin() themselves.
 */
#include <chrono>
#include <filesystem>
#include <map>

#include <csignal>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/testing/files.h"
#include "components/actions/actions.h"
#include "components/assets/assets.h"
#include "components/init.h"
#include "framework/element/view.h"
#include "platform/git/git.h"
#include "platform/settings/settings.h"
#include "platform/storage/stored.h"
#include "table/i18n/tables.h"
#include "ui/commands/actions.h"
#include "ui/i18n/catalog.h"
#include "ui/settings/autosave.h"
#include "ui/settings/tests/settings_fixture.h"
#include "ui/settings/window.h"

namespace ulvo_ui::settings::window {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ivra::App;
using ivra::Window;
using ivra::platform::accessibility::Node;
using ivra::platform::headless::HeadlessWindow;
using ulvo_platform::AppKind;
using ulvo_platform::settings::Json;
using Role = ivra::a11y::Role;

// Bases are constructed in the order they are listed, so standing first in WindowFixture's list
// makes both registrations run before any part of SettingsFixture is built.
struct Announced {
    Announced()
    {
        ulvo_ui::commands::register_actions();
        ulvo_ivra_component::register_actions();
    }
};

// The settings window of the real catalog on the headless platform, with its settings in a
// temporary data folder; read and clicked by the element ids its accessibility tree carries.
struct WindowFixture : Announced, support::SettingsFixture {
    // Members are built after the bases, so data already has its path here. Only the variable is
    // set at this point; the constructor body creates the folder. The redaction test builds its
    // log lines from this same path.
    base::testing::ScopedEnv home { "HOME", (data.path() / "home").string() };
    base::testing::ScopedEnv omarchy { "ULVO_OMARCHY_DIR", std::nullopt };
    // Empty until open() has run, and draw(), in_view() and view() dereference it, so open() must
    // come first. Every open() replaces it, so after a close and reopen the helpers follow the
    // newer window.
    std::optional<ivra::WindowHandle<SettingsView>> handle;

    // With start false the app stays unprepared, so a test can first write settings files or logs
    // that startup should find. Such a test must call begin() before open().
    explicit WindowFixture(bool start = true)
    {
        fs::create_directories(data.path() / "home");
        if (start)
            begin();
    }
    // Needs to run once, before open(): it installs the assets, components, settings, text catalog
    // and the handler that answers the OpenSettings action. A component failure is reported
    // without stopping the rest.
    void begin()
    {
        update([](App& app) {
            app.set_asset_source(std::make_shared<ulvo_ivra_component::AssetsSource const>());
            if (auto components = ulvo_ivra_component::init(app); !components)
                ADD_FAILURE() << components.error().text();
            settings_init(AppKind::UlvoTable, app);
            ulvo_ui::i18n::build_catalog("en-US", app, { ulvo_table::i18n::en_us(), ulvo_table::i18n::zh_cn() });
            ulvo_ui::run::on_open_settings(AppKind::UlvoTable, app);
        });
        // Drops what startup logged, so that later searches of the log see only lines from the
        // test's own steps.
        ivra::testing::take_logs();
    }

    fs::path app_folder() const { return folder() / "ulvo-table"; }

    // Opens through build_settings_view directly, not through the action. The simulated states go
    // to the last window in the platform's list, and the closing draw gives the first frame, so
    // the tree can be read as soon as this returns.
    ivra::WindowHandle<SettingsView> open(AppKind kind = AppKind::UlvoTable)
    {
        auto opened = update([&](App& app) { return build_settings_view(kind, app); });
        EXPECT_TRUE(opened) << opened.error().text();
        handle = *opened;
        // An inactive window draws at most every 250 ms, which the manual clock never reaches.
        shown().simulate_active_status_change(true);
        shown().simulate_hover(true);
        draw();
        return *opened;
    }
    // The last window of the platform's list, so the newest when several are open. At least one
    // must exist: after a close request that leaves none, call open() before any helper that draws
    // or clicks.
    HeadlessWindow& shown() { return *fx.app.platform->windows().back(); }
    std::size_t window_count() { return fx.app.platform->windows().size(); }
    void draw()
    {
        // Queued work runs first so that what it changes is part of this frame. The refresh then
        // asks for a redraw, and simulate_frame() carries it out; without the refresh a frame
        // could come with nothing new to draw.
        dispatcher().run_until_parked();
        update([&](App& app) { (void)app.update_window(handle->id(), [](Window& window, App&) { window.refresh(); }); });
        shown().simulate_frame();
    }
    // Nests three updates, app, window and view entity, so that work gets the state together with
    // the window and context it belongs to. The handle's update fails when the window is gone or
    // its root has another type. It draws before returning, so the next tree lookup sees what work
    // changed.
    template<typename F>
    auto in_view(F&& work)
    {
        auto done = update([&](App& app) {
            return handle->update(app, [&](ivra::Entity<SettingsView>& view, Window& window, App& app) {
                return app.update_entity(view, [&](SettingsView& state, ivra::Context<SettingsView>& cx) { return work(state, window, cx); });
            });
        });
        EXPECT_TRUE(done) << done.error().text();
        draw();
        return *done;
    }
    // Hands out a reference into the app's own state and draws nothing, which makes it cheap to
    // poll in wait_for. The value can change with the next update, so copy it to compare before
    // and after.
    SettingsView const& view()
    {
        return update([&](App& app) -> SettingsView const& {
            auto root = app.update_window(handle->id(), [](ivra::AnyView const& root, Window&, App&) { return root.entity(); });
            return app.read(ivra::Entity<SettingsView>(*root));
        });
    }
    // Activates accessibility, draws so that an update is sent, and reads the latest update as the
    // whole tree. The nodes are copies: their bounds hold only until a later draw moves the
    // layout, so look them up again after each change.
    std::map<std::string, Node> nodes()
    {
        auto initial = shown().simulate_a11y_activation();
        EXPECT_TRUE(initial) << "the window takes an accessibility adapter";
        draw();
        std::map<std::string, Node> found;
        if (shown().a11y_updates().empty()) {
            ADD_FAILURE() << "no accessibility tree came; frames drawn: " << shown().frames_drawn();
            return found;
        }
        // Nodes without an id are left out of the map, though below() can still reach them as
        // children. If two nodes carry the same id, emplace keeps the first one met.
        for (auto const& [id, node] : shown().a11y_updates().back().nodes)
            if (node.author_id && !node.author_id->empty())
                found.emplace(*node.author_id, node);
        return found;
    }
    // Finds nodes of one role beneath the element with the id, not the element itself. A missing
    // id is recorded as a failure, then the lookup goes on with a default Node, so callers must
    // expect an empty list.
    std::vector<Node> inside(std::string const& id, Role role)
    {
        auto found = nodes();
        EXPECT_TRUE(found.contains(id)) << id << " is not shown";
        return below(found[id], role);
    }
    // The dialog drawn on its own layer, outside the element that asked for it.
    std::optional<Node> dialog()
    {
        // Called for its effect only: it activates accessibility and draws, so the update read
        // next is current. The search then goes by role over all nodes, because the dialog is not
        // a child of the element that raised it.
        nodes();
        for (auto const& [id, node] : shown().a11y_updates().back().nodes)
            if (node.role == Role::Dialog)
                return node;
        return std::nullopt;
    }
    // Walks the tree depth first, in the order the children are listed, and leaves out the parent.
    // Callers that use at(0) or at(2) depend on this order. The children are looked up in the
    // latest update, so parent should come from that update too.
    std::vector<Node> below(Node const& parent, Role role)
    {
        std::map<ivra::platform::accessibility::NodeId, Node> all(shown().a11y_updates().back().nodes.begin(), shown().a11y_updates().back().nodes.end());
        std::vector<Node> out;
        // The walk is a stack, so children are pushed in reverse to be popped in order. With
        // children A and B, and C under A, the stack holds B, A; A is popped, C is pushed, and the
        // visit runs A, C, B.
        std::vector<ivra::platform::accessibility::NodeId> walk(parent.children.rbegin(), parent.children.rend());
        while (!walk.empty()) {
            auto at = all.find(walk.back());
            walk.pop_back();
            // A child id with no node in the update is skipped, and the rest of the walk goes on.
            if (at == all.end())
                continue;
            if (at->second.role == role)
                out.push_back(at->second);
            walk.insert(walk.end(), at->second.children.rbegin(), at->second.children.rend());
        }
        return out;
    }
    // A node without a label appears as "?" instead of being dropped, so a comparison with the
    // expected list still shows that it is there.
    std::vector<std::string> labels(std::string const& id, Role role)
    {
        std::vector<std::string> out;
        for (auto const& node : inside(id, role))
            out.push_back(node.label.value_or("?"));
        return out;
    }
    // Bounds are left, top, right and bottom, and the click lands on their middle: { 10, 20, 50,
    // 40 } gives the point (30, 30).
    void click_at(std::array<double, 4> bounds)
    {
        ivra::LogicalPoint at { ivra::px(float((bounds[0] + bounds[2]) / 2)), ivra::px(float((bounds[1] + bounds[3]) / 2)) };
        // The pointer moves first and a frame is drawn, so the element is already hovered when the
        // press arrives. Press and release share one point and a click count of 1, which makes
        // them a single click.
        shown().simulate_input(ivra::MouseMoveEvent { at, std::nullopt, {} });
        draw();
        shown().simulate_input(ivra::MouseDownEvent { at, 1, ivra::MouseButton::Left, {}, false });
        shown().simulate_input(ivra::MouseUpEvent { at, 1, ivra::MouseButton::Left, {} });
        draw();
    }
    // Clicks the middle of the element with the id, as a hand would.
    void click(std::string const& id)
    {
        auto found = nodes();
        // An ASSERT inside a helper returns from the helper only. The failure is recorded, but the
        // calling test runs on to its next line.
        ASSERT_TRUE(found.contains(id)) << id << " is not shown; shown: " << fmt::format("{}", fmt::join(keys(found), " "));
        click_at(found[id].bounds.value());
    }
    // Clicks the segment of a segmented control by its label.
    void choose(std::string const& id, std::string const& label)
    {
        // Matches the visible text, so the label must be in the language the window shows. The
        // first match is clicked and ends the search.
        for (auto const& segment : inside(id, Role::RadioButton))
            if (segment.label == label)
                return click_at(segment.bounds.value());
        ADD_FAILURE() << id << " has no segment " << label;
    }
    // Presses the open dialog's button of that label.
    void press(std::string const& label)
    {
        auto shown_dialog = dialog();
        ASSERT_TRUE(shown_dialog) << "no dialog";
        for (auto const& button : below(*shown_dialog, Role::Button))
            if (button.label == label)
                return click_at(button.bounds.value());
        ADD_FAILURE() << "the dialog has no button " << label;
    }
    void open_section(std::string const& label)
    {
        for (auto const& item : inside("settings", Role::ListItem))
            if (item.label == label)
                return click_at(item.bounds.value());
        ADD_FAILURE() << "no section " << label;
    }
    static std::vector<std::string> keys(std::map<std::string, Node> const& found)
    {
        std::vector<std::string> out;
        for (auto const& [key, node] : found)
            out.push_back(key);
        return out;
    }
    // Draws before every check, so the condition may read the tree as well as the view or the
    // files. It returns false when run_until gives up, which is why callers wrap it in
    // ASSERT_TRUE. The last draw leaves the tree current for the checks that follow.
    bool wait_for(std::function<bool()> const& holds)
    {
        bool held = run_until([&] {
            draw();
            return holds();
        });
        draw();
        return held;
    }
    // Before the first write there is no file, and an empty object stands in for it, so tests can
    // ask for a key at any time.
    Json shared_json() { return fs::exists(shared_file()) ? support::read_json(shared_file()) : Json::object(); }
    std::vector<std::string> logs_with(std::string const& part) { return logged(part); }
};

std::string author_of(WindowFixture& w) { return w.current().shared.author; }

std::string part_label_of(WindowFixture& w, ulvo_platform::diagnostics::LogSource const& part)
{
    return w.update([&](App& app) { return diagnostics::part_label(part, app).to_string(); });
}

TEST(SettingsWindow, TwoRequestsGiveOneWindowAndTheSecondRaisesIt)
{
    WindowFixture w;
    auto first = w.open();
    EXPECT_EQ(w.window_count(), 1u);
    EXPECT_EQ(w.shown().title(), "Settings");
    // The window is made inactive first, so that finding it active later can only come from the
    // second request.
    w.shown().simulate_active_status_change(false);
    w.update([](App& app) { app.dispatch_global_action(office::OpenSettings {}); });
    w.dispatcher().run_until_parked();
    EXPECT_EQ(w.window_count(), 1u) << "the second request opens nothing";
    EXPECT_TRUE(w.shown().is_active()) << "it raises the open window";
    EXPECT_EQ(w.update([](App& app) { return app.global<SettingsWindow>().handle->id(); }), first.id());

    // The settings window's own Ctrl+, reaches the handler while that window is being updated.
    w.shown().simulate_active_status_change(false);
    w.update([&](App& app) {
        (void)app.update_window(first.id(), [](Window& window, App& app) { window.dispatch_action(std::make_unique<office::OpenSettings>(), app); });
    });
    w.dispatcher().run_until_parked();
    EXPECT_EQ(w.window_count(), 1u) << "a request from inside the window opens no second one";
    EXPECT_TRUE(w.shown().is_active());
}

TEST(SettingsWindow, AClosedWindowOrARootOfAnotherTypeGivesANewWindow)
{
    WindowFixture w;
    auto first = w.open();
    ASSERT_TRUE(w.shown().simulate_close_request());
    EXPECT_EQ(w.window_count(), 0u);
    auto second = w.open();
    EXPECT_NE(second.id(), first.id()) << "the stale handle finds its window gone";
    EXPECT_EQ(w.window_count(), 1u);

    struct Other {
        ivra::ElementBox render(Window&, ivra::Context<Other>&) { return ivra::ElementBox::make(ivra::Empty {}); }
    };
    // Swaps the root while the window stays open. The old handle still names a live window, but
    // its typed update must now fail, which is a different path from the closed window above.
    w.update([&](App& app) {
        (void)app.update_window(second.id(), [](Window& window, App& app) { window.set_root(ivra::AnyView::of(app.new_entity<Other>([](auto&) { return Other {}; }))); });
    });
    auto replaced = w.update([&](App& app) { return second.update(app, [](ivra::Entity<SettingsView>&, Window&, App&) {}); });
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().text(), "the type of the window's root view has changed");
    // The window with the foreign root is left alone and stays in the list, so this count is 2,
    // where reopening after the close gave 1.
    auto third = w.open();
    EXPECT_NE(third.id(), second.id()) << "a window whose root changed type is no settings window";
    EXPECT_EQ(w.window_count(), 2u);
}

TEST(SettingsWindow, ANewWindowRunsItsAppearanceObserversOnceAtItsFirstFlush)
{
    WindowFixture w;
    int runs = 0;
    std::optional<ivra::Subscription> observer;
    // Calls build_settings_view itself, because open() would also change the window's state and
    // draw, and the moment of the first run could no longer be seen. The subscription is stored
    // outside the lambda so that it outlives the update.
    w.update([&](App& app) {
        auto opened = build_settings_view(AppKind::UlvoTable, app);
        ASSERT_TRUE(opened);
        (void)opened->update(app, [&](ivra::Entity<SettingsView>&, Window& window, App&) { observer = window.observe_window_appearance([&](Window&, App&) {
                                                                                               ++runs;
                                                                                               return true;
                                                                                           }); });
        // This check still runs inside the outer update. The observer's first run comes when that
        // update ends, so the count is 0 here, 1 right after it, and still 1 once the queued work
        // is done.
        EXPECT_EQ(runs, 0) << "nothing runs inside the opening update";
    });
    EXPECT_EQ(runs, 1);
    w.dispatcher().run_until_parked();
    EXPECT_EQ(runs, 1);
}

TEST(SettingsWindow, EachKindListsItsSections)
{
    struct Case {
        AppKind kind;
        std::vector<std::string> sections;
    };
    for (auto const& c : std::initializer_list<Case> {
             { AppKind::UlvoTable, { "General", "Documents", "Storage", "Diagnostics" } },
             { AppKind::UlvoMail, { "General", "Storage", "Diagnostics" } },
             { AppKind::UlvoTree, { "General", "Git", "Storage", "Diagnostics" } },
         }) {
        // Each kind gets a fresh fixture, so no window or setting carries over from the case
        // before. Startup is the same for all three; only the kind handed to the view differs.
        WindowFixture w;
        w.open(c.kind);
        EXPECT_EQ(w.labels("settings", Role::ListItem), c.sections) << ulvo_platform::display_name(c.kind);
        EXPECT_EQ(w.view().git_input.has_value(), c.kind == AppKind::UlvoTree);
    }
}

TEST(SettingsWindow, TheBannersComeInOrderAboveTheLayout)
{
    WindowFixture w;
    // The errors are planted in the app's state before the window opens, so the banners must
    // already be there in its first frames.
    w.update([](App& app) {
        auto& current = app.global_mut<Current>();
        current.read_error = "broken";
        current.unreadable["panels"] = "bad panels";
        current.unsaved["shared"] = "disk full";
    });
    w.open();
    std::vector<std::string> order;
    auto found = w.nodes();
    std::vector<std::pair<double, std::string>> placed;
    for (auto const& [id, node] : found)
        if (id.starts_with("settings-unreadable") || id.starts_with("settings-app-unreadable") || id.starts_with("settings-unsaved") || id == "settings")
            placed.emplace_back(node.bounds.value()[1], id);
    // Sorting by the top edge gives the order on screen. The map's own order is alphabetical and
    // would put "settings" first, saying nothing about the layout. Equal tops would fall back to
    // the id.
    std::sort(placed.begin(), placed.end());
    for (auto const& [top, id] : placed)
        order.push_back(id);
    EXPECT_EQ(order, (std::vector<std::string> { "settings-unreadable", "settings-app-unreadable-panels", "settings-unsaved-shared", "settings" }));
    EXPECT_EQ(w.labels("settings-unsaved-shared", Role::Alert), std::vector<std::string> { "The last change was not saved: disk full" });
}

TEST(SettingsWindow, TheGeneralControlsWriteAtOnce)
{
    WindowFixture w;
    w.open();
    // The labels chosen further down are still the English ones, so this test also relies on the
    // open window keeping its texts after the language is changed.
    w.choose("settings-language", "简体中文");
    ASSERT_TRUE(w.wait_for([&] { return w.shared_json().value("language", "") == "zh-CN"; }));
    EXPECT_EQ(w.shared_json()["language"], Json("zh-CN")) << "a JSON string";
    w.choose("settings-motion", "Reduced");
    ASSERT_TRUE(w.wait_for([&] { return w.shared_json().value("motion", "") == "reduce"; }));
    w.choose("settings-appearance", "Dark");
    ASSERT_TRUE(w.wait_for([&] { return w.current().shared.appearance == ulvo_platform::settings::Appearance::Dark; }));
    EXPECT_EQ(w.shared_json()["appearance"], Json("dark"));
    // The update check starts off; on, then off again, it ends as the JSON false.
    w.click("settings-updates");
    // The first click's effect is awaited before the second click, so the second one surely starts
    // from the switched-on state.
    ASSERT_TRUE(w.wait_for([&] { return w.current().shared.check_updates; }));
    w.click("settings-updates");
    ASSERT_TRUE(w.wait_for([&] { return !w.current().shared.check_updates; }));
    EXPECT_EQ(w.shared_json()["check_updates"], Json(false));
    EXPECT_FALSE(w.nodes().contains("settings-omarchy")) << "no Omarchy folder here";
}

TEST(SettingsWindow, TheAuthorFieldStoresTheTrimmedTextOnceOnEnterOrLeaving)
{
    WindowFixture w;
    w.open();
    w.open_section("Documents");
    EXPECT_EQ(w.labels("settings-author", Role::TextInput), std::vector<std::string> { "Author name" });
    auto field = w.view().author_input;
    auto focus_field = [&] { w.in_view([&](SettingsView&, Window& window, auto& cx) { window.focus(cx.app().read(field).focus_handle(), cx.app()); }); };
    auto leave_field = [&] { w.in_view([&](SettingsView& view, Window& window, auto& cx) { window.focus(view.focus_handle, cx.app()); }); };
    // Replaces everything from 0 to the text's size, so each call sets the field instead of adding
    // to it.
    auto type = [&](std::string text) {
        w.update([&](App& app) { app.update_entity(field, [&](auto& input, auto& cx) { input.replace_range(0, input.text().size(), text, false, cx); }); });
        w.draw();
    };
    // The field is a field's width whatever it holds, not only as wide as its text.
    auto widths = [&] {
        auto found = w.nodes();
        auto box = found["settings-author"].bounds.value();
        auto typed = w.below(found["settings-author"], Role::TextInput);
        // A text input that is not found counts as 0 wide, so the check for more than 200 fails
        // cleanly instead of reading a node that is not there.
        return std::pair { box[2] - box[0], typed.empty() ? 0.0 : typed[0].bounds.value()[2] - typed[0].bounds.value()[0] };
    };
    for (std::string text : { "", "root", "Ada Augusta King, Countess of Lovelace and Baroness Wentworth" }) {
        type(text);
        auto [field_wide, text_wide] = widths();
        EXPECT_EQ(field_wide, 256.0) << "16 rem with \"" << text << "\"";
        EXPECT_GT(text_wide, 200.0) << "the text inside the frame with \"" << text << "\"";
    }
    type("");
    ivra::testing::take_logs();
    focus_field();
    leave_field();
    w.dispatcher().run_until_parked();
    EXPECT_FALSE(w.shared_json().contains("author")) << "focus in and out writes nothing";
    // One focus and one leave have brought the counter to 1. It shows that leaving was noticed, so
    // the absent key above comes from the text being unchanged and not from a missed event.
    EXPECT_EQ(w.view().author_generation->load(), 1u);

    focus_field();
    type("  Ada Lovelace ");
    w.dispatcher().run_until_parked();
    EXPECT_FALSE(w.shared_json().contains("author")) << "typing alone stores nothing";
    w.shown().simulate_input(ivra::KeyDownEvent { ivra::Keystroke::parse("enter")->with_produced_text(), false, false });
    ASSERT_TRUE(w.wait_for([&] { return author_of(w) == "Ada Lovelace"; }));
    // Two things are awaited: the app's settings and the view's own record of the stored text.
    // Only with both in place does leaving the field below test that an already stored text is not
    // written again.
    ASSERT_TRUE(w.wait_for([&] { return w.view().stored_author == "Ada Lovelace"; }));
    EXPECT_EQ(w.shared_json()["author"], Json("Ada Lovelace"));
    // Any rewrite of the file, even with the same content, could move its time, so comparing times
    // catches a write that comparing the JSON would miss.
    auto file_time = fs::last_write_time(w.shared_file());
    leave_field();
    w.dispatcher().run_until_parked();
    EXPECT_EQ(fs::last_write_time(w.shared_file()), file_time) << "leaving after Enter writes the same text no second time";

    // Another app changes the author: an untouched field follows, an edited one keeps its edit.
    support::replace_file(w.shared_file(), R"({"author": "Grace Hopper"})");
    // Hands the reloaded settings over directly, so the test does not depend on when a change on
    // disk would be noticed.
    w.update([](App& app) { apply_reloaded({ load_shared(), false }, app); });
    w.draw();
    EXPECT_EQ(w.update([&](App& app) { return app.read(field).text(); }), "Grace Hopper");
    EXPECT_EQ(w.view().stored_author, "Grace Hopper");
    // The field now differs from the stored "Grace Hopper", which is what marks it as edited. The
    // next reload must therefore leave its text alone.
    type("Edited");
    support::replace_file(w.shared_file(), R"({"author": "Someone Else"})");
    w.update([](App& app) { apply_reloaded({ load_shared(), false }, app); });
    w.draw();
    EXPECT_EQ(w.update([&](App& app) { return app.read(field).text(); }), "Edited");
}

TEST(SettingsWindow, TheGitFieldOfTheTreeApp)
{
    if (!fs::exists("/usr/bin/git"))
        GTEST_SKIP() << "no system git";
    WindowFixture w;
    auto tree_file = w.folder() / "ulvo-tree" / "settings.json";
    w.open(AppKind::UlvoTree);
    w.open_section("Git");
    auto field = *w.view().git_input;
    // Sets the field's text and calls commit_git_path itself, without going through focus or keys.
    // The spaces around the path used below must be gone by the time the error names it.
    auto commit = [&](std::string text) {
        w.update([&](App& app) { app.update_entity(field, [&](auto& input, auto& cx) { input.set_value(text, cx); }); });
        w.in_view([](SettingsView& view, Window&, auto& cx) { commit_git_path(view, cx); });
    };
    auto version = ulvo_platform::git::probe_version("/usr/bin/git");
    ASSERT_TRUE(version);
    // True for 2.39, false for 2.40 and 2.43. The refusal can be checked only where the system's
    // git is that old; elsewhere the block is skipped and the test goes on with the empty path.
    bool old = version->version.major == 2 && version->version.minor < 40;
    commit("  /usr/bin/git ");
    if (old) {
        ASSERT_TRUE(w.wait_for([&] { return w.nodes().contains("settings-git-error"); }));
        auto shown = w.labels("settings-git-error", Role::Alert).at(0);
        EXPECT_TRUE(shown.starts_with("/usr/bin/git is not Git 2.40 or later: ")) << shown;
        // Takes the last word of the version text: "git version 2.34.1" gives "2.34.1", which the
        // banner must contain.
        EXPECT_NE(shown.find(version->text.substr(version->text.rfind(' ') + 1)), std::string::npos) << shown;
        EXPECT_FALSE(fs::exists(tree_file)) << "a refused path is not stored";
    }

    // A stored path, then an empty one: "" is written over it and the banner goes.
    support::replace_file(tree_file, R"({"git": "/opt/git"})");
    commit("");
    ASSERT_TRUE(w.wait_for([&] { return support::read_json(tree_file)["git"] == Json(""); }));
    ASSERT_TRUE(w.wait_for([&] { return !w.view().git_error; }));
    EXPECT_FALSE(w.nodes().contains("settings-git-error"));

    // Two quick commits: only the second's outcome shows, the first says it was overtaken.
    ivra::testing::take_logs();
    w.update([&](App& app) { app.update_entity(field, [&](auto& input, auto& cx) { input.set_value("/no/such/git", cx); }); });
    // Both commits happen inside one update, so the first has no chance to report its outcome
    // before the second is made. Two separate updates could let the first one finish and show its
    // error.
    w.update([&](App& app) {
        (void)w.handle->update(app, [&](ivra::Entity<SettingsView>& view, Window&, App& app) {
            app.update_entity(view, [&](SettingsView& state, auto& cx) {
                commit_git_path(state, cx);
                app.update_entity(field, [&](auto& input, auto& c) { input.set_value("", c); });
                commit_git_path(state, cx);
            });
        });
    });
    ASSERT_TRUE(w.wait_for([&] { return !w.logs_with("was overtaken").empty(); }));
    w.dispatcher().run_until_parked();
    EXPECT_FALSE(w.view().git_error) << "the second, empty, path wins";
}

TEST(SettingsWindow, StorageShowsSizesClearsTheLogAndMarksTheRecoveryCopies)
{
    WindowFixture w;
    auto log = w.app_folder() / "ulvo.log";
    fs::create_directories(w.app_folder() / "recovery" / "slot");
    base::testing::write_file(log, "");
    // The two files, 1024 bytes in a subfolder and 1 byte directly in recovery, add up to the 1025
    // expected below, so the measuring has to go into subfolders.
    base::testing::write_file(w.app_folder() / "recovery" / "slot" / "a", std::string(1024, 'r'));
    base::testing::write_file(w.app_folder() / "recovery" / "b", std::string(1, 'r'));
    w.open();
    w.open_section("Storage");
    ASSERT_TRUE(w.wait_for([&] { return w.nodes().contains("storage-clear-Log"); }));
    // What a screen reader hears beside a row's button: its size.
    auto size_of = [&](std::string const& id) {
        auto found = w.nodes();
        return found.contains(id) ? found[id].description.value_or("?") : std::string("(not shown)");
    };
    // Reads the exact byte count from the view's state, since the size on screen is rounded. Until
    // the rows have been measured it returns "(not listed)", which lets wait_for poll it from the
    // start.
    auto row_text = [&](std::string const& kind) {
        auto found = w.view().storage;
        auto const* rows = std::get_if<std::vector<StorageRow>>(&found);
        if (!rows)
            return std::string("(not listed)");
        for (auto const& row : *rows)
            if (ulvo_platform::storage::stored_name(row.kind) == kind)
                return fmt::format("{} bytes{}", row.bytes, row.waiting ? " waiting" : "");
        return std::string("(no row)");
    };
    EXPECT_EQ(row_text("Log"), "0 bytes");
    EXPECT_EQ(row_text("Recovery"), "1025 bytes");
    EXPECT_FALSE(w.inside("storage-clear-Log", Role::Button).at(0).supports(ivra::a11y::Action::Click)) << "Clear is disabled at 0 bytes";
    EXPECT_TRUE(w.inside("storage-clear-Recovery", Role::Button).at(0).supports(ivra::a11y::Action::Click));
    // Sizes are rounded up to whole KB: 1 byte shows as 1 KB, 1024 is still 1 KB and 1025 becomes
    // 2 KB. Only an empty log shows 0 KB.
    for (auto [bytes, shown] : std::initializer_list<std::pair<std::size_t, char const*>> { { 0, "0 KB" }, { 1, "1 KB" }, { 1024, "1 KB" }, { 1025, "2 KB" } }) {
        base::testing::write_file(log, std::string(bytes, 'x'));
        // Selecting the section that is already open makes it measure again; the log was changed
        // behind the window's back.
        w.in_view([](SettingsView& view, Window&, auto& cx) { view.select_section(view.section, cx); });
        ASSERT_TRUE(w.wait_for([&] { return row_text("Log") == fmt::format("{} bytes", bytes); }));
        EXPECT_EQ(size_of("storage-clear-Log"), shown) << bytes << " bytes";
    }

    // A writer that holds the log open, as the logger does, goes on at the start of the emptied file.
    base::testing::write_file(log, "old line\n");
    int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    w.in_view([](SettingsView& view, Window&, auto& cx) { view.select_section(view.section, cx); });
    ASSERT_TRUE(w.wait_for([&] { return row_text("Log") == "9 bytes"; }));
    // Cancelled, the question goes and the log stays as it was.
    w.click("storage-clear-Log");
    ASSERT_TRUE(w.dialog());
    w.press("Cancel");
    EXPECT_FALSE(w.dialog()) << "Cancel closes the question";
    EXPECT_FALSE(w.view().ask);
    w.dispatcher().run_until_parked();
    EXPECT_EQ(base::testing::read_file(log), "old line\n") << "nothing deleted";
    w.click("storage-clear-Log");
    ASSERT_TRUE(w.dialog());
    EXPECT_EQ(w.dialog()->label, "Clear This app's log?");
    w.press("Delete");
    EXPECT_FALSE(w.view().ask) << "the dialog closed before the clear started";
    ASSERT_TRUE(w.wait_for([&] { return row_text("Log") == "0 bytes"; }));
    // With O_APPEND each write goes to the current end of the file, so after the clear these 9
    // bytes land at offset 0. Had the log been deleted and made anew, the descriptor would still
    // point to the removed file and the read below would not find this line.
    ASSERT_EQ(::write(fd, "new line\n", 9), 9);
    ::close(fd);
    EXPECT_EQ(base::testing::read_file(log), "new line\n") << "no hole of NUL bytes before it";

    w.click("storage-clear-Recovery");
    w.press("Delete");
    // Unlike the log, the recovery copies are only marked here: the row keeps its 1025 bytes and
    // gains the waiting flag.
    ASSERT_TRUE(w.wait_for([&] { return row_text("Recovery") == "1025 bytes waiting"; }));
    EXPECT_EQ(w.labels("storage-waiting-Recovery", Role::Button), std::vector<std::string> { "Clears at next start" });
    EXPECT_FALSE(w.inside("storage-waiting-Recovery", Role::Button).at(0).supports(ivra::a11y::Action::Click)) << "a waiting clear cannot be asked again";
    EXPECT_TRUE(fs::exists(w.app_folder() / "recovery")) << "still there, still measured";
    // Plays the part of the next start by running the marked clear directly. Both the folder and
    // its marker must be gone afterwards, or the clear would be due again at every start.
    ASSERT_TRUE(ulvo_platform::storage::clear_marked(AppKind::UlvoTable)) << "the next start";
    EXPECT_FALSE(fs::exists(w.app_folder() / "recovery"));
    EXPECT_FALSE(fs::exists(w.app_folder() / ".clear-recovery"));
}

TEST(SettingsWindow, TheLimitsShowWhatIsStoredAndAFailedWriteStaysPendingAcrossWindows)
{
    WindowFixture w(false);
    // Written before begin(), so startup loads a value of 30 that no segment offers. The control
    // must then show nothing as chosen and not jump to a nearby choice.
    support::replace_file(w.own_file(), R"({"recovery": {"keep": 30, "megabytes": 64}})");
    w.begin();
    w.open();
    w.open_section("Storage");
    ASSERT_TRUE(w.wait_for([&] { return w.nodes().contains("storage-keep"); }));
    auto toggled = [&](std::string const& id) {
        std::vector<std::string> on;
        for (auto const& segment : w.inside(id, Role::RadioButton))
            if (segment.toggled == ivra::a11y::Toggled::On)
                on.push_back(segment.label.value_or("?"));
        return on;
    };
    EXPECT_EQ(toggled("storage-keep"), std::vector<std::string> {}) << "30 is none of the choices";
    EXPECT_EQ(toggled("storage-space"), std::vector<std::string> { "64" });

    // Root writes through any mode bits, so the store is made to fail at its lock instead.
    fs::create_directories(w.app_folder() / ".settings.lock");
    // The directory now sitting at the lock's path makes each store attempt fail. Two choices in a
    // row check that the later one, 50, is what stays pending.
    w.choose("storage-keep", "10");
    w.choose("storage-keep", "50");
    ASSERT_TRUE(w.wait_for([&] { return w.nodes().contains("storage-unsaved"); }));
    auto banner = w.labels("storage-unsaved", Role::Alert);
    ASSERT_EQ(banner.size(), 1u);
    EXPECT_TRUE(banner[0].starts_with("Not done: ")) << banner[0];
    EXPECT_EQ(toggled("storage-keep"), std::vector<std::string> { "50" }) << "the last choice, pending";
    // Both choices were counted, though only the last is shown. The counter belongs to the app and
    // not to the view.
    EXPECT_EQ(w.update([](App& app) { return app.default_global<storage::Limiting>().generation->load(); }), 2u);

    // The pending choice and its error are held outside the window, so closing it must lose
    // neither. The new window shows the banner first and the controls once measuring is done.
    ASSERT_TRUE(w.shown().simulate_close_request());
    w.open();
    w.open_section("Storage");
    EXPECT_TRUE(w.nodes().contains("storage-unsaved")) << "at once, before the measuring";
    ASSERT_TRUE(w.wait_for([&] { return w.nodes().contains("storage-keep"); }));
    EXPECT_EQ(toggled("storage-keep"), std::vector<std::string> { "50" });

    fs::remove(w.app_folder() / ".settings.lock");
    // With the lock path free again, a change to the other limit also carries the pending one: the
    // file ends with keep 50, chosen earlier, and megabytes 256, chosen now.
    w.choose("storage-space", "256");
    ASSERT_TRUE(w.wait_for([&] { return !w.nodes().contains("storage-unsaved"); }));
    EXPECT_EQ(support::read_json(w.own_file())["recovery"], (Json { { "keep", 50 }, { "megabytes", 256 } }));
}

// The diagnostics section's export, answered by the headless platform's scripted save panel.
struct ExportFixture : WindowFixture {
    // TMPDIR is unset so that the folder suggested for saving does not depend on the machine
    // running the tests; one test expects /tmp.
    base::testing::ScopedEnv tmpdir { "TMPDIR", std::nullopt };
    fs::path log = app_folder() / "ulvo.log";
    fs::path out = data.path() / "out";

    // Passes false so that each test can write its log and settings before startup. The tests call
    // begin() and then show_diagnostics().
    ExportFixture()
        : WindowFixture(false)
    {
        fs::create_directories(out);
    }
    void show_diagnostics()
    {
        open();
        open_section("Diagnostics");
        // The list of parts arrives after the section opens; until then the variant holds another
        // alternative, and an export would start without a finished list.
        ASSERT_TRUE(wait_for([&] { return std::holds_alternative<std::vector<ulvo_platform::diagnostics::LogSource>>(view().parts); }));
    }
    void export_to(base::NewPathAnswer answer)
    {
        // The answer has to be in place before the click, because the click is what raises the
        // question. An empty optional path stands for a cancelled panel.
        fx.app.platform->script_new_path_answer(std::move(answer));
        click("settings-export");
        dispatcher().run_until_parked();
    }
    // Success is announced with the Status role and failure with Alert, so both are collected and
    // the first text is returned. The "(none)" keeps a missing message readable in a failed
    // comparison.
    std::string status()
    {
        auto shown = labels("settings-export-status", Role::Status);
        auto alert = labels("settings-export-status", Role::Alert);
        shown.insert(shown.end(), alert.begin(), alert.end());
        return shown.empty() ? "(none)" : shown.front();
    }
};

TEST(SettingsWindow, ALongLogIsExportedFromAWholeLineOfItsLast4MiB)
{
    ExportFixture w;
    fs::create_directories(w.app_folder());
    std::string text;
    // Stops at the first line that brings the text to 5 MiB, safely over the 4 MiB limit. The
    // numbered lines are all different, so a cut in the wrong place cannot go unnoticed.
    for (int i = 0; text.size() < 5 * 1024 * 1024; ++i)
        text += fmt::format("line {} of the log, long enough to matter\n", i);
    base::testing::write_file(w.log, text);
    w.begin();
    w.show_diagnostics();
    // The label gives the part that will be exported, not the file's size: 4 MiB is 4096 KB,
    // although the log holds over 5 MiB.
    EXPECT_EQ(w.nodes()["settings-parts"].description, "This app's log · 4096 KB");
    for (auto [bytes, shown] : std::initializer_list<std::pair<std::uint64_t, char const*>> { { 0, "0 KB" }, { 1, "1 KB" }, { 1024, "1 KB" }, { 1025, "2 KB" } })
        EXPECT_EQ(part_label_of(w, { w.log, bytes }), fmt::format("This app's log · {}", shown));
    EXPECT_EQ(part_label_of(w, { w.app_folder() / "crash-1.txt", 10 }), "Crash report crash-1.txt · 1 KB");
    EXPECT_EQ(w.fx.app.platform->new_path_questions().size(), 0u);

    w.click("settings-redact");
    // The switch is labelled for redaction while the field records the opposite, so turning the
    // switch off sets keep_details to true.
    EXPECT_TRUE(w.view().keep_details) << "the switch off keeps the details";
    w.export_to(w.out / "report.txt");
    ASSERT_TRUE(w.wait_for([&] { return w.view().export_status.has_value(); }));
    auto const& asked = w.fx.app.platform->new_path_questions().at(0);
    EXPECT_EQ(asked.name, "UlvoTable-diagnostics.txt");
    EXPECT_EQ(asked.folder, fs::path("/tmp")) << "no Documents folder here, and TMPDIR unset";
    EXPECT_EQ(w.status(), fmt::format("Exported to {}", (w.out / "report.txt").string()));
    auto report = base::testing::read_file(w.out / "report.txt");
    auto header = std::string("UlvoTable 0.1.6 diagnostics\n");
    EXPECT_TRUE(report.starts_with(header)) << report.substr(0, 80);
    // 21 is the length of the heading searched for, its line break included, so the body starts at
    // the first byte after it.
    auto body = report.substr(report.find("===== ulvo.log =====\n") + 21);
    auto cut = text.size() - 4 * 1024 * 1024;
    // The search starts one byte before the cut, so a line beginning exactly at the cut is kept
    // whole. In "ab\ncd\n" a cut at 3 finds the break at 2 and starts at 3, while a cut at 4 finds
    // the break at 5 and starts at 6.
    auto whole = text.find('\n', cut - 1) + 1;
    EXPECT_EQ(body, text.substr(whole)) << "unchanged, from the first whole line";
    EXPECT_EQ(fs::status(w.out / "report.txt").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write) << "a new file is 0600";
}

TEST(SettingsWindow, ARedactedExportHidesPathsAndNamesOrIsNotWrittenAtAll)
{
    ExportFixture w;
    support::replace_file(w.shared_file(), R"({"author": "Ada Lovelace"})");
    fs::create_directories(w.app_folder());
    auto home = (w.data.path() / "home").string();
    // One line for each case: a path in quotes, whose quotes must survive, the author's name from
    // the shared settings, and a bare path that runs to the end of its line.
    base::testing::write_file(w.log, fmt::format("opened \"{}/Documents/q3.ods\" fine\nsaved by Ada Lovelace\nopened {}/b.ods\n", home, home));
    w.begin();
    w.show_diagnostics();
    EXPECT_TRUE(w.inside("settings-redact", Role::Switch).at(0).toggled == ivra::a11y::Toggled::On) << "on at every opening";

    // An existing file keeps its mode, and a failed export leaves it as it was.
    auto target = w.out / "report.txt";
    // The target exists beforehand with mode 0644, unlike the new file of the test above, which
    // gets 0600. The export must replace the content and keep this mode.
    base::testing::write_file(target, "the user's own file\n");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    w.export_to(target);
    ASSERT_TRUE(w.wait_for([&] { return w.view().export_status.has_value(); }));
    auto report = base::testing::read_file(target);
    EXPECT_NE(report.find("opened \"<path>\" fine\n"), std::string::npos) << report;
    EXPECT_NE(report.find("saved by <user>\n"), std::string::npos) << report;
    EXPECT_NE(report.find("opened <path>\n"), std::string::npos) << report;
    EXPECT_EQ(report.find(home), std::string::npos);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(w.logs_with("diagnostics exported").size(), 1u);

    // Cancelled: nothing shown, one line logged.
    w.in_view([](SettingsView& view, Window&, auto&) { view.export_status.reset(); });
    ivra::testing::take_logs();
    w.export_to(std::optional<fs::path> {});
    w.dispatcher().run_until_parked();
    EXPECT_FALSE(w.view().export_status);
    EXPECT_EQ(w.logs_with("diagnostics export cancelled").size(), 1u);

    // A folder that is not there.
    w.export_to(w.out / "missing" / "report.txt");
    ASSERT_TRUE(w.wait_for([&] { return w.view().export_status.has_value(); }));
    EXPECT_TRUE(w.status().starts_with("Not exported: ")) << w.status();

    // The names cannot be read: no export with the paths gone but the names left in.
    support::replace_file(w.shared_file(), "{ not json");
    // Clears the status of the previous attempt, as the wait below would otherwise succeed at once
    // on the old message.
    w.in_view([](SettingsView& view, Window&, auto&) { view.export_status.reset(); });
    w.export_to(w.out / "names.txt");
    ASSERT_TRUE(w.wait_for([&] { return w.view().export_status.has_value(); }));
    EXPECT_TRUE(w.status().starts_with("Not exported: ")) << w.status();
    EXPECT_FALSE(fs::exists(w.out / "names.txt"));
    EXPECT_EQ(base::testing::read_file(target), report) << "the earlier file is untouched";
    // Lists the whole folder, since checking only the expected names would not reveal a temporary
    // file left by one of the failed attempts.
    std::vector<std::string> leftovers;
    for (auto const& entry : fs::directory_iterator(w.out))
        leftovers.push_back(entry.path().filename().string());
    EXPECT_EQ(leftovers, std::vector<std::string> { "report.txt" }) << "no temporary sibling is left";
}

// A write that fails part way, as on a full disk: the file size limit stops it after 4 KiB.
TEST(SettingsWindow, AnExportWriteThatFailsLeavesTheFileThatWasThere)
{
    base::testing::TempDir folder;
    auto target = folder.path() / "report.txt";
    base::testing::write_file(target, "the user's own file\n");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    base::Result<void> written;
    {
        // Past the limit a write fails with EFBIG instead of ending the process.
        auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit old_limit {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
        // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise
        // the soft one again afterwards.
        rlimit small = old_limit;
        small.rlim_cur = 4096;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        // 64 KiB against a limit of 4096 bytes, so the write must fail after it has begun. The old
        // limit and handler are put back before the checks, which keeps the limit off anything the
        // test writes later.
        written = diagnostics::write_export(target, std::string(64 * 1024, 'x'));
        ::setrlimit(RLIMIT_FSIZE, &old_limit);
        std::signal(SIGXFSZ, old_handler);
    }
    ASSERT_FALSE(written) << "a write cut short is no export";
    EXPECT_EQ(base::testing::read_file(target), "the user's own file\n");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    std::vector<std::string> left;
    for (auto const& entry : fs::directory_iterator(folder.path()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string> { "report.txt" }) << "the temporary sibling is removed";
}

TEST(SettingsWindow, ALimitKeyStoresOnlyAnUnsignedNumber)
{
    // One leading plus is accepted and dropped. The largest value that fits is
    // 18446744073709551615; one more overflows and gives no value, instead of wrapping round to 0.
    EXPECT_EQ(storage::parse_limit("+20"), 20u);
    EXPECT_EQ(storage::parse_limit("18446744073709551615"), UINT64_MAX);
    for (auto const* bad : { "-1", "", "20 ", "+", "-", "18446744073709551616", " 5", "2a", "+-3" })
        EXPECT_EQ(storage::parse_limit(bad), std::nullopt) << bad;

    WindowFixture w;
    w.open();
    w.open_section("Storage");
    ASSERT_TRUE(w.wait_for([&] { return w.nodes().contains("storage-keep"); }));
    w.choose("storage-keep", "50");
    // Gives a null Json while the file or its "recovery" part is missing, so it can be polled
    // before the first write.
    auto stored = [&] { return fs::exists(w.own_file()) ? support::read_json(w.own_file()).value("recovery", Json()) : Json(); };
    // Choosing one limit stores both: keep is the 50 just chosen, and megabytes is the 64 in force
    // without a choice.
    ASSERT_TRUE(w.wait_for([&] { return stored() == Json { { "keep", 50 }, { "megabytes", 64 } }; }));
    EXPECT_EQ(w.inside("storage-keep", Role::RadioButton).at(2).toggled, ivra::a11y::Toggled::On);

    // What a segment with such a key would hand the view.
    auto weak = w.update([&](App& app) {
        // The segments on screen offer only valid keys, so the test calls offer_limit itself with
        // a weak handle to the view. Being weak, the handle does not keep the view alive once the
        // window closes.
        auto root = app.update_window(w.handle->id(), [](ivra::AnyView const& root, Window&, App&) { return root.entity(); });
        return ivra::Entity<SettingsView>(*root).downgrade();
    });
    ivra::testing::take_logs();
    w.update([&](App& app) { storage::offer_limit(weak, "storage-space", storage::Limit::Space, "+20", app); });
    ASSERT_TRUE(w.wait_for([&] { return stored() == Json { { "keep", 50 }, { "megabytes", 20 } }; }));
    // Each refused key must leave exactly one log line, in this order, and the stored 20
    // untouched. The empty key counts too, and its line ends right after "offered ".
    for (std::string bad : { "-1", "", "20 ", "+", "-", "18446744073709551616" })
        w.update([&](App& app) { storage::offer_limit(weak, "storage-space", storage::Limit::Space, bad, app); });
    w.dispatcher().run_until_parked();
    std::vector<std::string> offered;
    for (auto const& line : w.logged("offered"))
        offered.push_back(line.substr(line.find("settings: ")));
    EXPECT_EQ(offered, (std::vector<std::string> { "settings: storage-space offered -1", "settings: storage-space offered ", "settings: storage-space offered 20 ", "settings: storage-space offered +", "settings: storage-space offered -", "settings: storage-space offered 18446744073709551616" }));
    EXPECT_EQ(stored(), (Json { { "keep", 50 }, { "megabytes", 20 } }));

    // Closed, the window's controls reach nothing and say nothing.
    ASSERT_TRUE(w.shown().simulate_close_request());
    w.update([&](App& app) {
        // One valid and one invalid key: with the view gone the first must not be stored, and the
        // second must not even be logged as refused.
        storage::offer_limit(weak, "storage-keep", storage::Limit::Keep, "+10", app);
        storage::offer_limit(weak, "storage-keep", storage::Limit::Keep, "-1", app);
    });
    w.dispatcher().run_until_parked();
    EXPECT_TRUE(w.logged("offered").empty());
    EXPECT_EQ(stored(), (Json { { "keep", 50 }, { "megabytes", 20 } }));
}

}
}
