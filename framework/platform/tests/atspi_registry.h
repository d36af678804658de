#pragma once

// The real accessibility registry (at-spi2-registryd) on a bus of the caller's own, stopped with
// the object.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace ivra::platform::testing {

class AtspiRegistry {
public:
    explicit AtspiRegistry(std::string const& address)
    {
        m_pid = ::fork();
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::setenv("AT_SPI_BUS_ADDRESS", address.c_str(), 1);
            ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
            // With a display it cannot open, the registry is never seen on the bus; it needs none.
            ::unsetenv("DISPLAY");
            ::execl("/usr/libexec/at-spi2-registryd", "at-spi2-registryd", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~AtspiRegistry()
    {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    AtspiRegistry(AtspiRegistry const&) = delete;
    AtspiRegistry& operator=(AtspiRegistry const&) = delete;

private:
    pid_t m_pid { -1 };
};

}
