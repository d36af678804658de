// The tree a window publishes for assistive technologies: how a frame builds it from its elements,
// how it repairs what elements get wrong, and what the adapter's requests do in the window.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/app/tests/log_capture.h"
#include "framework/element/view.h"
#include "framework/elements/div.h"
#include "framework/window/tests/window_fixture.h"

namespace ivra {
namespace {

using a11y::A11yState;
using a11y::Action;
using a11y::ActionRequest;
using a11y::Node;
using a11y::NodeId;
using a11y::Role;
using a11y::Toggled;
using a11y::TreeUpdate;
using elements::div::div;
using elements::div::Div;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TestView;
using testing::WindowFixture;

// Sets the role alone, so a test that pushes such a node sees no label, bounds or actions it did
// not ask for.
Node node(Role role)
{
    Node made;
    made.role = role;
    return made;
}

// The pointer leads into the update's own node list, so the update must outlive it. Null means
// that no node has the id.
Node const* find(TreeUpdate const& update, NodeId id)
{
    for (auto const& [node_id, node] : update.nodes)
        if (node_id == id)
            return &node;
    return nullptr;
}

// The id of the one node with the label; fails the test when there is not exactly one.
NodeId labelled(TreeUpdate const& update, std::string_view label)
{
    std::vector<NodeId> found;
    for (auto const& [id, node] : update.nodes)
        if (node.label == label)
            found.push_back(id);
    EXPECT_EQ(found.size(), 1u) << label;
    // EXPECT_EQ does not stop the test, so a value is still needed when nothing matched; with
    // several matches the first one is returned.
    return found.empty() ? NodeId(-1) : found.front();
}

// take_logs empties the capture, so the lines that do not match are gone as well. A second call
// sees only what was logged since the first.
std::vector<std::string> logs_with(std::string_view part)
{
    std::vector<std::string> found;
    for (auto& line : testing::take_logs())
        if (line.find(part) != std::string::npos)
            found.push_back(line);
    return found;
}

struct Logged : ::testing::Test {
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test compares logs that
        // were never captured.
        ASSERT_TRUE(testing::capture_logs());
        // Drops what was logged before the test began; several tests compare the whole capture
        // with an exact list.
        testing::take_logs();
    }
};

using A11yTree = Logged;

TEST_F(A11yTree, AFrameWithoutNodesGivesTheRootAloneLabelledWithTheTitle)
{
    // The second round has no title at all. The root's label must then be absent, which is not the
    // same as an empty string.
    for (std::optional<SharedString> title : { std::optional(SharedString::from_static("Book")), std::optional<SharedString>() }) {
        A11yState state;
        state.begin_frame(title);
        auto update = state.finish_frame();
        ASSERT_EQ(update.nodes.size(), 1u);
        EXPECT_EQ(update.nodes[0].first, 0u);
        EXPECT_EQ(update.nodes[0].second.role, Role::Window);
        EXPECT_EQ(update.nodes[0].second.label, title ? std::optional<std::string>("Book") : std::nullopt);
        // With no focus claim the focus falls back to the root, whose id is 0.
        EXPECT_EQ(update.focus, 0u);
        ASSERT_TRUE(update.tree);
        EXPECT_EQ(update.tree->root, 0u);
        EXPECT_FALSE(update.tree->toolkit_name);
    }
    EXPECT_TRUE(testing::take_logs().empty());
}

TEST_F(A11yTree, NodesNestAsPushedAndADuplicateIdIsDroppedSilently)
{
    A11yState state;
    state.begin_frame(std::nullopt);
    EXPECT_TRUE(state.push_node(7, node(Role::List)));
    EXPECT_TRUE(state.push_node(8, node(Role::ListItem)));
    state.pop_node();
    // A refused push opens no level on the stack, so no pop_node follows it. A pop here would
    // close the list, and node 9 would end up beside it under the root.
    EXPECT_FALSE(state.push_node(8, node(Role::Button))) << "a second node with the same id";
    EXPECT_TRUE(state.push_node(9, node(Role::ListItem)));
    // The first pop closes row 9 and the second closes list 7; the root is left for finish_frame
    // to close.
    state.pop_node();
    state.pop_node();
    auto update = state.finish_frame();

    ASSERT_EQ(update.nodes.size(), 4u);
    // Row 8 is closed before row 9, the list and the root, so a parent comes after its children in
    // the update.
    EXPECT_EQ(update.nodes[0].first, 8u) << "in the order they were popped";
    EXPECT_EQ(update.nodes[0].second.role, Role::ListItem) << "the first node of the id stays";
    EXPECT_THAT(find(update, 7)->children, ElementsAre(8, 9));
    EXPECT_THAT(find(update, 0)->children, ElementsAre(7));
    EXPECT_TRUE(testing::take_logs().empty());
}

TEST_F(A11yTree, RepairsWhatElementsGetWrongWithItsMessages)
{
    // One hand-built frame and what must come of it: the focus the tree names and the exact log
    // lines, in order.
    struct Case {
        char const* name;
        std::function<void(A11yState&)> frame;
        // 0 is the root, which is the expected focus where the frame makes no claim.
        NodeId focus;
        // Compared with the whole capture, so an empty list asserts that the frame logs nothing.
        std::vector<std::string> logs;
    };
    std::vector<Case> cases {
        { "a node pushed and never popped",
            [](A11yState& s) { s.push_node(5, node(Role::Button)); },
            0,
            { "ERROR ivra::window::a11y: a11y: Stack imbalance at end of frame: expected 1 (root), got 2. Some elements may have pushed without popping." } },
        { "a child that never reached the tree",
            [](A11yState& s) {
                // The children are filled in by hand with ids that are never pushed, which
                // push_node alone would not produce. Both must be stripped, and they are counted
                // in a single message.
                Node list = node(Role::List);
                list.children = { 41, 42 };
                s.push_node(5, std::move(list));
                s.pop_node();
            },
            0,
            { "ERROR ivra::window::a11y: a11y: Node #5 references 2 children not present in the tree. Stripping invalid child references." } },
        { "two focus claims",
            [](A11yState& s) {
                // Both nodes are present and registered, so the second claim is the one thing
                // wrong. The later node, 6, becomes the focus.
                for (NodeId id : { 5, 6 }) {
                    s.push_node(id, node(Role::Button));
                    s.set_focusable(id, FocusId { 1, 1 });
                    s.set_focus(id);
                    s.pop_node();
                }
            },
            6,
            { "WARN ivra::window::a11y: a11y: set_focus called more than once in a single frame; using last-wins (#6)" } },
        { "a focus claim for a node not registered as focusable",
            [](A11yState& s) {
                // set_focusable is left out on purpose. The claim is reported but still honoured,
                // so the focus is 5 and not the root.
                s.push_node(5, node(Role::Button));
                s.set_focus(5);
                s.pop_node();
            },
            5,
            { "WARN ivra::window::a11y: a11y: set_focus called for a node that was not registered with set_focusable (#5)" } },
        { "the focused node claiming to be its own active descendant",
            [](A11yState& s) {
                // The list holds the focus and names itself as its active descendant. The claim is
                // reported, and the focus stays where it was.
                s.push_node(5, node(Role::List));
                s.set_focusable(5, FocusId { 1, 1 });
                s.set_focus(5);
                s.set_active_descendant(5);
                s.pop_node();
            },
            5,
            { "WARN ivra::window::a11y: a11y: set_active_descendant called on the focused node (#5)" } },
        { "a row inside the focused list",
            [](A11yState& s) {
                // The row is pushed while the focused list is still open, so its claim counts: the
                // tree's focus moves from 5 to 6, with nothing logged.
                s.push_node(5, node(Role::List));
                s.set_focusable(5, FocusId { 1, 1 });
                s.set_focus(5);
                s.push_node(6, node(Role::ListItem));
                s.set_active_descendant(6);
                s.pop_node();
                s.pop_node();
            },
            6,
            {} },
        { "two rows claiming the active descendant",
            [](A11yState& s) {
                // Rows 6 and 7 lie in the same focused list and claim one after the other. As with
                // focus, the later claim wins, here with a warning.
                s.push_node(5, node(Role::List));
                s.set_focusable(5, FocusId { 1, 1 });
                s.set_focus(5);
                for (NodeId id : { 6, 7 }) {
                    s.push_node(id, node(Role::ListItem));
                    s.set_active_descendant(id);
                    s.pop_node();
                }
                s.pop_node();
            },
            7,
            { "WARN ivra::window::a11y: a11y: multiple nodes claimed the active descendant this frame; using last-wins (#7)" } },
        { "a row whose list is not the focused node",
            [](A11yState& s) {
                // The focus is on button 4, which is closed before the list opens. Row 6 therefore
                // has no focused ancestor, and its claim is passed over without a message.
                s.push_node(4, node(Role::Button));
                s.set_focusable(4, FocusId { 1, 1 });
                s.set_focus(4);
                s.pop_node();
                s.push_node(5, node(Role::List));
                s.push_node(6, node(Role::ListItem));
                s.set_active_descendant(6);
                s.pop_node();
                s.pop_node();
            },
            4,
            {} },
    };
    for (auto& c : cases) {
        // A fresh state for each case, so no claim or report from one case reaches the next.
        A11yState state;
        state.begin_frame(std::nullopt);
        c.frame(state);
        auto update = state.finish_frame();
        EXPECT_EQ(update.focus, c.focus) << c.name;
        EXPECT_EQ(testing::take_logs(), c.logs) << c.name;
        // Holds for the whole table, not just the case with missing children: whatever a frame got
        // wrong, the published tree names no child it does not contain.
        for (auto const& [id, node] : update.nodes)
            for (NodeId child : node.children)
                EXPECT_TRUE(find(update, child)) << c.name << ": #" << id << " names #" << child;
    }
}

TEST_F(A11yTree, AFocusedElementWithoutANodeIsReportedOnceUntilAnotherFocusSucceeds)
{
    std::string const message
        = "INFO ivra::window::a11y: a11y: focused element (FocusId(3v1)) has no accessibility node (it has an id but no role); assistive "
          "technology will announce the whole window instead. Give it both an `.id(...)` and a `.role(...)` to expose it.";
    // One state serves all the frames below, because what has already been reported must be
    // remembered from frame to frame.
    A11yState state;
    auto frame = [&](bool other_focus_succeeds) {
        state.begin_frame(std::nullopt);
        // Node 9 is registered and claims the focus but is never pushed, which is how an element
        // with an id and no role appears here. FocusId { 3, 1 } is the 3v1 of the message.
        state.set_focusable(9, FocusId { 3, 1 });
        state.set_focus(9);
        // The second claim, with another focus id, is for a node that does exist. It succeeds
        // within the same frame, after the failed one.
        if (other_focus_succeeds) {
            state.push_node(10, node(Role::Button));
            state.set_focusable(10, FocusId { 4, 1 });
            state.set_focus(10);
            state.pop_node();
        }
        return state.finish_frame();
    };
    EXPECT_EQ(frame(false).focus, 0u) << "no claim is made for a node that is not there";
    EXPECT_THAT(testing::take_logs(), ElementsAre(message));
    frame(false);
    EXPECT_TRUE(testing::take_logs().empty()) << "the same focus id again";
    frame(true);
    // What this frame logs is not under test. It is dropped so that the next check sees the last
    // frame alone.
    testing::take_logs();
    frame(false);
    EXPECT_THAT(testing::take_logs(), ElementsAre(message)) << "after another focus succeeded";
}

// A window of Divs: a root view whose body the test sets, drawn by hand on the headless platform.
struct A11yWindow : Logged {
    WindowFixture fx;
    // Both stay empty until open has run, so in_window and root may not be used before it.
    std::optional<WindowHandle<TestView>> handle;
    std::optional<Entity<TestView>> root;

