/*
 * Handles a stop on a broken invariant: fatal() shows the panic to the installed hook, or to the
 * default one, and then aborts. The hook is shared by all threads under a mutex, while a
 * per-thread flag catches a stop raised inside a hook.
 */
#include "base/fatal.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>

#include <fmt/format.h>

#include "base/log.h"

namespace base {

namespace {

void write_stderr(std::string_view message)
{
    std::string line = "fatal: ";
    line += message;
    line += '\n';
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

void default_hook(Panic const& panic)
{
    // Standard error first: the logger may be the thing that broke.
    write_stderr(panic.message);
    log::record(log::Level::Error, "ulvo_base::fatal", panic.message);
}

std::mutex g_hook_mutex;
std::shared_ptr<PanicHook const> g_hook;

// A stop inside the hook itself must not run the hook again.
thread_local bool t_stopping = false;

}

std::string describe(Panic const& panic)
{
    return fmt::format("{}:{}: {}", panic.location.file_name(), panic.location.line(), panic.message);
}

PanicHook take_panic_hook()
{
    // Returns a copy; the hook stays installed.
    std::lock_guard lock(g_hook_mutex);
    if (g_hook)
        return *g_hook;
    return default_hook;
}

void set_panic_hook(PanicHook hook)
{
    auto installed = std::make_shared<PanicHook const>(std::move(hook));
    std::lock_guard lock(g_hook_mutex);
    g_hook = std::move(installed);
}

[[noreturn]] void fatal(std::string_view message, std::source_location location)
{
    if (t_stopping) {
        write_stderr(message);
        std::abort();
    }
    t_stopping = true;
    std::shared_ptr<PanicHook const> hook;
    {
        // The lock is released before the hook runs, so the hook may itself get or set hooks
        // without deadlock, and the shared pointer keeps it alive if replaced.
        std::lock_guard lock(g_hook_mutex);
        hook = g_hook;
    }
    Panic panic { message, location };
    // Calling an empty std::function would throw, so one counts as no hook.
    if (hook && *hook)
        (*hook)(panic);
    else
        default_hook(panic);
    std::abort();
}

}
