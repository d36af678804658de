#pragma once

#include <string_view>

#include "framework/core/action.h"

// The commands every app of the family shares: the document's file commands, the app's own, and
// the switch to another member of the family.
namespace office {

struct New final : ivra::UnitAction<New> {
    static constexpr std::string_view NAME = "office::New";
};
struct Open final : ivra::UnitAction<Open> {
    static constexpr std::string_view NAME = "office::Open";
};
struct Save final : ivra::UnitAction<Save> {
    static constexpr std::string_view NAME = "office::Save";
};
struct SaveAs final : ivra::UnitAction<SaveAs> {
    static constexpr std::string_view NAME = "office::SaveAs";
};
struct Export final : ivra::UnitAction<Export> {
    static constexpr std::string_view NAME = "office::Export";
};
struct Print final : ivra::UnitAction<Print> {
    static constexpr std::string_view NAME = "office::Print";
};
struct CloseTab final : ivra::UnitAction<CloseTab> {
    static constexpr std::string_view NAME = "office::CloseTab";
};
// Bound to F2, and handled by nothing: the key then goes on to what has the focus (a cell's edit).
struct Rename final : ivra::UnitAction<Rename> {
    static constexpr std::string_view NAME = "office::Rename";
};
struct Quit final : ivra::UnitAction<Quit> {
    static constexpr std::string_view NAME = "office::Quit";
};
struct OpenSettings final : ivra::UnitAction<OpenSettings> {
    static constexpr std::string_view NAME = "office::OpenSettings";
};
struct CheckForUpdates final : ivra::UnitAction<CheckForUpdates> {
    static constexpr std::string_view NAME = "office::CheckForUpdates";
};
struct ToggleCommandPalette final : ivra::UnitAction<ToggleCommandPalette> {
    static constexpr std::string_view NAME = "office::ToggleCommandPalette";
};

}

namespace apps {

struct OpenUlvoDoc final : ivra::UnitAction<OpenUlvoDoc> {
    static constexpr std::string_view NAME = "apps::OpenUlvoDoc";
};
struct OpenUlvoTable final : ivra::UnitAction<OpenUlvoTable> {
    static constexpr std::string_view NAME = "apps::OpenUlvoTable";
};
struct OpenUlvoShow final : ivra::UnitAction<OpenUlvoShow> {
    static constexpr std::string_view NAME = "apps::OpenUlvoShow";
};
struct OpenUlvoPdf final : ivra::UnitAction<OpenUlvoPdf> {
    static constexpr std::string_view NAME = "apps::OpenUlvoPdf";
};
struct OpenUlvoMail final : ivra::UnitAction<OpenUlvoMail> {
    static constexpr std::string_view NAME = "apps::OpenUlvoMail";
};
struct OpenUlvoTree final : ivra::UnitAction<OpenUlvoTree> {
    static constexpr std::string_view NAME = "apps::OpenUlvoTree";
};
struct OpenUlvoMark final : ivra::UnitAction<OpenUlvoMark> {
    static constexpr std::string_view NAME = "apps::OpenUlvoMark";
};
struct OpenUlvoAgent final : ivra::UnitAction<OpenUlvoAgent> {
    static constexpr std::string_view NAME = "apps::OpenUlvoAgent";
};

}

namespace ulvo_ui::commands {

// Announces the twenty actions above; before the application is made.
void register_actions();

}
