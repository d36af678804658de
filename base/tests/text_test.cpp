/*
 * Checks number and text conversions at their edges: values outside the target's range, NaN,
 * broken byte sequences and each length of UTF-8 character.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/cast.h"
#include "base/utf8.h"

namespace base {
namespace {

TEST(SaturatingCast, ClampsAndSendsNanToZero)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(saturating_cast<int>(nan), 0);
    EXPECT_EQ(saturating_cast<int>(inf), std::numeric_limits<int>::max());
    EXPECT_EQ(saturating_cast<int>(-inf), std::numeric_limits<int>::min());
    // 3e9 is above the int limit of 2147483647, where a plain cast would be undefined.
    EXPECT_EQ(saturating_cast<int>(3e9), std::numeric_limits<int>::max());
    EXPECT_EQ(saturating_cast<std::int64_t>(1e30f), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(saturating_cast<std::uint8_t>(-1.5), 0);
    EXPECT_EQ(saturating_cast<int>(-2.7), -2) << "truncates toward zero like a cast";
    EXPECT_EQ(saturating_cast<std::uint16_t>(70000), 65535);
    EXPECT_EQ(saturating_cast<std::int8_t>(-300LL), -128);
    // A plain cast would wrap to 4294967295; the nearest value in range is 0.
    EXPECT_EQ(saturating_cast<std::uint32_t>(std::int64_t { -1 }), 0u);
}

TEST(Utf8, LossyDecodingReplacesEachMaximalInvalidRun)
{
    struct Case {
        std::string_view bytes;
        std::string_view text;
    };
    // Bytes that begin a valid sequence are replaced together, so E2 82 gives one mark; ED A0 80,
    // a surrogate, gives three, as A0 may not follow ED and none of the bytes can stand alone.
    // Some literals are split because a hex escape would swallow the digits after it.
    for (auto [bytes, text] : std::initializer_list<Case> {
             { "plain", "plain" },
             { "caf\xC3\xA9", "caf\xC3\xA9" },
             { "\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD" },
             { "a\xE2\x82", "a\xEF\xBF\xBD" },
             { "\xE2\x82z", "\xEF\xBF\xBDz" },
             { "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
             { "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80" },
             { "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD" },
             // Runs of ASCII are taken a word at a time: faults at and across the word edges.
             { "01234567\xFF", "01234567\xEF\xBF\xBD" },
             { "0123456\xC3\xA9"
               "89abcdef",
                 "0123456\xC3\xA9"
                 "89abcdef" },
             { "0123456789abcde\xE2\x82", "0123456789abcde\xEF\xBF\xBD" },
             { "0123456789abcdef\xC3\xA9"
               "0123456789abcdef",
                 "0123456789abcdef\xC3\xA9"
                 "0123456789abcdef" },
         }) {
        EXPECT_EQ(from_utf8_lossy(bytes), text);
        // Valid text is what lossy decoding leaves unchanged, so one table serves both functions.
        EXPECT_EQ(is_valid_utf8(bytes), bytes == text);
    }
}

TEST(Utf8, AppendsEveryLength)
{
    std::string out;
    // Characters of one, two, three and four bytes, in that order.
    for (char32_t c : { U'A', U'\u00E9', U'\u20AC', U'\U0001F600' })
        append_utf8(out, c);
    EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

}
}
