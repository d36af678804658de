/*
 * Checks that a freshly started worker runs the expected engine build and paints red where the
 * tiles expect it. `verify` asks the worker for its version JSON, reads three members from it with
 * the strict `string_member`, then writes a small red document into the profile and has the worker
 * probe it. A mismatch goes through `refuse`, which ends the worker, while a failed request or
 * file write simply returns its error. It relies on the client's state already being verified,
 * since its own requests pass through the same engine check.
 */
#include "lok/client/handshake.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/private_file.h"
#include "base/utf8.h"
#include "engine_identity.h"
#include "lok/client/lok_client.h"
#include "lok/protocol/frame_kind.h"

namespace ulvo_lok::handshake {

namespace {

// A cursor over one JSON text; every reader gives false (or none) at the first byte it cannot
// take.
class Scanner {
public:
    explicit Scanner(std::string_view text)
        : m_text(text)
    {
    }

    bool at_end() const { return m_at >= m_text.size(); }
    char peek() const { return at_end() ? '\0' : m_text[m_at]; }
    bool take(char c)
    {
        // `peek` gives '\0' both at the end and for a real NUL byte, so the end is tested as well;
        // without it `take('\0')` would step past the text.
        if (peek() != c || at_end())
            return false;
        ++m_at;
        return true;
    }

    void skip_space()
    {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++m_at;
    }

    std::optional<std::string> string()
    {
        if (!take('"'))
            return std::nullopt;
        std::string out;
        while (!at_end()) {
            char c = m_text[m_at++];
            if (c == '"')
                return out;
            // JSON forbids raw control characters inside a string; they have to come as escapes.
            if (static_cast<unsigned char>(c) < 0x20)
                return std::nullopt;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_end())
                return std::nullopt;
            char escape = m_text[m_at++];
            switch (escape) {
            case '"':
            case '\\':
            case '/': out += escape; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                auto unit = hex4();
                if (!unit)
                    return std::nullopt;
                bool surrogate = *unit >= 0xD800 && *unit <= 0xDFFF;
                base::append_utf8(out, surrogate ? U'\uFFFD' : static_cast<char32_t>(*unit));
                break;
            }
            default: return std::nullopt;
            }
        }
        return std::nullopt;
    }

    bool word(std::string_view w)
    {
        if (m_text.substr(m_at, w.size()) != w)
            return false;
        m_at += w.size();
        return true;
    }

    bool number()
    {
        take('-');
        // A leading zero ends the integer part, as JSON demands. For "01" the 0 is taken and the 1
        // stays unread, so `string_member` then finds neither a comma nor a brace and refuses the
        // text.
        if (take('0')) {
        } else if (!digits()) {
            return false;
        }
        if (take('.') && !digits())
            return false;
        if (take('e') || take('E')) {
            if (!take('+'))
                take('-');
            if (!digits())
                return false;
        }
        return true;
    }

private:
    bool digits()
    {
        auto start = m_at;
        while (!at_end() && peek() >= '0' && peek() <= '9')
            ++m_at;
        return m_at > start;
    }

    std::optional<std::uint32_t> hex4()
    {
        // `m_at` never passes the end, so the subtraction can't wrap; the test also lets the loop
        // index four characters without checking each.
        if (m_text.size() - m_at < 4)
            return std::nullopt;
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            char c = m_text[m_at++];
            int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F'                                        ? c - 'A' + 10
                                                                              : -1;
            if (digit < 0)
                return std::nullopt;
            value = value * 16 + std::uint32_t(digit);
        }
        return value;
    }

    std::string_view m_text;
    std::size_t m_at { 0 };
};

// A string value, or an empty optional inside for any other readable value; none when unreadable.
std::optional<std::optional<std::string>> value(Scanner& scan)
{
    // The two levels of optional keep "not a string" apart from "not readable": true, null or 12
    // give a filled outer optional with an empty inner one, while an array or a nested object
    // gives none and fails the whole text.
    if (scan.peek() == '"') {
        auto text = scan.string();
        if (!text)
            return std::nullopt;
        return std::optional<std::string>(std::move(*text));
    }
    if (scan.word("true") || scan.word("false") || scan.word("null"))
        return std::optional<std::string>();
    if ((scan.peek() == '-' || (scan.peek() >= '0' && scan.peek() <= '9')) && scan.number())
        return std::optional<std::string>();
    return std::nullopt;
}

}

std::optional<std::string> string_member(std::string_view json, std::string_view name)
{
    Scanner scan(json);
    scan.skip_space();
    if (!scan.take('{'))
        return std::nullopt;
    std::optional<std::string> found;
    for (;;) {
        scan.skip_space();
        auto member = scan.string();
        // A member is required after the opening brace and after each comma, so both "{}" and a
        // trailing comma end here with none.
        if (!member)
            return std::nullopt;
        scan.skip_space();
        if (!scan.take(':'))
            return std::nullopt;
        scan.skip_space();
        auto read = value(scan);
        if (!read)
            return std::nullopt;
        // A later duplicate overwrites an earlier one, even with an empty value: {"a":"x","a":1}
        // gives none for "a". Reading goes on after a match, because the rest of the text must be
        // well formed too.
        if (*member == name)
            found = std::move(*read);
        scan.skip_space();
        if (scan.take(','))
            continue;
        if (scan.take('}'))
            break;
        return std::nullopt;
    }
    scan.skip_space();
    if (!scan.at_end())
        return std::nullopt;
    return found;
}

base::Error refuse(client::LokClient& client, std::string message)
{
    // Logged first, since the message is moved into the error at the end.
    LOG_WARN("ulvo_lok::handshake", "lok: {}", message);
    client.kill_worker();
    return base::Error::invalid_data(std::move(message));
}

Expected pinned_engine()
{
    return { ulvo_engine_identity::PRODUCT, ulvo_engine_identity::VERSION, ulvo_engine_identity::BUILD_ID };
}

base::Result<void> verify(client::LokClient& client, std::filesystem::path const& profile, Expected const& expected)
{
    auto version = TRY(client.version());
    // The rows hold references into `expected`, which outlives the loop.
    std::pair<char const*, std::string const&> const rows[] = {
        { "ProductName", expected.product },
        { "ProductVersion", expected.version },
        { "BuildId", expected.build_id },
    };
    for (auto const& [key, wanted] : rows) {
        auto found = string_member(version, key);
        if (!found)
            return refuse(client, fmt::format("version misses {}: {}", key, version));
        if (*found != wanted)
            return refuse(client, fmt::format("version {} is {}, not {}", key, *found, wanted));
    }
    // The id must stand in the text as written: one the engine wrote with escapes is not this build's.
    if (version.find(expected.build_id) == std::string::npos)
        return refuse(client, fmt::format("not the pinned build {}: {}", expected.build_id, version));

    auto probe = profile / PROBE_NAME;
    TRY(base::write_private_file(probe, PROBE_DOCUMENT));
    auto url = TRY(client::file_url(probe));
    // Needs the file on disk first: the request carries only its URL, and the worker opens it
    // itself.
    auto reply = TRY(client.request(protocol::FrameKind::Probe, ulvo_ipc::put_text({}, url)));
    ulvo_ipc::PayloadReader reader(reply);
    auto red = TRY(reader.u64());
    // The version can match while the painted bytes do not, so a count of zero is refused even
    // after every identity check has passed.
    if (red == 0)
        return refuse(client,
            fmt::format("the pinned build {} paints no BGRA red (unpatched, or another order)", expected.build_id));
    LOG_INFO("ulvo_lok::client", "lok: worker up, {}", version);
    return {};
}

}
