/*
 * Fetches an offer's file on two threads and gives it its final name only after the digest check.
 * A detached reader thread pulls the response body and pushes pieces into a bounded queue; the
 * calling thread pops them, hashes them, writes them to the partial file, reports progress and
 * watches `cancel`. After the hand-over the two sides share only the queue, and each announces its
 * leaving there so that the other stops waiting for it. The closing steps run in a fixed order:
 * flush the data, check the digest, rename, flush the folder.
 */
#include "platform/update/download.h"

#include <array>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <variant>

#include <openssl/evp.h>

#include "base/utf8.h"

#include "base/log.h"
#include "base/unique_fd.h"
#include "platform/storage/file_io.h"
#include "platform/update/url.h"

namespace ulvo_platform::update {

namespace fs = std::filesystem;
namespace chrono = std::chrono;
using namespace std::chrono_literals;

namespace {

constexpr char const* TARGET = "ulvo_platform::update";
constexpr std::size_t PIECE = 65536;
constexpr std::size_t QUEUED_PIECES = 4;
constexpr auto CONNECT_LIMIT = 15s;
constexpr std::uint64_t WRITE_BACK_STEP = 8 * 1024 * 1024;
// A cancel is noticed within this while the server is silent.
constexpr auto PIECE_WAIT = 25ms;

// A piece of the body, the end of it (empty), or the error that ended the reading.
using Piece = std::variant<std::vector<std::uint8_t>, base::Error>;

// The bounded hand-over from the reader thread: the reader blocks while it is full.
class PieceQueue {
public:
    // False when the downloading side has gone.
    bool send(Piece piece)
    {
        std::unique_lock lock(m_mutex);
        // Without `m_receiver_gone` in the condition, a reader facing a full queue would sleep
        // forever once nobody takes pieces any more.
        m_changed.wait(lock, [&] { return m_pieces.size() < QUEUED_PIECES || m_receiver_gone; });
        if (m_receiver_gone)
            return false;
        m_pieces.push_back(std::move(piece));
        // Only a receiver that found the queue empty waits for this.
        if (m_pieces.size() == 1)
            m_changed.notify_all();
        return true;
    }
    void sender_gone()
    {
        std::lock_guard lock(m_mutex);
        m_sender_gone = true;
        m_changed.notify_all();
    }
    void receiver_gone()
    {
        std::lock_guard lock(m_mutex);
        m_receiver_gone = true;
        m_changed.notify_all();
    }
    bool receiver_is_gone()
    {
        std::lock_guard lock(m_mutex);
        return m_receiver_gone;
    }

    struct Waited { };
    struct SenderGone { };
    std::variant<Piece, Waited, SenderGone> receive(chrono::milliseconds wait)
    {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, wait, [&] { return !m_pieces.empty() || m_sender_gone; }))
            return Waited {};
        // Queued pieces are handed out even after the sender has left, so a last error or end
        // marker still arrives before SenderGone.
        if (m_pieces.empty())
            return SenderGone {};
        auto piece = std::move(m_pieces.front());
        m_pieces.pop_front();
        // Only a sender that found the queue full waits for this.
        if (m_pieces.size() == QUEUED_PIECES - 1)
            m_changed.notify_all();
        return piece;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Piece> m_pieces;
    bool m_sender_gone { false };
    bool m_receiver_gone { false };
};

// The body of the reader thread: one read per fresh piece, until the end, an error, or the
// downloading side has gone.
void read_pieces(Response& body, PieceQueue& queue)
{
    std::uint64_t total = 0;
    auto stop = [&] { return queue.receiver_is_gone(); };
    for (;;) {
        std::vector<std::uint8_t> piece(PIECE);
        auto got = body.read(piece, stop);
        if (!got) {
            queue.send(std::move(got).error());
            return;
        }
        total += *got;
        // Counted here as well, because a response may announce no length. The check comes before
        // the send, so the piece that crosses the limit never reaches the file; exactly
        // MAX_DOWNLOAD bytes still pass.
        if (total > MAX_DOWNLOAD) {
            queue.send(base::Error::invalid_data(fmt::format("the body is longer than {} bytes", MAX_DOWNLOAD)));
            return;
        }
        piece.resize(*got);
        // At the end of the body `*got` is 0, and the empty piece is still sent because it is the
        // end marker the downloading side looks for.
        if (!queue.send(std::move(piece)) || *got == 0)
            return;
    }
}

class Sha256 {
public:
    Sha256()
        : m_context(EVP_MD_CTX_new(), EVP_MD_CTX_free)
    {
        if (!m_context || EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr) != 1)
            throw std::bad_alloc();
    }
    void add(std::span<std::uint8_t const> bytes) { EVP_DigestUpdate(m_context.get(), bytes.data(), bytes.size()); }
    // Finishes the digest, so it may be called once and no `add` may follow. SHA-256 gives 32
    // bytes, each written as two digits (0x0a becomes "0a"), so 64 characters in all.
    std::string hex()
    {
        std::array<unsigned char, EVP_MAX_MD_SIZE> digest {};
        unsigned length = 0;
        EVP_DigestFinal_ex(m_context.get(), digest.data(), &length);
        std::string out;
        for (unsigned i = 0; i < length; ++i)
            out += fmt::format("{:02x}", digest[i]);
        return out;
    }

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> m_context;
};

