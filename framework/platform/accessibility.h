#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// What a window hands the desktop's assistive technologies: one tree of nodes per frame, and the
// requests (press, focus, blur) that come back from them.
namespace ivra::platform::accessibility {

using NodeId = std::uint64_t;

// The meanings an element can carry; the bridge maps each onto the desktop's own role numbers.
enum class Role : std::uint8_t {
    Unknown,
    Window,
    GenericContainer,
    Alert,
    AlertDialog,
    Banner,
    Button,
    Canvas,
    Cell,
    CheckBox,
    ColumnHeader,
    ComboBox,
    Dialog,
    Document,
    Grid,
    Group,
    Heading,
    Image,
    Label,
    Link,
    List,
    ListBox,
    ListItem,
    Menu,
    MenuBar,
    MenuItem,
    MenuItemCheckBox,
    MenuItemRadio,
    PasswordInput,
    ProgressIndicator,
    RadioButton,
    RadioGroup,
    Row,
    RowHeader,
    ScrollBar,
    ScrollView,
    SearchInput,
    Separator,
    Slider,
    SpinButton,
    Status,
    Switch,
    Tab,
    TabList,
    TabPanel,
    Table,
    TextInput,
    MultilineTextInput,
    TitleBar,
    Toolbar,
    Tooltip,
    Tree,
    TreeItem,
};

enum class Toggled : std::uint8_t { Off,
    On,
    Mixed };

enum class Orientation : std::uint8_t { Horizontal,
    Vertical };

// The numbers are also the bits of a node's set of supported actions.
enum class Action : std::uint8_t {
    Click = 0,
    Focus = 1,
    Blur = 2,
    Collapse = 3,
    Expand = 4,
    CustomAction = 5,
    Decrement = 6,
    Increment = 7,
    HideTooltip = 8,
    ShowTooltip = 9,
    ReplaceSelectedText = 10,
    ScrollDown = 11,
    ScrollLeft = 12,
    ScrollRight = 13,
    ScrollUp = 14,
    ScrollIntoView = 15,
    ScrollToPoint = 16,
    SetScrollOffset = 17,
    SetTextSelection = 18,
    SetSequentialFocusNavigationStartingPoint = 19,
    SetValue = 20,
    ShowContextMenu = 21,
};

std::string_view action_name(Action action);

constexpr std::uint32_t action_bit(Action action)
{
    return std::uint32_t(1) << (static_cast<std::uint32_t>(action) % 32);
}

struct Node {
    Role role { Role::Unknown };
    std::optional<std::string> author_id;
    std::optional<std::string> label;
    std::optional<std::string> description;
    std::optional<std::string> keyboard_shortcut;
    std::optional<bool> selected;
    std::optional<bool> expanded;
    std::optional<Toggled> toggled;
    std::optional<double> numeric_value;
    std::optional<double> min_numeric_value;
    std::optional<double> max_numeric_value;
    std::optional<double> numeric_value_step;
    std::optional<std::string> value;
    std::optional<std::string> placeholder;
    std::optional<Orientation> orientation;
    std::optional<std::size_t> level;
    std::optional<std::size_t> position_in_set;
    std::optional<std::size_t> size_of_set;
    std::optional<std::size_t> row_index;
    std::optional<std::size_t> column_index;
    std::optional<std::size_t> row_count;
    std::optional<std::size_t> column_count;
    // Left, top, right, bottom in device pixels, relative to the window's content.
    std::optional<std::array<double, 4>> bounds;
    std::uint32_t actions { 0 };
    std::vector<NodeId> children;

    bool supports(Action action) const { return (actions & action_bit(action)) != 0; }
    bool operator==(Node const&) const = default;
};

struct TreeDescription {
    NodeId root { 0 };
    std::optional<std::string> toolkit_name;
    std::optional<std::string> toolkit_version;
    bool operator==(TreeDescription const&) const = default;
};

using TreeId = std::array<std::uint8_t, 16>;

// A whole tree: every node with its id, parents before or after their children in any order.
struct TreeUpdate {
    std::vector<std::pair<NodeId, Node>> nodes;
    std::optional<TreeDescription> tree;
    TreeId tree_id {};
    NodeId focus { 0 };
};

using ActionData = std::variant<double, std::string>;

struct ActionRequest {
    Action action { Action::Click };
    NodeId target { 0 };
    std::optional<ActionData> data;
};

// What a window gives the adapter; the adapter calls them from its own threads.
struct AdapterHandlers {
    std::function<TreeUpdate()> activated;
    std::function<void(ActionRequest)> action;
    std::function<void()> deactivated;
};

}
