/*
 * Starts the worker process, talks to it over pipes and ends it. `start_worker` launches the
 * process and `adopt_worker` wraps it in a `LokClient` with its output reader, feed and error
 * relay. A request passes the one-time engine check, is written as a numbered frame by `send`, and
 * gets its answer in `take_reply`. Transport failures go through `fail`, which kills and reaps the
 * worker, while an error reply from the worker leaves it running. `shutdown` asks the worker to
 * leave and kills it if no proper answer comes.
 */
#include "lok/client/lok_client.h"

#include <csignal>
#include <mutex>

#include <fmt/format.h>

#include "base/fatal.h"
#include "base/log.h"
#include "base/utf8.h"
#include "lok/client/locate.h"
#include "lok/protocol/frame_kind.h"
#include "lok/protocol/limits.h"

namespace ulvo_lok::client {

namespace fs = std::filesystem;
using base::Error;
using base::Result;
using protocol::kind_of;
using ulvo_ipc::Frame;

namespace {

constexpr char const* TARGET = "ulvo_lok::client";

// The number the worker finds the shared tile memory under.
constexpr int SHARED_TILES_FD = 3;

// The engine took 167 s over 40 MiB of HTML table rows (476 000 of them, a fresh sheet, unloaded
// machine): about 4 s a MiB, allowed here more than twice over.
constexpr std::chrono::milliseconds PASTE_TIME_PER_MIB { 10000 };

// Starts at 1, so a default `LokDoc`, whose worker is 0, belongs to no client.
std::atomic<std::uint64_t> g_next_identity { 1 };

// A write to a worker that died must come back as an error, not end this program.
void ignore_broken_pipes()
{
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

// A key or typed text keeps the engine 1-5 ms (a digit about 3, its cell laid out again), and the
// snapshot of what it changed comes just before its reply: a caller asleep by then woke 1-5 ms
// late on a loaded machine, and the snapshot waited with it.
std::chrono::microseconds look_for_reply(FrameKind kind)
{
    // 6 ms lies just past the 1-5 ms such a request takes, so the reply normally comes while the
    // caller is still looking.
    if (kind == FrameKind::Key || kind == FrameKind::TextInput || kind == FrameKind::Step)
        return std::chrono::microseconds(6000);
    return WorkerOutput::LOOK_FOR_REPLY;
}

// Past the worker's own limits, so a worker that is only slow answers first. The engine takes a
// paste in one call, which it spends on every row of it: the paste's time grows with its size,
// and a paste as large as a frame takes minutes.
std::chrono::milliseconds reply_deadline(FrameKind kind, std::size_t payload_size)
{
    using namespace std::chrono_literals;
    switch (kind) {
    case FrameKind::Paste:
        // The shift counts whole MiB and rounds down; the fixed minute covers the remainder. A 40
        // MiB paste gets 60 + 40 * 10 = 460 s, against the 167 s measured, and one below 1 MiB
        // gets 60 s.
        return 60s + PASTE_TIME_PER_MIB * (payload_size >> 20);
    case FrameKind::Open:
    case FrameKind::OpenText:
    case FrameKind::Probe:
        return protocol::load_time_setting() + 30s;
    case FrameKind::SaveAs:
    case FrameKind::ExportPdf:
    case FrameKind::SaveCsv:
        return 10min;
    case FrameKind::Shutdown:
        return protocol::TEARDOWN_BOUND + 10s;
    default:
        return 60s;
    }
}

// The payload of an error reply is its text. When that text can't be read, the reading error is
// returned in its place.
Error reply_error(Frame const& frame)
{
    ulvo_ipc::PayloadReader reader(frame.payload);
    auto text = reader.text();
    if (!text)
        return std::move(text).error();
    return Error::other(std::move(*text));
}

}

// Members are initialised in the order the class declares them. So `m_handshake` copies the
// profile before `m_profile` moves it away, and `m_writer` gets its descriptor from an `m_input`
// that is already filled.
LokClient::LokClient(Parts parts)
    : m_reader(std::move(parts.reader))
    , m_handshake(HandshakePending { parts.profile })
    , m_input(std::move(parts.input))
    , m_writer(m_input.get())
    , m_output(std::move(parts.output))
    , m_feed(std::move(parts.feed))
    , m_relay(std::move(parts.relay))
    , m_identity(g_next_identity.fetch_add(1))
    , m_child(std::move(parts.child))
    , m_profile(std::move(parts.profile))
    , m_shared_tiles(parts.shared_tiles ? TilePool::make(std::move(*parts.shared_tiles), protocol::SHARED_TILE_STAGING) : nullptr)
{
}

// Each member has to be traded, and a new one must be added here. `m_writer` works on the
// descriptor `m_input` owns, so those two must move together, and `m_next_id` has to stay with the
// worker whose replies it numbers. Trading `m_identity` is what makes `check_doc` refuse handles
// of the former worker.
void LokClient::swap(LokClient& other) noexcept
{
    using std::swap;
    swap(m_reader, other.m_reader);
    swap(m_handshake, other.m_handshake);
    swap(m_input, other.m_input);
    swap(m_writer, other.m_writer);
    swap(m_output, other.m_output);
    swap(m_feed, other.m_feed);
    swap(m_relay, other.m_relay);
    swap(m_final_error, other.m_final_error);
    swap(m_next_id, other.m_next_id);
    swap(m_identity, other.m_identity);
    swap(m_child, other.m_child);
    swap(m_shut_down, other.m_shut_down);
    swap(m_author, other.m_author);
    swap(m_profile, other.m_profile);
    swap(m_expected, other.m_expected);
    swap(m_shared_tiles, other.m_shared_tiles);
    swap(m_reply_deadline, other.m_reply_deadline);
}

LokClient::~LokClient()
{
    // A destructor can't return the error, so it is logged. After an earlier `shutdown` this call
    // does nothing.
    if (auto done = shutdown(); !done)
        LOG_WARN(TARGET, "lok: shutdown failed: {}", done.error());
}

Result<SharedClient> LokClient::spawn(fs::path const& engine_dir, fs::path const& profile)
{
    return spawn_worker(engine_dir, profile, false);
}

Result<void> LokClient::write(FrameKind kind, std::uint64_t id, Payload const& payload, bool more)
{
    if (more)
        TRY(ulvo_ipc::put_frame(m_writer, protocol::wire(kind), id, payload));
    else
        TRY(ulvo_ipc::write_frame(m_writer, protocol::wire(kind), id, payload));
    // Rousing the output's reader costs a thread wake-up: done while the worker works. A tile is
    // most often followed by the next one, which would send the reader aside again at once.
    m_reader->begin_request(kind == FrameKind::PaintTile || kind == FrameKind::PaintTileShared, look_for_reply(kind));
    return {};
}

Result<void> LokClient::engine_check()
{
    if (std::holds_alternative<HandshakeVerified>(m_handshake))
        return {};
    // A failed check is final for this worker: later requests get the stored text and nothing is
    // sent.
    if (auto const* failed = std::get_if<HandshakeFailed>(&m_handshake))
        return Error::other(fmt::format("the worker failed its check: {}", failed->text));
    // Moved out first, because assigning the new state destroys the pending one that holds the
    // path.
    auto profile = std::move(std::get<HandshakePending>(m_handshake).profile);
    // Verified before anything is sent, so the check's own requests do not start it again.
    m_handshake = HandshakeVerified {};
    auto verified = verify_engine(*this, profile);
    // Any failure counts, a broken pipe or an unwritable probe file as much as a wrong build.
    if (!verified)
        m_handshake = HandshakeFailed { verified.error().text() };
    return verified;
}

Result<Payload> LokClient::request(FrameKind kind, Payload payload)
{
    TRY(engine_check());
    return send_and_wait(kind, payload);
}

Result<Payload> LokClient::request_borrowed(FrameKind kind, Payload const& payload)
{
    TRY(engine_check());
    // Takes the payload by reference so that no further copy of the secret is made here, and marks
    // it so `send` wipes the writer's buffer.
    return send_and_wait(kind, payload, Holds::Secret);
}

Result<Payload> LokClient::send_and_wait(FrameKind kind, Payload const& payload, Holds holds)
{
    return take_reply(TRY(send(kind, payload, holds)));
}

Result<LokClient::Sent> LokClient::send(FrameKind kind, Payload const& payload, Holds holds, bool more)
{
    // The worker's output has already ended, so no reply could come; the stored error is reported
    // again for this request.
    if (m_final_error)
        return fail(kind, *m_final_error);
    // Refused before a byte is written, so the stream stays whole and the worker has no cause to go.
    if (payload.size() > ulvo_ipc::FRAME_CAP)
        return ulvo_ipc::over_cap_error(base::ErrorKind::InvalidInput, payload.size(), ulvo_ipc::FRAME_CAP);
    // Ids count up from 1 per worker, and the reply has to carry the same one.
    auto id = ++m_next_id;
    auto written = write(kind, id, payload, more);
    // Wiped before the result is looked at, so a failed write leaves no secret in the buffer
    // either.
    if (holds == Holds::Secret)
        m_writer.wipe_spent();
    if (!written)
        return fail(kind, written.error());
    // A deadline set on the client replaces the one by kind, for pastes and saves too.
    return Sent { kind, id, m_reply_deadline.value_or(reply_deadline(kind, payload.size())) };
}

// Replies must be taken in the order their requests were sent. With requests 5 and 6 written,
// taking 6 first would read the reply to 5, fail the id check and end the worker.
Result<Payload> LokClient::take_reply(Sent sent)
{
    auto [kind, id, deadline] = sent;
    // A frame written with more to come leaves now at the latest, so that its reply can come.
    if (auto flushed = m_writer.flush(); !flushed)
        return fail(kind, flushed.error());
    auto reply = next_reply(kind, deadline);
    if (!reply)
        return fail(kind, reply.error());
    auto frame = std::move(*reply);
    if (auto matched = ulvo_ipc::check_reply_id(id, frame.id, 0); !matched)
        return fail(kind, matched.error());
    if (kind_of(frame) == FrameKind::ReplyOk)
        return std::move(frame.payload);
    // The worker refused the request but is still in step with this side, so it is kept and only
    // the error is passed on.
    if (kind_of(frame) == FrameKind::ReplyError)
        return reply_error(frame);
    return Error::invalid_data(fmt::format("unknown reply {}", frame.kind));
}

Result<Frame> LokClient::next_reply(FrameKind kind, std::chrono::milliseconds deadline)
{
    // The time allowed is counted from here, not from when the frame was written. For requests
    // sent together, each reply gets its full time once its turn comes.
    auto item = m_reader->next_reply(std::chrono::steady_clock::now() + deadline);
    if (!item && item.error().kind() == base::ErrorKind::TimedOut) {
        // The general timeout is replaced by a text naming the request and the wait; its kind
        // stays `TimedOut`.
        item = Error::timed_out(fmt::format("the lok worker is stuck: no answer to request {} within {} s", kind,
            std::chrono::duration<double>(deadline).count()));
        LOG_ERROR(TARGET, "lok: {}; it is ended", item.error().text());
    }
    // Remembered so that later calls to `send` fail before writing and `shutdown` skips its
    // request.
    if (!item)
        m_final_error = item.error();
    return item;
}

Result<void> LokClient::check_doc(LokDoc const& doc) const
{
    if (doc.worker != m_identity)
        return Error::not_found("a document of another lok worker");
    return {};
}

Result<Payload> LokClient::doc_request(LokDoc const& doc, FrameKind kind, Payload fields)
{
    return take_reply(TRY(send_doc_request(doc, kind, std::move(fields))));
}

Result<LokClient::Sent> LokClient::send_doc_request(LokDoc const& doc, FrameKind kind, Payload fields, bool more)
{
    // The handle is checked first, so a foreign one is refused without starting the engine check
    // or sending anything.
    TRY(check_doc(doc));
    TRY(engine_check());
    auto payload = ulvo_ipc::put_u64({}, doc.document);
    payload.insert(payload.end(), fields.begin(), fields.end());
    return send(kind, payload, Holds::Plain, more);
}

void LokClient::kill_worker()
{
    (void)m_child.kill();
    (void)m_child.wait();
}

// Killing comes before waiting, since a stuck worker would otherwise never be reaped. The relay is
// finished only after that, when the worker can add no more error output, and its last error, if
// there is one, ends the message. The kind of the original error is kept, so a timeout can still
// be told from a broken pipe.
Error LokClient::fail(FrameKind kind, Error const& error)
{
    (void)m_child.kill();
    auto status = m_child.wait();
    auto status_text = status ? exit_status_text(*status) : status.error().text();
    LOG_ERROR(TARGET, "lok: the worker failed on request {} ({})", kind, status_text);
    auto last_error = m_relay.finish();
    auto tail = last_error ? ": " + *last_error : std::string();
    return { error.kind(), fmt::format("the lok worker failed: {} ({}){}", error.text(), status_text, tail) };
}

Result<void> LokClient::shutdown()
{
    if (m_shut_down)
        return {};
    // Set before anything can fail: shutdown is tried once, and later calls, the destructor's
    // among them, return success whatever this one reports.
    m_shut_down = true;

    // Written directly, not through `request`, so a worker that was never used isn't put through
    // the engine check just to be stopped.
    auto id = ++m_next_id;
    std::optional<Error> pending;
    bool answered = false;
    if (m_final_error) {
        pending = fail(FrameKind::Shutdown, *m_final_error);
    } else if (auto written = write(FrameKind::Shutdown, id, {}); !written) {
        pending = written.error();
    } else if (auto reply = next_reply(FrameKind::Shutdown, m_reply_deadline.value_or(reply_deadline(FrameKind::Shutdown, 0))); !reply) {
        pending = fail(FrameKind::Shutdown, reply.error());
    } else if (auto matched = ulvo_ipc::check_reply_id(id, reply->id, 0); !matched) {
        pending = matched.error();
    } else if (kind_of(*reply) == FrameKind::ReplyError) {
        pending = reply_error(*reply);
    } else if (kind_of(*reply) != FrameKind::ReplyOk) {
        pending = Error::invalid_data(fmt::format("bad shutdown answer: {}", *reply));
    } else {
        answered = true;
    }

    // Only a worker that answered may exit by itself; waiting for any other could block for good.
    if (!answered)
        (void)m_child.kill();
    auto status = m_child.wait();
    if (!status) {
        (void)m_child.kill();
        return Error(status.error().kind(), fmt::format("the lok worker could not be reaped: {}", status.error().text()));
    }
    // Comes before the exit status, because a worker killed above exits with a failure that would
    // hide the real cause.
    if (pending)
        return std::move(*pending);
    // A good answer isn't enough: a worker that crashes during its teardown is still reported.
    if (!exit_status_success(*status))
        return Error::other(fmt::format("the lok worker exited as {}", exit_status_text(*status)));
    LOG_INFO(TARGET, "lok: worker down ({})", exit_status_text(*status));
    return {};
}

std::optional<std::string> LokClient::exit_text()
{
    // Two levels: the outer result says whether the status could be read, the inner optional
    // whether the worker has ended. A failed read is returned as text too, so callers see it as an
    // ended worker.
    auto status = m_child.try_wait();
    if (!status)
        return status.error().text();
    if (!*status)
        return std::nullopt;
    return exit_status_text(**status);
}

Result<StartedWorker> start_worker(fs::path const& engine_dir, fs::path const& profile, bool development)
{
    // Made first, as the private "tmp" folder goes inside it, and both must exist before the
    // worker starts.
    TRY(make_private_dir(profile));
    auto worker = TRY(worker_path());
    LOG_INFO(TARGET, "lok: worker from {}", worker.string());

    ChildProcess::Launch launch;
    launch.program = worker;
    launch.args = { engine_dir.string(), profile.string() };
    launch.env = {
        { "SAL_FORCE_HIDPI_SCALING", "1" },
        { "SAL_NOLOCK_PROFILE", "1" },
        { "SAL_DISABLESKIA", "1" },
        { "SAL_LOK_OPTIONS", "unipoll:sc_print_twips_msgs" },
    };
    if (development)
        launch.args.push_back("--dev");
    if (char const* sal_log = std::getenv("ULVO_LOK_SAL_LOG"); sal_log && base::is_valid_utf8(sal_log))
        launch.env.emplace_back("SAL_LOG", sal_log);
    auto tmp = profile / "tmp";
    TRY(make_private_dir(tmp));
    launch.env.emplace_back("TMPDIR", tmp.string());

    // Failing to get shared memory doesn't stop the start: the worker is then given neither
    // descriptor nor variable.
    auto shared_tiles = ulvo_ipc::SharedBuffer::create(SHARED_TILE_BYTES);
    if (shared_tiles) {
        // The launch holds just the descriptor's number, so `shared_tiles` has to stay open until
        // the spawn is done; it is moved into the result only afterwards.
        launch.descriptors.emplace_back(shared_tiles->fd(), SHARED_TILES_FD);
        launch.env.emplace_back(protocol::SHARED_TILES_FD_ENV, std::to_string(SHARED_TILES_FD));
    } else {
        LOG_WARN(TARGET, "lok: tiles come through the pipe: {}", shared_tiles.error());
    }

    // Called here and again in `adopt_worker`, since a worker may be adopted by a program that
    // never ran this function; the second call in one process does nothing.
    ignore_broken_pipes();
    auto child = ChildProcess::spawn(launch);
    if (!child)
        return Error(child.error().kind(), fmt::format("lok-worker spawn: {}", child.error().text()));
    std::optional<ulvo_ipc::SharedBuffer> tiles;
    if (shared_tiles)
        tiles = std::move(*shared_tiles);
    return StartedWorker { std::move(*child), std::move(tiles), profile };
}

Result<SharedClient> adopt_worker(StartedWorker worker)
{
    ignore_broken_pipes();
    // The worker has the memory under its own number; the mapping outlives this descriptor.
    if (worker.shared_tiles)
        worker.shared_tiles->close_fd();
    // `release` hands the descriptor over to the relay. All three pipes are taken out before
    // `worker.child` is moved into the parts below.
    auto relay = ulvo_ipc::relay::spawn_relay("lok-worker", worker.child.take_stderr().release());
    auto input = worker.child.take_stdin();
    // Shared by the reader and the client, so the pipe stays open even if the reader stops early.
    auto output = std::make_shared<UniqueFd const>(worker.child.take_stdout());
    auto feed = std::make_shared<Feed>();
    auto reader = std::make_shared<WorkerOutput>(output, feed);
    // Reading starts before the client exists; the feed is already in place to take what arrives.
    start_output_reader(reader);

    return std::make_shared<base::NamedMutex<LokClient>>("the worker lock",
        LokClient::Parts {
            .child = std::move(worker.child),
            .input = std::move(input),
            .output = std::move(output),
            .reader = std::move(reader),
            .feed = std::move(feed),
            .relay = std::move(relay),
            .profile = std::move(worker.profile),
            .shared_tiles = std::move(worker.shared_tiles),
        });
}

Result<SharedClient> spawn_worker(fs::path const& engine_dir, fs::path const& profile, bool development)
{
    return adopt_worker(TRY(start_worker(engine_dir, profile, development)));
}

bool is_stale_error(Error const& error)
{
    // Matches the worker's own refusals, which `reply_error` passes on unchanged. Errors from
    // `fail` begin with "the lok worker failed: ", so a transport failure is not taken for a stale
    // revision.
    return error.text().starts_with("stale: ");
}

}
