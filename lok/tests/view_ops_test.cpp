/*
 * Runs a document handle's operations against a fake worker that follows a script, and checks the
 * values returned and the frames sent. A test writes the worker's answers through start(), calls
 * the operations on the locked client and shuts it down; most then compare the recorded frames
 * with sent(). Answers meet requests by position alone, so a script needs one recv and one answer
 * for each request in order, the shutdown included. An operation that sends one request more or
 * less shifts all later answers.
 */
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "lok/client/view_ops.h"
#include "support.h"

// The view, geometry and input operations of a document handle, against the scripted stand-in
// worker: what each sends and what it makes of the answers.
namespace ulvo_lok::client {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

// Always 16 digits, the width sent() relies on when it cuts off the document field.
std::string u64_hex(std::uint64_t value)
{
    auto bytes = ulvo_ipc::put_u64({}, value);
    return testing::to_hex(bytes);
}

std::string text_hex(std::string_view text)
{
    auto bytes = ulvo_ipc::put_text({}, text);
    return testing::to_hex(bytes);
}

// A request as `sent` lists it.
std::string sent_as(FrameKind kind, std::string const& fields_hex = "")
{
    // Without fields the space after the kind stays. sent() joins its parts the same way, so a
    // bare Shutdown compares equal.
    return fmt::format("{} {}", kind, fields_hex);
}

class ViewOps : public ::testing::Test {
protected:
    // Each folder holds its own script and recorded frames, so a test can start several workers in
    // turn by naming a new folder each time. The handle is made by hand for document 5 with the
    // new client's identity; no open request is sent, and the script needs no answer for one.
    void start(std::string const& script, std::string_view folder = "profile")
    {
        auto profile = m_dir.path() / folder;
        fs::create_directories(profile);
        // The stream is a temporary: it is closed at the end of this statement, so the whole
        // script is on disk before the worker starts.
        std::ofstream(profile / "script") << script;
        auto client = spawn_worker("/engine/program", profile, false);
        ASSERT_TRUE(client) << client.error().text();
        m_client = *client;
        m_doc = LokDoc { m_client->lock()->identity(), 5, 0, DocumentKind::Spreadsheet };
    }

    // "kind payload-hex" of every request the worker read, the document field left out.
    std::vector<std::string> sent(std::string_view folder = "profile") const
    {
        std::vector<std::string> out;
        std::ifstream in(m_dir.path() / folder / "frames");
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            std::string kind, id, hex;
            fields >> kind >> id >> hex;
            // The first 16 digits are the eight bytes of the document field. A request without a
            // payload leaves hex empty, because the extraction finds nothing, and a string that
            // short must not be cut.
            out.push_back(kind + " " + (hex.size() >= 16 ? hex.substr(16) : hex));
        }
        return out;
    }

    // The directory and the environment variable stand before the client and so outlive it, as
    // members are destroyed in reverse order.
    TempDir m_dir;
    ScopedEnv m_worker { "ULVO_LOK_WORKER", ULVO_TEST_PROGRAMS "/fake_lok_worker" };
    SharedClient m_client;
    LokDoc m_doc;
};

TEST_F(ViewOps, SendTheirFieldsAsTheWorkerReadsThem)
{
    // Six answers: five operations and the shutdown.
    start("recv\nreply\nrecv\nreply\nrecv\nreply\nrecv\nreply\nrecv\nreply\nrecv\nreply\n");
    {
        auto client = m_client->lock();
        ASSERT_TRUE(m_doc.text_input(*client, TextInputType::Text, "a"));
        ASSERT_TRUE(m_doc.text_input(*client, TextInputType::End, ""));
        ASSERT_TRUE(m_doc.key(*client, U'\u00e9', -1));
        ASSERT_TRUE(m_doc.set_view_area(*client, -1, 0, 100, 200, 256, 3840));
        ASSERT_TRUE(m_doc.mouse(*client, 0, 10, 20, 1, 1, 0));
        ASSERT_TRUE(client->shutdown());
    }
    // Negative arguments are widened to 64 bits with their sign, so the -1 of the key and of the
    // view area both travel as all ones.
    auto ones = u64_hex(~std::uint64_t { 0 });
    EXPECT_EQ(sent(), (std::vector<std::string> {
                          sent_as(FrameKind::TextInput, u64_hex(0) + "0100000061"),
                          sent_as(FrameKind::TextInput, u64_hex(2) + "00000000"),
                          sent_as(FrameKind::Key, u64_hex(0xE9) + ones),
                          sent_as(FrameKind::SetViewArea, ones + u64_hex(0) + u64_hex(100) + u64_hex(200) + u64_hex(256) + u64_hex(3840)),
                          sent_as(FrameKind::Mouse, u64_hex(0) + u64_hex(10) + u64_hex(20) + u64_hex(1) + u64_hex(1) + u64_hex(0)),
                          sent_as(FrameKind::Shutdown),
                      }));
}

