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
    ASSERT_TRUE(client->shared_tiles());

    // A1 holds text, the tile beside it none: two different pictures, each the same both ways. The
    // shared memory still holds the picture before when the next is painted into it, and the
    // pipe's pixels start from zeros: no byte of the older tile may survive, either way round.
    std::vector<std::vector<std::uint8_t>> piped;
    for (std::int32_t x : { 0, 3840 }) {
        auto tile = doc->paint_tile(*client, x, 0, 3840, 3840, 256, 256);
        ASSERT_TRUE(tile) << tile.error().text();
        auto [count, pixels] = piped_tile(*client, *doc, x, 256);
        EXPECT_EQ(tile->invalidations, count);
        ASSERT_EQ(tile->pixels.size(), 262144u);
        EXPECT_TRUE(tile->pixels == pixels) << "tile at x " << x;
        piped.push_back(std::move(pixels));
    }
    auto a1 = doc->paint_tile(*client, 0, 0, 3840, 3840, 256, 256);
    auto b1 = doc->paint_tile(*client, 3840, 0, 3840, 3840, 256, 256);
    ASSERT_TRUE(a1 && b1);
    EXPECT_NE(a1->pixels, b1->pixels);
    EXPECT_TRUE(a1->pixels == piped[0]);
    EXPECT_TRUE(b1->pixels == piped[1]);

    // Larger than the shared memory: through the pipe, and the memory serves the next tile again.
    auto large = doc->paint_tile(*client, 0, 0, 3840, 3840, 1024, 1025);
    ASSERT_TRUE(large) << large.error().text();
    EXPECT_EQ(large->pixels.size(), 1024u * 1025u * 4u);
    EXPECT_TRUE(client->shared_tiles());
    auto again = doc->paint_tile(*client, 0, 0, 3840, 3840, 256, 256);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->pixels, a1->pixels);

    auto missing = LokDoc { doc->worker, doc->document + 1, 0, doc->kind }.paint_tile(*client, 0, 0, 3840, 3840, 256, 256);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "no such document");
    EXPECT_TRUE(client->shared_tiles());
    EXPECT_TRUE(client->shutdown());
}

}
}
