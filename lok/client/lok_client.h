#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/named_mutex.h"
#include "ipc/frame.h"
#include "ipc/payload.h"
#include "ipc/relay.h"
#include "ipc/shared_buffer.h"
#include "lok/client/child.h"
#include "lok/client/feed.h"
#include "lok/client/frames.h"
#include "lok/client/handshake.h"
#include "lok/client/tile_pool.h"
#include "lok/protocol/frame_kind.h"
#include "lok/protocol/open_refusals.h"
#include "lok/sheet/parts.h"

namespace ulvo_lok::client {

using protocol::FrameKind;
using ulvo_ipc::Frame;
using ulvo_ipc::Payload;

class LokClient;

// A PDF export's choices; a first page of 0 exports every page.
struct PdfExport {
    std::uint32_t first_page { 0 };
    std::uint32_t last_page { 0 };
    bool notes_in_margin { false };
    bool tracked_changes { false };
    bool handouts { false };
};

// How a text file is read as a sheet: the encoding index (0 UTF-8 ... 6 Windows-1252 ... 8
// ISO-8859-1) and one type per column from the first (0 standard ... 5 do not import).
struct TextImport {
    char32_t separator { ',' };
    std::optional<char32_t> quote { '"' };
    std::uint8_t encoding { 0 };
    std::vector<std::uint8_t> column_types {};
};

struct DocSize {
    std::uint64_t width { 0 };
    std::uint64_t height { 0 };
};

struct SizeAndZoom;
struct Tile;
struct PartList;
enum class TextInputType;
struct StepKey;
using StepResult = std::optional<std::uint64_t>;
struct Flavour;

// What the engine opened a document as, in the engine's numbers.
enum class DocumentKind : std::uint64_t {
    Text = 0,
    Spreadsheet = 1,
    Presentation = 2,
    Drawing = 3,
    Other = 4,
};

// One document open in one worker. Every operation first checks that it belongs to the client.
struct LokDoc {
    std::uint64_t worker { 0 };
    std::uint64_t document { 0 };
    // The document revision this handle was stamped with; 0 when opened.
    std::uint64_t revision { 0 };
    DocumentKind kind { DocumentKind::Text };

    // The view, geometry and input operations (view_ops.cpp).
    base::Result<SizeAndZoom> size_and_zoom(LokClient& client) const;
    base::Result<PartList> parts(LokClient& client) const;
    base::Result<void> set_part(LokClient& client, std::uint64_t part) const;
    base::Result<void> set_view_area(LokClient& client, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
        std::uint32_t tile_pixels, std::int32_t tile_twips) const;
    base::Result<std::vector<sheet::PageRect>> part_rectangles(LokClient& client) const;
    base::Result<std::string> selected_text(LokClient& client) const;
    base::Result<void> complete_function(LokClient& client, std::string_view name) const;
    base::Result<Tile> paint_tile(LokClient& client, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
        std::uint32_t pixel_width, std::uint32_t pixel_height) const;
    base::Result<void> mouse(LokClient& client, std::int32_t type, std::int32_t x, std::int32_t y, std::int32_t count,
        std::int32_t buttons, std::int32_t modifiers) const;
    base::Result<void> key(LokClient& client, char32_t character, std::int32_t key_code) const;
    base::Result<void> text_input(LokClient& client, TextInputType type, std::string_view text) const;
    // Two requests: the start point, then the end point.
    base::Result<void> graphic_selection(LokClient& client, std::int32_t start_x, std::int32_t start_y, std::int32_t end_x,
        std::int32_t end_y) const;
    // None: the key went to the text being edited; else the part now current.
    base::Result<StepResult> step(LokClient& client, std::int32_t step, std::optional<StepKey> key) const;

    // The command operations (command_ops.cpp). A batch is checked whole against the command
    // table before anything is sent; one that names a position is first tied to this handle's
    // revision. The first refusal ends the batch.
    base::Result<void> run_actions(LokClient& client,
        std::span<std::pair<std::string_view, std::vector<std::string>> const> actions) const;
    base::Result<void> run_action(LokClient& client, std::string_view id, std::vector<std::string> texts) const;
    // A command of one argument that holds a secret (a sheet's password): the argument and every
    // copy this process made of it are wiped once sent. The command names no position.
    base::Result<void> run_secret_action(LokClient& client, std::string_view id, std::string& text) const;
    // The engine's answer to a readable command-values query (JSON).
    base::Result<std::string> command_values(LokClient& client, std::string_view query) const;
    // From now on each context menu the engine asks to show over the document comes with the
    // states of these ".uno:" commands, read once the engine asked for it (`DocSnapshot::menu_states`);
    // an empty list stops that.
    base::Result<void> read_states_with_menus(LokClient& client, std::span<std::string const> commands) const;

    // The clipboard operations (clipboard_ops.cpp). A copy gives the flavours of the selection, in
    // the worker's order; a cut only removes the selection.
    base::Result<std::vector<Flavour>> copy(LokClient& client) const;
    base::Result<void> paste(LokClient& client, std::string_view type, std::span<std::uint8_t const> data) const;
    base::Result<void> cut(LokClient& client) const;

