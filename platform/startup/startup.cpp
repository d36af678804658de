#include "platform/startup/startup.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/fatal.h"
#include "base/log.h"
#include "platform/logging/logging.h"
#include "platform/process.h"
#include "platform/storage/temp_file.h"

namespace ulvo_platform::startup {

namespace {

std::atomic<bool> g_first_frame { false };

// Whether the caller's locale reads UTF-8: the dialog program takes its arguments in the locale's
// encoding and refuses the whole command line when the text does not fit it.
bool locale_is_utf8()
{
    locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0))
        return false;
    bool utf8 = std::strcmp(::nl_langinfo_l(CODESET, locale), "UTF-8") == 0;
    ::freelocale(locale);
    return utf8;
}

void show_dialog(std::string_view title, std::string const& text)
{
    // The texts go as single arguments with markup off, so nothing in a message is interpreted.
    std::vector<std::string> argv { "zenity", "--error", "--no-markup", fmt::format("--title={}", title), "--text=" + text };
    // A machine or service without a locale (no LANG at all) gives plain ASCII, in which the
    // message cannot be passed; the dialog then runs in the C library's UTF-8 locale.
    if (!locale_is_utf8())
        argv.insert(argv.begin(), { "env", "LC_ALL=C.UTF-8" });
    auto shown = process::run(argv);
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
