// Runs an engine command under a proof it cannot meet (a crop mode that no cell or paragraph
// enters) through the worker's command runner on the engine in this process, then prints the undo
// list at each step, the run's error and the runner's warnings, one "name| text" line each.
// Arguments: install folder, profile URL, document URL, the command and its JSON arguments ("" for
// none).
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>

#include "base/log.h"
#include "lok/worker/command_runner.h"
#include "lok/worker/events.h"
#include "lok/worker/undo_list.h"

namespace {

using namespace ulvo_lok;
using commands::CommandSpec;
using commands::Proof;

constexpr std::uint64_t KEY = 1;

char** g_args;
ffi::Office* g_office;
std::optional<ffi::Document> g_document;
events::EventTable g_events;
std::optional<worker::CommandRun> g_run;
std::chrono::steady_clock::time_point g_deadline;
int g_stage = 0;

void line(char const* name, std::string const& text)
{
    std::printf("%s| %s\n", name, text.c_str());
    std::fflush(stdout);
}

std::string listed()
{
    auto list = worker::undo_actions_of(*g_document);
    if (!list)
        return "error " + list.error().text();
    std::string out;
    for (auto const& action : *list)
        out += action.comment + "@" + action.date_time + ";";
    return out;
}

struct Lines final : base::log::Logger {
    void write(base::log::Level, std::string_view, std::string_view message) override { line("log", std::string(message)); }
};

[[noreturn]] void stop(int code)
{
    std::fflush(stdout);
    ::_exit(code);
}

int poll(void*, int)
{
    switch (g_stage++) {
    case 0: {
        auto loaded = g_office->load_document(g_args[3], "{}");
        if (!loaded) {
            line("load", loaded.error().text());
            stop(1);
        }
        g_document = loaded->document;
        g_events.register_document(KEY, *g_document);
        // Earlier entries, so the new one has an anchor.
        (void)g_document->post_uno_command(".uno:Italic", std::nullopt, false);
        (void)g_document->post_uno_command(".uno:Underline", std::nullopt, false);
        return 1;
    }
    case 1: {
        line("before", listed());
        static CommandSpec const forced { "forced.run", g_args[4], {}, Proof::EntersCrop };
        std::optional<std::string> arguments;
        if (*g_args[5])
            arguments = g_args[5];
        auto run = worker::start_checked_command(g_events, KEY, *g_document, forced, {}, arguments);
        if (!run) {
            line("start", run.error().text());
            stop(1);
        }
        g_run = std::move(*run);
        g_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        return 1;
    }
    default:
        break;
    }
    bool expired = std::chrono::steady_clock::now() >= g_deadline;
    if (expired)
        line("grown", listed());
    auto proven = g_run->check(*g_document, expired);
    if (proven && !*proven) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return 0;
    }
    line("ran", proven ? "proven" : proven.error().text());
    line("after", listed());
    stop(0);
}

void wake(void*) { }

}

int main(int argc, char** argv)
{
    if (argc < 6)
        return 2;
    g_args = argv;
    (void)base::log::set_logger(std::make_unique<Lines>(), base::log::Filter::parse("warn"));
    auto office = ffi::lok_load(argv[1], argv[2]);
    if (!office) {
        line("lok_load", office.error().text());
        return 1;
    }
    g_office = &*office;
    static char data;
    office->run_loop(poll, wake, &data);
    return 1;
}