TEST_F(ViewOps, AGraphicSelectionIsTwoRequestsAndStopsAtARefusal)
{
    // The refusal answers the third request, the first half of the second call. That call must end
    // there: if it sent its other half, it would use up the answer meant for the shutdown.
    start("recv\nreply\nrecv\nreply\nrecv\nerror bad graphic selection\nrecv\nreply\n");
    {
        auto client = m_client->lock();
        ASSERT_TRUE(m_doc.graphic_selection(*client, 1, 2, 3, 4));
        auto refused = m_doc.graphic_selection(*client, 1, 2, 3, 4);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().text(), "bad graphic selection");
        ASSERT_TRUE(client->shutdown());
    }
    // The leading 0 or 1 tells the halves apart: 0 goes with the point 1, 2 and 1 with the point
    // 3, 4.
    auto first = sent_as(FrameKind::GraphicSelection, u64_hex(0) + u64_hex(1) + u64_hex(2));
    auto second = sent_as(FrameKind::GraphicSelection, u64_hex(1) + u64_hex(3) + u64_hex(4));
    EXPECT_EQ(sent(), (std::vector<std::string> { first, second, first, sent_as(FrameKind::Shutdown) }));
}

TEST_F(ViewOps, ReadWhatTheWorkerAnswers)
{
    auto ones = u64_hex(~std::uint64_t { 0 });
    start("recv\nreply " + ones + "\nrecv\nreply " + u64_hex(2) + "\nrecv\nerror " + fmt::format("unknown request {}", FrameKind::PaintTileShared) + "\nrecv\nreply " + u64_hex(7)
        + "0102030405060708\n" + "recv\nreply " + u64_hex(100) + u64_hex(50) + u64_hex(256) + u64_hex(3840) + "\n"
        + "recv\nreply " + u64_hex(100) + u64_hex(50) + u64_hex(2147483648) + u64_hex(3840) + "\n"
        + "recv\nreply\n");
    auto client = m_client->lock();

    // An answer of all ones means no position and becomes nullopt, while the 2 of the next answer
    // is returned as it is.
    auto to_text = m_doc.step(*client, 1, StepKey { U'a', 512 });
    ASSERT_TRUE(to_text) << to_text.error().text();
    EXPECT_EQ(*to_text, std::nullopt);
    auto reached = m_doc.step(*client, -1, std::nullopt);
    ASSERT_TRUE(reached);
    EXPECT_EQ(*reached, 2u);

    // This one call uses two answers: the shared request is refused as unknown, then the pipe
    // replies with the count 7 and the pixels, 1 x 2 at four bytes each, so eight bytes.
    auto tile = m_doc.paint_tile(*client, 0, 0, 3840, 3840, 1, 2);
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->invalidations, 7u);
    EXPECT_EQ(tile->pixels, (std::vector<std::uint8_t> { 1, 2, 3, 4, 5, 6, 7, 8 }));

    auto size = m_doc.size_and_zoom(*client);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 100u);
    EXPECT_EQ(size->tile_pixels, 256);
    EXPECT_EQ(size->tile_twips, 3840);
    // 2147483648 is one more than a signed 32-bit integer holds. The call has to fail rather than
    // return a wrapped, negative tile size.
    auto too_big = m_doc.size_and_zoom(*client);
    ASSERT_FALSE(too_big);
    EXPECT_EQ(too_big.error().text(), "out of range integral type conversion attempted");
    EXPECT_TRUE(client->shutdown());
}