    // The body runs again at each render of the root view. A test can therefore change a variable
    // that the body captured by reference and draw another frame to see the effect.
    void open(std::function<Div()> body, WindowOptions options = {}, float scale = 1)
    {
        fx.app.platform->set_scale_factor(scale);
        auto opened = fx.open([body = std::move(body)](Window&, Context<TestView>&) { return ElementBox::make(body()); }, std::move(options));
        handle = opened.first;
        root = opened.second;
    }
    platform::headless::HeadlessWindow& platform() { return fx.platform_window(); }
    // Lets the main thread take what the adapter sent, then draws what that asked for.
    void settle()
    {
        fx.app.dispatcher->run_until_parked();
        fx.frame();
    }
    // The reference is into the platform's own list, which grows when a frame hands over a tree. A
    // test that compares trees across frames takes a copy. Calling this before the first tree is
    // fatal.
    TreeUpdate const& last_update()
    {
        if (platform().a11y_updates().empty())
            base::fatal("the window handed over a tree");
        return platform().a11y_updates().back();
    }
    template<typename F>
    auto in_window(F&& work)
    {
        // The result comes wrapped, since the window may not be there to ask; callers unwrap it
        // before they compare.
        return fx.in_window(*handle, std::forward<F>(work));
    }
};

ElementId named(char const* name)
{
    return ElementId::name(SharedString::from_static(name));
}

// The title is also what the root node is labelled with, which lets a test recognise the root.
WindowOptions titled(char const* title)
{
    WindowOptions options;
    options.titlebar = TitlebarOptions { SharedString::from_static(title), std::nullopt, false };
    return options;
}

TEST_F(A11yWindow, ActivationGivesTheRootAtOnceAndEveryNodeOneFrameLater)
{
    // The form has an id but no role, so it gets no node and its two children hang directly under
    // the root. The button is there for its bounds and its click action, the slider for the
    // numeric and set properties.
    open([] {
        return div()
            .id(named("form"))
            .size(Length::pixels(200), Length::pixels(100))
            .child(div()
                       .id(named("save"))
                       .role(Role::Button)
                       .a11y_label(SharedString::from_static("Save"))
                       .a11y_description(SharedString::from_static("Writes the file"))
                       .size(Length::pixels(40), Length::pixels(20))
                       .on_click([](auto const&, Window&, App&) {}))
            .child(div()
                       .id(named("wrap"))
                       .role(Role::Slider)
                       .a11y_label(SharedString::from_static("Zoom"))
                       .a11y_numeric_value(3)
                       .a11y_min_numeric_value(0)
                       .a11y_max_numeric_value(10)
                       .a11y_numeric_value_step(0.5)
                       .a11y_toggled(Toggled::Mixed)
                       .a11y_selected(true)
                       .a11y_position_in_set(2)
                       .a11y_size_of_set(5)
                       .a11y_value(SharedString::from_static("3 of 10"))
                       .size(Length::pixels(30), Length::pixels(10)));
    },
        titled("Book"), 2);
    // Draws once before anything has asked for a tree, to show that an ordinary frame hands none
    // over.
    fx.frame();
    EXPECT_TRUE(platform().a11y_updates().empty()) << "no tree while nobody asked";

    // Activation needs its answer at once, before another frame has been drawn, so the tree it
    // returns holds the root and no elements yet.
    auto initial = platform().simulate_a11y_activation();
    ASSERT_TRUE(initial);
    ASSERT_EQ(initial->nodes.size(), 1u);
    EXPECT_EQ(initial->nodes[0].second.label, "Book");
    EXPECT_THAT(logs_with("Accessibility"), ElementsAre("INFO ivra::window: Accessibility activated"));

    // Activation has asked for a redraw; settle delivers that request and draws the frame that
    // visits the elements.
    settle();
    auto const& update = last_update();
    ASSERT_EQ(update.nodes.size(), 3u) << "the root, the button and the slider; the form has no role";
    auto const* save = find(update, labelled(update, "Save"));
    ASSERT_TRUE(save);
    EXPECT_EQ(save->role, Role::Button);
    EXPECT_EQ(save->label, "Save");
    EXPECT_EQ(save->description, "Writes the file");
    // Click is offered because the element has a click listener. Focus is not, because it tracks
    // no focus handle.
    EXPECT_TRUE(save->supports(Action::Click));
    EXPECT_FALSE(save->supports(Action::Focus));
    ASSERT_TRUE(save->bounds);
    EXPECT_EQ(*save->bounds, (std::array<double, 4> { 0, 0, 80, 40 })) << "device pixels at scale 2";

    auto const* slider = find(update, labelled(update, "Zoom"));
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->numeric_value, 3);
    EXPECT_EQ(slider->min_numeric_value, 0);
    EXPECT_EQ(slider->max_numeric_value, 10);
    EXPECT_EQ(slider->numeric_value_step, 0.5);
    EXPECT_EQ(slider->toggled, Toggled::Mixed);
    EXPECT_EQ(slider->selected, true);
    EXPECT_EQ(slider->position_in_set, 2u);
    EXPECT_EQ(slider->size_of_set, 5u);
    EXPECT_EQ(slider->value, "3 of 10");
    // Expanded was not set on the element and must stay absent rather than read as false.
    EXPECT_FALSE(slider->expanded);
    EXPECT_FALSE(slider->supports(Action::Click));
    // The edges are left, top, right and bottom. The slider is 30 × 10 and sits below the 20 high
    // button, so its top is 20 × 2 = 40, its right edge 30 × 2 = 60 and its bottom (20 + 10) × 2 =
    // 60.
    EXPECT_EQ(*slider->bounds, (std::array<double, 4> { 0, 40, 60, 60 }));
    EXPECT_THAT(find(update, 0)->children, ElementsAre(labelled(update, "Save"), labelled(update, "Zoom")));
    EXPECT_EQ(find(update, 0)->label, "Book");
}

