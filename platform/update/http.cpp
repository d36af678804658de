/*
 * Runs each GET on libcurl's multi interface, moved along by the calling thread instead of a
 * thread of its own. `Client::get` builds a Transfer, sets the curl options and pumps it until the
 * headers are in; `Response::read` pumps the same transfer on for the body. Both go through
 * `drive`, during which curl calls the header and body callbacks that fill the Transfer. The body
 * buffer is bounded: when the reader falls behind, the body callback pauses the transfer, and the
 * next `drive` resumes it.
 */
#include "platform/update/http.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include <curl/curl.h>
#include <openssl/ssl.h>

namespace ulvo_platform::update {

namespace chrono = std::chrono;
using Clock = chrono::steady_clock;

namespace {

// Bytes the body may hold back from the reader before the transfer pauses.
constexpr std::size_t HELD_BODY = 65536;
// The longest single wait, so `stop` is asked often enough.
constexpr chrono::milliseconds WAIT_STEP { 50 };
// Shared by `drive`, which writes it, and `passed_idle_limit`, which looks for it. Timeouts
// reported by curl get the same error kind, so this text is what tells them apart.
constexpr std::string_view IDLE_TEXT = "no data for ";

bool iequals(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

std::string_view trim(std::string_view text)
{
    auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

void global_init()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}

// curl keeps raw pointers to this object for its callbacks and error text, so it must stay at one
// address while the handles live. Moving a Response moves only the pointer to it.
struct Response::Transfer {
    CURLM* multi { nullptr };
    CURL* easy { nullptr };
    curl_slist* resolve { nullptr };
    std::optional<std::filesystem::path> extra_roots;
    std::optional<chrono::milliseconds> idle;
    char error_text[CURL_ERROR_SIZE] {};

    long status { 0 };
    std::vector<std::pair<std::string, std::string>> headers;
    bool headers_done { false };
    std::string body;
    std::size_t body_read { 0 };
    bool paused { false };
    bool finished { false };
    CURLcode result { CURLE_OK };
    Clock::time_point last_data {};

    // The easy handle leaves the multi handle before either is freed, and the resolve list goes
    // last because curl only borrows it. The null checks serve a transfer that `get` gave up half
    // built.
    ~Transfer()
    {
        if (multi && easy)
            curl_multi_remove_handle(multi, easy);
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
        curl_slist_free_all(resolve);
    }

    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self_pointer)
    {
        auto& self = *static_cast<Transfer*>(self_pointer);
        std::string_view line(data, size * count);
        self.last_data = Clock::now();
        if (line.ends_with('\n'))
            line.remove_suffix(1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.starts_with("HTTP/")) {
            // Every response starts over, an interim 1xx one included.
            self.headers.clear();
            auto space = line.find(' ');
            // In "HTTP/1.1 200 OK" the three characters after the first space give 200; a line
            // without a space gives 0.
            self.status = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
        } else if (line.empty()) {
            // A blank line ends each header block, but after an interim answer such as 103 the
            // real one is still to come.
            self.headers_done = self.status >= 200;
        } else if (auto colon = line.find(':'); colon != std::string_view::npos && line[0] != ' ' && line[0] != '\t') {
            // The split is at the first colon, so a value may hold colons itself. Lines that begin
            // with a blank, the old form of a continued header, are left out.
            self.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
        }
        return size * count;
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self_pointer)
    {
        auto& self = *static_cast<Transfer*>(self_pointer);
        self.last_data = Clock::now();
        self.headers_done = true;
        // Pausing makes curl keep this data and hand it over again later, so none of it may be
        // stored first. The check looks at what is already held, so the buffer can pass HELD_BODY
        // by one delivery.
        if (self.body.size() - self.body_read >= HELD_BODY) {
            self.paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        // Bytes already read are dropped here in one go, so `read` only has to move an index.
        if (self.body_read > 0) {
            self.body.erase(0, self.body_read);
            self.body_read = 0;
        }
        self.body.append(data, size * count);
        return size * count;
    }

    static CURLcode on_tls_context(CURL*, void* context, void* self_pointer)
    {
        auto& self = *static_cast<Transfer*>(self_pointer);
        if (self.extra_roots
            && SSL_CTX_load_verify_locations(static_cast<SSL_CTX*>(context), self.extra_roots->c_str(), nullptr) != 1)
            return CURLE_SSL_CACERT_BADFILE;
        return CURLE_OK;
    }

    // Meant for a finished transfer whose result is not CURLE_OK. The error buffer usually says
    // more than the code's general text, which serves when the buffer is empty.
    base::Error failure() const
    {
        auto text = error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(result));
        switch (result) {
        case CURLE_OPERATION_TIMEDOUT:
            return base::Error::timed_out(text);
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
            return base::Error::not_found(text);
        default:
            return base::Error::other(text);
        }
    }

    // Lets curl move what it can without waiting.
    base::Result<void> perform()
    {
        int running = 0;
        if (auto code = curl_multi_perform(multi, &running); code != CURLM_OK)
            return base::Error::other(curl_multi_strerror(code));
        int left = 0;
        // A transfer's own failure comes back through this message, not through the code of
        // curl_multi_perform, so `perform` can succeed while `result` holds an error.
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg == CURLMSG_DONE) {
                finished = true;
                result = message->data.result;
            }
        }
        return {};
    }

