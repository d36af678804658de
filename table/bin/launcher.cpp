// `ulvo-table [FILE...]`. The window's program binds some ninety shared libraries before its `main`
// runs, 20-30 ms of the loader's work; this one binds a handful. It takes the app's single-instance
// lock first: when another copy runs, that copy takes the files and nothing else starts here, no
// engine either. Otherwise it starts the engine's worker and becomes the window's program, which
// takes over the worker, the lock and the door. So the worker's own start, and the engine's behind
// it, run beside the window's.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <span>
#include <unistd.h>

#include <fmt/format.h>

#include "lok/client/handover.h"
#include "lok/client/locate.h"
#include "platform/instance/instance.h"
#include "platform/startup/startup.h"
#include "table/profile.h"
#include "ui/run/launch_arguments.h"

namespace {

namespace fs = std::filesystem;

constexpr char const* WINDOW_PROGRAM = "ulvo-table-window";
constexpr auto KIND = ulvo_platform::AppKind::UlvoTable;

// The worker in the engine's private folder, handed over; nothing when it cannot start, and the
// window's program then tries itself and says why it could not.
void start_worker()
{
    auto dir = ulvo_lok::client::engine_dir();
    if (!dir)
        return;
    auto root = ulvo_table::make_profile_root();
    if (!root)
        return;
    auto started = ulvo_lok::client::start_worker(*dir, *root / "profile", false);
    if (!started || !ulvo_lok::client::hand_over(std::move(*started)))
        ulvo_table::remove_profile(*root);
}

}

int main(int argc, char** argv)
{
    // Blocked across the exec, until the window's program takes them: nothing ends this process
    // between making the engine's folder and the window program's taking care of it.
    auto ending = ulvo_table::end_signals();
    sigprocmask(SIG_BLOCK, &ending, nullptr);

    auto paths = ulvo_ui::run::launch_arguments(std::span<char const* const>(argv, std::size_t(argc)));
    if (!paths)
        ulvo_platform::startup::fail(KIND, fmt::format("a launch argument has no place: {}", paths.error().text()));
    auto taken = ulvo_platform::instance::take_lock(KIND, ulvo_platform::instance::door::Paths(paths->begin(), paths->end()));
    if (!taken)
        ulvo_platform::startup::fail(KIND, taken.error().text());
    if (!*taken)
        return 0;
    ulvo_table::remove_stale_profiles();
    if (auto kept = ulvo_platform::instance::keep_across_exec(std::move(**taken)); !kept)
        ulvo_platform::startup::fail(KIND, fmt::format("the door for other copies did not open: {}", kept.error().text()));

    std::error_code failed;
    auto window = fs::read_symlink("/proc/self/exe", failed).parent_path() / WINDOW_PROGRAM;
    if (failed)
        ulvo_platform::startup::fail(KIND, fmt::format("ulvo-table cannot find itself: {}", failed.message()));
    start_worker();
    ::execv(window.c_str(), argv);
    ulvo_platform::startup::fail(KIND, fmt::format("cannot start {}: {}", window.string(), std::strerror(errno)));
}
