/*
 * Turns an action's number into its printable name through a table indexed by the enum's value, so
 * the strings must stand in the order of the enumerators in the header.
 */
#include "framework/platform/accessibility.h"

namespace ivra::platform::accessibility {

std::string_view action_name(Action action)
{
    static constexpr std::array<std::string_view, 22> names {
        "Click",
        "Focus",
        "Blur",
        "Collapse",
        "Expand",
        "CustomAction",
        "Decrement",
        "Increment",
        "HideTooltip",
        "ShowTooltip",
        "ReplaceSelectedText",
        "ScrollDown",
        "ScrollLeft",
        "ScrollRight",
        "ScrollUp",
        "ScrollIntoView",
        "ScrollToPoint",
        "SetScrollOffset",
        "SetTextSelection",
        "SetSequentialFocusNavigationStartingPoint",
        "SetValue",
        "ShowContextMenu",
    };
    auto index = static_cast<std::size_t>(action);
    // A number from 22 up gives "Unknown" instead of a read past the table.
    return index < names.size() ? names[index] : std::string_view("Unknown");
}

}
