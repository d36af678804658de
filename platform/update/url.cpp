/*
 * Decides whether a URL may be used for an update request and produces the forms in which it is
 * shown or compared. allowed_host leads the way: split checks the characters and cuts out scheme
 * and authority, then port, host, credentials and scheme are judged in that order. Its messages
 * name the URL through shown_url. origin_of uses split alone and applies none of the later checks,
 * so it belongs after allowed_host has accepted the URL. The parts are views into the caller's
 * text, which must outlive them.
 */
#include "platform/update/url.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

#include "base/hex.h"

namespace ulvo_platform::update {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_uri_char(char c)
{
    return is_alpha(c) || is_digit(c) || std::strchr("-._~:/?#[]@!$&'()*+,;=%", c) != nullptr;
}

struct Parts {
    std::string_view scheme;
    bool has_authority { false };
    std::string_view authority;
};

// Splits a URI reference by the generic syntax; the reason when it is not one.
base::Result<Parts> split(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (!is_uri_char(c))
            return base::Error::invalid_input(
                fmt::format("the byte 0x{:02x} at {} may not stand in a URL", static_cast<unsigned char>(c), i));
        // An escape needs two more bytes: in "a%4" i is 1 and i + 2 equals the size 3, so it is
        // refused before text[i + 2] is read.
        if (c == '%' && (i + 2 >= text.size() || base::hex_digit(text[i + 1]) < 0 || base::hex_digit(text[i + 2]) < 0))
            return base::Error::invalid_input(fmt::format("the escape at {} is not % and two hex digits", i));
    }
    Parts parts;
    std::string_view rest = text;
    auto colon = text.find(':');
    if (colon != std::string_view::npos && colon > 0 && is_alpha(text[0])
        && std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon),
            [](char c) { return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.'; })) {
        parts.scheme = text.substr(0, colon);
        rest = text.substr(colon + 1);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        parts.has_authority = true;
        // Without a delimiter find_first_of gives npos and the authority takes the whole rest.
        parts.authority = rest.substr(0, rest.find_first_of("/?#"));
    }
    if (parts.authority.find_first_of("[]") != std::string_view::npos) {
        // Without an '@', npos + 1 wraps to 0 and the whole authority is kept. allowed_host relies
        // on the same step.
        auto host = parts.authority.substr(parts.authority.find('@') + 1);
        auto close = host.find(']');
        // One pair of brackets is accepted, at the start of the host, followed by nothing or by
        // ':' and a port. host_of and port_is_valid count on this when they search for ']'
        // unchecked.
        if (!host.starts_with('[') || close == std::string_view::npos || host.find('[', 1) != std::string_view::npos
            || host.find(']', close + 1) != std::string_view::npos || (close + 1 < host.size() && host[close + 1] != ':'))
            return base::Error::invalid_input("the brackets of the host are not those of an IPv6 address");
        in6_addr address {};
        auto literal = std::string(host.substr(1, close - 1));
        if (::inet_pton(AF_INET6, literal.c_str(), &address) != 1)
            return base::Error::invalid_input(fmt::format("[{}] is not an IPv6 address", literal));
    }
    return parts;
}

// The host of an authority without user information, port or IPv6 brackets.
std::string_view host_of(std::string_view authority)
{
    if (authority.starts_with('['))
        return authority.substr(1, authority.find(']') - 1);
    // Without a colon rfind gives npos, and the substring is the whole authority.
    return authority.substr(0, authority.rfind(':'));
}

bool port_is_valid(std::string_view authority)
{
    // In "[::1]:8443" the host ends at 5 and the port is "8443"; in "[::1]" 5 is also the size, so
    // there is no port to check. Searching for the last ':' alone would cut into the address. An
    // empty port, as in "host:", passes.
    auto end_of_host = authority.starts_with('[') ? authority.find(']') + 1 : authority.rfind(':');
    if (end_of_host == std::string_view::npos || end_of_host >= authority.size())
        return true;
    auto port = authority.substr(end_of_host + 1);
    return std::all_of(port.begin(), port.end(), is_digit);
}

bool ascii_iequals(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

}

std::string shown_url(std::string_view url)
{
    url = url.substr(0, url.find_first_of("?#"));
    auto slashes = url.find("://");
    if (slashes == std::string_view::npos)
        return std::string(url);
    auto authority_start = slashes + 3;
    auto authority_end = std::min(url.find('/', authority_start), url.size());
    // The last '@' is taken, so one inside the password is covered as well.
    auto at = url.substr(authority_start, authority_end - authority_start).rfind('@');
    if (at == std::string_view::npos)
        return std::string(url);
    return fmt::format("{}***{}", url.substr(0, authority_start), url.substr(authority_start + at));
}

bool is_loopback_host(std::string_view host)
{
    if (host == "localhost")
        return true;
    auto text = std::string(host);
    in6_addr v6 {};
    // Comparing the parsed bytes accepts longer spellings of the same address, such as
    // "0:0:0:0:0:0:0:1".
    if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1)
        return std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
    // Four decimal numbers of 0 to 255 without leading zeros, the first 127.
    int parts = 0;
    std::size_t at = 0;
    // "<=" lets an empty piece at the very end be seen: for "127.0.0.1." the last round starts at
    // 10, the size, and fails on the empty number. An empty host fails in the same way.
    while (at <= host.size()) {
        auto end = std::min(host.find('.', at), host.size());
        auto number = host.substr(at, end - at);
        // The length and digit tests come before std::stoi, which would otherwise throw on text or
        // on a huge number.
        if (number.empty() || number.size() > 3 || !std::all_of(number.begin(), number.end(), is_digit)
            || (number.size() > 1 && number[0] == '0') || std::stoi(std::string(number)) > 255)
            return false;
        if (parts == 0 && number != "127")
            return false;
        ++parts;
        at = end + 1;
    }
    return parts == 4;
}

base::Result<std::string> allowed_host(std::string_view url)
{
    auto shown = shown_url(url);
    auto parts = split(url);
    // split leaves the port unchecked. Storing the error in parts gives both failures the same
    // message, with the reason as its cause.
    if (parts && !port_is_valid(parts->authority.substr(parts->authority.find('@') + 1)))
        parts = base::Error::invalid_input("the port is not a number");
    if (!parts)
        return base::Error::invalid_input(fmt::format("{} is not a URL", shown)).with_cause(parts.error());
    auto host = host_of(parts->authority.substr(parts->authority.find('@') + 1));
    if (!parts->has_authority || host.empty())
        return base::Error::invalid_input(fmt::format("{} has no host", shown));
    if (parts->authority.find('@') != std::string_view::npos)
        return base::Error::invalid_input(fmt::format("{} carries credentials", shown));
    if (!ascii_iequals(parts->scheme, "https") && !(ascii_iequals(parts->scheme, "http") && is_loopback_host(host)))
        return base::Error::invalid_input(fmt::format("{} is not https", shown));
    return std::string(host);
}

std::string origin_of(std::string_view url)
{
    auto parts = split(url);
    if (!parts)
        return {};
    return fmt::format("{}://{}", parts->scheme, parts->authority);
}

}
