/*
 * Turns bytes into code points strictly and passes them to the caller's sink in runs. decode makes
 * an Out, run picks the decoder for the codec, the decoder puts characters into the Out, and
 * decode flushes what is left over at the end. The decoders give false at malformed input, and
 * that result goes back unchanged to the caller. Big5, Shift_JIS and EUC-KR share one loop and
 * differ in three functions each. decode_to_utf8 is the same path with a sink that appends to a
 * string.
 */
#include "base/text/decode.h"

#include <algorithm>
#include <array>
#include <memory>

#include "base/text/indexes.h"
#include "base/utf8.h"

namespace base::text {

namespace {

constexpr std::size_t RUN = 16384;

// Collects decoded characters and hands them to the sink a run at a time.
class Out {
public:
    explicit Out(std::function<void(std::u32string_view)> const& sink)
        : sink_(sink)
    {
    }
    // There is room on entry, because the call that fills the buffer also empties it: size_ stays
    // below RUN between calls.
    void put(char32_t c)
    {
        buffer_[size_++] = c;
        if (size_ == RUN)
            flush();
    }
    // An empty run is not passed on, so empty input makes no sink call. The view points into
    // buffer_, which the next put overwrites, so a sink that wants to keep the characters has to
    // copy them.
    void flush()
    {
        if (size_)
            sink_({ buffer_.data(), size_ });
        size_ = 0;
    }

private:
    // Held by reference: the function must outlive the Out, which it does in decode, where the Out
    // ends with the call.
    std::function<void(std::u32string_view)> const& sink_;
    // Left unset: only the characters put are read, and clearing 64 KiB for every short text cost
    // more than decoding it.
    std::array<char32_t, RUN> buffer_;
    std::size_t size_ = 0;
};

bool in(std::uint8_t b, std::uint8_t lo, std::uint8_t hi) { return b >= lo && b <= hi; }

// A pointer past the table and an entry without a character both give 0, so callers need a single
// test.
template<class T>
char32_t lookup(T const* table, std::size_t size, std::size_t pointer)
{
    return pointer < size ? char32_t(table[pointer]) : 0;
}

bool utf8(std::span<std::uint8_t const> bytes, Out& out)
{
    std::size_t i = 0, n = bytes.size();
    // Skipped at the start alone; the same three bytes further on decode to U+FEFF and are put.
    if (n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        i = 3;
    while (i < n) {
        std::uint8_t b0 = bytes[i];
        if (b0 < 0x80) {
            out.put(b0);
            ++i;
            continue;
        }
        std::size_t need;
        // The range allowed for the next byte. The first byte narrows it for the second: E0 needs
        // A0 or more and F0 needs 90 or more, which shuts out overlong forms; ED stops at 9F,
        // before the surrogates; F4 stops at 8F, so nothing passes U+10FFFF.
        std::uint8_t lo = 0x80, hi = 0xBF;
        char32_t cp;
        if (in(b0, 0xC2, 0xDF)) {
            need = 1;
            cp = b0 & 0x1F;
        } else if (in(b0, 0xE0, 0xEF)) {
            need = 2;
            cp = b0 & 0x0F;
            lo = b0 == 0xE0 ? 0xA0 : 0x80;
            hi = b0 == 0xED ? 0x9F : 0xBF;
        } else if (in(b0, 0xF0, 0xF4)) {
            need = 3;
            cp = b0 & 0x07;
            lo = b0 == 0xF0 ? 0x90 : 0x80;
            hi = b0 == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        // Cannot wrap, since i < n. For E2 82 at the end of the bytes, 1 byte is left and 2 are
        // needed, so it fails.
        if (n - i - 1 < need)
            return false;
        for (std::size_t k = 1; k <= need; ++k) {
            std::uint8_t b = bytes[i + k];
            if (!in(b, lo, hi))
                return false;
            // From the third byte on the full continuation range holds again.
            lo = 0x80;
            hi = 0xBF;
            // E2 82 AC: 0x02, then 0x82, then 0x20AC.
            cp = (cp << 6) | (b & 0x3F);
        }
        out.put(cp);
        i += need + 1;
    }
    return true;
}

bool utf16(std::span<std::uint8_t const> bytes, bool big_endian, Out& out)
{
    // An even length is what lets unit read bytes[i + 1] unchecked.
    if (bytes.size() % 2)
        return false;
    auto unit = [&](std::size_t i) -> char32_t {
        return big_endian ? char32_t(bytes[i] << 8 | bytes[i + 1]) : char32_t(bytes[i + 1] << 8 | bytes[i]);
    };
    std::size_t i = 0;
    // The mark is read in the byte order asked for. A mark of the other order reads as 0xFFFE and
    // is put as a character.
    if (bytes.size() >= 2 && unit(0) == 0xFEFF)
        i = 2;
    for (; i < bytes.size(); i += 2) {
        char32_t u = unit(i);
        if (u < 0xD800 || u > 0xDFFF) {
            out.put(u);
            continue;
        }
        // Refuses a low surrogate that comes first and a high one with no unit after it.
        if (u > 0xDBFF || i + 2 >= bytes.size())
            return false;
        char32_t low = unit(i + 2);
        if (low < 0xDC00 || low > 0xDFFF)
            return false;
        // D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step over the low unit
        // adds to the loop's own.
        out.put(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
    }
    return true;
}

// The table must hold 128 entries, for 0x80 to 0xFF; 0x9F reads entry 31. An entry of 0 fails the
// decode.
bool single_byte(std::span<std::uint8_t const> bytes, std::uint16_t const* table, Out& out)
{
    for (std::uint8_t b : bytes) {
        if (b < 0x80) {
            out.put(b);
            continue;
        }
        char32_t cp = table[b - 0x80];
        if (!cp)
            return false;
        out.put(cp);
    }
    return true;
}

// Maps a four-byte pointer to its character by the last range that starts at or before it, plus
// the distance into that range. Gives 0 for a pointer outside the ranges, which gb18030 takes as
// failure.
char32_t gb18030_ranges(std::uint32_t pointer)
{
    if ((pointer > 39419 && pointer < 189000) || pointer > 1237575)
        return 0;
    if (pointer == 7457)
        return 0xE7C7;
    auto const* end = indexes::GB18030_RANGES + indexes::GB18030_RANGES_SIZE;
    // Needs the table sorted by pointer with a first entry at pointer 0; otherwise next - 1 could
    // step before the table.
    auto const* next = std::upper_bound(indexes::GB18030_RANGES, end, pointer,
        [](std::uint32_t p, indexes::GbRange const& r) { return p < r.pointer; });
    auto const& range = *(next - 1);
    return range.code_point + pointer - range.pointer;
}

bool gb18030(std::span<std::uint8_t const> bytes, Out& out)
{
    std::size_t i = 0, n = bytes.size();
    while (i < n) {
        std::uint8_t b = bytes[i];
        if (b < 0x80) {
            out.put(b);
            ++i;
            continue;
        }
        // Taken before the pointer arithmetic, which subtracts 0x81 from the lead byte.
        if (b == 0x80) {
            out.put(0x20AC);
            ++i;
            continue;
        }
        if (b == 0xFF || i + 1 >= n)
            return false;
        std::uint8_t b1 = bytes[i + 1];
        // A digit as second byte marks the four-byte form. Two-byte trails start at 0x40, so the
        // forms cannot be confused.
        if (in(b1, 0x30, 0x39)) {
            if (i + 3 >= n || !in(bytes[i + 2], 0x81, 0xFE) || !in(bytes[i + 3], 0x30, 0x39))
                return false;
            // The bytes are digits of a mixed-base number with 10, 126 and 10 values after the
            // first: 81 30 81 30 is 0, 81 30 82 30 is 10, 84 31 A4 37 is 39417.
            std::uint32_t pointer = (((std::uint32_t(b) - 0x81) * 10 + b1 - 0x30) * 126 + bytes[i + 2] - 0x81) * 10 + bytes[i + 3] - 0x30;
            char32_t cp = gb18030_ranges(pointer);
            if (!cp)
                return false;
            out.put(cp);
            i += 4;
            continue;
        }
        if (!in(b1, 0x40, 0x7E) && !in(b1, 0x80, 0xFE))
            return false;
        // 190 trails per lead. 0x7F is no trail, so those above it move down by one: 0x7E gives 62
        // and 0x80 gives 63.
        std::size_t pointer = (b - 0x81) * 190 + (b1 - (b1 < 0x7F ? 0x40 : 0x41));
        char32_t cp = lookup(indexes::GB18030, indexes::GB18030_SIZE, pointer);
        if (!cp)
            return false;
        out.put(cp);
        i += 2;
    }
    return true;
}

// What the double-byte encodings differ in; the loop over the bytes is theirs in common.
struct DoubleByte {
    // The character a byte past ASCII stands for on its own; 0 for a lead byte or none.
    char32_t (*single)(std::uint8_t byte);
    bool (*lead)(std::uint8_t byte);
    // Puts the characters of a lead and a trail byte; false when they stand for none.
    bool (*pair)(std::uint8_t lead, std::uint8_t trail, Out& out);
};

// Asks single before lead, so a byte that stands alone never takes the next one with it. pair has
// already put its characters when it returns true, and the loop then just moves on by two.
bool double_byte(std::span<std::uint8_t const> bytes, DoubleByte const& encoding, Out& out)
{
    std::size_t i = 0, n = bytes.size();
    while (i < n) {
        std::uint8_t b = bytes[i];
        if (b < 0x80) {
            out.put(b);
            ++i;
            continue;
        }
        if (char32_t alone = encoding.single(b)) {
            out.put(alone);
            ++i;
            continue;
        }
        if (!encoding.lead(b) || i + 1 >= n || !encoding.pair(b, bytes[i + 1], out))
            return false;
        i += 2;
    }
    return true;
}

bool put_indexed(char32_t cp, Out& out)
{
    if (!cp)
        return false;
    out.put(cp);
    return true;
}

DoubleByte const BIG5 {
    [](std::uint8_t) -> char32_t { return 0; },
    [](std::uint8_t b) { return in(b, 0x81, 0xFE); },
    [](std::uint8_t lead, std::uint8_t trail, Out& out) {
        if (!in(trail, 0x40, 0x7E) && !in(trail, 0xA1, 0xFE))
            return false;
        // 157 trails per lead: 0x7E gives 62 and 0xA1 gives 63, closing the gap between the two
        // ranges. For 88 62 it is 7 * 157 + 34 = 1133, the first special case below.
        std::size_t pointer = (lead - 0x81) * 157 + (trail - (trail < 0x7F ? 0x40 : 0x62));
        // Four pointers stand for a letter with a combining mark.
        switch (pointer) {
        case 1133: out.put(0xCA), out.put(0x304); return true;
        case 1135: out.put(0xCA), out.put(0x30C); return true;
        case 1164: out.put(0xEA), out.put(0x304); return true;
        case 1166: out.put(0xEA), out.put(0x30C); return true;
        default: return put_indexed(lookup(indexes::BIG5, indexes::BIG5_SIZE, pointer), out);
        }
    },
};

DoubleByte const SHIFT_JIS {
    [](std::uint8_t b) -> char32_t {
        if (b == 0x80)
            return 0x80;
        // B1 becomes U+FF71. A0 gives 0 here and is no lead byte either, so it fails the decode.
        return in(b, 0xA1, 0xDF) ? char32_t(0xFF61 - 0xA1 + b) : 0;
    },
    [](std::uint8_t b) { return in(b, 0x81, 0x9F) || in(b, 0xE0, 0xFC); },
    [](std::uint8_t lead, std::uint8_t trail, Out& out) {
        if (!in(trail, 0x40, 0x7E) && !in(trail, 0x80, 0xFC))
            return false;
        // The lead ranges join up as well: 0x9F is row 30 and 0xE0 is row 31. F0 40 gives 47 * 188
        // + 0 = 8836, which the next test turns into U+E000.
        std::size_t pointer = (lead - (lead < 0xA0 ? 0x81 : 0xC1)) * 188 + trail - (trail < 0x7F ? 0x40 : 0x41);
        // A stretch of pointers is the private use area.
        if (pointer >= 8836 && pointer <= 10715)
            return put_indexed(char32_t(0xE000 - 8836 + pointer), out);
        return put_indexed(lookup(indexes::JIS0208, indexes::JIS0208_SIZE, pointer), out);
    },
};

DoubleByte const EUC_KR {
    [](std::uint8_t) -> char32_t { return 0; },
    [](std::uint8_t b) { return in(b, 0x81, 0xFE); },
    [](std::uint8_t lead, std::uint8_t trail, Out& out) {
        // The range test comes first because a trail of 0xFF would otherwise land on the next
        // lead's first pointer. B0 A1 gives 47 * 190 + 96 = 9026.
        return in(trail, 0x41, 0xFE) && put_indexed(lookup(indexes::EUC_KR, indexes::EUC_KR_SIZE, (lead - 0x81) * 190 + (trail - 0x41)), out);
    },
};

bool run(Codec codec, std::span<std::uint8_t const> bytes, Out& out)
{
    switch (codec) {
    case Codec::Utf8: return utf8(bytes, out);
    case Codec::Utf16Le: return utf16(bytes, false, out);
    case Codec::Utf16Be: return utf16(bytes, true, out);
    case Codec::Gb18030: return gb18030(bytes, out);
    case Codec::Big5: return double_byte(bytes, BIG5, out);
    case Codec::ShiftJis: return double_byte(bytes, SHIFT_JIS, out);
    case Codec::EucKr: return double_byte(bytes, EUC_KR, out);
    case Codec::Windows1252: return single_byte(bytes, indexes::WINDOWS_1252, out);
    case Codec::Windows1251: return single_byte(bytes, indexes::WINDOWS_1251, out);
    case Codec::Latin1:
        for (std::uint8_t b : bytes)
            out.put(b);
        return true;
    }
    // Reached by a value that is none of the enumerators; it counts as a failed decode.
    return false;
}

}

bool decode(Codec codec, std::span<std::uint8_t const> bytes, std::function<void(std::u32string_view)> const& sink)
{
    // On the heap, since the buffer inside is too large to put on the stack lightly.
    auto out = std::make_unique<Out>(sink);
    bool ok = run(codec, bytes, *out);
    // Runs after a failure too, so the sink also gets the characters that came before the
    // malformed sequence.
    out->flush();
    return ok;
}

std::optional<std::string> decode_to_utf8(Codec codec, std::span<std::uint8_t const> bytes)
{
    std::string text;
    bool ok = decode(codec, bytes, [&](std::u32string_view run) {
        for (char32_t c : run)
            append_utf8(text, c);
    });
    // By now text may hold the part decoded before the failure; it is dropped.
    if (!ok)
        return std::nullopt;
    return text;
}

}
