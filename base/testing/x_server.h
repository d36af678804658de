#pragma once

#include <memory>
#include <string>
#include <sys/types.h>

namespace base::testing {

// A private Xvfb, so what a test does with selections, windows and input never meets another
// test's server. It stops with the object.
class XServer {
public:
    // `screen` is Xvfb's WIDTHxHEIGHTxDEPTH.
    static std::unique_ptr<XServer> start(std::string const& screen = "640x480x24");
    ~XServer();
    XServer(XServer const&) = delete;
    XServer& operator=(XServer const&) = delete;

    // ":93"
    std::string const& display() const { return m_display; }

private:
    XServer() = default;
    pid_t m_pid { -1 };
    std::string m_display;
};

// One private server for the whole test process, started on first use and made this process's
// DISPLAY, for code that connects once per process.
XServer const& process_x_server();

}
