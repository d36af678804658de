// `ulvo-table FILE`. The window's program binds some ninety shared libraries before its `main`
// runs, 20-30 ms of the loader's work; this one binds a handful, starts the engine's worker and
// then becomes the window's program, which takes the worker over. So the worker's own start, and
// the engine's behind it, run beside the window's.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "lok/client/handover.h"
#include "lok/client/locate.h"
#include "table/profile.h"

namespace {

namespace fs = std::filesystem;

constexpr char const* WINDOW_PROGRAM = "ulvo-table-window";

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
    if (argc != 2) {
        std::fputs("usage: ulvo-table FILE\n", stderr);
        return 2;
    }
    // Blocked across the exec, until the window's program takes them: nothing ends this process
    // between making the engine's folder and the window program's taking care of it.
    auto ending = ulvo_table::end_signals();
    sigprocmask(SIG_BLOCK, &ending, nullptr);
    std::error_code failed;
    auto window = fs::read_symlink("/proc/self/exe", failed).parent_path() / WINDOW_PROGRAM;
    if (failed) {
        std::fprintf(stderr, "ulvo-table: cannot find itself: %s\n", failed.message().c_str());
        return 1;
    }
    start_worker();
    char* args[] = { argv[0], argv[1], nullptr };
    ::execv(window.c_str(), args);
    std::fprintf(stderr, "ulvo-table: cannot start %s: %s\n", window.c_str(), std::strerror(errno));
    return 1;
}