TEST_F(A11yWindow, ADuplicateIdGetsNoNodeAndItsSubtreeJoinsTheNearestPushedAncestor)
{
    auto labelled_div = [](char const* id, Role role, char const* label) {
        return div().id(named(id)).role(role).a11y_label(SharedString::from_static(label)).size(Length::pixels(10), Length::pixels(10));
    };
    // The two rows share an id under the same parent and so come to the same node id. The second
    // also holds a cell with an id of its own, which must not be lost along with its parent.
    open([&] {
        return labelled_div("list", Role::List, "list")
            .size(Length::pixels(10), Length::pixels(30))
            .child(labelled_div("row", Role::ListItem, "first row"))
            .child(labelled_div("row", Role::ListItem, "second row").child(labelled_div("cell", Role::Cell, "cell")));
    });
    platform().simulate_a11y_activation();
    settle();
    auto const& update = last_update();
    EXPECT_EQ(update.nodes.size(), 4u) << "the root, the list, the first row and the cell";
    NodeId list = labelled(update, "list");
    NodeId row = labelled(update, "first row");
    NodeId cell = labelled(update, "cell");
    // The refused second row opened no level, so the list was still the innermost open node when
    // the cell was pushed.
    EXPECT_THAT(find(update, list)->children, ElementsAre(row, cell));
    EXPECT_TRUE(find(update, row)->children.empty());
    // The second row is laid out 10 pixels lower. Had it overwritten the entry of the shared node
    // id, the top would read 10 here.
    auto bounds = in_window([&](Window& w, App&) { return w.accessibility().node_bounds().at(row); });
    EXPECT_EQ(bounds->origin.y, px(0)) << "the first row's bounds serve requests";
}

