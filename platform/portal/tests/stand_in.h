#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/testing/bus.h"
#include "platform/tests/support.h"

namespace ulvo_platform::testing {

// The stand-in desktop portal (`stand_in_portal.py`, its scenario keys described there) on a bus
// of its own, which is this process's session bus meanwhile.
class StandInPortal {
public:
    explicit StandInPortal(nlohmann::json const& scenario = nlohmann::json::object());

    // Where it keeps its record of calls and the files it was given to print.
    TempDir const& dir() const { return m_dir; }
    std::string const& address() const { return m_bus.address(); }
    // Every call so far, oldest first, as the portal recorded it.
    nlohmann::json calls() const;
    std::vector<std::string> methods() const;
    // Lets held Responses go; false when the portal could not be told.
    bool release() const;
    std::string err() const { return m_portal->err(); }

private:
    base::testing::PrivateBus m_bus;
    TempDir m_dir;
    ScopedEnv m_env;
    std::unique_ptr<Child> m_portal;
};

}
