#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "files/session/registry.h"
#include "files/session/session.h"
#include "framework/app/async_context.h"
#include "framework/app/entity.h"
#include "framework/app/window_id.h"
#include "framework/core/focus_handle.h"
#include "framework/value/shared_string.h"
#include "lok/client/lok_client.h"
#include "lok/sheet/parts.h"
#include "lok/view/signal.h"
#include "office/recovery/autosave.h"
#include "office/recovery/index.h"

namespace ulvo_lok::view {
class LokView;
}
namespace ulvo_ui::shell::root {
struct Root;
}
namespace ulvo_ivra_component::forms::text {
class TextInput;
}

// The documents of one window as tabs: every open document, which one is shown, the shell's own
// dialog and the commands that wait for a document's typing to reach the engine. Only the main
// thread touches it, inside an update of the window that embeds it; tasks hold the window weakly.
namespace ulvo_office {

using ulvo_lok::client::LokDoc;
using ulvo_lok::client::SharedClient;
using ulvo_lok::view::LokView;

// The program's name at the head of its own log lines ("ulvo-table: tab 1 waits for queued input").
inline constexpr std::string_view PROGRAM = "ulvo-table";
inline constexpr char const* TARGET = "ulvo_office";

// What follows a save or a close.
enum class Then : std::uint8_t { Tab = 0,
    Window = 1,
    Quit = 2,
    Nothing = 3 };

// What opening found out about a file. A tab with a risk is never saved over its own file.
enum class Risk : std::uint8_t { Macros = 0,
    Signed = 1,
    Repaired = 2 };

// The sheets of a document as the window last read them, with the document as it stood then:
// commands that name a sheet, row or column by number run at that stamp or not at all.
struct Sheets {
    LokDoc stamp {};
    std::vector<ulvo_lok::sheet::PartInfo> parts {};
    std::uint64_t current { 0 };
};

// One open document. Commands, tasks and replies name a tab by its id, never by its place.
struct Tab {
    std::uint64_t id { 0 };
    ulvo_files::session::Session session {};
    std::optional<std::uint64_t> registry_id {};
    std::optional<Sheets> sheets {};
    // The engine's undo list as read after opening and after each save: closing compares it.
    std::optional<std::string> saved_undo {};
    std::filesystem::path work_dir {};
    ivra_shared_string::SharedString name {};
    // Lives exactly as long as the tab.
    ivra::Entity<LokView> view;
    LokDoc doc {};
    // The engine's ".uno:ModifiedStatus" said "true" last.
    bool modified { false };
    bool saving { false };
    bool reopen_after_save { false };
    std::optional<Risk> risk {};
    // Opened with a password: its recovery points are sealed, so nothing of it is written in clear.
    bool sealed { false };
    // Brought back from a sealed point: the engine holds it without its password, so nothing of it
    // is written to a file until the user agreed to a copy without one.
    bool clear_copy { false };

    // The handle engine work on this tab goes through: the sheets' stamp once they were read.
    LokDoc work_handle() const { return sheets ? sheets->stamp : doc; }
};

// The shell's own dialogs; at most one is shown.
namespace dialog {
struct Unsaved {
    std::uint64_t tab { 0 };
    Then then { Then::Nothing };
};
struct Conflict {
    std::uint64_t tab { 0 };
    Then then { Then::Nothing };
};
// Before a copy of a password document is first written without its password.
struct ClearCopy {
    std::uint64_t tab { 0 };
    std::filesystem::path target {};
    Then then { Then::Nothing };
};
// The password prompt.
struct Locked {
    std::filesystem::path path {};
    ivra::Entity<ulvo_ivra_component::forms::text::TextInput> input;
    bool tried { false };
    bool copy { false };
};
}
using OfficeDialog = std::variant<dialog::Unsaved, dialog::Conflict, dialog::Locked, dialog::ClearCopy>;

// A command that waits until its tab's view has served the input queued before it. Running it
// starts the command again from its first step in the window it finds through its weak handle.
struct Deferred {
    std::uint64_t tab { 0 };
    std::move_only_function<void(ivra::AsyncContext const&)> run {};
};

struct PendingOpen {
    std::uint64_t tab { 0 };
    ivra_shared_string::SharedString name {};
};

// A document waiting for the password prompt while another prompt is shown.
struct PasswordWait {
    std::filesystem::path path {};
    bool tried { false };
    bool copy { false };
};

struct Office {
    // The tab shown and given the commands. An id no tab has any longer counts as none.
    std::optional<std::uint64_t> active {};
    // In strip order: a tab is appended when its opening finishes.
    std::vector<Tab> tabs {};
    // Taken, then counted up: an id is never given twice in a window.
    std::uint64_t next_tab_id { 0 };
    std::uint32_t untitled_count { 0 };
    SharedClient engine {};
    ulvo_files::session::registry::Registry registry {};
    std::filesystem::path work_root {};
    std::vector<PendingOpen> pending_opens {};
    // Raised when the latest opening started has delivered its outcome: the next one waits for it,
    // so tabs come in the order their openings started whatever the worker lock's order.
    std::shared_ptr<ulvo_lok::view::Signal> last_open {};
    std::deque<PasswordWait> password_queue {};
    std::optional<OfficeDialog> dialog {};
    std::vector<Deferred> deferred {};
    // Saves that wait for the running save of the same tab.
    std::vector<Deferred> after_save {};
    // Why the engine ended, while it is stopped.
    std::optional<std::string> stopped {};
    bool restarting { false };
    // Absent when recovery is off for the run; `recovery_off` then says why until it was shown.
    std::optional<recover::Recovery> recovery {};
    std::optional<std::string> recovery_off {};
    // The tabs seen dirty at the previous autosave tick.
    autosave::AutosaveState autosave {};
    // Held, not detached: they end with the window.
    std::optional<ivra::Task<void>> recovery_timer {};
    std::optional<ivra::Task<void>> autosave_timer {};
    ivra::FocusHandle focus;
    // Where notices go; it may be gone.
    ivra::WeakEntity<ulvo_ui::shell::root::Root> root {};
    // Absent until the window exists: replies are dropped meanwhile.
    std::optional<ivra::WindowId> window {};

    // No tab, nothing pending, a root that never upgrades and no window yet; nothing is sent or
    // spawned.
    static Office create(SharedClient engine, std::filesystem::path work_root, ivra::App& app);

    Tab* find(std::uint64_t id);
    Tab const* find(std::uint64_t id) const;
    Tab* active_tab() { return active ? find(*active) : nullptr; }
    Tab const* active_tab() const { return active ? find(*active) : nullptr; }
    std::uint64_t take_tab_id() { return next_tab_id++; }

    // Appends the tab and shows it.
    Tab& add_tab(Tab tab);
    // Takes the tab out with its parked commands and its registry entry, keeping the others'
    // order; when it was shown, the last tab left is shown (or none). The caller closes what the
    // returned tab holds. None when no tab has the id.
    std::optional<Tab> remove_tab(std::uint64_t id);
};

// Whether the tab's view has input its lane has not served yet.
bool has_queued_input(Tab const& tab, ivra::App& app);

// The message key of the tab's state for the status bar: a risk wins over every save state;
// "Saved" only while no editing input waits to be served.
std::string_view document_state_key(Tab const& tab, ivra::App& app);

// For replies that would open a dialog: true while the tab is still the one shown; otherwise the
// reply is dropped with "ulvo-table: tab N left; its dialog is dropped".
bool still_shown(Office const& office, std::uint64_t tab);

}
