#include "platform/startup/startup.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "base/fatal.h"
#include "base/log.h"
#include "platform/logging/logging.h"
#include "platform/process.h"
#include "platform/storage/temp_file.h"

namespace ulvo_platform::startup {

namespace {

std::atomic<bool> g_first_frame { false };

void show_dialog(std::string_view title, std::string const& text)
{
    // The texts go as single arguments with markup off, so nothing in a message is interpreted.
    auto shown = process::run({ "zenity", "--error", "--no-markup", fmt::format("--title={}", title), "--text=" + text });
    if (!shown)
        LOG_WARN("ulvo_platform::startup", "startup: the dialog did not open: {}", shown.error());
}

}

[[noreturn]] void fail(AppKind kind, std::string_view message)
{
    auto app = display_name(kind);
    if (base::log::detail::g_max_level.load(std::memory_order_relaxed) > 0)
        base::log::record(base::log::Level::Error, "ulvo_platform::startup", fmt::format("{} cannot start: {}", app, message));

    auto log = logging::log_file();
    auto where = log ? log->string() : std::string("none, logging did not start");
    auto text = fmt::format("{0} 无法启动。\n{0} could not start.\n\n{1}\n\n日志 / Log: {2}", app, message, where);
    [[maybe_unused]] auto written = storage::write_fd(STDERR_FILENO, text + "\n");

    if (!std::getenv("ULVO_NO_DIALOG"))
        show_dialog(app, text);
    std::fflush(nullptr);
    // Other threads may still run; ending without static destructors keeps them from tripping.
    std::_Exit(1);
}

void install_panic_hook(AppKind kind)
{
    auto held = base::take_panic_hook();
    base::set_panic_hook([kind, held = std::move(held)](base::Panic const& panic) {
        if (!g_first_frame.load()) {
            fail(kind, "the app panicked before its first frame: " + base::describe(panic));
        }
        if (held)
            held(panic);
    });
}

void first_frame_drawn()
{
    g_first_frame.store(true);
}

}
