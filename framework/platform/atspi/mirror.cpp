/*
 * Turns a tree update into an indexed snapshot of a window's nodes and compares two snapshots to
 * produce the events between them. Mirror::from moves the nodes into one vector, indexes their ids
 * through NodeIndex, then walks from the root to settle parents, child indices and order.
 * Positions tie the index, the order and the reachability flags to that vector, so it must not be
 * reordered afterwards. difference looks nodes up by id in both snapshots and uses the role, state
 * and masking helpers to decide what an event carries.
 */
#include "framework/platform/atspi/mirror.h"

#include <cmath>

namespace ivra::platform::atspi {

namespace {

constexpr std::uint32_t FRAME = 23;
constexpr std::uint32_t UNKNOWN = 67;

}

// Several roles share a number, such as Dialog and AlertDialog with 16, so a number can't be
// turned back into its Role. Leaving out a default lets a compiler warn about an enumerator
// without a case.
std::uint32_t atspi_role(Role role)
{
    switch (role) {
    case Role::Unknown: return UNKNOWN;
    case Role::Window: return FRAME;
    case Role::GenericContainer: return 39;
    case Role::Alert: return 2;
    case Role::AlertDialog: return 16;
    case Role::Banner: return 102;
    case Role::Button: return 43;
    case Role::Canvas: return 6;
    case Role::Cell: return 56;
    case Role::CheckBox: return 7;
    case Role::ColumnHeader: return 57;
    case Role::ComboBox: return 11;
    case Role::Dialog: return 16;
    case Role::Document: return 82;
    case Role::Grid: return 55;
    case Role::Group: return 99;
    case Role::Heading: return 83;
    case Role::Image: return 27;
    case Role::Label: return 29;
    case Role::Link: return 88;
    case Role::List: return 31;
    case Role::ListBox: return 98;
    case Role::ListItem: return 32;
    case Role::Menu: return 33;
    case Role::MenuBar: return 34;
    case Role::MenuItem: return 35;
    case Role::MenuItemCheckBox: return 8;
    case Role::MenuItemRadio: return 45;
    case Role::PasswordInput: return 40;
    case Role::ProgressIndicator: return 42;
    case Role::RadioButton: return 44;
    case Role::RadioGroup: return 99;
    case Role::Row: return 90;
    case Role::RowHeader: return 58;
    case Role::ScrollBar: return 48;
    case Role::ScrollView: return 49;
    case Role::SearchInput: return 79;
    case Role::Separator: return 50;
    case Role::Slider: return 51;
    case Role::SpinButton: return 52;
    case Role::Status: return 54;
    case Role::Switch: return 62;
    case Role::Tab: return 37;
    case Role::TabList: return 38;
    case Role::TabPanel: return 39;
    case Role::Table: return 55;
    case Role::TextInput: return 79;
    case Role::MultilineTextInput: return 61;
    case Role::TitleBar: return 104;
    case Role::Toolbar: return 63;
    case Role::Tooltip: return 64;
    case Role::Tree: return 65;
    case Role::TreeItem: return 91;
    }
    return UNKNOWN;
}

// Covers the numbers atspi_role gives out, plus 75, which no Role maps to. 67 has no case and
// takes the default.
std::string_view atspi_role_name(std::uint32_t role)
{
    switch (role) {
    case 2: return "alert";
    case 6: return "canvas";
    case 7: return "check box";
    case 8: return "check menu item";
    case 11: return "combo box";
    case 16: return "dialog";
    case 23: return "frame";
    case 27: return "image";
    case 29: return "label";
    case 31: return "list";
    case 32: return "list item";
    case 33: return "menu";
    case 34: return "menu bar";
    case 35: return "menu item";
    case 37: return "page tab";
    case 38: return "page tab list";
    case 39: return "panel";
    case 40: return "password text";
    case 42: return "progress bar";
    case 43: return "push button";
    case 44: return "radio button";
    case 45: return "radio menu item";
    case 48: return "scroll bar";
    case 49: return "scroll pane";
    case 50: return "separator";
    case 51: return "slider";
    case 52: return "spin button";
    case 54: return "status bar";
    case 55: return "table";
    case 56: return "table cell";
    case 57: return "table column header";
    case 58: return "table row header";
    case 61: return "text";
    case 62: return "toggle button";
    case 63: return "tool bar";
    case 64: return "tool tip";
    case 65: return "tree";
    case 75: return "application";
    case 79: return "entry";
    case 82: return "document frame";
    case 83: return "heading";
    case 88: return "link";
    case 90: return "table row";
    case 91: return "tree item";
    case 98: return "list box";
    case 99: return "grouping";
    case 102: return "info bar";
    case 104: return "title bar";
    default: return "unknown";
    }
}

std::string_view state_name(State state)
{
    switch (state) {
    case State::Active: return "active";
    case State::Checked: return "checked";
    case State::Editable: return "editable";
    case State::Enabled: return "enabled";
    case State::Expandable: return "expandable";
    case State::Expanded: return "expanded";
    case State::Focusable: return "focusable";
    case State::Focused: return "focused";
    case State::Horizontal: return "horizontal";
    case State::MultiLine: return "multi-line";
    case State::Selectable: return "selectable";
    case State::Selected: return "selected";
    case State::Sensitive: return "sensitive";
    case State::Showing: return "showing";
    case State::SingleLine: return "single-line";
    case State::Vertical: return "vertical";
    case State::Visible: return "visible";
    case State::Indeterminate: return "indeterminate";
    case State::Checkable: return "checkable";
    }
    return "invalid";
}

bool is_masked(Node const& node)
{
    return node.role == Role::PasswordInput;
}

bool offers_value(Node const& node)
{
    return node.numeric_value.has_value() && !is_masked(node);
}

bool offers_text(Node const& node)
{
    return node.value.has_value() && !is_masked(node);
}

std::vector<accessibility::Action> offered_actions(Node const& node)
{
    std::vector<accessibility::Action> actions;
    for (auto action : { accessibility::Action::Click, accessibility::Action::Focus })
        if (node.supports(action))
            actions.push_back(action);
    return actions;
}

// Drops all entries and sizes the table to a power of two, keeping m_shift at 64 minus its
// exponent so that slot yields exactly the valid indices. For count 5 the size goes 2, 4, 8, 16
// and the shift ends at 60, leaving the product's top four bits, 0 to 15.
void NodeIndex::reset(std::size_t count)
{
    // At most half full, so a probe seldom goes past a slot or two.
    std::size_t size = 2;
    m_shift = 63;
    while (size < count * 2) {
        size *= 2;
        --m_shift;
    }
    m_slots.assign(size, { 0, EMPTY });
}

// Needs a reset first, with a count no smaller than the number of distinct ids to come: the loop
// ends only at a match or an empty slot. Emptiness is read from the position, so id 0 is an
// ordinary key, but UINT32_MAX can't be stored as a position.
bool NodeIndex::insert(NodeId id, std::uint32_t position)
{
    auto mask = m_slots.size() - 1;
    for (auto at = slot(id);; at = (at + 1) & mask) {
        auto& entry = m_slots[at];
        if (entry.second == EMPTY) {
            entry = { id, position };
            return true;
        }
        if (entry.first == id)
            return false;
    }
}

std::optional<std::uint32_t> NodeIndex::find(NodeId id) const
{
    // A default-constructed Mirror has never reset its index, and a mask made from size 0 would
    // let the probe leave the table.
    if (m_slots.empty())
        return std::nullopt;
    auto mask = m_slots.size() - 1;
    for (auto at = slot(id);; at = (at + 1) & mask) {
        auto const& entry = m_slots[at];
        // Entries are never removed singly, so an empty slot on the probe path proves the id
        // absent.
        if (entry.second == EMPTY)
            return std::nullopt;
        if (entry.first == id)
            return entry.second;
    }
}

Mirror Mirror::from(accessibility::TreeUpdate update)
{
    Mirror mirror;
    mirror.nodes.reserve(update.nodes.size());
    mirror.m_index.reset(update.nodes.size());
    // The index is asked first, so a repeated id is skipped before its node is moved, and stored
    // positions stay equal to indices in nodes.
    for (auto& [id, node] : update.nodes)
        if (mirror.m_index.insert(id, std::uint32_t(mirror.nodes.size())))
            mirror.nodes.emplace_back(id, std::move(node), std::nullopt, 0);
    mirror.m_reachable.assign(mirror.nodes.size(), false);
    NodeId root = update.tree ? update.tree->root : 0;
    auto top = mirror.m_index.find(root);
    // Without a listed root nothing is reachable: order stays empty, focus stays 0 and find
    // returns null for every id.
    if (!top)
        return mirror;
    // Parents come from the children lists, walked from the root: a node two parents name, or one
    // in a cycle, stays with the first.
    mirror.m_reachable[*top] = true;
    mirror.order.reserve(mirror.nodes.size());
    mirror.order.push_back(*top);
    // Works as a breadth-first queue: order grows while it is read, so the loop goes by index and
    // checks the size again each turn.
    for (std::size_t next = 0; next < mirror.order.size(); ++next) {
        auto& parent = mirror.nodes[mirror.order[next]];
        std::uint32_t index = 0;
        // Prunes the child list while numbering what is kept, so index_in_parent matches the
        // pruned list. With children 5, 9, 5, 7 and no node 9, the list becomes 5, 7 with indices
        // 0 and 1; marking a child at once is what rejects the second 5.
        std::erase_if(parent.node.children, [&](NodeId child) {
            auto found = mirror.m_index.find(child);
            if (!found || mirror.m_reachable[*found])
                return true;
            mirror.m_reachable[*found] = true;
            auto& entry = mirror.nodes[*found];
            entry.parent = parent.id;
            entry.index_in_parent = index++;
            mirror.order.push_back(*found);
            return false;
        });
    }
    mirror.focus = mirror.find(update.focus) ? update.focus : root;
    return mirror;
}

MirrorNode const* Mirror::find(NodeId id) const
{
    auto position = m_index.find(id);
    if (!position || !m_reachable[*position])
        return nullptr;
    return &nodes[*position];
}

StateSet Mirror::states(NodeId id) const
{
    auto const* entry = find(id);
    // An id that isn't found gives the empty set, without even the four bits every node gets. Id 0
    // is never shown as focused, since difference too treats a focus of 0 as none.
    return entry ? node_states(entry->node, id == focus && id != 0) : 0;
}

StateSet node_states(Node const& node, bool focused)
{
    StateSet set = state_bit(State::Enabled) | state_bit(State::Sensitive) | state_bit(State::Visible) | state_bit(State::Showing);
    if (node.supports(accessibility::Action::Focus))
        set |= state_bit(State::Focusable);
    if (focused)
        set |= state_bit(State::Focused);
    // The optional tells whether the state applies, its content whether it holds: unset gives
    // neither bit, false gives Selectable alone, true gives both. The expanded and toggled fields
    // work alike, with Mixed giving Indeterminate instead of Checked.
    if (node.selected) {
        set |= state_bit(State::Selectable);
        if (*node.selected)
            set |= state_bit(State::Selected);
    }
    if (node.expanded) {
        set |= state_bit(State::Expandable);
        if (*node.expanded)
            set |= state_bit(State::Expanded);
    }
    if (node.toggled) {
        set |= state_bit(State::Checkable);
        if (*node.toggled == accessibility::Toggled::On)
            set |= state_bit(State::Checked);
        if (*node.toggled == accessibility::Toggled::Mixed)
            set |= state_bit(State::Indeterminate);
    }
    if (node.orientation)
        set |= state_bit(*node.orientation == accessibility::Orientation::Horizontal ? State::Horizontal : State::Vertical);
    switch (node.role) {
    case Role::TextInput:
    case Role::SearchInput:
    case Role::PasswordInput: set |= state_bit(State::Editable) | state_bit(State::SingleLine); break;
    case Role::MultilineTextInput: set |= state_bit(State::Editable) | state_bit(State::MultiLine); break;
    default: break;
    }
    return set;
}

namespace {

// The order here is the order of a node's StateChanged events. Enabled, Sensitive, Visible and
// Showing are set for every node and can't differ; SingleLine and MultiLine follow from the role
// alone.
constexpr State REPORTED_STATES[] = {
    State::Checked,
    State::Indeterminate,
    State::Selected,
    State::Expanded,
    State::Focusable,
    State::Selectable,
    State::Expandable,
    State::Checkable,
    State::Editable,
    State::Horizontal,
    State::Vertical,
};

// Counts UTF-8 code points by skipping continuation bytes, those of the form 10xxxxxx: the three
// bytes 6E C3 A9 count as 2.
std::int32_t length_in_characters(std::string const& text)
{
    std::int32_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xc0) != 0x80)
            ++count;
    return count;
}

