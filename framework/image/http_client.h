#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "framework/executor/task.h"

namespace ivra {

struct HttpResponse {
    std::uint16_t status = 0;
    // The body read to its end, or why reading it failed.
    base::Result<std::vector<std::uint8_t>> body { std::vector<std::uint8_t> {} };
};

// The App's way to the network, usable from worker threads.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual Task<base::Result<HttpResponse>> get(std::string uri, std::string body, bool follow_redirects) const = 0;
};

// The client of an App that was given none: every request fails.
class NoHttpClient final : public HttpClient {
public:
    Task<base::Result<HttpResponse>> get(std::string uri, std::string body, bool follow_redirects) const override;
};

}
