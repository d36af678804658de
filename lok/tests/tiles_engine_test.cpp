#include <gtest/gtest.h>

#include "lok/client/lok_client.h"
#include "lok/client/view_ops.h"
#include "support.h"
#include "worker_process.h"

// Tiles through the program's client on the real engine: painted into the memory it shares with
// its worker, and through the pipe when a tile does not fit there.
namespace ulvo_lok::test {
namespace {

namespace fs = std::filesystem;
using client::LokClient;
using client::LokDoc;

// The tile as the pipe brings it: the count, then the pixels.
std::pair<std::uint64_t, std::vector<std::uint8_t>> piped_tile(LokClient& client, LokDoc const& doc, std::int32_t x,
    std::uint32_t pixels)
{
    ulvo_ipc::Payload fields;
    for (std::uint64_t value : { ulvo_ipc::from_i32(x), std::uint64_t { 0 }, std::uint64_t { 3840 }, std::uint64_t { 3840 },
             std::uint64_t { pixels }, std::uint64_t { pixels } })
        fields = ulvo_ipc::put_u64(std::move(fields), value);
    auto reply = client.doc_request(doc, FrameKind::PaintTile, std::move(fields));
    EXPECT_TRUE(reply) << reply.error().text();
    if (!reply || reply->size() < 8)
        return {};
    ulvo_ipc::PayloadReader reader(*reply);
    return { reader.u64().value(), { reply->begin() + 8, reply->end() } };
}

TEST(TilesOnEngine, TheSharedMemoryGivesThePipesPixels)
{
    ulvo_lok::testing::ScopedEnv worker("ULVO_LOK_WORKER", worker_program().native());
    ulvo_lok::testing::TempDir scratch;
    fs::copy_file(ULVO_SOURCE_DIR "/lok/tests/fixtures/one-cell.fods", scratch.path() / "sheet.fods");
    auto shared = LokClient::spawn(ENGINE_DIR, scratch.path() / "profile");
    ASSERT_TRUE(shared) << shared.error().text();
    auto client = (*shared)->lock();
    auto doc = client->open(scratch.path() / "sheet.fods", "");
    ASSERT_TRUE(doc) << doc.error().text();
    auto* pool = client->shared_tiles();
    ASSERT_TRUE(pool);
    auto bytes = [](client::Tile const& tile) { return std::vector<std::uint8_t>(tile.bytes().begin(), tile.bytes().end()); };

    // A1 holds text, the tile beside it none: two different pictures, each the same both ways. The
    // memory still holds an older picture where the next is painted (a slot let go, the staging
    // room), and the pipe's pixels start from zeros: no byte of the older tile may survive.
    std::vector<std::vector<std::uint8_t>> piped;
    for (std::int32_t x : { 0, 3840 }) {
        auto tile = doc->paint_tile(*client, x, 0, 3840, 3840, 256, 256);
        ASSERT_TRUE(tile) << tile.error().text();
        auto [count, pixels] = piped_tile(*client, *doc, x, 256);
        EXPECT_EQ(tile->invalidations, count);
        EXPECT_TRUE(tile->held);
        ASSERT_EQ(tile->bytes().size(), 262144u);
        EXPECT_TRUE(bytes(*tile) == pixels) << "tile at x " << x;
        piped.push_back(std::move(pixels));
    }
    // Both held at once, each in its own slot: the second paint leaves the first picture alone.
    auto a1 = doc->paint_tile(*client, 0, 0, 3840, 3840, 256, 256);
    auto b1 = doc->paint_tile(*client, 3840, 0, 3840, 3840, 256, 256);
    ASSERT_TRUE(a1 && b1);
    EXPECT_TRUE(bytes(*a1) == piped[0]);
    EXPECT_TRUE(bytes(*b1) == piped[1]);

    // Every slot held by one tile as large as they are: a tile that fits the staging room is
    // copied out of it, a larger one comes through the pipe, and the memory serves the next tile
    // again once the large one is let go.
    a1 = client::Tile {};
    b1 = client::Tile {};
    auto large = doc->paint_tile(*client, 0, 0, 3840, 3840, 4096, 4095);
    ASSERT_TRUE(large) << large.error().text();
    EXPECT_TRUE(large->held);
    EXPECT_EQ(pool->free_units(), 0u);
    auto staged = doc->paint_tile(*client, 0, 0, 3840, 3840, 256, 256);
    ASSERT_TRUE(staged) << staged.error().text();
    EXPECT_FALSE(staged->held);
    EXPECT_TRUE(staged->pixels == piped[0]);
    auto through_pipe = doc->paint_tile(*client, 0, 0, 3840, 3840, 1024, 1025);
    ASSERT_TRUE(through_pipe) << through_pipe.error().text();
    EXPECT_FALSE(through_pipe->held);
    EXPECT_EQ(through_pipe->pixels.size(), 1024u * 1025u * 4u);
    EXPECT_TRUE(client->shared_tiles());
    large = client::Tile {};
    auto again = doc->paint_tile(*client, 0, 0, 3840, 3840, 256, 256);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->held);
    EXPECT_TRUE(bytes(*again) == piped[0]);

    auto missing = LokDoc { doc->worker, doc->document + 1, 0, doc->kind }.paint_tile(*client, 0, 0, 3840, 3840, 256, 256);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "no such document");
    EXPECT_TRUE(client->shared_tiles());
    EXPECT_TRUE(client->shutdown());
}

}
}
