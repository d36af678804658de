#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/platform/accessibility.h"

// The bridge's copy of one window's newest tree, and what the desktop's accessibility protocol says
// about each node: its role and state numbers, the interfaces it offers and the events that tell
// a client how one tree became the next.
namespace ivra::platform::atspi {

using accessibility::Node;
using accessibility::NodeId;
using accessibility::Role;

// The role numbers of the desktop protocol.
std::uint32_t atspi_role(Role role);
std::string_view atspi_role_name(std::uint32_t role);

// The bits of the two state words.
enum class State : std::uint32_t {
    Active = 1,
    Checked = 4,
    Editable = 7,
    Enabled = 8,
    Expandable = 9,
    Expanded = 10,
    Focusable = 11,
    Focused = 12,
    Horizontal = 14,
    MultiLine = 17,
    Selectable = 22,
    Selected = 23,
    Sensitive = 24,
    Showing = 25,
    SingleLine = 26,
    Vertical = 29,
    Visible = 30,
    Indeterminate = 32,
    Checkable = 41,
};
std::string_view state_name(State state);

using StateSet = std::uint64_t;
constexpr StateSet state_bit(State state)
{
    return StateSet(1) << static_cast<std::uint32_t>(state);
}

// Masked inputs publish neither their value nor its text.
bool is_masked(Node const& node);
bool offers_value(Node const& node);
bool offers_text(Node const& node);
// The actions a client can run on the node, in order: "click", then "focus".
std::vector<accessibility::Action> offered_actions(Node const& node);

struct MirrorNode {
    NodeId id { 0 };
    Node node;
    std::optional<NodeId> parent;
    std::uint32_t index_in_parent { 0 };
};

// Node ids to positions, in one flat table: every query of a client and every node of a new tree
// looks ids up, and a tree of thousands of nodes arrives every frame.
class NodeIndex {
public:
    void reset(std::size_t count);
    // False when the id is already there; its first position stays.
    bool insert(NodeId id, std::uint32_t position);
    std::optional<std::uint32_t> find(NodeId id) const;

private:
    static constexpr std::uint32_t EMPTY = UINT32_MAX;
    std::size_t slot(NodeId id) const { return std::size_t((id * 0x9e3779b97f4a7c15ull) >> m_shift); }
    std::vector<std::pair<NodeId, std::uint32_t>> m_slots;
    unsigned m_shift { 63 };
};

struct Mirror {
    // As the update listed them; of two with one id, the first.
    std::vector<MirrorNode> nodes;
    // The positions in `nodes` of every node reachable from the root, parents before children.
    std::vector<std::uint32_t> order;
    NodeId focus { 0 };

    static Mirror from(accessibility::TreeUpdate update);
    // Only nodes reachable from the root are found.
    MirrorNode const* find(NodeId id) const;
    StateSet states(NodeId id) const;

private:
    NodeIndex m_index;
    // Beside the nodes rather than in them: a look-up then touches only small tables.
    std::vector<bool> m_reachable;
};

// A node's states as the desktop protocol names them; `focused` when it holds the focus.
StateSet node_states(Node const& node, bool focused);

// One signal of the object-event interface, on the node it is about.
struct Event {
    NodeId node { 0 };
    std::string member;
    std::string detail;
    std::int32_t detail1 { 0 };
    std::int32_t detail2 { 0 };
    // A child's node, a text, or a number.
    std::variant<std::monostate, NodeId, std::string, double, std::uint32_t> data;
    bool operator==(Event const&) const = default;
};

// What changed from `before` to `after`, in a fixed order: removed and added children, then each
// kept node's properties and states, then the focus.
std::vector<Event> difference(Mirror const& before, Mirror const& after);

}
