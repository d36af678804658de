#pragma once

#include <string_view>

#include "framework/core/action.h"

// The view's actions: bound in its own key context, so that inside a document Tab and Shift+Tab
// go to the engine instead of moving the focus.
namespace ulvo_lok::view {

struct Cut final : ivra::UnitAction<Cut> {
    static constexpr std::string_view NAME = "lok_view::Cut";
};
struct Copy final : ivra::UnitAction<Copy> {
    static constexpr std::string_view NAME = "lok_view::Copy";
};
struct Paste final : ivra::UnitAction<Paste> {
    static constexpr std::string_view NAME = "lok_view::Paste";
};
struct NextField final : ivra::UnitAction<NextField> {
    static constexpr std::string_view NAME = "lok_view::NextField";
};
struct PreviousField final : ivra::UnitAction<PreviousField> {
    static constexpr std::string_view NAME = "lok_view::PreviousField";
};

// Announces the five actions; before the application is made.
void register_actions();

}
