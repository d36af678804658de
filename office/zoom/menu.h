#pragma once

#include <string_view>
#include <vector>

#include "framework/app/menu.h"
#include "framework/core/action.h"

namespace ivra {
class App;
}

// The document commands every office window shares: the view's zoom and the find bar. What they
// do is the window's; here are the actions, their keys and the View menu's rows.
namespace office {

struct ZoomIn final : ivra::UnitAction<ZoomIn> {
    static constexpr std::string_view NAME = "office::ZoomIn";
};
struct ZoomOut final : ivra::UnitAction<ZoomOut> {
    static constexpr std::string_view NAME = "office::ZoomOut";
};
struct ActualSize final : ivra::UnitAction<ActualSize> {
    static constexpr std::string_view NAME = "office::ActualSize";
};
struct FindReplace final : ivra::UnitAction<FindReplace> {
    static constexpr std::string_view NAME = "office::FindReplace";
};

}

namespace ulvo_office::zoom {

// Announces the four actions; before the application is made, which reads the announcements once.
void register_actions();

// "secondary-=", "secondary--" and "secondary-0" in context "office", as one group.
void bind_zoom_keys(ivra::App& app);

// Zoom In, Zoom Out and Actual Size (Fit Slide with `fit`), in that order.
std::vector<ivra::MenuItem> zoom_menu_rows(bool fit, ivra::App& app);

}
