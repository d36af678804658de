#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/tests/support.h"
#include "platform/update/http.h"

namespace ulvo_platform::update::testing {

// The local HTTPS and HTTP server of `update_server.py`, with its test CA.
class UpdateServer {
public:
    UpdateServer();

    std::string https(std::string const& path) const;
    std::string http(std::string const& path) const;
    // The test host name, which the options map to 127.0.0.1.
    std::string named(std::string const& path) const;
    // The folder the server serves under /files.
    std::filesystem::path files() const { return m_folder.path() / "files"; }
    std::string requests() const;
    // Trust in the test CA and the test name mapped to this server.
    ClientOptions const& options() const { return m_options; }
    int https_port() const { return m_https_port; }
    std::filesystem::path ca() const { return m_folder.path() / "ca.pem"; }

private:
    ulvo_platform::testing::TempDir m_folder;
    std::unique_ptr<ulvo_platform::testing::Child> m_child;
    int m_https_port { 0 };
    int m_http_port { 0 };
    ClientOptions m_options;
};

// The digest `sha256sum` gives.
std::string sha256sum(std::filesystem::path const& path);

}