TEST_F(A11yWindow, AFocusedElementWithoutAnIdIsReportedOnce)
{
    // The body dereferences this when it renders, so the handle has to be set before the first
    // frame is drawn.
    std::optional<FocusHandle> focus;
    open([&] { return div().role(Role::Button).track_focus(*focus).size(Length::pixels(10), Length::pixels(10)); });
    focus = fx.update([](App& app) { return app.new_focus_handle(); });
    // The focus is given before activation, so the very first tree already meets a focused element
    // that it cannot name.
    in_window([&](Window& w, App& app) { w.focus(*focus, app); });
    platform().simulate_a11y_activation();
    settle();
    // Two more frames with the same focus, three with a tree in all. Without a memory of what was
    // reported, the message would appear three times.
    for (int i = 0; i < 2; ++i) {
        // Asks for a redraw, so that fx.frame has something to draw although nothing in the view
        // changed.
        in_window([](Window& w, App&) { w.refresh(); });
        fx.frame();
    }
    auto reported = logs_with("has no accessibility node");
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_THAT(reported[0], HasSubstr("(it has no element id)"));
    EXPECT_EQ(last_update().focus, 0u);
}

TEST_F(A11yWindow, DeactivationDuringAFrameKeepsThatFramesTreeToItselfAndTheNextBuildsNone)
{
    bool deactivate = false;
    std::vector<bool> building;
    // The hook runs while the frame is building its tree, which makes it the place to switch
    // accessibility off halfway through.
    open([&] {
        return div().id(named("root")).role(Role::Group).a11y_hook([&](A11yState&, NodeId) {
            // exchange clears the flag as it reads it, so the deactivation happens in one frame
            // and not in those that follow.
            if (std::exchange(deactivate, false))
                platform().simulate_a11y_deactivation();
        });
    });
    platform().simulate_a11y_activation();
    settle();
    // The count is taken before the deactivation and compared twice afterwards: once for the frame
    // that was interrupted and once for the next.
    auto sent = platform().a11y_updates().size();
    ASSERT_EQ(sent, 1u);
    testing::take_logs();

    deactivate = true;
    in_window([](Window& w, App&) { w.refresh(); });
    fx.frame();
    // The interrupted frame had begun with a tree, so its elements could go on pushing nodes to
    // the end. The result is then kept back, because the adapter has gone meanwhile.
    EXPECT_EQ(platform().a11y_updates().size(), sent) << "built, but not sent";
    EXPECT_THAT(logs_with("Accessibility"), ElementsAre("INFO ivra::window: Accessibility deactivated"));
    EXPECT_FALSE(in_window([](Window& w, App&) { return w.accessibility_frame(); }).value());
    // This frame starts with accessibility already off, so the count stays the same for a
    // different reason: there is no tree to send.
    settle();
    EXPECT_EQ(platform().a11y_updates().size(), sent);
}

