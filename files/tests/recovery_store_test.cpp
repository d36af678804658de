/*
 * Tests the store that keeps recovery points as files named by their time in nanoseconds, ".bin"
 * when plain and ".enc" when sealed with a key. Points are written, listed newest first, restored
 * to a new path and pruned, and the tests tamper with the files in between. Times are passed in by
 * the caller, so ages and names here follow from T0 and not from the clock. Listing and restoring
 * check separately: a file may be listed and still be refused on restore.
 */
#include <gtest/gtest.h>

#include "files/recovery/store.h"
#include "files/tests/support.h"

namespace ulvo_files::recovery {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Seeds 1 and 2 give keys that differ in every byte: 1, 8, 15 and so on against 2, 9, 16. The cast
// keeps the low eight bits should a larger seed overflow.
std::array<std::uint8_t, 32> key_of(std::uint8_t seed)
{
    std::array<std::uint8_t, 32> key {};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(seed + i * 7);
    return key;
}

// A view and not a copy: the text must outlive the call that uses it. A temporary string in the
// same expression does, since it lives until the full expression ends.
std::span<std::uint8_t const> bytes(std::string_view text)
{
    return { reinterpret_cast<std::uint8_t const*>(text.data()), text.size() };
}

Time at(std::int64_t seconds, std::int64_t nanoseconds = 0)
{
    return Time(std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds));
}

constexpr std::int64_t T0 = 1797400000;

TEST(RecoveryStore, PlainAndSealedPointsRoundTrip)
{
    for (bool sealed : { false, true }) {
        TempDir folder;
        std::optional<std::array<std::uint8_t, 32>> key;
        if (sealed)
            key = key_of(1);
        Store store(folder / "slot", key);
        write_file(folder / "slot" / ".discarded", "");
        auto first = store.write_point(bytes("first"), std::nullopt, at(T0));
        auto second = store.write_point(bytes("second content"), bytes("Sheet1.B7"), at(T0 + 1, 5));
        ASSERT_TRUE(first.has_value() && second.has_value()) << sealed;
        // The name is the seconds followed by nine digits of nanoseconds, so 5 ns appears as
        // 000000005.
        EXPECT_EQ(second->value().filename(), fs::path(fmt::format("{}000000005{}", T0 + 1, sealed ? ".enc" : ".bin"))) << sealed;
        // Writing a point also clears the discarded mark, as there is something to recover again.
        EXPECT_FALSE(fs::exists(folder / "slot" / ".discarded"));
        if (sealed) {
            // The 33 extra bytes are a 12-byte nonce, a 16-byte tag, one flag byte and a 4-byte
            // cursor length. Here 14 + 9 + 33 gives 56.
            EXPECT_EQ(fs::file_size(second->value()), std::string("second content").size() + std::string("Sheet1.B7").size() + 33);
        }

        auto points = store.points().value();
        ASSERT_EQ(points.size(), 2u);
        EXPECT_EQ(points[0].time, at(T0 + 1, 5)) << "newest first";
        EXPECT_EQ(points[0].cursor, std::optional<std::string>("Sheet1.B7"));
        EXPECT_EQ(points[1].cursor, std::nullopt);
        EXPECT_EQ(points[0].sealed, sealed);

        ASSERT_TRUE(store.restore(points[0], folder / "back.ods").has_value());
        EXPECT_EQ(read_file(folder / "back.ods"), "second content");
        // Restoring never replaces a file: the target exists from the first call, so the second is
        // refused and the error names it.
        auto again = store.restore(points[0], folder / "back.ods");
        ASSERT_FALSE(again.has_value());
        EXPECT_EQ(again.error().kind(), base::ErrorKind::AlreadyExists);
        EXPECT_TRUE(again.error().text().starts_with((folder / "back.ods").string() + ": "));
    }
}

TEST(RecoveryStore, ASealedPointOpensWithAnIndependentAesGcm)
{
    TempDir folder;
    auto key = key_of(9);
    Store store(folder.path(), key);
    auto path = store.write_point(bytes("the document"), bytes("A1"), at(T0)).value().value();
    std::string hex;
    for (auto b : key)
        hex += fmt::format("{:02x}", b);
    // Rebuilds the file format without the store's code: nonce, then ciphertext with its tag,
    // bound to the point's stamp and the store's folder name joined by a newline. Inside come the
    // flag, the little-endian cursor length, the cursor and the content. For "A1" the length is 2,
    // so the content starts at byte 7. A change to this layout would make existing points
    // unreadable.
    auto script = fmt::format(
        "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
        "data = open('{}', 'rb').read()\n"
        "bundle = AESGCM(bytes.fromhex('{}')).decrypt(data[:12], data[12:], b'{}\\n{}')\n"
        "n = int.from_bytes(bundle[1:5], 'little')\n"
        "print(bundle[0], bundle[5:5 + n].decode(), bundle[5 + n:].decode())\n",
        path.string(), hex, path.stem().string(), folder.path().filename().string());
    write_file(folder / "open.py", script);
    auto run = testing::run_shell("/usr/bin/python3 " + (folder / "open.py").string());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "1 A1 the document\n");
}

