#include "lok/worker/entry.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "base/log.h"
#include "base/utf8.h"
#include "lok/protocol/file_url.h"
#include "lok/worker/clock.h"
#include "lok/worker/engine_env.h"
#include "lok/worker/ffi.h"
#include "lok/worker/load_guard.h"
#include "lok/worker/output.h"
#include "lok/worker/parent_watch.h"
#include "lok/worker/profile_settings.h"
#include "lok/worker/requests/tiles.h"
#include "lok/worker/teardown.h"
#include "lok/worker/unipoll.h"
#include "lok/worker/worker.h"

namespace ulvo_lok::worker {

namespace {

void install_logger()
{
    auto filter = base::log::Filter::from_env("ULVO_LOG");
    (void)base::log::set_logger(std::make_unique<base::log::FdLogger>(STDERR_FILENO, filter), filter);
}

}

base::Result<void> worker_run(Worker& worker, std::string_view install_path, std::string_view profile_dir, int input_fd,
    int output_fd)
{
    worker.set_output(output_fd);
    std::error_code error;
    auto profile = std::filesystem::canonical(std::filesystem::path(profile_dir), error);
    if (error)
        return base::Error::from_errno(error.value());
    auto profile_url = protocol::path_to_file_url(profile.native());
    worker.record_profile_root(profile);
    TRY(lock_down_profile(profile));
    keep_shared_extensions_in(profile_url);

    auto office = TRY(ffi::lok_load(install_path, profile_url));
    auto up = std::chrono::steady_clock::now();
    // A load's room comes on top of what the documents open beside it hold.
    worker.loads().note_engine_up();
    install_fatal_handlers();
    LOG_INFO("ulvo_lok::worker", "lok-worker: up, profile {}", base::from_utf8_lossy(profile.native()));
    stamp("engine up", up);
    return unipoll_loop(worker, std::make_unique<ffi::Office>(office), input_fd);
}

int worker_main(int argc, char** argv)
{
    auto started = std::chrono::steady_clock::now();
    install_logger();
    // This process's own start ends here.
    stamp("started", started);
    // Every orderly end leaves the process through `exit_now` while the engine's loop runs, so the
    // worker outlives every thread that uses it.
    Worker worker;
    requests::adopt_shared_tiles(worker);
    if (argc < 3) {
        LOG_ERROR("ulvo_lok_worker", "usage: ulvo-lok-worker <install-path> <profile-dir>");
        return 2;
    }
    prepare_engine_environment();
    watch_parent();
    limit_memory();
    // A reader that has gone must show as a failed write, not kill the worker before it can say so.
    ::signal(SIGPIPE, SIG_IGN);
    // Frames get a descriptor of their own before anything of the engine runs: its prints and its
    // children's then go to standard error.
    auto frames = claim_frame_stream();
    if (!frames) {
        LOG_ERROR("ulvo_lok_worker", "lok-worker: {}", frames.error());
        return 1;
    }
    auto run = worker_run(worker, argv[1], argv[2], STDIN_FILENO, *frames);
    if (!run) {
        LOG_ERROR("ulvo_lok_worker", "lok-worker: {}", run.error());
        return 1;
    }
    return 0;
}

}