TEST_F(ViewOps, TilesTakeThePipeOnceTheWorkerCannotPaintIntoSharedMemory)
{
    auto tile_fields = u64_hex(0) + u64_hex(0) + u64_hex(3840) + u64_hex(3840) + u64_hex(1) + u64_hex(1);
    struct Case {
        char const* refusal;
        bool falls_back;
    };
    // Case keeps only a pointer to the text, so this string has to live as long as the loop.
    auto unknown = fmt::format("unknown request {}", FrameKind::PaintTileShared);
    for (auto [refusal, falls_back] : { Case { unknown.c_str(), true }, Case { "no shared tile buffer", true },
             Case { "no such document", false } }) {
        SCOPED_TRACE(refusal);
        auto pixel = u64_hex(3) + "01020304";
        // Two pipe answers: one for the first tile, asked for again after the refusal, and one for
        // the second tile, which no longer tries the shared memory.
        auto piped = falls_back ? "recv\nreply " + pixel + "\nrecv\nreply " + pixel + "\n" : std::string();
        start(std::string("recv\nerror ") + refusal + "\n" + piped + "recv\nreply\n", refusal);
        {
            auto client = m_client->lock();
            ASSERT_TRUE(client->shared_tiles());
            auto first = m_doc.paint_tile(*client, 0, 0, 3840, 3840, 1, 1);
            if (falls_back) {
                ASSERT_TRUE(first) << first.error().text();
                EXPECT_EQ(first->invalidations, 3u);
                EXPECT_EQ(first->pixels, (std::vector<std::uint8_t> { 1, 2, 3, 4 }));
                EXPECT_FALSE(client->shared_tiles());
                ASSERT_TRUE(m_doc.paint_tile(*client, 0, 0, 3840, 3840, 1, 1));
            } else {
                ASSERT_FALSE(first);
                EXPECT_EQ(first.error().text(), refusal);
                // A missing document says nothing about the shared memory, so the pool stays and
                // no second request is made.
                EXPECT_TRUE(client->shared_tiles());
            }
            ASSERT_TRUE(client->shutdown());
        }
        // The shared request has the pipe's six fields and then the offset to paint at, here the
        // first slot, right behind the staging room.
        auto in_slot = tile_fields + u64_hex(SHARED_TILE_STAGING);
        auto expected = falls_back ? std::vector<std::string> { sent_as(FrameKind::PaintTileShared, in_slot), sent_as(FrameKind::PaintTile, tile_fields), sent_as(FrameKind::PaintTile, tile_fields), sent_as(FrameKind::Shutdown) }
                                   : std::vector<std::string> { sent_as(FrameKind::PaintTileShared, in_slot), sent_as(FrameKind::Shutdown) };
        EXPECT_EQ(sent(refusal), expected);
    }
}

// Each tile is painted into a slot of the shared memory that stays its own while it is held, the
// lowest free one; with every slot held a tile goes through the staging room at the memory's start
// and is copied out of it.
TEST_F(ViewOps, ATileKeepsItsSlotWhileHeldAndTakesTheStagingRoomWhenNoSlotIsFree)
{
    std::string script;
    // Each answer carries its own number as the invalidation count, so a tile shows which request
    // it came from.
    for (int i = 0; i < 9; ++i)
        script += "recv\nreply " + u64_hex(std::uint64_t(i)) + "\n";
    start(script + "recv\nreply\n");
    auto client = m_client->lock();
    auto* pool = client->shared_tiles();
    ASSERT_TRUE(pool);
    auto const* memory = pool->staging().data();
    auto tile = [&](std::uint32_t side) {
        auto painted = m_doc.paint_tile(*client, 0, 0, 3840, 3840, side, side);
        EXPECT_TRUE(painted) << painted.error().text();
        return painted ? std::move(*painted) : Tile {};
    };
    constexpr std::uint64_t UNIT = TilePool::UNIT;
    std::vector<std::uint64_t> offsets;
    {
        auto first = tile(1);
        auto second = tile(128);
        EXPECT_EQ(second.invalidations, 1u);
        ASSERT_TRUE(first.held && second.held);
        EXPECT_EQ(first.bytes().data(), memory + SHARED_TILE_STAGING);
        EXPECT_EQ(first.bytes().size(), 4u);
        EXPECT_EQ(second.bytes().data(), memory + SHARED_TILE_STAGING + UNIT);
        EXPECT_EQ(second.bytes().size(), 128u * 128u * 4u);
        first = Tile {};
        auto third = tile(1);
        EXPECT_EQ(third.bytes().data(), memory + SHARED_TILE_STAGING) << "the slot let go is the lowest free";
        // Four bytes a pixel make 262144 bytes, more than one unit. The third tile holds slot 0
        // and the second slot 1, so the run starts at slot 2.
        auto fourth = tile(256);
        EXPECT_EQ(fourth.bytes().data(), memory + SHARED_TILE_STAGING + 2 * UNIT) << "a run long enough";
    }
    // The tiles of the block are gone by now, and their slots with them.
    EXPECT_EQ(pool->free_units(), (SHARED_TILE_BYTES - SHARED_TILE_STAGING) / UNIT);
    std::vector<Tile> filling;
    // A tile of 2048 x 2048 takes 256 units, as the offsets expected below show; four of them
    // leave no unit free.
    for (int i = 0; i < 4; ++i)
        filling.push_back(tile(2048));
    EXPECT_EQ(pool->free_units(), 0u);
    auto staged = tile(1);
    EXPECT_FALSE(staged.held);
    EXPECT_EQ(staged.pixels, (std::vector<std::uint8_t>(4, 0)));
    // Count 8 belongs to the ninth request: four tiles in the block, four large ones, then this.
    EXPECT_EQ(staged.invalidations, 8u);
    ASSERT_TRUE(client->shutdown());

    auto fields = [&](std::uint32_t side, std::uint64_t offset) {
        return sent_as(FrameKind::PaintTileShared, u64_hex(0) + u64_hex(0) + u64_hex(3840) + u64_hex(3840) + u64_hex(side) + u64_hex(side) + u64_hex(offset));
    };
    auto slot = [&](std::uint64_t units) { return SHARED_TILE_STAGING + units * UNIT; };
    // The last tile asks for offset 0, the staging room, which is not slot(0): the slots start
    // behind it.
    EXPECT_EQ(sent(), (std::vector<std::string> { fields(1, slot(0)), fields(128, slot(1)), fields(1, slot(0)), fields(256, slot(2)), fields(2048, slot(0)), fields(2048, slot(256)), fields(2048, slot(512)), fields(2048, slot(768)), fields(1, 0), sent_as(FrameKind::Shutdown) }));
}