TEST(RecoveryStore, BadPointsAreLeftOutOfTheListing)
{
    TempDir folder;
    Store writer(folder.path(), key_of(1));
    ASSERT_TRUE(writer.write_point(bytes("good"), std::nullopt, at(T0)).has_value());
    ASSERT_TRUE(writer.write_point(bytes("also good"), std::nullopt, at(T0 + 2)).has_value());
    // Same folder, different key: the point is sound in itself, but this writer cannot open it.
    Store stranger(folder.path(), key_of(2));
    ASSERT_TRUE(stranger.write_point(bytes("foreign key"), std::nullopt, at(T0 + 1)).has_value());
    write_file(writer.points_folder() / fmt::format("{}.enc", at(T0 + 3).time_since_epoch().count()), "short");
    write_file(writer.points_folder() / "notes.txt", "ignored");

    auto points = writer.points().value();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].time, at(T0 + 2));
    EXPECT_EQ(points[1].time, at(T0));

    Store keyless(folder.path(), std::nullopt);
    auto listed = keyless.points().value();
    EXPECT_EQ(listed.size(), 4u) << "without a key a sealed file is listed unopened";
    // The newest entry is the five-byte "short" file. The missing key is reported before its
    // damage, and no target is created.
    auto refused = keyless.restore(listed[0], folder / "x");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(), "a sealed point needs its recovery key");
    EXPECT_FALSE(fs::exists(folder / "x"));
}

// A point is what its name and its store say it is: one moved or renamed is left out like a
// damaged one, and nothing planted among the points is followed or trusted.
TEST(RecoveryStore, APointIsBoundToItsStampAndItsStore)
{
    TempDir folder;
    Store store(folder / "slot-1", key_of(1));
    auto sealed = store.write_point(bytes("sealed content"), bytes("A1"), at(T0)).value().value();
    Store other(folder / "slot-2", key_of(1));
    ASSERT_TRUE(other.write_point(bytes("other"), std::nullopt, at(T0)).has_value());

    // Renamed to a newer stamp: it would restore as the newest point.
    auto newer = store.points_folder() / fmt::format("{}.enc", at(T0 + 60).time_since_epoch().count());
    // The bytes are untouched and the key is right; the stamp in the new name no longer matches
    // the one sealed in, so the copy fails to open.
    fs::copy_file(sealed, newer);
    // Copied from another document's store.
    auto foreign = other.points_folder() / fmt::format("{}.enc", at(T0 + 30).time_since_epoch().count());
    fs::copy_file(sealed, foreign);
    auto listed = store.points().value();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].path, sealed);
    // Both stores use the same key, so what keeps the copied point out is the folder name it was
    // sealed with.
    EXPECT_EQ(other.points().value().size(), 1u);

    Store plain(folder / "slot-3", std::nullopt);
    // A cursor that is no text: the content is still offered.
    ASSERT_TRUE(plain.write_point(bytes("plain content"), bytes("\xff\xfe"), at(T0)).has_value());
    // A stamp past 2^63 would list as the newest point with a time before 1970.
    write_file(plain.points_folder() / "9223372036854775808.bin", "planted");
    // A link among the points: restoring it would copy whatever it names.
    write_file(folder / "secret", "not a point");
    fs::create_symlink(folder / "secret", plain.points_folder() / fmt::format("{}.bin", at(T0 + 5).time_since_epoch().count()));
    auto points = plain.points().value();
    // The link is listed, since its name is a valid stamp, and is refused only when it is
    // restored. The file stamped 2^63 does not appear.
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].time, at(T0 + 5));
    auto followed = plain.restore(points[0], folder / "linked.ods");
    ASSERT_FALSE(followed.has_value());
    EXPECT_FALSE(fs::exists(folder / "linked.ods"));
    EXPECT_EQ(points[1].cursor, std::nullopt);
    ASSERT_TRUE(plain.restore(points[1], folder / "restored.ods").has_value());
    EXPECT_EQ(read_file(folder / "restored.ods"), "plain content");
    ASSERT_TRUE(plain.prune(at(T0 + 10)).has_value());
    EXPECT_TRUE(fs::exists(plain.points_folder() / "9223372036854775808.bin")) << "not a point, so never pruned";
}

