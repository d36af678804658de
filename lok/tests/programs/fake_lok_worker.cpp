// A stand-in for the worker that follows a script from "script" in its profile folder (its second
// argument). It records its arguments and environment in "seen.json" and every request frame it
// reads in "frames", one "kind id payload-hex" line each.
//
// Script lines:
//   recv                    read one request frame (at the end of input: exit 0)
//   reply [hex]             answer the last request with an ok reply
//   error <text>            answer the last request with an error reply and the text
//   frame <kind> <id|last> [hex]   write any frame
//   stderr <text>           write the text and a newline to standard error
//   hold-stderr             leave a grandchild holding standard error open until input ends
//   exit <code>
//   version <text>          the version text the engine check gets (default: the pinned engine's)
//   probe <count>           the red pixel count the engine check's probe gets (default 1)
// The worker exits with 0 after the last line.
//
// The engine check is answered before the script's first "recv" sees a frame: when the first
// request is a version request it is answered, the probe request after it too, and both are
// recorded in "handshake" rather than in "frames".

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "engine_identity.h"
#include "ipc/frame.h"
#include "ipc/payload.h"
#include "lok/protocol/frame_kind.h"
#include "lok/tests/support.h"

extern char** environ;

namespace {

using ulvo_lok::protocol::FrameKind;
using ulvo_lok::protocol::kind_of;
using ulvo_lok::protocol::wire;

std::vector<std::uint8_t> from_hex(std::string_view hex)
{
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

void record_start(std::string const& profile, int argc, char** argv)
{
    nlohmann::json seen;
    seen["args"] = nlohmann::json::array();
    for (int i = 1; i < argc; ++i)
        seen["args"].push_back(argv[i]);
    seen["env"] = nlohmann::json::object();
    for (char** entry = environ; *entry; ++entry) {
        std::string text(*entry);
        auto eq = text.find('=');
        seen["env"][text.substr(0, eq)] = eq == std::string::npos ? "" : text.substr(eq + 1);
    }
    std::ofstream(profile + "/seen.json") << seen.dump();
}

void write_or_die(ulvo_ipc::FdWriter& out, FrameKind kind, std::uint64_t id, ulvo_ipc::Payload const& payload)
{
    if (!ulvo_ipc::write_frame(out, wire(kind), id, payload))
        std::exit(1);
}

void hold_stderr()
{
    pid_t pid = ::fork();
    if (pid != 0)
        return;
    // The grandchild keeps standard error (and input) but lets standard output close with its parent.
    ::close(STDOUT_FILENO);
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) { }
    ::_exit(0);
}

struct Check {
    std::string version = nlohmann::json {
        { "ProductName", ulvo_engine_identity::PRODUCT },
        { "ProductVersion", ulvo_engine_identity::VERSION },
        { "ProductExtension", ".3.2" },
        { "BuildId", ulvo_engine_identity::BUILD_ID },
    }
                              .dump();
    std::uint64_t probe = 1;
    bool done = false;
};

void record(std::string const& file, ulvo_ipc::Frame const& frame)
{
    std::ofstream(file, std::ios::app) << int(frame.kind) << ' ' << frame.id << ' ' << ulvo_lok::testing::to_hex(frame.payload) << '\n';
}

// The next frame the script sees, after answering the engine check when it comes first.
base::Result<std::optional<ulvo_ipc::Frame>> next_frame(ulvo_ipc::FdReader& in, ulvo_ipc::FdWriter& out,
    std::string const& profile, Check& check)
{
    auto frame = ulvo_ipc::read_frame(in, ulvo_ipc::FRAME_CAP);
    if (check.done || !frame || !*frame)
        return frame;
    check.done = true;
    if (kind_of(**frame) != FrameKind::Version)
        return frame;
    record(profile + "/handshake", **frame);
    write_or_die(out, FrameKind::ReplyOk, (*frame)->id, ulvo_ipc::put_text({}, check.version));
    auto probe = ulvo_ipc::read_frame(in, ulvo_ipc::FRAME_CAP);
    if (!probe || !*probe || kind_of(**probe) != FrameKind::Probe)
        return probe;
    record(profile + "/handshake", **probe);
    write_or_die(out, FrameKind::ReplyOk, (*probe)->id, ulvo_ipc::put_u64({}, check.probe));
    return ulvo_ipc::read_frame(in, ulvo_ipc::FRAME_CAP);
}

}

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    std::string profile = argv[2];
    record_start(profile, argc, argv);

    ulvo_ipc::FdReader in(STDIN_FILENO);
    ulvo_ipc::FdWriter out(STDOUT_FILENO);
    std::ifstream script(profile + "/script");
    std::uint64_t last_id = 0;
    Check check;
    std::string line;
    while (std::getline(script, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        std::string rest;
        std::getline(words >> std::ws, rest);
        if (command == "recv") {
            auto frame = next_frame(in, out, profile, check);
            if (!frame)
                return 1;
            if (!*frame)
                return 0;
            last_id = (*frame)->id;
            record(profile + "/frames", **frame);
        } else if (command == "version") {
            check.version = rest;
        } else if (command == "probe") {
            check.probe = std::stoull(rest);
        } else if (command == "reply") {
            write_or_die(out, FrameKind::ReplyOk, last_id, from_hex(rest));
        } else if (command == "error") {
            write_or_die(out, FrameKind::ReplyError, last_id, ulvo_ipc::put_text({}, rest));
        } else if (command == "frame") {
            std::istringstream fields(rest);
            unsigned kind = 0;
            std::string id;
            std::string hex;
            fields >> kind >> id >> hex;
            write_or_die(out, FrameKind(kind), id == "last" ? last_id : std::stoull(id), from_hex(hex));
        } else if (command == "stderr") {
            std::cerr << rest << '\n'
                      << std::flush;
        } else if (command == "hold-stderr") {
            hold_stderr();
        } else if (command == "exit") {
            return std::stoi(rest);
        } else {
            std::cerr << "fake worker: unknown script line: " << line << '\n';
            return 99;
        }
    }
    return 0;
}