base::Error system_error(int code, std::string message) { return base::Error(base::Error::from_errno(code).kind(), std::move(message)).with_cause(base::Error::from_errno(code)); }

// A rename is recorded in the folder, so the folder needs its own flush to keep it through a power
// loss. A failure is only logged, as the file is already complete under its final name.
void sync_folder(fs::path const& folder)
{
    base::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd || ::fsync(fd.get()) != 0)
        LOG_WARN(TARGET, "update download: {}", system_error(errno, fmt::format("cannot flush {}", folder.native())));
}

}

std::string duration_text(chrono::milliseconds duration)
{
    auto ms = duration.count();
    if (ms % 1000 == 0)
        return fmt::format("{}s", ms / 1000);
    if (ms < 1000)
        return fmt::format("{}ms", ms);
    // 1500 gives "1.500" and then "1.5s"; 1050 gives "1.05s". Whole seconds have returned above,
    // so a digit other than 0 follows the point and the trimming stops there.
    auto text = fmt::format("{}.{:03}", ms / 1000, ms % 1000);
    return text.substr(0, text.find_last_not_of('0') + 1) + "s";
}

std::optional<std::string> download_name(std::string_view url)
{
    // The query and fragment go first, since they may hold slashes of their own: "h/a/b.bin?x=/c"
    // is cut to "h/a/b.bin", loses its host at the first slash and yields "b.bin".
    url = url.substr(0, url.find_first_of("?#"));
    auto scheme_end = url.find("://");
    auto rest = scheme_end == std::string_view::npos ? url : url.substr(scheme_end + 3);
    auto slash = rest.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    rest = rest.substr(slash + 1);
    auto name = rest.substr(rest.rfind('/') == std::string_view::npos ? 0 : rest.rfind('/') + 1);
    if (name.empty() || name == "." || name == ".." || name.find_first_of(":\\") != std::string_view::npos)
        return std::nullopt;
    return std::string(name);
}

