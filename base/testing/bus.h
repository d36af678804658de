#pragma once

#include <string>
#include <sys/types.h>

#include "base/testing/files.h"

namespace base::testing {

// A dbus-daemon of its own for one test, on a socket in a private folder, stopped at the end.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(PrivateBus const&) = delete;
    PrivateBus& operator=(PrivateBus const&) = delete;

    std::string const& address() const { return m_address; }

private:
    TempDir m_dir;
    pid_t m_pid { -1 };
    std::string m_address;
};

}