// The nodes' labels with their children's, in the order the tree lists them: what a failure shows.
std::vector<std::string> outline(TreeUpdate const& update)
{
    std::vector<std::string> lines;
    for (auto const& [id, node] : update.nodes) {
        // A node without a label shows as a dash. A root without a title that holds outside and
        // panel gives "- outside panel".
        std::string line = node.label.value_or("-");
        for (auto child : node.children)
            if (auto const* found = find(update, child))
                line += " " + found->label.value_or("-");
        lines.push_back(std::move(line));
    }
    return lines;
}

TEST_F(A11yWindow, ACachedViewGivesTheSameTreeWhetherItRendersOrIsReusedAndAChangeInsideDrawsItAgain)
{
    // The inner view reads this at each render, so changing it shows nothing until that view is
    // notified.
    std::string status = "Ready";
    std::vector<std::string> ran;
    auto focus = fx.update([](App& app) { return app.new_focus_handle(); });
    auto sized_div = [](char const* id, Role role, char const* label) {
        return div().id(named(id)).role(role).a11y_label(SharedString::from_static(label)).size(Length::pixels(20), Length::pixels(10));
    };
    // A plain view inside the cached one: notifying it leaves the cached view's output stale.
    auto inner = fx.view([&](Window&, Context<TestView>&) {
        return ElementBox::make(div().id(named("status")).role(Role::Label).a11y_label(SharedString(status)).size(Length::pixels(20), Length::pixels(10)));
    });
    auto panel = fx.view([&](Window&, Context<TestView>&) {
        return ElementBox::make(sized_div("panel", Role::Toolbar, "panel")
                                    .size(Length::pixels(100), Length::pixels(50))
                                    .child(sized_div("save", Role::Button, "Save").on_a11y_action(Action::Click, [&](auto const&, Window&, App&) {
                                        ran.push_back("save");
                                    }))
                                    .child(sized_div("find", Role::SearchInput, "Find").track_focus(focus))
                                    .child(into_element(inner))
                                    .a11y_hook([](A11yState& state, NodeId) {
                                        // Pushes a node straight into the state, without an
                                        // element behind it. The reuse of a cached view has to
                                        // bring back such nodes too.
                                        Node tab = node(Role::Tab);
                                        tab.label = "drawn by hand";
                                        // The push is refused when the id is taken, and then there
                                        // is nothing to pop. An unconditional pop would close the
                                        // panel's own node.
                                        if (state.push_node(7, std::move(tab)))
                                            state.pop_node();
                                    }));
    });
    StyleRefinement panel_style;
    panel_style.size = { Length::pixels(100), Length::pixels(50) };
    bool outside_takes_the_hand_drawn_id = false;
    open([&] {
        return div()
            .id(named("root"))
            .size(Length::pixels(200), Length::pixels(100))
            .child(sized_div("outside", Role::Button, "outside").a11y_hook([&](A11yState& state, NodeId) {
                // This element comes before the panel in the root, so when the flag is set it gets
                // id 7 first and the panel's push of the same id is refused.
                if (outside_takes_the_hand_drawn_id && state.push_node(7, node(Role::Tab)))
                    state.pop_node();
            }))
            .child(cached_view(panel, panel_style));
    });
    // Notifies the root view alone. It renders again, while the cached panel has no reason to and
    // may be reused; this is the step by which the test provokes a reuse.
    auto draw_root_again = [&] {
        fx.update([&](App& app) { app.notify(root->entity_id()); });
        fx.frame();
    };
    in_window([&](Window& w, App& app) { w.focus(focus, app); });
    fx.frame();
    // Counted after the first draw, so the comparisons below show whether the panel rendered
    // again.
    int renders = fx.renders(panel);
    draw_root_again();
    ASSERT_EQ(fx.renders(panel), renders) << "reused while no tree is built";

    // Activation asks for a refresh, but a frame may be drawn before the window hears of it.
    platform().simulate_a11y_activation();
    // Drawn without settle, so the redraw asked for by activation is still waiting. The output
    // kept from the frame before has no nodes in it, so reusing it would leave the panel out of
    // the tree.
    draw_root_again();
    EXPECT_EQ(fx.renders(panel), ++renders) << "the first frame with a tree draws the cached view again";
    std::vector<std::string> const expected { "outside", "Save", "Find", "Ready", "drawn by hand", "panel Save Find Ready drawn by hand", "- outside panel" };
    EXPECT_EQ(outline(last_update()), expected);

    // Lets the waiting redraw happen now. Were it left in the queue, it could disturb the render
    // counts in the loop below.
    settle();
    // A copy, because the frames below add further updates to the list that last_update points
    // into.
    TreeUpdate drawn = last_update();
    renders = fx.renders(panel);
    // Twice, because the second reuse starts from a frame that was itself a reuse; what the first
    // one passes on must be complete.
    for (int reuse = 1; reuse <= 2; ++reuse) {
        draw_root_again();
        ASSERT_EQ(fx.renders(panel), renders) << "reused " << reuse;
        EXPECT_EQ(outline(last_update()), expected) << "reused " << reuse;
        EXPECT_TRUE(last_update().nodes == drawn.nodes) << "reused " << reuse << ": ids, bounds and actions too";
        // Find lies inside the panel, which does not render here, so its focus claim has to be
        // carried over together with its node.
        EXPECT_EQ(last_update().focus, labelled(last_update(), "Find")) << "reused " << reuse;
        auto bounds = in_window([&](Window& w, App&) { return w.accessibility().node_bounds().contains(labelled(drawn, "Save")); });
        EXPECT_TRUE(*bounds) << "reused " << reuse << ": a click request finds the node";
    }
    // The id comes from the earlier copy and the handler was set up at the panel's last render,
    // several frames back. Both must still be good.
    platform().simulate_a11y_action({ Action::Click, labelled(drawn, "Save"), std::nullopt });
    fx.app.dispatcher->run_until_parked();
    EXPECT_THAT(ran, ElementsAre("save")) << "a reused view's action handler serves requests";

    status = "Saved";
    // The inner view is notified, not the panel. The panel contains it and must render once more,
    // or its kept output would go on saying Ready.
    fx.update([&](App& app) { app.notify(inner.entity_id()); });
    fx.frame();
    EXPECT_EQ(fx.renders(panel), renders + 1);
    EXPECT_EQ(outline(last_update()),
        (std::vector<std::string> { "outside", "Save", "Find", "Saved", "drawn by hand", "panel Save Find Saved drawn by hand", "- outside panel" }));
    // Reuses the panel once after the change, to show that the kept nodes were replaced by the new
    // ones and not just drawn over for one frame.
    draw_root_again();
    EXPECT_EQ(fx.renders(panel), renders + 1);
    EXPECT_EQ(find(last_update(), labelled(last_update(), "Saved"))->role, Role::Label) << "reused with the changed node";

    // The id a reused view pushes was taken first this time: as when it renders, the node goes.
    outside_takes_the_hand_drawn_id = true;
    // Starts from an empty capture, so that the check at the end speaks of this one frame.
    testing::take_logs();
    draw_root_again();
    EXPECT_EQ(fx.renders(panel), renders + 1);
    // The dash is the unlabelled tab that outside now holds. The panel's line has lost its
    // hand-drawn child, while its other children are untouched.
    EXPECT_EQ(outline(last_update()), (std::vector<std::string> { "-", "outside -", "Save", "Find", "Saved", "panel Save Find Saved", "- outside panel" }));
    // The prefix is common to the messages about tree repairs, a stack imbalance among them. A pop
    // without its push during the reuse would show up here.
    EXPECT_TRUE(logs_with("a11y:").empty()) << "the tree stays balanced";
}

