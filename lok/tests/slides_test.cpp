/*
 * Tests layer bitmaps handed out piece by piece, and slide requests whose numbers are out of
 * range, on a default-constructed worker. The layer tests put bitmaps straight into the shared
 * store with keep, then read them back through fetch, which builds the request bytes and takes the
 * reply apart. The store outlives each test, so every layer test uses its own document number.
 */
#include <gtest/gtest.h>

#include "ipc/payload.h"
#include "lok/worker/requests/slides.h"
#include "lok/worker/worker.h"

namespace ulvo_lok::worker {
namespace {

using namespace requests;

ulvo_ipc::Payload values(std::initializer_list<std::uint64_t> list)
{
    ulvo_ipc::Payload payload;
    for (auto value : list)
        payload = ulvo_ipc::put_u64(std::move(payload), value);
    return payload;
}

Worker& no_engine()
{
    static Worker worker;
    return worker;
}

struct Piece {
    std::uint64_t total;
    std::size_t bytes;
    std::uint8_t first;
};

base::Result<Piece> fetch(std::uint64_t document, std::uint64_t layer, std::uint64_t offset)
{
    auto request_bytes = values({ document, layer, offset });
    ulvo_ipc::PayloadReader request(request_bytes);
    auto reply = TRY(serve_layer_piece(no_engine(), request));
    ulvo_ipc::PayloadReader read(std::get<ulvo_ipc::Payload>(reply));
    auto total = TRY(read.u64());
    auto piece = TRY(read.bytes());
    // Calling front() on an empty piece would be undefined, so its first byte is reported as 0.
    return Piece { total, piece.size(), piece.empty() ? std::uint8_t(0) : piece.front() };
}

void keep(std::uint64_t document, std::vector<std::optional<std::vector<std::uint8_t>>> layers)
{
    layers_store().lock()->insert_or_assign(document, std::move(layers));
}

TEST(LayerPieces, HandABitmapOutInPiecesAndFreeItAfterTheLast)
{
    std::vector<std::uint8_t> bitmap(40000000);
    // The marks sit on the first bytes of the second and third pieces, as 2 * 16777216 is
    // 33554432, so a piece cut at the wrong place would not start with them.
    bitmap[16777216] = 7;
    bitmap[33554432] = 9;
    keep(1, { bitmap, std::vector<std::uint8_t>(10) });

    auto first = fetch(1, 0, 0);
    auto second = fetch(1, 0, 16777216);
    auto third = fetch(1, 0, 33554432);
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(first->bytes, 16777216u);
    EXPECT_EQ(second->first, 7);
    EXPECT_EQ(third->bytes, 6445568u);
    EXPECT_EQ(third->first, 9);
    EXPECT_EQ(third->total, 40000000u);

    auto again = fetch(1, 0, 0);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text(), "no layer 0 from byte 0 waits");
    // The refusal dropped the document's other layer too.
    EXPECT_FALSE(fetch(1, 1, 0));
}

TEST(LayerPieces, AnOffsetAtTheEndDropsEveryKeptLayer)
{
    keep(2, { std::vector<std::uint8_t>(100), std::vector<std::uint8_t>(5) });
    // The last byte of this layer is at 99, so 100 is the first offset with nothing left to send.
    auto refused = fetch(2, 0, 100);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), base::ErrorKind::InvalidInput);
    EXPECT_EQ(refused.error().text(), "no layer 0 from byte 100 waits");
    EXPECT_FALSE(layers_store().lock()->contains(2));
}

TEST(LayerPieces, AnEmptyBitmapIsFetchedOnceAtOffsetZero)
{
    keep(3, { std::vector<std::uint8_t> {}, std::vector<std::uint8_t>(3) });
    // Here too the offset equals the size, yet the request must succeed once, with a total of 0.
    auto empty = fetch(3, 0, 0);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->total, 0u);
    EXPECT_EQ(empty->bytes, 0u);
    ASSERT_TRUE(fetch(3, 1, 0));
    // Both layers sent: the document keeps nothing.
    EXPECT_FALSE(layers_store().lock()->contains(3));
}

TEST(SlideRequests, RefuseAPartOrSizeOutOfRangeBeforeTheEngine)
{
    struct Case {
        std::uint64_t part, width, height;
        char const* text;
    };
    // Each refused value is the first beyond its range: 2147483648 is 2^31 and 4294967296 is 2^32.
    // The accepted request below takes part and width one lower.
    for (auto const& [part, width, height, text] : std::initializer_list<Case> {
             { 2147483648u, 10, 10, "bad part" },
             { 0, 4294967296u, 10, "bad size" },
             { 0, 10, 4294967296u, "bad size" },
         }) {
        auto request_bytes = values({ 1, part, width, height });
        ulvo_ipc::PayloadReader request(request_bytes);
        auto read = read_slide_request(request);
        ASSERT_FALSE(read) << text;
        EXPECT_EQ(read.error().text(), text);
    }
    auto fine_bytes = values({ 1, 2147483647u, 4294967295u, 1 });
    ulvo_ipc::PayloadReader fine(fine_bytes);
    auto read = read_slide_request(fine);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->part, 2147483647);
    EXPECT_EQ(read->width, 4294967295u);
}

}
}
