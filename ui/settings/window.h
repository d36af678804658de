#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "components/feedback/toast.h"
#include "components/forms/text/text_input.h"
#include "framework/app/app.h"
#include "framework/app/async_context.h"
#include "framework/app/subscription.h"
#include "framework/core/focus_handle.h"
#include "framework/element/element_box.h"
#include "framework/value/shared_string.h"
#include "framework/window/window_handle.h"
#include "platform/app_kind.h"
#include "platform/diagnostics/diagnostics.h"
#include "platform/storage/stored.h"

// The settings window: one per process, its sections beside the open section's rows, every
// control writing its setting at once.
namespace ulvo_ui::settings::window {

inline constexpr std::string_view LOG_TARGET = "ulvo_ui::settings::window";

// What a section shows before its first listing or measuring.
struct Loading {
    bool operator==(Loading const&) const = default;
};
struct Failed {
    std::string message;
    bool operator==(Failed const&) const = default;
};

// One kind of stored data as last measured.
struct StorageRow {
    std::uint64_t bytes { 0 };
    ulvo_platform::storage::Stored kind { ulvo_platform::storage::Stored::Log };
    // A clear at the next start is pending.
    bool waiting { false };
    bool operator==(StorageRow const&) const = default;
};

struct NotLoaded {
    bool operator==(NotLoaded const&) const = default;
};

using Parts = std::variant<Loading, std::vector<ulvo_platform::diagnostics::LogSource>, Failed>;
using Storage = std::variant<Loading, std::vector<StorageRow>, Failed>;
using Limits = std::variant<NotLoaded, ulvo_platform::storage::RecoveryLimits, Failed>;
using Counter = std::shared_ptr<std::atomic<std::uint64_t>>;

struct ExportStatus {
    ulvo_ivra_component::feedback::Tone tone;
    ivra::SharedString message;
};

struct SettingsView {
    SettingsView(ulvo_platform::AppKind kind, ivra::FocusHandle focus, ivra::Entity<ulvo_ivra_component::forms::text::TextInput> author)
        : app_kind(kind)
        , section(ivra::SharedString::from_static("general"))
        , focus_handle(std::move(focus))
        , author_input(std::move(author))
    {
    }

    ulvo_platform::AppKind app_kind;
    ivra::SharedString section;
    ivra::FocusHandle focus_handle;
    ivra::Entity<ulvo_ivra_component::forms::text::TextInput> author_input;
    // The author as the view last saw it in the settings, or last wrote it.
    std::string stored_author;
    Counter author_generation = std::make_shared<std::atomic<std::uint64_t>>(0);
    // The tree app's alone.
    std::optional<ivra::Entity<ulvo_ivra_component::forms::text::TextInput>> git_input;
    std::optional<ivra::SharedString> git_error;
    Counter git_generation = std::make_shared<std::atomic<std::uint64_t>>(0);
    Parts parts { Loading {} };
    std::optional<ExportStatus> export_status;
    // Never stored: every window starts with the export redacted.
    bool keep_details { false };
    Storage storage { Loading {} };
    std::optional<ivra::SharedString> storage_failed;
    Limits limits { NotLoaded {} };
    // What the confirmation asks to clear.
    std::optional<ulvo_platform::storage::Stored> ask;
    std::vector<ivra::Subscription> subscriptions;

