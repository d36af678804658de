/*
 * Runs the Python update server as a child process for tests and computes reference digests with
 * the system's sha256sum tool. The constructor blocks until the server has reported its two ports;
 * the URL builders and the client options are then made from those ports and the temporary folder
 * shared with the child.
 */
#include "platform/update/tests/update_server.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

namespace ulvo_platform::update::testing {

UpdateServer::UpdateServer()
{
    auto script = std::filesystem::path(ULVO_SOURCE_DIR) / "platform/update/tests/update_server.py";
    // The child works inside m_folder. Members are destroyed in reverse order of declaration, so
    // m_child goes before the folder.
    m_child = std::make_unique<ulvo_platform::testing::Child>(
        std::vector<std::string> { "/usr/bin/python3", script.native(), m_folder.path().native() },
        std::map<std::string, std::optional<std::string>> {}, m_folder.path());
    if (!m_child->wait_for_out("ready "))
        throw std::runtime_error("the update server did not start: " + m_child->err());
    std::istringstream line(m_child->out());
    std::string word;
    // "ready 4001 4002" gives HTTPS port 4001 and HTTP port 4002; word only takes up "ready". The
    // resolve entry below needs the HTTPS port, so this comes first.
    line >> word >> m_https_port >> m_http_port;
    m_options.extra_roots = ca();
    m_options.resolve = { fmt::format("updates.test:{}:127.0.0.1", m_https_port) };
}

std::string UpdateServer::https(std::string const& path) const { return fmt::format("https://127.0.0.1:{}{}", m_https_port, path); }
std::string UpdateServer::http(std::string const& path) const { return fmt::format("http://127.0.0.1:{}{}", m_http_port, path); }
std::string UpdateServer::named(std::string const& path) const { return fmt::format("https://updates.test:{}{}", m_https_port, path); }
std::string UpdateServer::requests() const { return ulvo_platform::testing::read_file(m_folder.path() / "requests.log"); }

std::string sha256sum(std::filesystem::path const& path)
{
    auto command = fmt::format("sha256sum '{}'", path.native());
    std::unique_ptr<FILE, decltype(&::pclose)> pipe(::popen(command.c_str(), "r"), ::pclose);
    // 64 hex digits plus a zero byte that ends the string. The file name that sha256sum prints
    // after the digest is left unread, and a shorter output, as for a file that does not exist,
    // throws.
    char digest[65] = {};
    if (!pipe || std::fread(digest, 1, 64, pipe.get()) != 64)
        throw std::runtime_error("sha256sum failed on " + path.native());
    return digest;
}

}
