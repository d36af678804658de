/*
 * Pins down the texts, equality and hashes of element ids and of the global ids made from them.
 * The hash tests do not trust the hasher to check itself: they build the expected byte stream by
 * hand and have Python hash the same bytes. Each kind of id is also checked for agreement between
 * equality and digest, since the ids serve as keys. The Python comparison needs /usr/bin/python3
 * with SipHash-1-3 as its hash of bytes.
 */
#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "framework/element/element_id.h"
#include "framework/element/global_element_id.h"
#include "framework/element/sip_hasher.h"

namespace ivra {
namespace {

ElementId::Uuid const UUID { 0x12, 0x3e, 0x45, 0x67, 0xe8, 0x9b, 0x12, 0xd3, 0xa4, 0x56, 0x42, 0x66, 0x14, 0x17, 0x40, 0x00 };
// The values 10, 255 and 16 tell the decimal debug text from the hexadecimal display text, where
// they read a, ff and 10.
ElementId::Opaque const OPAQUE { 0, 1, 2, 10, 255, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9 };

// The SipHash-1-3 digest of what one id writes into a hash.
std::uint64_t digest(ElementId const& id)
{
    SipHasher13 hasher;
    id.hash(hasher);
    return hasher.finish();
}

TEST(ElementId, WritesItsDebugTextForEveryKind)
{
    struct Case {
        ElementId id;
        std::string debug;
        std::string display;
    };
    // A view displays as one 64-bit number with the first part of its id in the high half: (3 <<
    // 32) + 1 is 12884901889. Debug text escapes quotes, backslashes and newlines, while display
    // text gives them raw.
    for (auto const& [id, debug, display] : std::vector<Case> {
             { ElementId::view(EntityId { 3, 1 }), "View(EntityId(3v1))", "view-12884901889" },
             { ElementId::view(EntityId { UINT32_MAX, 1 }), "View(EntityId(null))", "view-18446744069414584321" },
             { ElementId::integer(7), "Integer(7)", "7" },
             { ElementId::name("say \"hi\"\\\n"), "Name(\"say \\\"hi\\\"\\\\\\n\")", "say \"hi\"\\\n" },
             { ElementId::uuid(UUID), "Uuid(123e4567-e89b-12d3-a456-426614174000)", "123e4567-e89b-12d3-a456-426614174000" },
             { ElementId::focus_handle(FocusId { 4, 3 }), "FocusHandle(FocusId(4v3))", "FocusHandle" },
             { ElementId::named_integer("row", 3), "NamedInteger(\"row\", 3)", "row-3" },
             { ElementId::path("/tmp/a b"), "Path(\"/tmp/a b\")", "/tmp/a b" },
             { ElementId::code_location({ "src/grid.cpp", 12, 5 }), "CodeLocation(src/grid.cpp:12:5)", "src/grid.cpp:12:5" },
             { ElementId::named_child(ElementId::name("tabs"), "close"), "NamedChild(Name(\"tabs\"), \"close\")", "tabs-close" },
             { ElementId::opaque(OPAQUE), "OpaqueId([0, 1, 2, 10, 255, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9])",
                 "[0, 1, 2, a, ff, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9]" },
         }) {
        EXPECT_EQ(id.debug(), debug);
        EXPECT_EQ(id.display(), display) << debug;
        ElementId copy = id;
        EXPECT_EQ(copy, id) << debug;
        EXPECT_EQ(copy.debug(), debug);
        // A copy must hash as its source does, or a key copied into a table would not be found
        // again.
        EXPECT_EQ(digest(copy), digest(id)) << debug;
    }
}

TEST(ElementId, EqualsOnlyWithinOneKind)
{
    struct Case {
        ElementId a;
        ElementId b;
        bool equal;
    };
    // The pairs across kinds carry like contents on purpose: the view (0, 4) packs to the number
    // 4, and "row-3" is what the named integer displays. Only the kind tells them apart. Paths
    // compare by their parts, so doubled or trailing slashes and a "." do not count.
    for (auto const& [a, b, equal] : std::vector<Case> {
             { ElementId::named_integer("row", 3), ElementId::named_integer("row", 4), false },
             { ElementId::name("row-3"), ElementId::named_integer("row", 3), false },
             { ElementId::integer(4), ElementId::view(EntityId { 0, 4 }), false },
             { ElementId::view(EntityId { 1, 2 }), ElementId::focus_handle(FocusId { 1, 2 }), false },
             { ElementId::path("a/b"), ElementId::path("a//b/"), true },
             { ElementId::path("a/./b"), ElementId::path("a/b"), true },
             { ElementId::path("a/b"), ElementId::path("a/c"), false },
             { ElementId::named_child(ElementId::integer(1), "x"), ElementId::named_child(ElementId::integer(1), "x"), true },
             { ElementId::named_child(ElementId::integer(1), "x"), ElementId::named_child(ElementId::integer(2), "x"), false },
             { ElementId::code_location({ "a.cpp", 1, 2 }), ElementId::code_location({ "a.cpp", 1, 3 }), false },
             { ElementId::focus_handle(FocusId { 1, 1 }), ElementId::focus_handle(FocusId { 2, 1 }), false },
         }) {
        EXPECT_EQ(a == b, equal) << a.debug() << " and " << b.debug();
        // Equal ids must have equal digests. That unequal ids differ is more than a hash promises
        // in general, but the digests are the same in every run, so for these fixed pairs the
        // check is steady.
        EXPECT_EQ(digest(a) == digest(b), equal) << a.debug() << " and " << b.debug();
    }
    // Display text is no key: different ids can show the same text, and a focus handle leaves its
    // numbers out.
    EXPECT_EQ(ElementId::name("row-3").display(), ElementId::named_integer("row", 3).display());
    EXPECT_EQ(ElementId::focus_handle(FocusId { 1, 1 }).display(), ElementId::focus_handle(FocusId { 9, 9 }).display());
}

TEST(ElementId, NamedChildCopiesShareTheirParent)
{
    // Held by pointer so that the first id can be destroyed while the copy lives. The long name
    // keeps its text on the heap, where a parent that was freed too early is likelier to show.
    auto first = std::make_unique<ElementId>(ElementId::named_child(ElementId::name("a parent name long enough for the heap"), "child"));
    ElementId second = *first;
    first.reset();
    EXPECT_EQ(second.display(), "a parent name long enough for the heap-child");
}

// Python's hash of bytes is SipHash-1-3; with PYTHONHASHSEED=0 its keys are zero.
std::uint64_t python_siphash13(std::string const& bytes)
{
    std::string hex;
    // Read as unsigned, so that a byte such as 0xff gives "ff" and not a negative number.
    for (unsigned char c : bytes)
        hex += fmt::format("{:02x}", c);
    // Hex digits carry zero bytes, quotes and newlines through the shell unchanged. The mask turns
    // Python's signed hash into the same 64 bits unsigned.
    auto command = fmt::format(
        "PYTHONHASHSEED=0 /usr/bin/python3 -c 'import sys; print(hash(bytes.fromhex(sys.argv[1])) & 0xffffffffffffffff)' {}", hex);
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    // When Python cannot be run or prints nothing the result is 0, which fails the comparison in
    // the caller.
    if (!pipe)
        return 0;
    // A 64-bit number has at most 20 decimal digits, so one line fits with room to spare.
    char line[64] = {};
    if (!fgets(line, sizeof line, pipe.get()))
        return 0;
    return std::stoull(line);
}

std::string le64(std::uint64_t v)
{
    std::string out;
    for (int i = 0; i < 8; ++i)
        out += static_cast<char>(v >> (8 * i));
    return out;
}

TEST(GlobalElementId, DigestIsSipHash13OfTheLengthAndEveryId)
{
    GlobalElementId id(std::vector { ElementId::name("office-tabs"), ElementId::integer(3), ElementId::view(EntityId { 2, 5 }) });
    // The stream opens with the number of ids. Each id then writes a number for its kind, here 2
    // for a name, 1 for an integer and 0 for a view, and after it its value. The name ends in
    // 0xff, a byte that UTF-8 text does not contain, so a name cannot run into what follows. Its
    // 11 letters and that byte make 12, which puts the later numbers across word edges.
    std::string input = le64(3);
    input += le64(2) + "office-tabs" + "\xff";
    input += le64(1) + le64(3);
    input += le64(0) + le64((std::uint64_t(2) << 32) | 5);
    EXPECT_EQ(id.hash_u64(), python_siphash13(input));

    // Lengths around the 8-byte block boundary exercise the tail handling. (Python gives the
    // empty text the hash 0, so it cannot stand for the empty input.)
    for (std::string bytes : { std::string("a"), std::string("abcdefg"), std::string("abcdefgh"), std::string(23, 'x') }) {
        // One and seven bytes stay wholly in the tail, eight make one word and leave the tail
        // empty, and 23 make two words and a tail of seven.
        SipHasher13 hasher;
        hasher.write(bytes);
        EXPECT_EQ(hasher.finish(), python_siphash13(bytes)) << bytes.size() << " bytes";
    }
    // Bytes written in pieces digest as the whole: a piece that starts inside a word, crosses
    // whole words and ends inside another, and 64-bit numbers written on and off a word's edge.
    std::string whole = "abc" + std::string(22, 'y') + std::string(7, 'w') + le64(0x0102030405060708ull) + "z" + le64(7);
    // Pending bytes after each write: 3 bytes leave 3; 22 more make 25 and leave 1; 7 more make 32
    // and leave none, so the next number is compressed directly; "z" leaves 1, so the last number
    // goes in byte by byte, 49 bytes in all.
    SipHasher13 pieces;
    pieces.write(std::string_view(whole).substr(0, 3));
    pieces.write(std::string_view(whole).substr(3, 22));
    pieces.write(std::string_view(whole).substr(25, 7));
    pieces.write_u64(0x0102030405060708ull);
    pieces.write("z");
    pieces.write_u64(7);
    EXPECT_EQ(pieces.finish(), python_siphash13(whole));
}

TEST(GlobalElementId, EqualPathsAreEqualKeysEvenWhenBuiltApart)
{
    // Each call makes a new parent, so a and b share no block and their equality has to come from
    // comparing the ids.
    auto parent = [] { return ElementId::named_child(ElementId::name("tabs"), "strip"); };
    GlobalElementId a(std::vector { parent(), ElementId::integer(1) });
    GlobalElementId b(std::vector { parent(), ElementId::integer(1) });
    GlobalElementId shorter(std::vector { parent() });
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash_u64(), b.hash_u64());
    EXPECT_FALSE(a == shorter);
    EXPECT_NE(a.hash_u64(), shorter.hash_u64());
}

}
}