// Two unset values match, and so do two NaNs, which == alone would report as a change.
bool same_number(std::optional<double> a, std::optional<double> b)
{
    if (!a || !b)
        return a.has_value() == b.has_value();
    return *a == *b || (std::isnan(*a) && std::isnan(*b));
}

}

std::vector<Event> difference(Mirror const& before, Mirror const& after)
{
    std::vector<Event> events;
    // Only the top of a removed subtree is told, on a parent that survives: if 2 goes together
    // with its child 3, the event for 2 stands for both. Indices are those of the old tree, not
    // adjusted for earlier removals.
    for (auto position : before.order) {
        auto const& old = before.nodes[position];
        if (!old.parent || after.find(old.id) || !after.find(*old.parent))
            continue;
        events.push_back({ *old.parent, "ChildrenChanged", "remove", std::int32_t(old.index_in_parent), 0, old.id });
    }
    // Added children come before the changes of kept nodes, though one walk finds both.
    std::vector<Event> changes;
    for (auto position : after.order) {
        auto const& now = after.nodes[position];
        auto id = now.id;
        auto const* old = before.find(id);
        // A new node under a new parent gets no event of its own; the one for the topmost new node
        // covers it.
        if (!old) {
            if (now.parent && before.find(*now.parent))
                events.push_back({ *now.parent, "ChildrenChanged", "add", std::int32_t(now.index_in_parent), 0, id });
            continue;
        }
        Node const& a = old->node;
        Node const& b = now.node;
        // Most nodes of a frame are as they were.
        if (a == b)
            continue;
        if (a.label != b.label)
            changes.push_back({ id, "PropertyChange", "accessible-name", 0, 0, b.label.value_or("") });
        if (a.description != b.description)
            changes.push_back({ id, "PropertyChange", "accessible-description", 0, 0, b.description.value_or("") });
        if (a.role != b.role)
            changes.push_back({ id, "PropertyChange", "accessible-role", 0, 0, atspi_role(b.role) });
        // offers_value also guarantees that the new number is set before it is dereferenced.
        if (offers_value(b) && !same_number(a.numeric_value, b.numeric_value))
            changes.push_back({ id, "PropertyChange", "accessible-value", 0, 0, *b.numeric_value });
        // A text change is told as the whole old text deleted and the whole new one inserted, both
        // at offset 0: "ab" to "abc" gives a delete of 2 and an insert of 3. Each side is checked
        // separately, so a masked text never enters an event and an empty one makes none.
        if ((offers_text(a) || offers_text(b)) && a.value != b.value) {
            if (offers_text(a) && !a.value->empty())
                changes.push_back({ id, "TextChanged", "delete", 0, length_in_characters(*a.value), *a.value });
            if (offers_text(b) && !b.value->empty())
                changes.push_back({ id, "TextChanged", "insert", 0, length_in_characters(*b.value), *b.value });
        }
        // The focus is told on its own below.
        auto was = node_states(a, false);
        auto is = node_states(b, false);
        for (State state : REPORTED_STATES) {
            // Converting to bool keeps any set bit; a 32-bit integer would lose Indeterminate and
            // Checkable, at bits 32 and 41.
            bool had = was & state_bit(state);
            bool has = is & state_bit(state);
            if (had != has)
                changes.push_back({ id, "StateChanged", std::string(state_name(state)), has ? 1 : 0, 0, std::monostate {} });
        }
    }
    events.insert(events.end(), std::make_move_iterator(changes.begin()), std::make_move_iterator(changes.end()));
    if (before.focus != after.focus) {
        // The old holder is told first, and only if it is still in the tree.
        if (before.focus != 0 && after.find(before.focus))
            events.push_back({ before.focus, "StateChanged", "focused", 0, 0, std::monostate {} });
        if (after.focus != 0)
            events.push_back({ after.focus, "StateChanged", "focused", 1, 0, std::monostate {} });
    }
    return events;
}

}
