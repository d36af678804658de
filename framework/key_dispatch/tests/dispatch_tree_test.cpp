/*
 * Checks the dispatch tree by building small trees by hand and asking them for stacks, paths,
 * bindings and replays. Node ids follow push order from 0, which lets the tests name nodes by
 * number. The keystroke tests feed the pending list of one outcome into the next call, as a window
 * would, and the last test expects broken preconditions to end the process.
 */
#include <gtest/gtest.h>

#include "framework/key_dispatch/dispatch_tree.h"

namespace ivra {
namespace {

// The action types carry no data, so they differ only by type and name, and the assertions compare
// the names.
struct Kill : UnitAction<Kill> {
    static constexpr std::string_view NAME = "editor::Kill";
};
struct Chord : UnitAction<Chord> {
    static constexpr std::string_view NAME = "editor::Chord";
};
struct Second : UnitAction<Second> {
    static constexpr std::string_view NAME = "editor::Second";
};
struct Other : UnitAction<Other> {
    static constexpr std::string_view NAME = "editor::Other";
};

Keystroke key(std::string_view text)
{
    return Keystroke::parse(text).value();
}

// Serves for focus ids as well as entity ids. The second field is fixed, so two ids are equal
// exactly when their indexes are.
EntityId id(std::uint32_t index)
{
    return EntityId { index, 1 };
}

std::shared_ptr<KeymapCell> keymap_with(std::vector<KeyBinding> bindings)
{
    // The write guard is a temporary that ends with its statement. Held any longer, it would
    // overlap the reads made when the tree matches input.
    auto cell = std::make_shared<KeymapCell>();
    cell->write()->add_bindings(std::move(bindings));
    return cell;
}

// Keeps the order of the bindings, so a comparison also checks their precedence.
std::vector<std::string_view> names(std::vector<KeyBinding> const& bindings)
{
    std::vector<std::string_view> out;
    for (auto const& binding : bindings)
        out.push_back(binding.action().name());
    return out;
}

TEST(DispatchTree, BuildsParentsSiblingsAndStacks)
{
    DispatchTree tree(std::make_shared<KeymapCell>());
    auto root = tree.push_node();
    auto child = tree.push_node();
    tree.set_context(KeyContext::parse("editor").value());
    tree.record_view_id(id(7));
    // The recorded view does not count here, as views have a stack of their own.
    EXPECT_EQ(tree.context_stack().size(), 1u);
    tree.pop_node();
    EXPECT_EQ(tree.context_stack().size(), 0u) << "a node with a context and a view pops one of each";
    // Pushed after the child was closed, so its parent is the root and not the child.
    auto sibling = tree.push_node();
    EXPECT_EQ(tree.node(child).parent, root);
    EXPECT_EQ(tree.node(sibling).parent, root);

    // The same view recorded on nested nodes belongs to the outer one only.
    tree.record_view_id(id(9));
    auto nested = tree.push_node();
    tree.record_view_id(id(9));
    EXPECT_FALSE(tree.node(nested).view_id.has_value());
    EXPECT_EQ(tree.view_node_id(id(9)), sibling);
}

TEST(DispatchTree, SwitchingToANodeRebuildsItsAncestorsRootFirst)
{
    // Builds the chain workspace, pane, leaf. The leaf has a view but no context, so three nodes
    // give a context stack of two.
    DispatchTree tree(std::make_shared<KeymapCell>());
    tree.push_node();
    tree.set_context(KeyContext::parse("workspace").value());
    tree.record_view_id(id(1));
    tree.push_node();
    tree.set_context(KeyContext::parse("pane").value());
    auto leaf = tree.push_node();
    tree.record_view_id(id(2));
    tree.pop_node();
    tree.pop_node();
    tree.pop_node();
    // With the whole tree closed, the stacks that switch_to_node produces can only come from the
    // parent links.
    ASSERT_FALSE(tree.active_node().has_value());

    tree.switch_to_node(leaf);
    EXPECT_EQ(tree.active_node(), leaf);
    ASSERT_EQ(tree.context_stack().size(), 2u);
    EXPECT_TRUE(tree.context_stack()[0].contains("workspace"));
    EXPECT_TRUE(tree.context_stack()[1].contains("pane"));
    // Popping works after a switch as it does after pushes: the first pop closes the leaf and
    // removes no context, the second closes the pane and leaves only workspace.
    tree.pop_node();
    tree.pop_node();
    EXPECT_EQ(tree.context_stack().size(), 1u);
}

TEST(DispatchTree, FocusPathsAndAncestors)
{
    // Node 0 has focus id 1, its child 1 has none, node 2 below that has id 2, and node 3, again
    // under node 0, has id 3. The path to id 2 therefore has to skip a node that cannot take
    // focus.
    DispatchTree tree(std::make_shared<KeymapCell>());
    tree.push_node();
    tree.record_focus_id(id(1));
    tree.push_node();
    tree.push_node();
    tree.record_focus_id(id(2));
    tree.pop_node();
    tree.pop_node();
    tree.push_node();
    tree.record_focus_id(id(3));
    EXPECT_EQ(tree.focus_path(id(2)), (std::vector<FocusId> { id(1), id(2) }));
    EXPECT_TRUE(tree.focus_path(id(5)).empty());
    EXPECT_TRUE(tree.is_focus_ancestor(id(1), id(2)));
    EXPECT_FALSE(tree.is_focus_ancestor(id(2), id(1)));
    EXPECT_FALSE(tree.is_focus_ancestor(id(3), id(2)));
    EXPECT_TRUE(tree.is_focus_ancestor(id(8), id(8))) << "an id contains itself even without a node";
}

TEST(DispatchTree, PendingInputWaitsCompletesAndReplays)
{
    // The bindings say "secondary" and the typed keys say "ctrl", so the test needs a platform
    // where both name the same modifier.
    DispatchTree tree(keymap_with({
        KeyBinding::make("secondary-k", Kill {}),
        KeyBinding::make("secondary-k secondary-s", Chord {}),
    }));
    auto root = tree.push_node();
    auto path = tree.dispatch_path(root);

    // ctrl-k alone would run Kill, but it is also the start of Chord, so it is held back and no
    // binding is reported yet.
    auto first = tree.match_keystroke(key("ctrl-k"), {}, path);
    EXPECT_EQ(first.pending, (std::vector<Keystroke> { key("ctrl-k") }));
    EXPECT_TRUE(first.pending_completes_binding);
    EXPECT_TRUE(first.bindings.empty());

    auto completed = tree.match_keystroke(key("ctrl-s"), first.pending, path);
    EXPECT_TRUE(completed.pending.empty());
    EXPECT_EQ(names(completed.bindings), (std::vector<std::string_view> { "editor::Chord" }));

    // Starts again from the same pending list, which was passed by value and is unchanged. Since x
    // continues nothing, ctrl-k is replayed with the binding it had completed, and x itself ends
    // up with neither a binding nor a wait.
    auto broken = tree.match_keystroke(key("x"), first.pending, path);
    ASSERT_EQ(broken.replays.size(), 1u);
    EXPECT_EQ(broken.replays[0].keystroke, key("ctrl-k"));
    EXPECT_EQ(names(broken.replays[0].bindings), (std::vector<std::string_view> { "editor::Kill" }));
    EXPECT_TRUE(broken.bindings.empty());
    EXPECT_TRUE(broken.pending.empty());
}

TEST(DispatchTree, FlushingReplaysTheLongestBoundPrefix)
{
    DispatchTree tree(keymap_with({
        KeyBinding::make("a b", Second {}),
        KeyBinding::make("a b c d", Other {}),
    }));
    auto path = tree.dispatch_path(tree.push_node());
    std::vector<Keystroke> three { key("a"), key("b"), key("c") };
    // Of the prefixes of a, b, c only "a b" is a full binding. One replay stands for both
    // keystrokes and carries the last of them, b, while c is left over.
    auto [remaining, replays] = tree.flush_pending(three, path);
    ASSERT_EQ(replays.size(), 1u);
    EXPECT_EQ(replays[0].keystroke, key("b"));
    EXPECT_EQ(names(replays[0].bindings), (std::vector<std::string_view> { "editor::Second" }));
    EXPECT_EQ(remaining, (std::vector<Keystroke> { key("c") }));

    // Goes on with the leftover: c alone is bound to nothing, yet it still gets a replay, with no
    // bindings, so that the keystroke is not lost.
    auto all = tree.flush_all_pending(three, path);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].keystroke, key("c"));
    EXPECT_TRUE(all[1].bindings.empty());
}

