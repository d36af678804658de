#include "base/testing/bus.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace base::testing {

namespace {

// The session bus's policy without its service folders.
constexpr char const* NO_SERVICES = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

}

PrivateBus::PrivateBus(Services services, std::string const& display)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    std::string listen = "--address=unix:dir=" + m_dir.path().string();
    std::string config = "--session";
    if (services == Services::None) {
        auto file = m_dir / "bus.conf";
        write_file(file, NO_SERVICES);
        config = "--config-file=" + file.string();
    }
    char const* argv[] = { "dbus-daemon", config.c_str(), "--nofork", "--nopidfile", "--print-address=1", listen.c_str(), nullptr };
    // The services the bus starts keep their sockets in a folder of this bus's own: the
    // accessibility bus's launcher otherwise puts its socket in the home's cache under the display's
    // number, the same path for every test at once, and one test's launcher ending took the socket
    // from under another test's screen reader. Made before the fork, which may not allocate.
    std::vector<std::string> variables { "XDG_RUNTIME_DIR=" + m_dir.path().string() };
    if (!display.empty())
        variables.push_back("DISPLAY=" + display);
    for (char** entry = environ; *entry; ++entry) {
        std::string_view variable(*entry);
        if (!variable.starts_with("XDG_RUNTIME_DIR=") && !variable.starts_with("DISPLAY="))
            variables.emplace_back(variable);
    }
    std::vector<char*> env;
    for (auto& variable : variables)
        env.push_back(variable.data());
    env.push_back(nullptr);
    m_pid = ::fork();
    if (m_pid == 0) {
        // A test that dies leaves no daemon behind.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(out[1], 1);
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 2);
        ::execvpe(argv[0], const_cast<char* const*>(argv), env.data());
        ::_exit(127);
    }
    ::close(out[1]);
    if (m_pid < 0) {
        ::close(out[0]);
        throw std::runtime_error("cannot start dbus-daemon");
    }
    // The daemon prints its address once it listens.
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n')
        m_address += c;
    ::close(out[0]);
    if (m_address.empty())
        throw std::runtime_error("dbus-daemon gave no address");
}

PrivateBus::~PrivateBus()
{
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
}

}
