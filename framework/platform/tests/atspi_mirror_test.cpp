// How the bridge reads a window's tree: parents and positions from the children lists, states
// from the node's attributes, and the events that turn one tree into the next.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/platform/atspi/mirror.h"

namespace ivra::platform::atspi {
namespace {

using accessibility::Action;
using accessibility::Toggled;
using accessibility::TreeUpdate;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Builds the update a mirror is read from, starting with a root window of id 0. Nodes may be named
// as children before they are added, as the links are followed only when mirror() is called.
struct Tree {
    TreeUpdate update;

    Tree()
    {
        update.tree = accessibility::TreeDescription {};
        add(0, Role::Window, {});
    }
    // The reference points into the vector, and the next add may move its nodes, so it must not be
    // used past that call.
    Node& add(NodeId id, Role role, std::vector<NodeId> children)
    {
        Node node;
        node.role = role;
        node.children = std::move(children);
        update.nodes.emplace_back(id, std::move(node));
        return update.nodes.back().second;
    }
    Node& at(NodeId id)
    {
        for (auto& [node_id, node] : update.nodes)
            if (node_id == id)
                return node;
        throw std::logic_error("no such node");
    }
    Mirror mirror() const { return Mirror::from(update); }
};

// A form: the window holds a list with two rows and a field.
Tree form()
{
    Tree tree;
    tree.at(0).children = { 10, 20 };
    tree.add(10, Role::List, { 11, 12 });
    tree.add(11, Role::ListItem, {}).label = "first";
    tree.add(12, Role::ListItem, {}).label = "second";
    auto& field = tree.add(20, Role::TextInput, {});
    field.label = "Name";
    field.value = "Ada";
    return tree;
}

TEST(AtspiMirror, ParentsAndPositionsComeFromTheChildrenListsAndStrayNodesAreLeftOut)
{
    auto tree = form();
    tree.add(99, Role::Button, {}).label = "nobody's child";
    // Row 12 claims row 11, which already belongs to list 10, and 404, which is the id of no node.
    tree.at(12).children = { 11, 404 };
    auto mirror = tree.mirror();
    std::vector<NodeId> walked;
    for (auto position : mirror.order)
        walked.push_back(mirror.nodes[position].id);
    // The walk goes level by level: the root, its children 10 and 20, then the rows. List 10 is
    // therefore read before row 12, and row 11 stays with the list.
    EXPECT_THAT(walked, ElementsAre(0, 10, 20, 11, 12));
    EXPECT_EQ(mirror.find(12)->parent, 10u);
    EXPECT_EQ(mirror.find(12)->index_in_parent, 1u);
    EXPECT_EQ(mirror.find(20)->index_in_parent, 1u);
    EXPECT_FALSE(mirror.find(99)) << "unreachable from the root";
    EXPECT_TRUE(mirror.find(12)->node.children.empty()) << "a second parent and a missing child are dropped";
    EXPECT_FALSE(mirror.find(0)->parent);
}

TEST(AtspiMirror, StatesFollowTheNodesAttributes)
{
    struct Case {
        char const* name;
        std::function<void(Node&)> set;
        std::vector<State> present;
        std::vector<State> absent;
    };
    // The cases start from a plain Group, and the absent states keep a mix-up from passing: mixed
    // must not also read as checked. `expanded` set to false still says that the group can expand.
    std::vector<Case> cases {
        { "a check box that is on", [](Node& n) { n.toggled = Toggled::On; }, { State::Checkable, State::Checked }, { State::Indeterminate } },
        { "a check box that is mixed", [](Node& n) { n.toggled = Toggled::Mixed; }, { State::Checkable, State::Indeterminate }, { State::Checked } },
        { "a selected row", [](Node& n) { n.selected = true; }, { State::Selectable, State::Selected }, {} },
        { "a collapsed group", [](Node& n) { n.expanded = false; }, { State::Expandable }, { State::Expanded } },
        { "a focusable node", [](Node& n) { n.actions = accessibility::action_bit(Action::Focus); }, { State::Focusable }, { State::Focused } },
        { "a text input", [](Node& n) { n.role = Role::TextInput; }, { State::Editable, State::SingleLine }, { State::MultiLine } },
        { "a vertical bar", [](Node& n) { n.orientation = accessibility::Orientation::Vertical; }, { State::Vertical }, { State::Horizontal } },
    };
    for (auto const& c : cases) {
        Tree tree;
        // Node 5 must be in the root's children, or the mirror would leave it out.
        tree.at(0).children = { 5 };
        c.set(tree.add(5, Role::Group, {}));
        auto states = tree.mirror().states(5);
        // These four come from no attribute, so they are expected in each case.
        for (auto state : { State::Enabled, State::Sensitive, State::Visible, State::Showing })
            EXPECT_TRUE(states & state_bit(state)) << c.name;
        for (auto state : c.present)
            EXPECT_TRUE(states & state_bit(state)) << c.name << ": " << state_name(state);
        for (auto state : c.absent)
            EXPECT_FALSE(states & state_bit(state)) << c.name << ": " << state_name(state);
    }
}

TEST(AtspiMirror, AMaskedInputOffersNeitherValueNorText)
{
    Node field;
    field.role = Role::PasswordInput;
    field.value = "hunter2";
    // Both values are filled in, so the role alone can hide them; the same node as a TextInput
    // then offers both.
    field.numeric_value = 7;
    EXPECT_FALSE(offers_text(field));
    EXPECT_FALSE(offers_value(field));
    field.role = Role::TextInput;
    EXPECT_TRUE(offers_text(field));
    EXPECT_TRUE(offers_value(field));
}

TEST(AtspiMirror, TheDifferenceOfTwoTreesNamesEachChangeOnItsNode)
{
    auto before = form();
    before.at(20).actions = accessibility::action_bit(Action::Focus);

    struct Case {
        char const* name;
        std::function<void(Tree&)> change;
        std::vector<Event> events;
    };
    // An event is the node, the kind, its detail, two numbers and a payload. Removing row 11 gives
    // position 0 and nothing for row 12, though it moves from 1 to 0. Setting `selected` where it
    // was unset brings two states, selected and selectable. A changed value is the whole old text
    // deleted, then the whole new one inserted, each 3 long from 0.
    std::vector<Case> cases {
        { "nothing", [](Tree&) {}, {} },
        { "a renamed row", [](Tree& t) { t.at(11).label = "one"; }, { { 11, "PropertyChange", "accessible-name", 0, 0, std::string("one") } } },
        { "an added row and its subtree",
            [](Tree& t) {
                // The rows were at 0 and 1, so the new one is added at 2. Label 14 gets no event
                // of its own, as it comes with row 13.
                t.at(10).children.push_back(13);
                t.add(13, Role::ListItem, { 14 });
                t.add(14, Role::Label, {});
            },
            { { 10, "ChildrenChanged", "add", 2, 0, NodeId(13) } } },
        { "a removed row", [](Tree& t) { t.at(10).children = { 12 }; }, { { 10, "ChildrenChanged", "remove", 0, 0, NodeId(11) } } },
        { "a row turning selected",
            [](Tree& t) { t.at(12).selected = true; },
            { { 12, "StateChanged", "selected", 1, 0, std::monostate {} }, { 12, "StateChanged", "selectable", 1, 0, std::monostate {} } } },
        { "the focus moving onto the field", [](Tree& t) { t.update.focus = 20; }, { { 20, "StateChanged", "focused", 1, 0, std::monostate {} } } },
        { "a new value text",
            [](Tree& t) { t.at(20).value = "Ana"; },
            { { 20, "TextChanged", "delete", 0, 3, std::string("Ada") }, { 20, "TextChanged", "insert", 0, 3, std::string("Ana") } } },
        { "a field turning masked",
            [](Tree& t) {
                // The old text is announced as deleted, but no insert follows: the masked value
                // must not leave through an event. 40 is the number the password role has on the
                // bus.
                t.at(20).role = Role::PasswordInput;
                t.at(20).value = "secret";
            },
            { { 20, "PropertyChange", "accessible-role", 0, 0, std::uint32_t(40) }, { 20, "TextChanged", "delete", 0, 3, std::string("Ada") } } },
    };
    for (auto const& c : cases) {
        // Each case changes a copy, so no change carries over to the next.
        auto after = before;
        c.change(after);
        EXPECT_EQ(difference(before.mirror(), after.mirror()), c.events) << c.name;
    }

    auto focused = before;
    focused.update.focus = 20;
    auto moved = before;
    // The focus leaves the field for row 11, and the loss has to come before the gain.
    moved.update.focus = 11;
    EXPECT_THAT(difference(focused.mirror(), moved.mirror()),
        ElementsAre(Event { 20, "StateChanged", "focused", 0, 0, std::monostate {} }, Event { 11, "StateChanged", "focused", 1, 0, std::monostate {} }));
}

}
}