TEST(DispatchTree, ContextsOnThePathDecideTheBindings)
{
    DispatchTree tree(keymap_with({
        KeyBinding::make("enter", Kill {}, "editor"),
        KeyBinding::make("enter", Other {}),
    }));
    tree.push_node();
    tree.set_context(KeyContext::parse("workspace").value());
    auto editor = tree.push_node();
    tree.set_context(KeyContext::parse("editor").value());
    // The stored function is empty, which is enough here because handles_action looks for a
    // registered type and calls nothing.
    tree.on_action(type_id<Kill>(), std::make_shared<std::function<void(Action const&, DispatchPhase, Window&, App&)> const>());
    auto enter = std::vector<Keystroke> { key("enter") };
    auto found = tree.match_input(enter, tree.dispatch_path(editor));
    // Both bindings apply on this path, and the one added later without a context comes first.
    EXPECT_EQ(names(found.bindings), (std::vector<std::string_view> { "editor::Other", "editor::Kill" }));
    EXPECT_EQ(found.context_stack.size(), 2u);
    EXPECT_TRUE(tree.handles_action(Kill {}, editor));
    EXPECT_FALSE(tree.handles_action(Other {}, editor));
    auto shown = tree.binding_for_action(Other {}, found.context_stack);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->keystrokes(), enter);
    EXPECT_FALSE(tree.binding_for_action(Kill {}, found.context_stack).has_value()) << "a binding that loses its keystrokes is shown nowhere";
}