    bool operator==(LokDoc const&) const = default;

    // Width and height in twips.
    base::Result<DocSize> size(LokClient& client) const;
    // The option is "" (the document keeps its location), "TakeOwnership" (it moves there) or
    // "ReadBack" (a copy that is read back at once: the engine leaves out the .ods thumbnail and its
    // sync to disk).
    base::Result<void> save_as(LokClient& client, std::filesystem::path const& path, std::string_view format,
        std::string_view option) const;
    base::Result<void> save_to(LokClient& client, std::filesystem::path const& path, std::string_view format) const;
    base::Result<void> save_to_read_back(LokClient& client, std::filesystem::path const& path, std::string_view format) const;
    base::Result<void> save_and_own(LokClient& client, std::filesystem::path const& path, std::string_view format) const;
    base::Result<void> save_csv(LokClient& client, std::filesystem::path const& path, char32_t separator) const;
    base::Result<void> export_pdf(LokClient& client, std::filesystem::path const& path, PdfExport const& choices) const;
    // On success the document leaves the feed; a failed close leaves it there.
    base::Result<void> close(LokClient& client) const;
    // A copy stamped with the document's current revision.
    base::Result<LokDoc> revision_stamp(LokClient& client) const;
    // Inputs, each followed by a revision read, all written before the first reply is read: for
    // each, the input's result and the revision read after it. The worker serves them without
    // waiting for this process in between.
    struct InputAndRevision {
        base::Result<void> result;
        base::Result<std::uint64_t> revision;
    };
    std::vector<InputAndRevision> text_inputs_with_revisions(LokClient& client, std::span<std::pair<TextInputType, std::string_view> const> texts) const;
    InputAndRevision key_with_revision(LokClient& client, char32_t character, std::int32_t key_code) const;
    InputAndRevision mouse_with_revision(LokClient& client, std::int32_t type, std::int32_t x, std::int32_t y, std::int32_t count, std::int32_t buttons,
        std::int32_t modifiers) const;
};

// The engine check runs once per client, before its first request.
struct HandshakePending {
    std::filesystem::path profile;
};
struct HandshakeVerified { };
struct HandshakeFailed {
    std::string text;
};
using Handshake = std::variant<HandshakePending, HandshakeVerified, HandshakeFailed>;

using SharedClient = std::shared_ptr<base::NamedMutex<LokClient>>;

// One worker process: it owns the child and its pipes, sends one request at a time and waits for
// the reply. Always used under "the worker lock" of its `SharedClient`.
class LokClient {
public:
    // What `spawn_worker` hands over.
    struct Parts {
        ChildProcess child;
        UniqueFd input;
        // Shared with the output's reader, which may stop early on a bad frame.
        std::shared_ptr<UniqueFd const> output;
        std::shared_ptr<WorkerOutput> reader;
        std::shared_ptr<Feed> feed;
        ulvo_ipc::relay::Relay relay;
        std::filesystem::path profile;
        // The memory the worker paints tiles into; none when it could not be made.
        std::optional<ulvo_ipc::SharedBuffer> shared_tiles {};
    };

    explicit LokClient(Parts parts);
    LokClient(LokClient const&) = delete;
    LokClient& operator=(LokClient const&) = delete;
    // Shuts the worker down when that has not happened yet.
    ~LokClient();

    static base::Result<SharedClient> spawn(std::filesystem::path const& engine_dir, std::filesystem::path const& profile);

    // Sends one request after the engine check and waits for its reply payload.
    base::Result<Payload> request(FrameKind kind, Payload payload);
    // The same for a payload that holds a secret: the payload stays with the caller to wipe, and
    // the frame's copy in the send buffer is wiped once written.
    base::Result<Payload> request_borrowed(FrameKind kind, Payload const& payload);

    // The engine's version text (JSON).
    base::Result<std::string> version();
    // Opens the document at `path`; an empty password is none. A document that needs its password
    // fails with permission denied, "the document needs its password"; a file the worker refuses
    // fails with the kind of its refusal (`protocol/open_refusals.h`): missing, not a regular file,
    // unreadable, of no known format, too large, or not a sheet where only a sheet is wanted.
    base::Result<LokDoc> open(std::filesystem::path const& path, std::string_view password,
        protocol::Wanted wanted = protocol::Wanted::Any);
    // Reads a text file as a new sheet.
    base::Result<LokDoc> open_text(std::filesystem::path const& path, TextImport const& import);
    // The name the engine writes into comments and changes; kept here before it is sent.
    base::Result<void> set_author(std::string_view author);
    std::string const& author() const { return m_author; }
    // The engine profile the worker was started on.
    std::filesystem::path const& profile() const { return m_profile; }
    pid_t worker_pid() const { return m_child.pid(); }
    // Trades workers with `other`, with everything that belongs to each: a holder of this client
    // goes on with the other's worker, and documents of the old one are refused as another's.
    void swap(LokClient& other) noexcept;
    // A document request: the handle's document id, then the fields.
    base::Result<Payload> doc_request(LokDoc const& doc, FrameKind kind, Payload fields);
    // A document request written now, its reply taken later with `take_reply`. The worker serves
    // requests in order and answers in order, so requests written one after another need not wait
    // for this process to wake for each reply; their replies are taken in the order written.
    struct Sent {
        FrameKind kind;
        std::uint64_t id;
        // How long its reply may take: by its kind, and for a paste by its size as well.
        std::chrono::milliseconds deadline;
    };
    // With `more`, further requests follow at once and the frame waits to leave with the last.
    base::Result<Sent> send_doc_request(LokDoc const& doc, FrameKind kind, Payload fields, bool more = false);
    base::Result<Payload> take_reply(Sent sent);
    // Fails for a handle of another worker.
    base::Result<void> check_doc(LokDoc const& doc) const;