TEST_F(A11yWindow, WithAccessibilityDisabledTheAdapterGetsNoHandlers)
{
    // Set before the window is opened, so it is already in force when the window would hand its
    // handlers to the adapter.
    fx.update([](App& app) { app.set_accessibility_disabled(true); });
    open([] { return div(); });
    EXPECT_FALSE(platform().has_a11y_handlers());
}

TEST_F(A11yWindow, ActionRequestsRunTheElementsHandlersFocusBlurOrAreLogged)
{
    // Every listener and handler below appends to this one list, so it shows the order in which
    // they ran as well as which of them did.
    std::vector<std::string> ran;
    std::optional<FocusHandle> field;
    // Kept in an optional so that the test can drop its own copy of the handle later on.
    std::optional<FocusHandle> gone;
    field = fx.update([](App& app) { return app.new_focus_handle(); });
    gone = fx.update([](App& app) { return app.new_focus_handle(); });
    bool show_gone = true;
    // Button ok has a click listener, two handlers for Click and one for SetValue; field has a
    // focus handle and no handlers; gone can be left out of a later frame.
    open([&] {
        auto root = div()
                        .id(named("root"))
                        .child(div()
                                   .id(named("ok"))
                                   .role(Role::Button)
                                   .a11y_label(SharedString::from_static("ok"))
                                   .size(Length::pixels(10), Length::pixels(10))
                                   .on_click([&](auto const&, Window&, App&) { ran.push_back("click listener"); })
                                   .on_a11y_action(Action::Click, [&](auto const&, Window&, App&) { ran.push_back("click handler"); })
                                   .on_a11y_action(Action::SetValue,
                                       [&](std::optional<a11y::ActionData> const& data, Window&, App&) {
                                           // The data is dereferenced and read as a double without
                                           // a check, so a SetValue request in this test has to
                                           // carry one, as the 2.5 below does.
                                           ran.push_back(fmt::format("set {}", std::get<double>(*data)));
                                       })
                                   .on_a11y_action(Action::Click, [&](auto const&, Window&, App&) { ran.push_back("second click handler"); }))
                        .child(div()
                                   .id(named("field"))
                                   .role(Role::TextInput)
                                   .a11y_label(SharedString::from_static("field"))
                                   .track_focus(*field)
                                   .size(Length::pixels(10), Length::pixels(10)));
        if (show_gone)
            root = std::move(root).child(div().id(named("gone")).role(Role::TextInput).a11y_label(SharedString::from_static("gone")).track_focus(*gone));
        return root;
    });
    platform().simulate_a11y_activation();
    settle();
    // The ids are noted while the whole tree is there. They are used further down, after gone has
    // left the window.
    NodeId ok = labelled(last_update(), "ok");
    NodeId text = labelled(last_update(), "field");
    NodeId gone_node = labelled(last_update(), "gone");
    // No handler for Focus is registered on the field; tracking a focus handle is enough for the
    // node to offer the action.
    EXPECT_TRUE(find(last_update(), text)->supports(Action::Focus));
    EXPECT_TRUE(find(last_update(), ok)->supports(Action::SetValue));

    // The three requests are only queued here and run, in this order, when the dispatcher does.
    // The second Click shows that running a handler does not use it up.
    platform().simulate_a11y_action({ Action::Click, ok, std::nullopt });
    platform().simulate_a11y_action({ Action::SetValue, ok, 2.5 });
    platform().simulate_a11y_action({ Action::Click, ok, std::nullopt });
    fx.app.dispatcher->run_until_parked();
    EXPECT_THAT(ran, ElementsAre("click handler", "second click handler", "set 2.5", "click handler", "second click handler"))
        << "handlers stay for later requests, and no synthetic click reaches the listener";

    // The field has no handler for Focus, so the window answers the request itself and moves its
    // focus to the node's handle.
    platform().simulate_a11y_action({ Action::Focus, text, std::nullopt });
    fx.app.dispatcher->run_until_parked();
    EXPECT_EQ(in_window([](Window& w, App&) { return w.focused(); }).value(), field->id());

    // A frame that builds no tree keeps the last tree's focusable nodes, while the element and the
    // last copy of its handle go.
    platform().simulate_a11y_deactivation();
    // Changed after the deactivation on purpose. With accessibility still on, the next frame would
    // build a tree without gone, and the request below would no longer find the node.
    show_gone = false;
    settle();
    gone.reset();
    fx.update([](App&) {});
    // The window still knows this node from its last tree, but the handle behind it is no longer
    // alive. The request must leave the focus where it is.
    platform().simulate_a11y_action({ Action::Focus, gone_node, std::nullopt });
    fx.app.dispatcher->run_until_parked();
    EXPECT_EQ(in_window([](Window& w, App&) { return w.focused(); }).value(), field->id()) << "a dropped handle is not focused";

    // Blur goes to the node that has the focus and clears it, again without a handler of the
    // element's own.
    platform().simulate_a11y_action({ Action::Blur, text, std::nullopt });
    fx.app.dispatcher->run_until_parked();
    EXPECT_EQ(in_window([](Window& w, App&) { return w.focused(); }).value(), std::nullopt);

    testing::take_logs();
    // Nothing handles either request. Increment on the field is reported by action and node id,
    // while the Click for the element that is gone leaves no such line.
    platform().simulate_a11y_action({ Action::Increment, text, std::nullopt });
    platform().simulate_a11y_action({ Action::Click, gone_node, std::nullopt });
    fx.app.dispatcher->run_until_parked();
    EXPECT_THAT(logs_with("Unhandled"), ElementsAre(fmt::format("DEBUG ivra::window: Unhandled a11y action: Increment on #{}", text)));
}

}
}
