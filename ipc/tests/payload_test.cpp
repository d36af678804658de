/*
 * Checks how fields are laid out inside a frame's payload: the `put_*` functions append to a byte
 * vector and `PayloadReader` takes the fields off its front again. The bytes carry no type marks,
 * so a reader must ask for the same types in the same order as they were put. Malformed payloads
 * must give an InvalidData error with a fixed text.
 */
#include <gtest/gtest.h>

#include <variant>

#include "ipc/payload.h"

namespace ulvo_ipc {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Payload, FieldSequencesReadBackInOrder)
{
    using Field = std::variant<std::uint64_t, Bytes, std::string>;
    // Includes no fields at all, the largest number, an empty text directly before empty bytes,
    // and text with two-byte and three-byte UTF-8 characters.
    std::vector<std::vector<Field>> sequences {
        {},
        { std::uint64_t { 0 } },
        { std::uint64_t { ~0ull }, std::string("A1") },
        { std::string(""), Bytes {}, std::uint64_t { 7 } },
        { Bytes { 0, 255, 13 }, std::string("h\xC3\xA9llo \xE2\x82\xAC"), std::uint64_t { 1ull << 40 }, std::string("x") },
        { std::uint64_t { 3 }, std::string("Sheet1"), std::string("Sheet2"), std::string("Sheet3") },
    };
    for (auto const& fields : sequences) {
        Payload payload;
        // Each call hands the payload over and gets the longer one back, so the result must be
        // assigned again.
        for (auto const& field : fields) {
            if (auto const* n = std::get_if<std::uint64_t>(&field))
                payload = put_u64(std::move(payload), *n);
            else if (auto const* b = std::get_if<Bytes>(&field))
                payload = put_bytes(std::move(payload), *b);
            else
                payload = put_text(std::move(payload), std::get<std::string>(field));
        }
        PayloadReader reader(payload);
        for (auto const& field : fields) {
            if (auto const* n = std::get_if<std::uint64_t>(&field))
                EXPECT_EQ(reader.u64().value(), *n);
            else if (auto const* b = std::get_if<Bytes>(&field))
                EXPECT_EQ(reader.bytes().value(), *b);
            else
                EXPECT_EQ(reader.text().value(), std::get<std::string>(field));
        }
        // The reads used up exactly what was put, with no padding between or after the fields.
        EXPECT_TRUE(reader.rest().empty());
    }
}

TEST(Payload, EncodesFieldsAsTheProtocolSays)
{
    struct Case {
        char const* what;
        Payload payload;
        Bytes bytes;
    };
    // Numbers take eight bytes, low byte first, and the lengths of texts and bytes take four. A
    // signed -1 fills all eight bytes with FF, so the sign is carried through the full width, and
    // U+20AC becomes AC 20 and six zeros.
    std::initializer_list<Case> cases {
        { "signed -1", put_u64({}, from_i32(-1)), Bytes(8, 0xFF) },
        { "the euro sign as a character", put_u64({}, U'\u20AC'), { 0xAC, 0x20, 0, 0, 0, 0, 0, 0 } },
        { "an empty bytes field", put_bytes({}, {}), { 0, 0, 0, 0 } },
        { "a text", put_text({}, "ab"), { 2, 0, 0, 0, 'a', 'b' } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.payload, c.bytes) << c.what;
    EXPECT_EQ(to_i32(from_i32(-5)), -5);
}

TEST(Payload, ReadErrors)
{
    struct Case {
        char const* what;
        Bytes payload;
        int field; // 0 u64, 1 bytes, 2 text
        char const* message;
    };
    // A promised length is checked against what is left: 10 with 9 bytes left fails, and so does
    // 4294967295 with one left. In the cut sequence, C3 opens a two-byte character but 41 cannot
    // continue it.
    std::initializer_list<Case> cases {
        { "a u64 with 7 bytes left", Bytes(7, 1), 0, "a short frame" },
        { "a length with 3 bytes left", Bytes(3, 0), 1, "a short frame" },
        { "bytes of 10 with 9 left", { 10, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }, 1, "a short frame" },
        { "a text that is no UTF-8", { 2, 0, 0, 0, 0xFF, 0xFE }, 2, "payload is no text" },
        { "a cut UTF-8 sequence", { 2, 0, 0, 0, 0xC3, 0x41 }, 2, "payload is no text" },
        { "a huge length", { 0xFF, 0xFF, 0xFF, 0xFF, 1 }, 1, "a short frame" },
    };
    for (auto const& c : cases) {
        PayloadReader reader(c.payload);
        base::Error error = c.field == 0 ? reader.u64().error() : c.field == 1 ? reader.bytes().error()
                                                                               : reader.text().error();
        EXPECT_EQ(error.kind(), base::ErrorKind::InvalidData) << c.what;
        EXPECT_EQ(error.text(), c.message) << c.what;
    }
}

TEST(Payload, RestIsTheUnreadRemainderAndDoesNotMove)
{
    auto payload = put_text(put_u64({}, 5), "z");
    PayloadReader reader(payload);
    ASSERT_EQ(reader.u64().value(), 5u);
    // Four length bytes and the "z" remain after the eight-byte number, and asking twice gives the
    // same answer.
    EXPECT_EQ(reader.rest().size(), 5u);
    EXPECT_EQ(reader.rest().size(), 5u);
    EXPECT_EQ(reader.text().value(), "z");
    EXPECT_TRUE(reader.rest().empty());
}

}
}
