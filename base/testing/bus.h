#pragma once

#include <string>
#include <sys/types.h>

#include "base/testing/files.h"

namespace base::testing {

// A dbus-daemon of its own for one test, on a socket in a private folder, stopped at the end.
class PrivateBus {
public:
    // Whether the bus starts the desktop's services on demand, as a session bus does. A test of
    // what happens when a service is missing needs a bus that starts none: with a display at hand,
    // a started file panel would wait for a user.
    enum class Services { OnDemand,
        None };

    // `display` is the X server the services it starts may use, the test's own; with none, they
    // see no X server at all. The whole test run shares the display the tests were started on, and
    // the accessibility bus's launcher writes its bus's address on that display's root window, where
    // the registry it starts looks first: two tests starting at once, one test's registry joined
    // the other's bus, and the first test's screen reader waited for a registry that never came.
    explicit PrivateBus(Services services = Services::OnDemand, std::string const& display = {});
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
