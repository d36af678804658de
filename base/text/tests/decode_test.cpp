/*
 * Checks the strict decoders in three ways: by a table of short byte strings, by a long text that
 * has to arrive in several runs, and against another decoder's output for a generated corpus. The
 * table and the corpus go through decode_to_utf8, while the long text calls decode directly to see
 * the runs. The corpus test needs node, and exchanges bytes as hex with a script over a pipe.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/hex.h"
#include "base/text/decode.h"

namespace base::text {
namespace {

using namespace std::literals;

// A view, not a copy: the string behind it must live until the decode is done.
std::span<std::uint8_t const> bytes_of(std::string_view s) { return { reinterpret_cast<std::uint8_t const*>(s.data()), s.size() }; }

std::optional<std::string> decoded(Codec codec, std::string_view s) { return decode_to_utf8(codec, bytes_of(s)); }

std::string hex_encode(std::string_view s)
{
    std::string out;
    // As unsigned char, so that bytes from 0x80 up print as two digits and not as negative
    // numbers.
    for (unsigned char c : s)
        out += fmt::format("{:02x}", c);
    return out;
}

std::string hex_decode(std::string_view s)
{
    std::string out;
    // Takes digits in pairs; an odd last digit is left out.
    for (std::size_t i = 0; i + 1 < s.size(); i += 2)
        out += char(hex_digit(s[i]) * 16 + hex_digit(s[i + 1]));
    return out;
}

// A text of nullopt means the whole decode must fail, even where the first bytes were good.
TEST(StrictDecoders, RefuseWhatTheStandardCallsAnErrorAndReplaceNothing)
{
    struct Case {
        Codec codec;
        std::string_view bytes;
        std::optional<std::string_view> text;
    };
    // The sv suffix keeps the zero bytes inside the literals, where a plain C string would end.
    // Among the refused UTF-8 are an overlong form (C0 AF), a surrogate (ED A0 80), a value past
    // U+10FFFF (F4 90 80 80) and a cut sequence (E2 82).
    for (auto const& c : std::initializer_list<Case> {
             { Codec::Utf8, "\xEF\xBB\xBF\x61"sv, "a" },
             { Codec::Utf8, "\xC0\xAF"sv, std::nullopt },
             { Codec::Utf8, "\xED\xA0\x80"sv, std::nullopt },
             { Codec::Utf8, "\xF4\x90\x80\x80"sv, std::nullopt },
             { Codec::Utf8, "\xE2\x82"sv, std::nullopt },
             { Codec::Utf16Le, "\xFF\xFE\x61\0"sv, "a" },
             { Codec::Utf16Le, "=\xD8\0\xDE"sv, "\xF0\x9F\x98\x80" },
             { Codec::Utf16Le, "=\xD8\x61\0"sv, std::nullopt },
             { Codec::Utf16Le, "a\0b"sv, std::nullopt },
             { Codec::Utf16Be, "\xFE\xFF\0a"sv, "a" },
             { Codec::Utf16Be, "\xDC\0"sv, std::nullopt },
             { Codec::Windows1252, "\x80\x9F"sv, "\xE2\x82\xAC\xC5\xB8" },
             { Codec::Windows1252, "\x81"sv, "\xC2\x81" },
             { Codec::Windows1251, "\xC4\xFF"sv, "\xD0\x94\xD1\x8F" },
             { Codec::Latin1, "\x80\xE9"sv, "\xC2\x80\xC3\xA9" },
             { Codec::Gb18030, "\x80"sv, "\xE2\x82\xAC" },
             { Codec::Gb18030, "\x81\x30\x81\x30"sv, "\xC2\x80" },
             { Codec::Gb18030, "\xE9"sv, std::nullopt },
             { Codec::Gb18030, "\x81\x30\x81"sv, std::nullopt },
             { Codec::Big5, "\x88\x62"sv, "\xC3\x8A\xCC\x84" },
             { Codec::Big5, "\x80"sv, std::nullopt },
             { Codec::ShiftJis, "\xB1\x80"sv, "\xEF\xBD\xB1\xC2\x80" },
             { Codec::ShiftJis, "\xF0\x40"sv, "\xEE\x80\x80" },
             { Codec::ShiftJis, "\xA0"sv, std::nullopt },
             { Codec::EucKr, "\xB0\xA1"sv, "\xEA\xB0\x80" },
             { Codec::EucKr, "\xB0"sv, std::nullopt },
         }) {
        EXPECT_EQ(decoded(c.codec, c.bytes), c.text) << int(c.codec) << " " << hex_encode(c.bytes);
    }
}

TEST(StrictDecoders, HandLongTextOverInRunsThatJoinToTheWhole)
{
    std::string bytes;
    // Each round adds three bytes but two characters, so 80000 characters are expected. With runs
    // of 16384 that makes four full ones and a rest of 14464.
    for (int i = 0; i < 40000; ++i)
        bytes += "\xC3\xA9x";
    std::u32string joined;
    std::size_t runs = 0;
    ASSERT_TRUE(decode(Codec::Utf8, bytes_of(bytes), [&](std::u32string_view run) {
        joined += run;
        ++runs;
    }));
    EXPECT_GT(runs, 1u);
    ASSERT_EQ(joined.size(), 80000u);
    EXPECT_EQ(joined[79998], U'\u00E9');
    EXPECT_EQ(joined[79999], U'x');
}

// The pinned text-encoding package's own decoder, run under node, is the reference: every string
// of its generated corpus decodes alike, in text and in success or failure.
TEST(StrictDecoders, AgreeWithTheReferenceDecoderOnItsWholeCorpus)
{
    // Keyed by the labels the script prints. Latin1 has no entry, so the corpus does not cover it.
    std::map<std::string, Codec> const codecs {
        { "utf-8", Codec::Utf8 },
        { "utf-16le", Codec::Utf16Le },
        { "utf-16be", Codec::Utf16Be },
        { "gb18030", Codec::Gb18030 },
        { "big5", Codec::Big5 },
        { "shift_jis", Codec::ShiftJis },
        { "euc-kr", Codec::EucKr },
        { "windows-1252", Codec::Windows1252 },
        { "windows-1251", Codec::Windows1251 },
    };
    auto command = fmt::format("node '{}/base/text/tests/decoder_corpus.js' '{}'", ULVO_SOURCE_DIR, ULVO_SOURCE_DIR);
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::map<std::string, std::size_t> counts;
    std::vector<std::string> mismatches;
    char label[32], input[256], output[1024];
    // Each record is three words: label, input in hex, expected output in hex. The widths leave
    // room for the closing zero in each buffer; a longer word would be split and throw the
    // following fields out of step.
    while (std::fscanf(pipe, "%31s %255s %1023s", label, input, output) == 3) {
        // Throws on an unknown label, which fails the test rather than skipping the record.
        auto codec = codecs.at(label);
        // "-" stands for the empty string, because %s cannot read an empty word.
        std::string in = input == std::string_view("-") ? "" : input;
        // The decoded string is a temporary that lasts to the end of this statement, long enough
        // for the view into it.
        auto ours = decode_to_utf8(codec, bytes_of(hex_decode(in)));
        std::string theirs = output;
        // Written in the script's notation, "!" for a failed decode and "-" for empty text, so
        // success and content are compared in one step.
        std::string mine = !ours ? "!" : ours->empty() ? "-"
                                                       : hex_encode(*ours);
        if (mine != theirs)
            mismatches.push_back(fmt::format("{} {}: ours {}, reference {}", label, in, mine, theirs));
        ++counts[label];
    }
    // Comes after the reading loop, which would also end quietly if node were absent or the script
    // broke off.
    ASSERT_EQ(::pclose(pipe), 0) << "the reference decoder did not run";
    // A floor for each codec, so that a short or empty corpus cannot pass for agreement.
    for (auto const& [name, codec] : codecs)
        EXPECT_GE(counts[name], 10000u) << name;
    EXPECT_EQ(mismatches.size(), 0u);
    // The full number is checked above; just the first 20 are printed to keep the report readable.
    for (std::size_t i = 0; i < mismatches.size() && i < 20; ++i)
        ADD_FAILURE() << mismatches[i];
}

}
}