TEST(DispatchTree, CopiesANodeRangeUnderTheOpenNode)
{
    DispatchTree previous(std::make_shared<KeymapCell>());
    previous.push_node(); // 0, not copied
    auto first = previous.push_node(); // 1
    previous.set_context(KeyContext::parse("view").value());
    previous.push_node(); // 2, child of 1
    previous.record_focus_id(id(4));
    previous.on_modifiers_changed(std::make_shared<std::function<void(ModifiersChangedEvent const&, Window&, App&)> const>());
    previous.pop_node();
    previous.push_node(); // 3, child of 1
    previous.pop_node();
    previous.pop_node();

    DispatchTree next(std::make_shared<KeymapCell>());
    auto root = next.push_node();
    // The new tree already has node 0, so the copies get ids 1 to 3, the same numbers as before.
    // The old parent of node 1 was outside the range, and the open root takes its place.
    auto copied = next.copy_nodes_from({ first, 4 }, previous, id(4));
    EXPECT_TRUE(copied.focus_found);
    EXPECT_EQ(copied.new_range, (std::pair<DispatchNodeId, DispatchNodeId> { 1, 4 }));
    EXPECT_EQ(next.active_node(), root) << "the open path is as before the copy";
    EXPECT_EQ(next.node(1).parent, root);
    EXPECT_EQ(next.node(2).parent, 1u);
    EXPECT_EQ(next.node(3).parent, 1u);
    EXPECT_EQ(next.focusable_node_id(id(4)), 2u);
    EXPECT_EQ(next.node(2).modifiers_changed_listeners.size(), 1u);
    EXPECT_TRUE(previous.node(2).modifiers_changed_listeners.empty()) << "listeners move, they are not copied";
    // Node 1 brought a context along, but copying closes what it opens, so none stays on the
    // stack.
    EXPECT_EQ(next.context_stack().size(), 0u);
}

// A death test runs its statement in a child process and matches the message as a regular
// expression against the error output, so one case cannot disturb the next.
TEST(DispatchTreeDeathTest, BrokenRulesStopTheProgram)
{
    struct Case {
        char const* what;
        std::function<void()> run;
        char const* message;
    };
    for (auto const& c : std::initializer_list<Case> {
             { "pop with nothing open", [] { DispatchTree(std::make_shared<KeymapCell>()).pop_node(); }, "the dispatch tree has an open node" },
             { "flush nothing", [] {
                  DispatchTree tree(std::make_shared<KeymapCell>());
                  // The path is valid, which leaves the empty input as the only cause of the stop.
                  auto path = tree.dispatch_path(tree.push_node());
                  tree.flush_pending({}, path);
              },
                 "flushing needs a pending keystroke" },
             { "change the keymap while it is read", [] {
                  KeymapCell cell;
                  // The guard needs a name to stay alive until the write is asked for; a temporary
                  // would already have ended.
                  auto reading = cell.read();
                  auto writing = cell.write();
              },
                 "the keymap changes while it is read" },
         })
        EXPECT_DEATH(c.run(), c.message) << c.what;
}

}
}
