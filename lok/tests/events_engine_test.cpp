#include <algorithm>
#include <sys/wait.h>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lok/protocol/file_url.h"
#include "lok/protocol/snapshot_codec.h"
#include "worker_process.h"

// The engine's live side through the worker: input reaches the engine, its callbacks come back
// as snapshots, and tiles are painted.
namespace ulvo_lok::test {
namespace {

namespace fs = std::filesystem;
using protocol::DocSnapshot;
using protocol::Rect;
using ulvo_ipc::put_text;
using ulvo_ipc::put_u64;

constexpr std::int32_t KEY_RETURN = 1280;
constexpr std::int32_t KEY_1 = 257;
constexpr std::int32_t CTRL = 0x2000;

ulvo_ipc::Payload fields(std::initializer_list<std::uint64_t> values)
{
    ulvo_ipc::Payload payload;
    for (auto value : values)
        payload = put_u64(std::move(payload), value);
    return payload;
}

bool overlaps(Rect const& a, Rect const& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// One worker with the fixture sheet open, in the environment the program gives its worker.
class Session {
public:
    explicit Session(fs::path const& scratch)
        : m_worker(start(scratch))
        , m_scratch(scratch)
    {
    }

    void open(std::string_view fixture = "one-cell.fods")
    {
        auto copy = m_scratch / fmt::format("document-{}{}", ++m_opened, fs::path(fixture).extension().string());
        fs::copy_file(fs::path(ULVO_SOURCE_DIR "/lok/tests/fixtures") / fixture, copy);
        auto url = protocol::path_to_file_url(copy.native());
        auto opened = request(FrameKind::Open, put_text(put_text({}, url), ""));
        if (kind_of(opened) != FrameKind::ReplyOk)
            throw std::runtime_error("open failed: " + reply_text(opened));
        ulvo_ipc::PayloadReader reader(opened.payload);
        m_doc = reader.u64().value();
    }

    std::uint64_t doc() const { return m_doc; }
    std::vector<DocSnapshot> const& snapshots() const { return m_snapshots; }

    // Sends a request and reads frames up to its reply; the snapshots met on the way are kept.
    ulvo_ipc::Frame request(FrameKind kind, ulvo_ipc::Payload const& payload)
    {
        auto id = ++m_next_id;
        m_worker.send(kind, id, payload);
        for (;;) {
            auto frame = m_worker.receive();
            if (!frame)
                throw std::runtime_error("the worker ended: " + m_worker.error_text());
            if (kind_of(*frame) == FrameKind::Event) {
                auto snapshot = protocol::decode_snapshot(frame->payload);
                if (!snapshot)
                    throw std::runtime_error("an undecodable snapshot: " + snapshot.error().text());
                m_snapshots.push_back(std::move(*snapshot));
                continue;
            }
            if (frame->id != id)
                throw std::runtime_error("a reply out of order");
            return std::move(*frame);
        }
    }

    ulvo_ipc::Frame doc_request(FrameKind kind, ulvo_ipc::Payload const& fields)
    {
        auto payload = put_u64({}, m_doc);
        payload.insert(payload.end(), fields.begin(), fields.end());
        return request(kind, payload);
    }

    // Keeps asking the worker something cheap, so its snapshots flow, until one since `from`
    // satisfies the check; bounded so a missing effect fails instead of hanging.
    template<typename Check>
    std::optional<std::size_t> await(std::size_t from, Check check)
    {
        for (int round = 0; round < 200; ++round) {
            for (auto i = from; i < m_snapshots.size(); ++i)
                if (check(m_snapshots[i]))
                    return i;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            doc_request(FrameKind::Size, {});
        }
        return std::nullopt;
    }

    // Asks the worker something cheap every 100 ms until a snapshot of the document since `from`
    // carries an accessibility caret, which comes once the requests after its open have rested;
    // bounded at five seconds.
    bool await_a11y_caret(std::size_t from)
    {
        for (int round = 0; round < 50; ++round) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            doc_request(FrameKind::Size, {});
            for (auto i = from; i < m_snapshots.size(); ++i)
                if (m_snapshots[i].doc == m_doc && m_snapshots[i].a11y_caret)
                    return true;
        }
        return false;
    }

    std::vector<std::uint8_t> tile(std::int32_t x, std::int32_t y)
    {
        auto reply = doc_request(FrameKind::PaintTile, fields({ ulvo_ipc::from_i32(x), ulvo_ipc::from_i32(y), 3840, 3840, 256, 256 }));
        if (kind_of(reply) != FrameKind::ReplyOk)
            throw std::runtime_error("tile failed: " + reply_text(reply));
        return { reply.payload.begin() + 8, reply.payload.end() };
    }

    void type(std::string_view text)
    {
        expect_ok(doc_request(FrameKind::TextInput, put_text(fields({ 0 }), text)));
        expect_ok(doc_request(FrameKind::TextInput, put_text(fields({ 2 }), "")));
    }

    void key(std::int32_t character, std::int32_t key_code)
    {
        expect_ok(doc_request(FrameKind::Key, fields({ static_cast<std::uint64_t>(character), ulvo_ipc::from_i32(key_code) })));
    }

    WorkerProcess& worker() { return m_worker; }

private:
    static WorkerProcess start(fs::path const& scratch)
    {
        auto profile = scratch / "profile";
        fs::create_directories(profile / "tmp");
        return WorkerProcess::start(worker_program(), { ENGINE_DIR, profile.native() }, scratch, profile,
            { "SAL_LOK_OPTIONS=unipoll:sc_print_twips_msgs", "SAL_FORCE_HIDPI_SCALING=1" });
    }

    static void expect_ok(ulvo_ipc::Frame const& reply)
    {
        if (kind_of(reply) != FrameKind::ReplyOk)
            throw std::runtime_error("request failed: " + reply_text(reply));
    }

    WorkerProcess m_worker;
    fs::path m_scratch;
    std::uint64_t m_doc { 0 };
    int m_opened { 0 };
    std::uint64_t m_next_id { 0 };
    std::vector<DocSnapshot> m_snapshots;
};

TEST(EventsOnEngine, TypingIntoACellShowsInSnapshotsAndTheTile)
{
    TempDir scratch;
    Session session(scratch.path());
    session.open();
    auto before = session.tile(0, 0);
    ASSERT_EQ(before.size(), 262144u);

    auto start = session.snapshots().size();
    session.type("42");
    auto typed = session.await(start, [](DocSnapshot const& s) { return s.sheet.cell_formula == "42"; });
    ASSERT_TRUE(typed) << "the formula never showed 42";
    session.key(13, KEY_RETURN);
    auto moved = session.await(*typed, [](DocSnapshot const& s) { return s.sheet.cell_address == "A2"; });
    ASSERT_TRUE(moved) << "the cell cursor never reached A2";

    auto const& seen = session.snapshots();
    Rect a1 { 0, 0, 1280, 256 };
    bool a1_invalidated = false;
    std::uint64_t last_seq = 0;
    for (auto i = start; i <= *moved; ++i) {
        auto const& s = seen[i];
        EXPECT_EQ(s.doc, session.doc());
        EXPECT_GT(s.seq, last_seq);
        last_seq = s.seq;
        a1_invalidated = a1_invalidated || s.invalidate_all
            || std::any_of(s.invalid_rects.begin(), s.invalid_rects.end(), [&](Rect const& r) { return overlaps(r, a1); });
    }
    EXPECT_TRUE(a1_invalidated);
    EXPECT_NE(seen[start].sheet.cell_address, "A2");
    EXPECT_EQ(seen[*moved].sheet.cell_formula, "");
    // The edits were counted as revisions of the document.
    EXPECT_GE(seen[*moved].revision, 3u);
    EXPECT_NE(session.tile(0, 0), before);
}

TEST(EventsOnEngine, EveryInvalidationReachesASnapshot)
{
    TempDir scratch;
    Session session(scratch.path());
    session.open();
    auto start = session.snapshots().size();
    std::uint64_t before = start > 0 ? session.snapshots()[start - 1].invalidations : 0;
    session.type("1");
    session.key(13, KEY_RETURN);
    auto found = session.await(start, [](DocSnapshot const& s) { return s.sheet.cell_address == "A2"; });
    ASSERT_TRUE(found);
    // Each snapshot carries the count so far and what was invalidated since the one before, so a
    // snapshot whose count moved must say where.
    std::uint64_t previous = before;
    for (auto i = start; i <= *found; ++i) {
        auto const& s = session.snapshots()[i];
        if (s.invalidations > previous) {
            EXPECT_TRUE(s.invalidate_all || !s.invalid_rects.empty()) << i;
        }
        EXPECT_LE(s.invalid_rects.size(), s.invalidations - previous) << i;
        previous = s.invalidations;
    }
    EXPECT_GE(previous - before, 2u);
}

// One edit that the engine shows in two places: the cell, and the formula below that depends on
// it. The engine delivers the two invalidations over more than one turn of its loop; the writer
// sends only what the loop released once it would sleep, so both come in one snapshot whose count
// moved by two.
TEST(EventsOnEngine, TwoInvalidationsOfOneEditArriveInOneSnapshot)
{
    TempDir scratch;
    Session session(scratch.path());
    session.open("formula-below.fods");
    // The engine reports recalculated cells only inside the area the client shows; showing it
    // invalidates that area first.
    auto shown = session.doc_request(FrameKind::SetViewArea, fields({ 0, 0, 20000, 10000, 256, 3840 }));
    ASSERT_EQ(kind_of(shown), FrameKind::ReplyOk) << reply_text(shown);
    ASSERT_TRUE(session.await(0, [](DocSnapshot const& s) { return s.invalidations > 0; }));

    auto touches = [](Rect const& cell) {
        return [cell](DocSnapshot const& s) {
            return std::ranges::any_of(s.invalid_rects, [&](Rect const& r) { return overlaps(r, cell); });
        };
    };
    Rect const a1 { 0, 0, 1280, 255 };
    Rect const d5 { 3 * 1280, 4 * 255, 1280, 255 };
    // The second edit starts after everything the first one and the shown area caused has come.
    for (auto value : { "2", "3" }) {
        auto before = session.snapshots().back().invalidations;
        auto entered = session.doc_request(FrameKind::RunAction, put_text(put_u64(put_text({}, "cell.enter"), 1), value));
        ASSERT_EQ(kind_of(entered), FrameKind::ReplyOk) << reply_text(entered);
        // The reply holds the output until it is written, so nothing the edit caused comes before it.
        auto answered = session.snapshots().size();
        auto cell = session.await(answered, touches(a1));
        auto formula = session.await(answered, touches(d5));
        ASSERT_TRUE(cell && formula) << value;
        EXPECT_EQ(*cell, *formula) << value;
        EXPECT_GE(session.snapshots()[*cell].invalidations - before, 2u) << value;
    }
}

TEST(EventsOnEngine, AnEngineDialogIsClosedAndNoticed)
{
    TempDir scratch;
    Session session(scratch.path());
    session.open();
    auto start = session.snapshots().size();
    // Ctrl+1 asks the engine for its cell format dialog.
    session.key(0, CTRL | KEY_1);
    auto noticed = session.await(start, [](DocSnapshot const& s) { return !s.window_notices.empty(); });
    ASSERT_TRUE(noticed) << session.worker().error_text();
    // With the dialog gone the sheet takes typing again.
    auto after = session.snapshots().size();
    session.type("7");
    session.key(13, KEY_RETURN);
    EXPECT_TRUE(session.await(after, [](DocSnapshot const& s) { return s.sheet.cell_address == "A2"; }));
}

// 25.2 opens an autofilter button's list as windows of its own, naming no cell: the worker closes
// them without a notice and asks the program for its own list of the pressed column.
TEST(EventsOnEngine, AFilterButtonPressAsksForThePopupOfItsColumnWithoutANotice)
{
    TempDir scratch;
    Session session(scratch.path());
    session.open("data-table.fods");
    for (auto const* action : { "cell.goto", "data.autofilter" }) {
        auto arguments = action == std::string_view("cell.goto") ? put_text(put_u64(put_text({}, action), 1), "D5") : put_u64(put_text({}, action), 0);
        auto ran = session.doc_request(FrameKind::RunAction, arguments);
        ASSERT_EQ(kind_of(ran), FrameKind::ReplyOk) << reply_text(ran);
    }
    // Columns of 1280 twips, rows of 256: the buttons sit at the right of each header cell.
    struct Press {
        std::int32_t x;
        std::uint32_t column;
    };
    for (auto press : { Press { 7600, 5 }, Press { 4950, 3 } }) {
        SCOPED_TRACE(press.column);
        auto start = session.snapshots().size();
        auto seq = start == 0 ? 0 : session.snapshots().back().sheet.popup_seq;
        for (std::uint64_t type : { 0u, 1u })
            session.doc_request(FrameKind::Mouse, fields({ type, ulvo_ipc::from_i32(press.x), 640, 1, 1, 0 }));
        auto asked = session.await(start, [&](DocSnapshot const& s) { return s.sheet.popup_seq > seq; });
        ASSERT_TRUE(asked) << session.worker().error_text();
        EXPECT_EQ(session.snapshots()[*asked].sheet.cell_popup, (protocol::CellPopup { protocol::FilterMenu { press.column, 2 } }));
        for (auto i = start; i < session.snapshots().size(); ++i)
            EXPECT_EQ(session.snapshots()[i].window_notices, std::vector<std::string> {});
    }
    // The engine's list is gone: the sheet takes typing again.
    auto after = session.snapshots().size();
    session.type("7");
    session.key(13, KEY_RETURN);
    EXPECT_TRUE(session.await(after, [](DocSnapshot const& s) { return s.sheet.cell_address == "D6"; }));
}

// Nothing on a document's first screen needs its accessibility, which takes the engine up to twenty
// milliseconds and more to turn on: it goes on once the program's requests rest after a tile.
TEST(EventsOnEngine, AccessibilityGoesOnOnlyOnceTheRequestsAfterTheOpenRest)
{
    TempDir scratch;
    Session session(scratch.path());
    session.open("one-line.fodt");
    (void)session.tile(0, 0);
    for (auto const& snapshot : session.snapshots())
        EXPECT_FALSE(snapshot.a11y_caret) << "accessibility on before the first tile";
    EXPECT_TRUE(session.await_a11y_caret(session.snapshots().size())) << "the paragraph's caret comes once accessibility is on";
}

// Every load checks its language against the engine's language registry, which the worker lets go
// once the requests after a load rest and takes up again for the next one. The accessibility caret
// comes from the same rest, just before.
TEST(EventsOnEngine, TheLanguageRegistryGoesOnceTheRequestsAfterAnOpenRestAndTheNextOpenStillLoads)
{
    TempDir scratch;
    Session session(scratch.path());
    for (int open = 0; open < 2; ++open) {
        session.open("one-line.fodt");
        auto tile = session.tile(0, 0);
        EXPECT_EQ(tile.size(), 262144u);
        ASSERT_TRUE(session.await_a11y_caret(session.snapshots().size())) << "open " << open << " never rested";
    }
    session.request(FrameKind::Shutdown, {});
    auto status = session.worker().wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    auto log = session.worker().error_text();
    std::size_t released = 0;
    for (auto at = log.find("the language registry was let go"); at != std::string::npos; at = log.find("the language registry was let go", at + 1))
        ++released;
    EXPECT_EQ(released, 2u) << log;
}

TEST(EventsOnEngine, ATileComesBackAsBgraPixels)
{
    TempDir scratch;
    Session session(scratch.path());
    session.open();
    auto reply = session.doc_request(FrameKind::PaintTile, fields({ 0, 0, 3840, 3840, 256, 256 }));
    ASSERT_EQ(kind_of(reply), FrameKind::ReplyOk);
    ASSERT_EQ(reply.payload.size(), 8u + 262144u);
    auto pixels = std::span(reply.payload).subspan(8);
    // A spreadsheet's empty cells are opaque white.
    EXPECT_EQ(pixels[262144 - 4], 255);
    EXPECT_EQ(pixels[262144 - 1], 255);

    auto size = session.doc_request(FrameKind::Size, {});
    ASSERT_EQ(kind_of(size), FrameKind::ReplyOk);
    ulvo_ipc::PayloadReader reader(size.payload);
    (void)reader.u64();
    (void)reader.u64();
    EXPECT_EQ(reader.u64().value(), 256u);
    EXPECT_EQ(reader.u64().value(), 3840u);

    auto parts = session.doc_request(FrameKind::Parts, {});
    ASSERT_EQ(kind_of(parts), FrameKind::ReplyOk);
    ulvo_ipc::PayloadReader part_reader(parts.payload);
    EXPECT_EQ(part_reader.u64().value(), 0u);
    EXPECT_EQ(part_reader.u64().value(), 1u);
    EXPECT_EQ(part_reader.text().value(), "Sheet1");

    auto preview = session.doc_request(FrameKind::PaintPart, fields({ 0, 0, 128, 128 }));
    ASSERT_EQ(kind_of(preview), FrameKind::ReplyOk);
    EXPECT_EQ(preview.payload.size(), 65536u);
    EXPECT_EQ(reply_text(session.doc_request(FrameKind::PaintPart, fields({ 1, 0, 128, 128 }))), "no such part");
}

}
}