base::Result<void> verify_digest(std::string_view digest, std::string_view expected)
{
    // Both lengths are checked before indexing, so an empty or short text fails instead of being
    // read past its end. Only `expected` is lower-cased; `digest` must already be lower case, as
    // `hex` produces it.
    bool same = expected.size() == 64 && digest.size() == 64;
    for (std::size_t i = 0; same && i < 64; ++i) {
        char c = expected[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        same = c == digest[i];
    }
    if (!same)
        return base::Error::invalid_data(fmt::format("the file has sha256 {}, the release says {}", digest, expected));
    return {};
}

base::Result<void> verify_file(fs::path const& path, std::string_view expected)
{
    base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return system_error(errno, fmt::format("cannot open {}", path.native()));
    Sha256 hash;
    std::vector<std::uint8_t> buffer(PIECE);
    for (;;) {
        auto got = ::read(fd.get(), buffer.data(), buffer.size());
        // A signal can interrupt the read before any byte came; that is no failure, so it is tried
        // again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return system_error(errno, fmt::format("cannot read {}", path.native()));
        if (got == 0)
            break;
        hash.add(std::span(buffer).first(static_cast<std::size_t>(got)));
    }
    return verify_digest(hash.hex(), expected);
}

base::Result<void> remove_if_present(fs::path const& path)
{
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return system_error(errno, fmt::format("cannot remove {}", path.native()));
    return {};
}

base::Result<std::optional<fs::path>> download(Offer const& offer, fs::path const& folder, std::atomic<bool> const& cancel,
    chrono::milliseconds stall, Progress const& progress, ClientOptions const& options)
{
    auto host = TRY(allowed_host(offer.url));
    auto name = download_name(offer.url);
    if (!name)
        return base::Error::invalid_input(fmt::format("{} names no safe file", shown_url(offer.url)));
    auto partial = folder / (*name + ".part");
    auto final_path = folder / *name;
    auto version = offer.version.text();
    LOG_INFO(TARGET, "update download: {} from {}", version, host);

    // The common exit for errors once the partial file may exist. A failed removal is only logged,
    // so the caller still gets the error that ended the download.
    auto failed = [&](base::Error error) -> base::Result<std::optional<fs::path>> {
        LOG_WARN(TARGET, "update download: {} failed: {}", version, error);
        if (auto removed = remove_if_present(partial); !removed)
            LOG_WARN(TARGET, "update download: {}", removed.error());
        return error;
    };
    auto stalled = [&] { return base::Error::timed_out(fmt::format("the download stalled: no data for {}", duration_text(stall))); };
    auto cancelled = [&]() -> base::Result<std::optional<fs::path>> {
        LOG_INFO(TARGET, "update download: {} cancelled", version);
        // A failed removal turns the cancel into an error. The file may still be open here: its
        // name goes at once, its space when the descriptor closes.
        TRY(remove_if_present(partial));
        return std::nullopt;
    };

    // Never through a link planted in the folder, and readable by nobody else while it grows. The
    // file comes before the request: a reader thread started first would be left reading a body
    // nobody takes, still inside the TLS library when the program ends.
    base::UniqueFd file(::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    // The mode given to open counts only when the file is created; fchmod also narrows a leftover
    // partial file, whose old content O_TRUNC has dropped.
    if (!file || ::fchmod(file.get(), 0600) != 0)
        return failed(system_error(errno, fmt::format("cannot create {}", partial.native())));

    // There is no total limit, as a large file may take long; `stall` bounds the silence instead,
    // and connecting has its own limit.
    Client client({ .total = {}, .connect = CONNECT_LIMIT, .idle = stall }, options);
    auto response = fetch(client, offer.url);
    // A server that goes silent before its headers has stalled as much as one that stops midway.
    if (!response && passed_idle_limit(response.error()))
        return failed(stalled());
    if (!response)
        return failed(std::move(response).error());
    auto total = response->length();
    if (total && *total > MAX_DOWNLOAD)
        return failed(base::Error::invalid_data("the download was interrupted")
                          .with_cause(base::Error::invalid_data(fmt::format("the server announces {} bytes, more than {}", *total, MAX_DOWNLOAD))));

    // The reader thread owns the body; the queue outlives whichever side ends last.
    auto queue = std::make_shared<PieceQueue>();
    // Its destructor runs on each return below, and on an exception, so the detached reader is
    // released from a full queue or a silent server whichever way this function ends.
    struct LeaveQueue {
        std::shared_ptr<PieceQueue> queue;
        ~LeaveQueue() { queue->receiver_gone(); }
    } leave { queue };
    try {
        // The detached thread may outlive this call, so it holds the queue and the body by shared
        // pointers and refers to nothing on this stack.
        std::thread([queue, body = std::make_shared<Response>(std::move(*response))] {
            read_pieces(*body, *queue);
            queue->sender_gone();
        }).detach();
    } catch (std::system_error const&) {
        return failed(base::Error::other("the download thread ended early"));
    }

    Sha256 hash;
    std::uint64_t so_far = 0;
    std::uint64_t flushed = 0;
    // `fetch` is not given `cancel`, so one set while the headers were awaited is first noticed
    // here.
    if (cancel.load())
        return cancelled();
    for (bool ended = false; !ended;) {
        auto next = queue->receive(PIECE_WAIT);
        if (std::holds_alternative<PieceQueue::Waited>(next)) {
            if (cancel.load())
                return cancelled();
            continue;
        }
        if (std::holds_alternative<PieceQueue::SenderGone>(next))
            return failed(base::Error::other("the download thread ended early"));
        auto& piece = std::get<Piece>(next);
        if (auto* error = std::get_if<base::Error>(&piece)) {
            // The kind alone is enough here: the connection already stands and no total limit is
            // set, which leaves the idle limit as what can time out a body read.
            if (error->kind() == base::ErrorKind::TimedOut)
                return failed(stalled());
            return failed(base::Error(error->kind(), "the download was interrupted").with_cause(*error));
        }
        auto& bytes = std::get<std::vector<std::uint8_t>>(piece);
        if (bytes.empty()) {
            ended = true;
            continue;
        }
        hash.add(bytes);
        if (auto written = storage::write_fd(file.get(), base::as_chars(bytes)); !written)
            return failed(base::Error(written.error().kind(), fmt::format("cannot write {}", partial.native())).with_cause(written.error()));
        so_far += bytes.size();
        // Start the disk writing what has come so far, so the flush at the end waits only for
        // the last few pieces instead of the whole file.
        if (so_far - flushed >= WRITE_BACK_STEP) {
            ::sync_file_range(file.get(), static_cast<off_t>(flushed), static_cast<off_t>(so_far - flushed), SYNC_FILE_RANGE_WRITE);
            // The next range begins where this one ended; with full pieces that is every 128
            // pieces (128 * 65536 bytes = 8 MiB). The call only starts the writing, so the fsync
            // below is still needed.
            flushed = so_far;
        }
        if (progress)
            progress(so_far, total);
        if (cancel.load())
            return cancelled();
    }
    // The flush comes before the rename, so that after a crash the final name does not stand for a
    // file whose data never reached the disk.
    if (::fsync(file.get()) != 0)
        return failed(system_error(errno, fmt::format("cannot flush {}", partial.native())));
    if (auto matched = verify_digest(hash.hex(), offer.sha256); !matched)
        return failed(std::move(matched).error());
    file.reset();
    // Both names lie in the same folder, so the rename replaces an earlier file in one step:
    // others see the old file or the new one, not a mix.
    if (::rename(partial.c_str(), final_path.c_str()) != 0)
        return system_error(errno, fmt::format("cannot move {} into place", partial.native()));
    sync_folder(folder);
    LOG_INFO(TARGET, "update download: {} saved to {}", version, final_path.native());
    return final_path;
}

}
