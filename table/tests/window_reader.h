#pragma once

// A reader of the real program's window (a python script of table/tests that starts the program,
// drives it with the pointer and keys and reads it as a screen reader does) run by an X server test.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine_identity.h"
#include "framework/platform/tests/x11_harness.h"
#include "table/tests/table_program.h"

namespace ulvo_table::program {

// What the reader printed, how it ended (none when it did not start or never ended) and what the
// program logged meanwhile.
struct Reading {
    std::optional<int> status;
    std::string said;
    std::string logged;
};

// `script` run on `display` in a clean environment of the scratch home's, under a session bus of
// its own, with the program, its log, `args` and the scratch folder as its arguments; `extra` joins
// the environment and `folder`, when named, is its working folder. ULVO_TEST_SHOTS goes on to it.
inline Reading read_window(Scratch const& scratch, std::string const& display, std::string const& script, std::vector<std::string> const& args,
    std::vector<std::string> const& extra = {}, fs::path const& folder = {})
{
    auto env = scratch_environment(scratch, display);
    std::erase_if(env, [](std::string const& entry) { return entry.starts_with("DBUS_SESSION_BUS_ADDRESS="); });
    env.push_back("ULVO_NO_DIALOG=1");
    env.push_back("ULVO_APPEARANCE=light");
    env.push_back(std::string("ULVO_LOK_DIR=") + ulvo_engine_identity::INSTALL_DIR);
    env.push_back("ULVO_LOK_WORKER=" + WORKER.string());
    if (auto const* kept = std::getenv("ULVO_TEST_SHOTS"))
        env.push_back(std::string("ULVO_TEST_SHOTS=") + kept);
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<std::string> argv { "env", "-i" };
    if (!folder.empty())
        argv.insert(argv.end(), { "-C", folder.string() });
    argv.insert(argv.end(), env.begin(), env.end());
    auto log = scratch.root / "home" / ".local" / "share" / "UlvoOffice" / "ulvo-table" / "ulvo.log";
    argv.insert(argv.end(), { "dbus-run-session", "--", "/usr/bin/python3", std::string(ULVO_SOURCE_DIR) + "/table/tests/" + script, PROGRAM.string(), log.string() });
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(scratch.root.string());
    Reading reading;
    auto reader = ivra::platform::testing::Process::start(argv, display, true);
    if (!reader)
        return reading;
    // The reader bounds each of its own waits; this only ends one that hangs outright.
    reading.said = reader->read_all(std::chrono::seconds(280));
    reading.status = reader->wait(std::chrono::seconds(60));
    std::ifstream in(log);
    reading.logged.assign(std::istreambuf_iterator<char>(in), {});
    return reading;
}

}