    // Waits until `ready` holds, the transfer ended, the idle limit passed or `stop` says so. The
    // connection is only waited for when curl had nothing: TLS may hold bytes the socket no
    // longer shows.
    base::Result<void> drive(auto ready, std::function<bool()> const& stop)
    {
        // The idle clock starts afresh with each call, so time the caller spent between two reads
        // is not charged to the server.
        last_data = Clock::now();
        for (;;) {
            if (paused) {
                // Cleared before the call, because curl may deliver the held data from inside
                // curl_easy_pause, and `on_body` may then pause again.
                paused = false;
                curl_easy_pause(easy, CURLPAUSE_CONT);
            }
            if (ready() || finished)
                return {};
            TRY(perform());
            if (ready() || finished)
                return {};
            if (stop && stop())
                return base::Error(base::ErrorKind::Interrupted, "the reader was stopped");
            auto wait = WAIT_STEP;
            if (idle) {
                auto quiet = chrono::duration_cast<chrono::milliseconds>(Clock::now() - last_data);
                if (quiet >= *idle)
                    return base::Error::timed_out(fmt::format("{}{} ms", IDLE_TEXT, idle->count()));
                // With an idle limit of 1000 ms and 980 ms of silence, the wait is 20 ms rather
                // than the full 50, so the limit is noticed on time.
                wait = std::min(wait, *idle - quiet);
            }
            if (auto code = curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max<long>(wait.count(), 1)), nullptr);
                code != CURLM_OK)
                return base::Error::other(curl_multi_strerror(code));
        }
    }
};

Response::Response(std::unique_ptr<Transfer> transfer)
    : m_transfer(std::move(transfer))
{
}

// Defaulted here, where Transfer is complete, since the unique_ptr must be able to delete it. A
// moved-from Response holds no transfer, so the methods below must not be called on it.
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

long Response::status() const { return m_transfer->status; }

std::optional<std::string> Response::header(std::string_view name) const
{
    for (auto const& [key, value] : m_transfer->headers) {
        if (iequals(key, name))
            return value;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> Response::length() const
{
    curl_off_t length = -1;
    // curl reports -1 when the length is unknown.
    if (curl_easy_getinfo(m_transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(length);
}

base::Result<std::size_t> Response::read(std::span<std::uint8_t> into, std::function<bool()> const& stop)
{
    auto& t = *m_transfer;
    TRY(t.drive([&] { return t.body.size() > t.body_read; }, stop));
    auto held = t.body.size() - t.body_read;
    // Nothing held means the transfer has ended. Bytes that arrived before a failed end are handed
    // out first, and the failure shows on the read after them.
    if (held == 0) {
        if (t.result != CURLE_OK)
            return t.failure();
        return 0;
    }
    // `into` must have room: an empty one would give 0, which stands for the end of the body.
    auto count = std::min(held, into.size());
    std::memcpy(into.data(), t.body.data() + t.body_read, count);
    t.body_read += count;
    return count;
}

bool passed_idle_limit(base::Error const& error)
{
    // Only the innermost error can match, since `drive` makes it without a cause; the walk finds
    // it under whatever wraps it.
    for (auto const* at = &error; at; at = at->cause())
        if (at->kind() == base::ErrorKind::TimedOut && at->cause() == nullptr && at->text().starts_with(IDLE_TEXT))
            return true;
    return false;
}

Client::Client(ClientLimits limits, ClientOptions options)
    : m_limits(limits)
    , m_options(std::move(options))
{
    global_init();
}

base::Result<Response> Client::get(std::string const& url) const
{
    auto transfer = std::make_unique<Response::Transfer>();
    auto& t = *transfer;
    t.multi = curl_multi_init();
    t.easy = curl_easy_init();
    if (!t.multi || !t.easy)
        return base::Error::other("the HTTP client could not be made");
    t.extra_roots = m_options.extra_roots;
    t.idle = m_limits.idle;
    for (auto const& entry : m_options.resolve)
        t.resolve = curl_slist_append(t.resolve, entry.c_str());

    auto* easy = t.easy;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.error_text);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(HELD_BODY));
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Response::Transfer::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Response::Transfer::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    if (m_options.extra_roots) {
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &Response::Transfer::on_tls_context);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &t);
    }
    if (t.resolve)
        curl_easy_setopt(easy, CURLOPT_RESOLVE, t.resolve);
    if (m_limits.total)
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(m_limits.total->count()));
    if (m_limits.connect)
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_limits.connect->count()));
    if (auto code = curl_multi_add_handle(t.multi, easy); code != CURLM_OK)
        return base::Error::other(curl_multi_strerror(code));

    // No `stop` is passed, so the client's limits are what can cut the wait for the headers short.
    TRY(t.drive([&] { return t.headers_done; }, {}));
    if (!t.headers_done) {
        if (t.result == CURLE_OK)
            return base::Error::unexpected_eof("the server closed the connection before its answer");
        return t.failure();
    }
    // A 3xx status is no error: with following switched off, it reaches the caller as a Response.
    if (t.status >= 400 && t.status <= 599)
        return base::Error::other(fmt::format("the server answered with status {}", t.status));
    return Response(std::move(transfer));
}

}