TEST(RecoveryStore, AFailedRestoreLeavesNoPartialFile)
{
    TempDir folder;
    Store store(folder.path(), key_of(1));
    auto path = store.write_point(bytes("content"), std::nullopt, at(T0)).value().value();
    auto point = store.points().value().at(0);
    auto sealed = read_file(path);
    // One flipped bit past the 12-byte nonce breaks the authentication. The point was listed while
    // still intact, so restore has to notice this itself and leave no target behind.
    sealed[20] ^= 1;
    write_file(path, sealed);
    auto restored = store.restore(point, folder / "target.ods");
    ASSERT_FALSE(restored.has_value());
    EXPECT_EQ(restored.error().text(), "the sealed point is unreadable");
    EXPECT_FALSE(fs::exists(folder / "target.ods"));
}

TEST(RecoveryStore, PrunesByCountThenAgeThenSize)
{
    TempDir folder;
    Store store(folder.path(), std::nullopt);
    // The limits are fields set after construction, and each write prunes by them: five writes
    // leave three points.
    store.max_points = 3;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(store.write_point(bytes("x"), std::nullopt, at(T0 + i)).has_value());
    EXPECT_EQ(store.point_stamps().value().size(), 3u);

    // Exactly seven days old stays; a nanosecond more goes.
    TempDir aged;
    Store by_age(aged.path(), std::nullopt);
    ASSERT_TRUE(by_age.write_point(bytes("old"), std::nullopt, at(T0)).has_value());
    // 604800 seconds are seven days, counted from the time given to the write and not from the
    // clock.
    ASSERT_TRUE(by_age.write_point(bytes("now"), std::nullopt, at(T0 + 604800)).has_value());
    EXPECT_EQ(by_age.point_stamps().value().size(), 2u);
    ASSERT_TRUE(by_age.write_point(bytes("later"), std::nullopt, at(T0 + 604800, 1)).has_value());
    auto left = by_age.points().value();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left.back().time, at(T0 + 604800));

    TempDir sized;
    Store by_size(sized.path(), std::nullopt);
    by_size.max_bytes = 25;
    ASSERT_TRUE(by_size.write_point(bytes("0123456789"), std::nullopt, at(T0)).has_value());
    ASSERT_TRUE(by_size.write_point(bytes("0123456789"), std::nullopt, at(T0 + 1)).has_value());
    // A history file shares its point's stamp, and its bytes count towards the cap. The next write
    // brings the total to 10 + 10 + 2 + 10 = 32, so the oldest point goes and 22 remain.
    write_file(by_size.points_folder() / fmt::format("{}.history", at(T0 + 1).time_since_epoch().count()), "hh");
    ASSERT_TRUE(by_size.write_point(bytes("0123456789"), std::nullopt, at(T0 + 2)).has_value());
    auto kept = by_size.points().value();
    ASSERT_EQ(kept.size(), 2u) << "22 bytes stay under 25";
    EXPECT_TRUE(kept[1].history);
    // No amount of pruning could fit 26 bytes under 25, so the write is refused outright.
    auto too_big = by_size.write_point(bytes(std::string(26, 'z')), std::nullopt, at(T0 + 3));
    ASSERT_FALSE(too_big.has_value());
    EXPECT_EQ(too_big.error().text(), "the recovery point exceeds its 25 byte cap");
}

TEST(RecoveryStore, RefusesTimesBefore1970)
{
    TempDir folder;
    Store store(folder.path(), std::nullopt);
    // A point's name is an unsigned stamp, so an earlier time has no name to take and is an error,
    // not rounded up to zero.
    auto early = store.write_point(bytes("x"), std::nullopt, at(-1));
    ASSERT_FALSE(early.has_value());
    EXPECT_EQ(early.error().text(), "time before 1970");
}

TEST(Stamps, ReadAndWriteDecimal)
{
    EXPECT_EQ(stamp_text(0), "0");
    // 2^100 needs more than 64 bits, so the round trip shows that the full 128-bit width is kept.
    // The last bad text below is 2^128, the first value that no longer fits.
    unsigned __int128 big = static_cast<unsigned __int128>(1) << 100;
    EXPECT_EQ(parse_stamp(stamp_text(big)), big);
    EXPECT_EQ(parse_stamp("+17"), 17u);
    for (auto bad : { "", "+", "1a", "-1", "340282366920938463463374607431768211456" })
        EXPECT_FALSE(parse_stamp(bad).has_value()) << bad;
}

}
}
