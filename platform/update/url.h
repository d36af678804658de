#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

// The rule every URL of an update request passes, and the form in which a URL may be shown.
namespace ulvo_platform::update {

// A URL as messages and log records show it: a user name or password is replaced by "***", and
// the query and fragment, which often carry tokens, are cut off.
std::string shown_url(std::string_view url);

// Applies the URL rule and returns the host (without port or IPv6 brackets): an absolute URI
// with a host and no user name or password, whose scheme is https, or http on a loopback host.
base::Result<std::string> allowed_host(std::string_view url);

// "localhost", an IPv4 address 127.x.x.x or the IPv6 address ::1.
bool is_loopback_host(std::string_view host);

// The scheme and authority of a URL the rule allowed, as written: "https://host:443".
std::string origin_of(std::string_view url);

}
