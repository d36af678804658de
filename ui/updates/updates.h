#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/error.h"
#include "framework/app/app.h"
#include "framework/element/element.h"
#include "platform/app_kind.h"
#include "platform/update/http.h"
#include "platform/update/manifest.h"
#include "ui/updates/global.h"

// The app's own updates: the check at launch and on request, the banner, the verified download
// and the hand-off to an install copy of the program at quit.
namespace ulvo_ui::updates {

inline constexpr char const* TARGET = "ulvo_ui::updates";

using Release = ulvo_platform::update::Offer;
// The same release: version, address and digest all equal.
bool same_release(Release const& a, Release const& b);

struct Offered { };
struct Fetching {
    float progress = 0;
};
struct Fetched {
    std::filesystem::path path;
};
using Stage = std::variant<Offered, Fetching, Fetched>;
// "Offered", "Fetching(0.5)", "Fetched(/path)".
std::string stage_text(Stage const& stage);

// Takes the fraction downloaded; answers whether it was delivered.
using ProgressSink = std::function<bool(float)>;

// What the update state asks of the world. The platform's by default; tests put in their own.
struct Service {
    // A newer release than this build, none, or why the source could not tell (a background thread).
    std::function<base::Result<std::optional<Release>>(ulvo_platform::AppKind)> fetch;
    // The release downloaded into the data folder's "updates" and checked against its digest (a
    // background thread).
    std::function<base::Result<std::filesystem::path>(Release const&, ulvo_platform::AppKind, ProgressSink const&)> download;
    // The running program, for the install copy.
    std::function<base::Result<std::filesystem::path>()> executable;
    // Starts the install copy with this command line and does not wait for it.
    std::function<base::Result<void>(std::vector<std::string> const&)> start;
    // Whether this build can install what it downloaded.
    bool can_install = false;
};

Service platform_service(ulvo_platform::update::ClientOptions options = {});

struct Updates {
    std::filesystem::path app_folder;
    std::optional<Release> offer;
    Stage stage;
    std::optional<std::filesystem::path> install_at_quit;
    std::optional<std::string> failure_note;
    bool dismissed = false;
    ulvo_platform::AppKind app_kind = ulvo_platform::AppKind::UlvoTable;
    std::shared_ptr<Service const> service;

    // The update banner; nothing without an offer or once dismissed.
    ivra::ElementBox render(ivra::Window& window, ivra::Context<Updates>& cx);
};

// The release source: ULVO_UPDATE_MANIFEST, else the manifest in the latest release of the feed
// this build was made with; a build made with none asks nobody.
base::Result<std::string> manifest_address(ulvo_platform::AppKind kind, ulvo_platform::update::ClientOptions const& options);
// Asks the release source for a release newer than this build's.
base::Result<std::optional<Release>> fetch_manifest(ulvo_platform::AppKind kind, ulvo_platform::update::ClientOptions const& options);

// One check; `manual` when the user asked for it.
void check_for_update(Updates& updates, bool manual, ivra::Context<Updates>& cx);
// What a check's answer does to the state.
void apply_check(Updates& updates, bool manual, base::Result<std::optional<Release>> const& result, ivra::Context<Updates>& cx);
// `office::CheckForUpdates`: a manual check when the app has its update state, else nothing.
void check_now(ivra::App& app);
void on_check_for_updates(ivra::App& app);

// The banner's handlers, as the state gives them.
struct BannerHandlers {
    std::function<void(ivra::App&)> dismiss;
    std::function<void(ivra::App&)> download;
    std::optional<std::function<void(ivra::App&)>> restart;
};
BannerHandlers banner_handlers(Updates const& updates, ivra::WeakEntity<Updates> const& weak);

void download_release(Updates& updates, ivra::Context<Updates>& cx);
void finish_download(Updates& updates, Release const& release, base::Result<std::filesystem::path> const& result, ivra::Context<Updates>& cx);
void install_and_quit(Updates& updates, ivra::Context<Updates>& cx);
// A quit that was cancelled or failed: nothing installs at the next one.
void quit_stopped(ivra::App& app);
// The app-quit hook: starts the install copy when a release waits for it.
void install_at_quit(Updates& updates, ivra::App& app);
// The failure note a previous install left, taken out so that it is shown once.
std::optional<std::string> take_failure_note(ivra::App& app);

// The install copy's command line.
std::vector<std::string> install_command(std::filesystem::path const& executable, std::filesystem::path const& staged, std::filesystem::path const& app_folder,
    pid_t quitting);

}
