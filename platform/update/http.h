#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

// The HTTP client of update requests: a GET whose answer comes back with its status and headers
// and its body unread, read afterwards in pieces. TLS always checks the peer and its host name
// against the system's trust roots; only http and https are spoken; redirects are handed back.
namespace ulvo_platform::update {

// What only tests set: trust roots added to the system's, and host names mapped to addresses
// ("name:port:address"), so a local server can stand in for a real one without turning checks off.
struct ClientOptions {
    std::optional<std::filesystem::path> extra_roots;
    std::vector<std::string> resolve;
};

struct ClientLimits {
    // The whole request, from resolving the name to the last byte of the body.
    std::optional<std::chrono::milliseconds> total;
    std::optional<std::chrono::milliseconds> connect;
    // Each wait for the server, for headers or for body bytes.
    std::optional<std::chrono::milliseconds> idle;
};

class Response {
public:
    struct Transfer;
    explicit Response(std::unique_ptr<Transfer> transfer);
    Response(Response&&) noexcept;
    Response& operator=(Response&&) noexcept;
    ~Response();

    long status() const;
    // The value of the first header of this name (any letter case), as sent, without the white
    // space around it.
    std::optional<std::string> header(std::string_view name) const;
    // The length the response announces, if it does.
    std::optional<std::uint64_t> length() const;
    // Reads what the server sent next into `into`; 0 at the end of the body. Between its waits it
    // asks `stop`, and fails as interrupted once that says so. Past the idle limit without a byte
    // it fails as timed out.
    base::Result<std::size_t> read(std::span<std::uint8_t> into, std::function<bool()> const& stop = {});

private:
    std::unique_ptr<Transfer> m_transfer;
};

// Whether `error`, or an error it wraps, is a wait for the server that passed the idle limit, as
// opposed to a connection that timed out.
bool passed_idle_limit(base::Error const& error);

class Client {
public:
    Client(ClientLimits limits, ClientOptions options);

    // Sends the GET and waits for the answer's headers. A failed transfer, and a status from 400
    // to 599, are errors.
    base::Result<Response> get(std::string const& url) const;

private:
    ClientLimits m_limits;
    ClientOptions m_options;
};

}
