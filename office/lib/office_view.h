#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "framework/app/app.h"
#include "office/lib/office.h"

namespace ulvo_office {

// What the shell asks of the window it serves: the embedded `office`, the hook called after a
// tab's state was taken from its view, and the folder a save panel starts in. The shell's
// operations are written once against it; the spreadsheet window is the one such type.
template<typename W>
concept OfficeView = requires(W& window, Tab const& tab, std::uint64_t id, ivra::Entity<LokView> const& view, ivra::Context<W>& cx)
{
    requires std::same_as<decltype(window.office), Office>;
    window.on_engine_state(id, view, cx);
    {
        window.default_save_folder(tab)
        } -> std::convertible_to<std::optional<std::filesystem::path>>;
};

// Puts a dialog into the shell's one slot, dropping the one shown, and draws the window again.
template<OfficeView W>
void set_dialog(W& window, std::optional<OfficeDialog> dialog, ivra::Context<W>& cx)
{
    window.office.dialog = std::move(dialog);
    cx.notify();
}

}