    // Turns a transport failure into the request's final error; the worker is killed and reaped.
    base::Error fail(FrameKind kind, base::Error const& error);
    // How long a request may wait for its reply before the worker counts as stuck and is ended:
    // by default per kind (an open the worker's load time and more, a save or an export longer,
    // a paste more the larger it is, the rest a minute); this one for every request from now on.
    void set_reply_deadline(std::chrono::milliseconds deadline) { m_reply_deadline = deadline; }
    base::Result<void> shutdown();
    // The worker's exit status as text once it has ended; none while it runs.
    std::optional<std::string> exit_text();

    // Step one of every request: the engine check, once.
    base::Result<void> engine_check();
    // The engine build the check accepts: the pinned one unless replaced before the first request.
    handshake::Expected const& expected_engine() const { return m_expected; }
    void expect_engine(handshake::Expected expected) { m_expected = std::move(expected); }
    // Kills the worker and waits for it; errors are ignored.
    void kill_worker();
    Handshake const& handshake() const { return m_handshake; }

    // The memory the worker paints tiles into, none when there is none or the worker refused it;
    // tiles then come through the pipe. The worker writes only into the part a request names,
    // only while it serves the request.
    TilePool* shared_tiles() const { return m_shared_tiles.get(); }
    void drop_shared_tiles() { m_shared_tiles.reset(); }

    std::uint64_t identity() const { return m_identity; }
    std::shared_ptr<Feed> const& feed() const { return m_feed; }

private:
    enum class Holds : bool { Plain,
        Secret };
    base::Result<Payload> send_and_wait(FrameKind kind, Payload const& payload, Holds holds = Holds::Plain);
    base::Result<Sent> send(FrameKind kind, Payload const& payload, Holds holds, bool more = false);
    // The next reply, or the error that ends the worker's output; a reply that does not come by
    // the deadline ends it as stuck.
    base::Result<Frame> next_reply(FrameKind kind, std::chrono::milliseconds deadline);
    base::Result<void> write(FrameKind kind, std::uint64_t id, Payload const& payload, bool more = false);

    std::shared_ptr<WorkerOutput> m_reader;
    Handshake m_handshake;
    UniqueFd m_input;
    ulvo_ipc::FdWriter m_writer;
    // Open until the worker has been reaped: a worker writing into a closed pipe would die of
    // SIGPIPE before the client could stop it and tell why.
    std::shared_ptr<UniqueFd const> m_output;
    std::shared_ptr<Feed> m_feed;
    ulvo_ipc::relay::Relay m_relay;
    // The reader's final error once the worker's output has ended: nothing more is written to it.
    std::optional<base::Error> m_final_error;
    std::uint64_t m_next_id { 0 };
    std::uint64_t m_identity;
    ChildProcess m_child;
    bool m_shut_down { false };
    std::string m_author;
    std::filesystem::path m_profile;
    handshake::Expected m_expected { handshake::pinned_engine() };
    std::shared_ptr<TilePool> m_shared_tiles;
    std::optional<std::chrono::milliseconds> m_reply_deadline;
};

using protocol::SHARED_TILE_BYTES;
using protocol::SHARED_TILE_STAGING;

// A worker process as it starts, before anything talks to it: the process, the memory it paints
// tiles into (its descriptor still open; none when it could not be made) and its profile.
struct StartedWorker {
    ChildProcess child;
    std::optional<ulvo_ipc::SharedBuffer> shared_tiles;
    std::filesystem::path profile;
};

base::Result<StartedWorker> start_worker(std::filesystem::path const& engine_dir, std::filesystem::path const& profile, bool development);
// The client of a started worker: its error relay, its output's reader and the feed.
base::Result<SharedClient> adopt_worker(StartedWorker worker);
// `start_worker`, then `adopt_worker`.
base::Result<SharedClient> spawn_worker(std::filesystem::path const& engine_dir, std::filesystem::path const& profile, bool development);

// The steps of the engine check after the state has turned to verified; the check's own requests
// go through `request` without starting it again.
base::Result<void> verify_engine(LokClient& client, std::filesystem::path const& profile);

// A refused revision check: the text starts with "stale: ".
bool is_stale_error(base::Error const& error);

// The URL requests carry for a file: the path made absolute and canonical (a file that does not
// exist yet keeps its last components), then escaped; so no relative path can name a host.
base::Result<std::string> file_url(std::filesystem::path const& path);

}