TEST_F(ViewOps, ABatchOfActionsIsCheckedWholeAndTiedToTheRevisionWhenItNamesAPosition)
{
    start("recv\nreply\nrecv\nreply\nrecv\nreply\nrecv\nreply\n"
          "recv\nreply\nrecv\nerror format.italic: the kernel reported None\n"
          "recv\nreply "
        + text_hex("{ }") + "\nrecv\nreply\n");
    using Batch = std::vector<std::pair<std::string_view, std::vector<std::string>>>;
    auto client = m_client->lock();
    auto doc = m_doc;
    doc.revision = 7;

    // Neither batch has an answer in the script. The bad entry comes after good ones, so the whole
    // batch has to be checked before its first request, the revision check included.
    for (auto const& [batch, error] : std::initializer_list<std::pair<Batch, std::string_view>> {
             { { { "format.bold", {} }, { "nope", {} }, { "sheet.delete", { "2" } } }, "no command nope" },
             { { { "sheet.delete", { "2" } }, { "format.size", { "0.05" } } }, "FontHeight.Height is out of 1..999: 0.05" },
         }) {
        auto refused = doc.run_actions(*client, batch);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().text(), error);
    }
    EXPECT_TRUE(doc.run_actions(*client, Batch {}));

    // sheet.delete names a position, so the batch is preceded by a check of revision 7. The batch
    // and the single action after it name none and send no check.
    Batch positional { { "format.bold", {} }, { "sheet.delete", { "2" } }, { "format.size", { "12.50" } } };
    ASSERT_TRUE(doc.run_actions(*client, positional));
    ASSERT_TRUE(doc.run_action(*client, "format.bold", {}));
    // The refusal of format.italic ends the batch; format.bold after it is never sent.
    auto refused = doc.run_actions(*client, Batch { { "format.italic", {} }, { "format.bold", {} } });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "format.italic: the kernel reported None");
    EXPECT_EQ(doc.command_values(*client, ".uno:Undo"), "{ }");
    ASSERT_TRUE(client->shutdown());

    // An action's fields are its id, the number of its texts, then each text.
    auto run = [](std::string_view id, std::vector<std::string_view> texts) {
        auto hex = sent_as(FrameKind::RunAction, text_hex(id) + u64_hex(texts.size()));
        for (auto text : texts)
            hex += text_hex(text);
        return hex;
    };
    // Nothing of a refused batch leaves the client; the texts go as given, not as built.
    EXPECT_EQ(sent(), (std::vector<std::string> {
                          sent_as(FrameKind::CheckRevision, u64_hex(7)),
                          run("format.bold", {}),
                          run("sheet.delete", { "2" }),
                          run("format.size", { "12.50" }),
                          run("format.bold", {}),
                          run("format.italic", {}),
                          sent_as(FrameKind::CommandValues, text_hex(".uno:Undo")),
                          sent_as(FrameKind::Shutdown),
                      }));
}

}
}