    ivra::ElementBox render(ivra::Window& window, ivra::Context<SettingsView>& cx);
    void select_section(ivra::SharedString id, ivra::Context<SettingsView>& cx);
};

// The open settings window, kept after it closed: using a stale handle finds it gone.
struct SettingsWindow {
    std::optional<ivra::WindowHandle<SettingsView>> handle;
};

struct SectionInfo {
    std::string_view id;
    std::string_view label_key;
};

// The sections a window of this kind lists, in order.
std::vector<SectionInfo> sections_of(ulvo_platform::AppKind kind);

// Raises the open settings window, or opens one.
base::Result<ivra::WindowHandle<SettingsView>> build_settings_view(ulvo_platform::AppKind kind, ivra::App& app);

// The author field's commit (Enter or leaving it) and its refill from the settings.
void commit_author(SettingsView& view, ivra::Context<SettingsView>& cx);
void sync_author_input(SettingsView& view, ivra::Context<SettingsView>& cx);

// The tree app's Git program: the stored path, and the field's commit.
base::Result<std::string> read_git_path();
void commit_git_path(SettingsView& view, ivra::Context<SettingsView>& cx);

// The sections' contents, for the open section.
ivra::ElementBox general_section(SettingsView& view, ivra::Window& window, ivra::Context<SettingsView>& cx);
ivra::ElementBox documents_section(SettingsView& view, ivra::Window& window, ivra::Context<SettingsView>& cx);
ivra::ElementBox git_section(SettingsView& view, ivra::Window& window, ivra::Context<SettingsView>& cx);

using ViewStep = std::function<void(SettingsView&, ivra::Context<SettingsView>&)>;
// Waits for `job` (a background job), then runs `step` in an update of the view while the app
// and the view live; a window closed meanwhile gets nothing.
ivra::Task<void> then_on_view(ivra::Task<void> job, ivra::WeakEntity<SettingsView> view, ivra::AsyncContext cx, ViewStep step);

// `child` in a box that assistive technologies and the tests find by `id`, with what its row says
// about it.
ivra::ElementBox marked(ivra::SharedString id, ivra::ElementBox child, std::optional<ivra::SharedString> description = std::nullopt);

}

namespace ulvo_ui::settings::storage {

inline constexpr std::string_view LOG_TARGET = "ulvo_ui::settings::storage";

// A limit choice not yet confirmed as stored, and why the last write failed; outlives every
// settings window.
struct Limiting {
    std::optional<ulvo_platform::storage::RecoveryLimits> pending;
    std::optional<ivra::SharedString> message;
    window::Counter generation = std::make_shared<std::atomic<std::uint64_t>>(0);
};

enum class Limit : std::uint8_t {
    Keep = 0,
    Space = 1,
};

// An unsigned decimal with an optional leading "+"; none for anything else or past 64 bits.
std::optional<std::uint64_t> parse_limit(std::string_view text);

// A limit segment's key offered to the view: a number is stored, anything else logged; nothing
// happens once the window is gone.
void offer_limit(ivra::WeakEntity<window::SettingsView> const& view, std::string_view control, Limit limit, std::string_view key, ivra::App& app);

void refresh_storage(window::SettingsView& view, ivra::Context<window::SettingsView>& cx);
void save_limits(window::SettingsView& view, Limit limit, std::uint64_t chosen, ivra::Context<window::SettingsView>& cx);
// The log is emptied now; the recovery copies are marked for the next start.
void clear_stored(window::SettingsView& view, ulvo_platform::storage::Stored kind, ivra::Context<window::SettingsView>& cx);

ivra::ElementBox storage_section(window::SettingsView& view, ivra::Window& window, ivra::Context<window::SettingsView>& cx);
// The confirmation of a clear, while the view asks one.
std::optional<ivra::ElementBox> storage_question(window::SettingsView& view, ivra::Window& window, ivra::Context<window::SettingsView>& cx);

}

namespace ulvo_ui::settings::diagnostics {

inline constexpr std::string_view LOG_TARGET = "ulvo_ui::settings::diagnostics";

void refresh_parts(window::SettingsView& view, ivra::Context<window::SettingsView>& cx);
ivra::SharedString part_label(ulvo_platform::diagnostics::LogSource const& part, ivra::App& app);
void start_export(window::SettingsView& view, ivra::Context<window::SettingsView>& cx);
void export_finished(window::SettingsView& view, std::filesystem::path const& destination, bool redacted, base::Result<void> const& outcome,
    ivra::Context<window::SettingsView>& cx);

// Writes the text to a temporary sibling of the target and renames it over the target, so a
// failed write leaves a file that was there as it was. A new file is 0600; one that was there
// keeps its mode.
base::Result<void> write_export(std::filesystem::path const& target, std::string_view text);

// The export's text: with `redact`, the personal names must be read, or nothing is exported.
base::Result<std::string> export_text(ulvo_platform::AppKind kind, std::vector<ulvo_platform::diagnostics::LogSource> const& parts, bool redact);

ivra::ElementBox diagnostics_section(window::SettingsView& view, ivra::Window& window, ivra::Context<window::SettingsView>& cx);

}

namespace ulvo_ui::run {

// The app-wide handler of `office::OpenSettings` for this app.
void on_open_settings(ulvo_platform::AppKind kind, ivra::App& app);

}
