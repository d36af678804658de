/*
 * Passes known bytes through write() and read() and compares them with what separate programs hand
 * over or receive. In one direction write() makes the offer and output() runs a program that
 * fetches it; in the other peer_owns() or xclip_owns() starts an owner and read() fetches from it.
 * Both helpers return a Child that the test must hold for as long as that owner should serve, and
 * both wait for the takeover before returning. The later tests cover large transfers, size limits,
 * stalled partners and broken images, partly through the lines the clipboard logs.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/testing/x_server.h"
#include "platform/clipboard/clipboard.h"
#include "platform/clipboard/png_image.h"
#include "platform/process.h"
#include "platform/tests/support.h"

// The clipboard against a private X server, with xclip, xsel and a python-xlib peer as the other
// programs on the selection.
namespace ulvo_platform::clipboard {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Child;
using testing::MemoryLog;
using testing::TempDir;

std::string const PEER = ULVO_SOURCE_DIR "/platform/clipboard/tests/selection_peer.py";

class XClipboard : public ::testing::Test {
protected:
    // The log is installed here and again inside tests to get a reference to it. One test looks
    // for a line only after its writes, so a repeated install() has to keep what was already
    // logged.
    void SetUp() override
    {
        base::testing::process_x_server();
        MemoryLog::install();
    }

    // A program's standard output once it ended well.
    std::string output(std::vector<std::string> const& argv)
    {
        // A failed launch or timeout is recorded without ending the test, and the caller goes on
        // with an empty string. A nonzero exit is recorded too, but its output is still returned.
        auto ran = process::capture(argv, 60s);
        if (!ran) {
            ADD_FAILURE() << ran.error().text();
            return {};
        }
        EXPECT_EQ(ran->status, 0) << argv[0] << ": " << ran->err;
        return std::move(ran->out);
    }

    std::string xclip_out(std::string const& target) { return output({ "xclip", "-selection", "clipboard", "-o", "-t", target }); }

    // The counter gives data-0, data-1 and so on, so new data never overwrites a file that a
    // running program was given earlier in the same test.
    fs::path file_of(std::string_view bytes)
    {
        auto path = m_dir / ("data-" + std::to_string(m_files++));
        testing::write_file(path, bytes);
        return path;
    }

    // The peer takes the selection with these targets and their bytes.
    std::unique_ptr<Child> peer_owns(std::vector<std::pair<std::string, std::string>> const& offers, std::vector<std::string> options = {})
    {
        std::vector<std::string> argv { "/usr/bin/python3", PEER, "own" };
        // Bytes go through a file, not the command line, because an argument can't hold a NUL byte
        // and some offers run to ten million bytes. The result looks like
        // UTF8_STRING=<dir>/data-0.
        for (auto const& [target, bytes] : offers)
            argv.push_back(target + "=" + file_of(bytes).string());
        argv.insert(argv.end(), options.begin(), options.end());
        auto child = std::make_unique<Child>(argv, std::map<std::string, std::optional<std::string>> {}, m_dir.path());
        // Without this wait a read could run before the peer holds the selection and find no
        // owner, or the previous one.
        EXPECT_TRUE(child->wait_for_out("ready")) << child->err();
        return child;
    }

    // xclip takes the selection with the bytes and keeps it until another program takes it.
    std::unique_ptr<Child> xclip_owns(std::string const& bytes)
    {
        // With -quiet xclip stays in the foreground, so the Child is the process that owns the
        // selection and its exit can be waited for.
        auto child = std::make_unique<Child>(std::vector<std::string> { "xclip", "-selection", "clipboard", "-quiet", "-i", file_of(bytes).string() },
            std::map<std::string, std::optional<std::string>> {}, m_dir.path());
        // xclip prints nothing to wait for here, so the takeover is seen as a change of owner
        // window from m_last_owner. The loop sleeps for at most 200 x 20 ms, 4 s, plus the time
        // the queries take.
        for (int i = 0; i < 200 && owner_window() == m_last_owner; ++i)
            std::this_thread::sleep_for(20ms);
        m_last_owner = owner_window();
        return child;
    }

    std::string owner_window() { return output({ "/usr/bin/python3", PEER, "owner" }); }

    TempDir m_dir;
    int m_files = 0;
    // The owner window that xclip_owns() compares against; it is empty until a test or an earlier
    // xclip_owns() sets it.
    std::string m_last_owner;
};

// Copies by range rather than as a C string, so NUL bytes inside binary data survive; text_of()
// does the same the other way.
std::vector<std::uint8_t> bytes_of(std::string_view text)
{
    return { text.begin(), text.end() };
}

std::string text_of(std::vector<std::uint8_t> const& bytes)
{
    return { bytes.begin(), bytes.end() };
}

// A small 8-bit RGBA PNG with a pattern no two pixels share.
std::vector<std::uint8_t> small_png()
{
    Rgba image { 5, 3, {} };
    // Fifteen rounds fill the 5x3 image. The last, i = 14, gives 224, 241, 98, 142, so no channel
    // wraps past 255, and the alpha runs from 128 to 142, which would show up a lost or flattened
    // alpha channel.
    for (std::uint8_t i = 0; i < 15; ++i)
        image.pixels.insert(image.pixels.end(), { std::uint8_t(i * 16), std::uint8_t(255 - i), std::uint8_t(i * 7), std::uint8_t(128 + i) });
    return *encode_png(image);
}

TEST_F(XClipboard, OurWritesComeBackThroughOtherPrograms)
{
    auto png = small_png();
    struct Case {
        ClipboardContent content;
        std::map<std::string, std::string> served;
        std::string targets;
    };
    // STRING is listed only when the text fits Latin-1: "grüße" has it, "日本" does not. The Latin-1
    // literals are split before the "e" because a hex escape takes in all hex digits that follow,
    // and \xdfe would be one value too big for a char.
    for (auto const& [content, served, targets] : std::initializer_list<Case> {
             { Text { "grüße\tcells\n" },
                 { { "UTF8_STRING", "grüße\tcells\n" }, { "text/plain;charset=utf-8", "grüße\tcells\n" }, { "STRING", "gr\xfc\xdf"
                                                                                                                      "e\tcells\n" } },
                 "TARGETS\nTIMESTAMP\nUTF8_STRING\ntext/plain;charset=utf-8\nSTRING\n" },
             { Text { "日本" }, { { "UTF8_STRING", "日本" } }, "TARGETS\nTIMESTAMP\nUTF8_STRING\ntext/plain;charset=utf-8\n" },
             { Html { "<table><tr><td>1</td></tr></table><!--ulvo-copy:7-1-->", "1" },
                 { { "text/html", "<table><tr><td>1</td></tr></table><!--ulvo-copy:7-1-->" }, { "UTF8_STRING", "1" } },
                 "TARGETS\nTIMESTAMP\ntext/html\nUTF8_STRING\ntext/plain;charset=utf-8\nSTRING\n" },
             { Image { png }, { { "image/png", text_of(png) } }, "TARGETS\nTIMESTAMP\nimage/png\n" },
         }) {
        auto written = write(content);
        ASSERT_TRUE(written) << written.error().text();
        for (auto const& [target, bytes] : served)
            EXPECT_EQ(xclip_out(target), bytes) << target;
        // An exact comparison, so it pins the order of the targets and the absence of others as
        // well as their presence.
        EXPECT_EQ(xclip_out("TARGETS"), targets);
    }
    ASSERT_TRUE(write(Text { "for xsel" }));
    EXPECT_EQ(output({ "xsel", "-b", "-o" }), "for xsel");
    EXPECT_TRUE(MemoryLog::install().contains("clipboard: wrote png"));
}

TEST_F(XClipboard, ReadsWhatTheOwnerOffersByPrecedence)
{
    auto png = small_png();
    std::string const html = "<b>x</b><!--ulvo-copy:12-3-->";
    struct Case {
        std::vector<std::pair<std::string, std::string>> offers;
        ClipboardContent read;
    };
    // HTML wins over an image and an image over text, whatever order the owner lists them in: the
    // fifth case names HTML last and still reads as HTML. The UTF-16 case passes its length, 12,
    // because the literal holds NUL bytes; its last four bytes are the surrogate pair D83D DE00,
    // the emoji. A target the program doesn't know reads as Empty.
    for (auto const& [offers, content] : std::initializer_list<Case> {
             { { { "text/html", html }, { "UTF8_STRING", "x" } }, Html { html, "x" } },
             { { { "text/html", html } }, Html { html, "" } },
             { { { "text/html", std::string("\xFF\xFE<\0b\0>\0\x3D\xD8\x00\xDE", 12) }, { "STRING", "gr\xfc\xdf"
                                                                                                    "e" } },
                 Html { "<b>😀", "grüße" } },
             { { { "image/png", text_of(png) }, { "UTF8_STRING", "cells" } }, Image { png } },
             { { { "UTF8_STRING", "x" }, { "image/png", text_of(png) }, { "text/html", html } }, Html { html, "x" } },
             { { { "text/plain;charset=utf-8", "plain" } }, Text { "plain" } },
             { { { "STRING", "gr\xfc\xdf"
                             "e" } },
                 Text { "grüße" } },
             { { { "application/x-other", "?" } }, Empty {} },
         }) {
        auto peer = peer_owns(offers);
        auto got = read();
        ASSERT_TRUE(got) << got.error().text();
        EXPECT_EQ(*got, content) << offers.front().first;
    }
}

TEST_F(XClipboard, ImagesReadAsEightBitRgbaWithTheSamePixels)
{
    // ImageMagick writes the sources and is the oracle for their pixels.
    // An 8-bit RGBA source is kept as it came; every other is encoded anew.
    struct Case {
        std::string format;
        std::vector<std::string> options;
        bool kept;
    };
    // The prefix picks the PNG variant ImageMagick writes: palette, 16-bit RGBA, interlaced RGB,
    // grey and 8-bit RGBA. The last case shows that pixel format alone isn't enough to be kept: an
    // interlaced 8-bit RGBA file is encoded anew as well.
    for (auto const& [format, options, kept] : std::initializer_list<Case> {
             { "PNG8", {}, false },
             { "PNG64", {}, false },
             { "PNG24", { "-interlace", "PNG" }, false },
             { "PNG", { "-colorspace", "Gray", "-depth", "8" }, false },
             { "PNG32", {}, true },
             { "PNG32", { "-interlace", "PNG" }, false },
         }) {
        // The same path is rewritten each round. That doesn't disturb the peer, since peer_owns()
        // copies the bytes into a file of its own.
        auto source = m_dir / "source.png";
        std::vector<std::string> make { "convert", "-size", "7x4", "gradient:red-blue" };
        make.insert(make.end(), options.begin(), options.end());
        make.push_back(format + ":" + source.string());
        output(make);
        // Raw pixels with no header, 7 x 4 x 4 = 112 bytes, in the same layout as the decoded
        // pixels below.
        auto expected = output({ "convert", source.string(), "-depth", "8", "rgba:-" });
        auto peer = peer_owns({ { "image/png", testing::read_file(source) } });
        auto got = read();
        ASSERT_TRUE(got) << got.error().text();
        auto const* image = std::get_if<Image>(&*got);
        ASSERT_TRUE(image) << format;
        // An 8-bit RGBA header: depth 8, colour type 6.
        ASSERT_GT(image->png.size(), 26u);
        // Offset 24 is the 8-byte signature, the chunk's 4-byte length and 4-byte type, then 4
        // bytes each of width and height; the colour type follows at 25.
        EXPECT_EQ(image->png[24], 8) << format;
        EXPECT_EQ(image->png[25], 6) << format;
        auto decoded = decode_png(image->png);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width, 7u);
        EXPECT_EQ(text_of(decoded->pixels), expected) << format;
        // Compares two booleans, so a kept source that was encoded anew fails, and so does a
        // converted one that came through unchanged.
        EXPECT_EQ(text_of(image->png) == testing::read_file(source), kept) << format;
    }
}

TEST_F(XClipboard, NoOwnerOrAGoneOwnerReadsAsEmpty)
{
    EXPECT_EQ(read(), ClipboardContent { Empty {} });
    auto peer = peer_owns({ { "UTF8_STRING", "soon gone" } });
    EXPECT_EQ(read(), ClipboardContent { Text { "soon gone" } });
    // The X server drops a selection when its owner's connection closes, so ending the peer leaves
    // no owner.
    peer.reset();
    EXPECT_EQ(read(), ClipboardContent { Empty {} });
}

TEST_F(XClipboard, AnotherProgramTakesTheSelectionFromUs)
{
    ASSERT_TRUE(write(Text { "ours" }));
    auto ours = owner_window();
    // Gives xclip_owns() our window to compare against. With the field still empty, its wait would
    // end at once while we still own the selection.
    m_last_owner = ours;
    EXPECT_EQ(read(), ClipboardContent { Text { "ours" } });
    auto xclip = xclip_owns("theirs");
    EXPECT_EQ(read(), ClipboardContent { Text { "theirs" } });
    // Asks our old window directly instead of going through the selection: once ownership is lost,
    // the former text must no longer be handed out.
    EXPECT_EQ(output({ "/usr/bin/python3", PEER, "request", ours, "UTF8_STRING" }), "refused\n");
    // Ours again, and xclip hears of it and leaves.
    ASSERT_TRUE(write(Text { "ours again" }));
    EXPECT_EQ(xclip->wait(10s), 0);
    EXPECT_EQ(xclip_out("UTF8_STRING"), "ours again");
}

// Whole lines of valid UTF-8, padded to the exact size.
std::string large_text(std::size_t size, std::string_view line)
{
    std::string text;
    text.reserve(size);
    for (int i = 0;; ++i) {
        // The number makes each line different, so a lost, repeated or swapped piece changes the
        // text.
        auto next = fmt::format("{:08} {}", i, line);
        // Stops before a line that wouldn't fit, so no multi-byte character is cut. For 2,000,000
        // bytes of "cells\n" each line takes 15, which gives 133,333 lines and 5 dots of padding.
        if (text.size() + next.size() > size)
            break;
        text += next;
    }
    text.resize(size, '.');
    return text;
}

TEST_F(XClipboard, LargeTextAndHtmlMoveInPiecesBothWays)
{
    auto& log = MemoryLog::install();
    auto text = large_text(10'000'000, "grüße\t1\t2\t3\n");
    auto html = large_text(10'000'000, "<tr><td>1</td><td>grüße</td></tr>\n");
    auto expected = file_of(text);
    auto expected_html = file_of(html);

    ASSERT_TRUE(write(Text { text }));
    // cmp prints nothing for equal files. On a difference it names the first one and exits with 1,
    // which output() records too, so a failure doesn't print ten million bytes.
    EXPECT_EQ(output({ "cmp", expected.string(), file_of(xclip_out("UTF8_STRING")).string() }), "");
    ASSERT_TRUE(write(Html { html, "" }));
    EXPECT_EQ(output({ "cmp", expected_html.string(), file_of(xclip_out("text/html")).string() }), "");
    EXPECT_TRUE(log.contains("clipboard: sending 10000000 bytes in pieces"));

    // Cleared before each of the two reads, so that the "receiving in pieces" line must come from
    // the read just made.
    log.clear();
    auto xclip = xclip_owns(text);
    auto got = read();
    ASSERT_TRUE(got) << got.error().text();
    ASSERT_TRUE(std::holds_alternative<Text>(*got));
    EXPECT_EQ(output({ "cmp", expected.string(), file_of(std::get<Text>(*got).text).string() }), "");
    EXPECT_TRUE(log.contains("clipboard: receiving in pieces"));

    log.clear();
    auto peer = peer_owns({ { "text/html", html } }, { "--chunk", "100000" });
    got = read();
    ASSERT_TRUE(got) << got.error().text();
    ASSERT_TRUE(std::holds_alternative<Html>(*got));
    EXPECT_EQ(output({ "cmp", expected_html.string(), file_of(std::get<Html>(*got).html).string() }), "");
    EXPECT_TRUE(log.contains("clipboard: receiving in pieces"));
}

// A read with a limit lets go of a form over it as the pieces come, whether the owner announces
// its size at the start (xclip) or understates it (the peer): the owner finishes its transfer and
// serves the next read whole.
TEST_F(XClipboard, AFormOverTheLimitReadsAsTooLargeAndTheOwnerServesOn)
{
    auto& log = MemoryLog::install();
    auto text = large_text(3'000'000, "cells\t1\n");
    for (bool announced : { true, false }) {
        SCOPED_TRACE(announced ? "xclip" : "an understated size");
        log.clear();
        auto owner = announced ? xclip_owns(text) : peer_owns({ { "UTF8_STRING", text } }, { "--chunk", "100000", "--hint", "10" });
        // The result carries the full 3,000,000 bytes, not the point where the limit was passed,
        // so the dropped remainder is still counted.
        auto over = read(1'000'000);
        ASSERT_TRUE(over) << over.error().text();
        EXPECT_EQ(*over, ClipboardContent { TooLarge { text.size() } });
        EXPECT_TRUE(log.contains(fmt::format("clipboard: let go of a transfer of at least {} bytes, over the 1000000 byte limit", text.size())));
        // The limit is inclusive: a form of exactly that many bytes is read whole. This second
        // read also shows that the owner was not left stuck in the first transfer.
        auto whole = read(text.size());
        ASSERT_TRUE(whole) << whole.error().text();
        EXPECT_EQ(*whole, ClipboardContent { Text { text } });
    }
    // What this program holds itself is measured the same way.
    ASSERT_TRUE(write(Text { text }));
    EXPECT_EQ(read(1'000'000), base::Result<ClipboardContent>(TooLarge { text.size() }));
}

TEST_F(XClipboard, AnOwnerThatStopsAnsweringFailsTheReadAtTheLimit)
{
    struct Case {
        std::vector<std::string> options;
        std::string error;
    };
    // Two separate waits are covered: no reply to the request at all, and a transfer that begins
    // and then goes quiet. Each has its own message, and both report TimedOut.
    for (auto const& [options, error] : std::initializer_list<Case> {
             { { "--silent" }, "the clipboard reads: the clipboard's owner gave no answer within 2 s" },
             { { "--chunk", "1000", "--stall-after", "2" }, "the clipboard reads: the clipboard's owner stopped sending for 2 s" },
         }) {
        auto peer = peer_owns({ { "UTF8_STRING", std::string(100'000, 'x') } }, options);
        // Taken after peer_owns() has returned, so the peer's start-up doesn't count towards the
        // measured time.
        auto started = std::chrono::steady_clock::now();
        auto got = read();
        auto took = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(got) << error;
        EXPECT_EQ(got.error().text(), error);
        EXPECT_EQ(got.error().kind(), base::ErrorKind::TimedOut);
        // The limit, not a hang: a silent owner costs its two seconds and little more.
        EXPECT_GE(took, 2s);
        EXPECT_LT(took, 10s);
    }
}

TEST_F(XClipboard, AReaderThatStopsTakingPiecesHoldsUpNoOneAndIsDropped)
{
    auto& log = MemoryLog::install();
    auto text = large_text(2'000'000, "cells\n");
    ASSERT_TRUE(write(Text { text }));
    Child stalled({ "/usr/bin/python3", PEER, "stall-read", "UTF8_STRING" }, {}, m_dir.path());
    ASSERT_TRUE(stalled.wait_for_out("stalled")) << stalled.out() << stalled.err();
    // Runs while the stalled transfer is still open, so it passes only if one reader's transfer
    // doesn't block another's.
    EXPECT_EQ(xclip_out("UTF8_STRING"), text);
    bool dropped = false;
    // The drop comes some time after the reader stalls, so the log is polled, with up to 200 x 50
    // ms = 10 s of sleep. The read that follows shows that dropping one reader leaves the offer in
    // place.
    for (int i = 0; i < 200 && !dropped; ++i) {
        std::this_thread::sleep_for(50ms);
        dropped = log.contains("clipboard: dropped a transfer its reader stopped taking");
    }
    EXPECT_TRUE(dropped);
    EXPECT_EQ(xclip_out("UTF8_STRING"), text);
}

// A PNG whose header claims the size, with no pixels behind it.
std::vector<std::uint8_t> claimed_png(std::uint32_t width, std::uint32_t height)
{
    auto png = small_png();
    // PNG stores its numbers with the high byte first: 100,000 is written as 00 01 86 A0.
    auto put = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            png[at + i] = std::uint8_t(value >> (24 - 8 * i));
    };
    put(16, width);
    put(20, height);
    // The header's checksum over "IHDR" and its 13 bytes, so only the size is wrong.
    std::uint32_t crc = 0xFFFFFFFF;
    // Bytes 12 to 28 are the 4-byte type and the 13 bytes of header data, 17 in all. With a stale
    // checksum the decoder could reject the header for that instead of its size.
    for (std::size_t i = 12; i < 29; ++i) {
        crc ^= png[i];
        // One bit of the reflected CRC-32 per round: 0 - (crc & 1) is all ones when the low bit is
        // set and zero otherwise, so the polynomial is applied only when a one is shifted out.
        for (int bit = 0; bit < 8; ++bit)
            crc = crc >> 1 ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    put(29, ~crc);
    return png;
}

TEST_F(XClipboard, ImagesThatDoNotDecodeNeverReachTheClipboard)
{
    // Put there first so that each refused write can be shown to leave the earlier offer in place.
    ASSERT_TRUE(write(Text { "before" }));
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    // Each case is stopped at a different step: the signature, the limit on a single side, and the
    // total size. 20,000 x 20,000 passes the side limit but would need 1.6 billion bytes as RGBA.
    for (auto const& [bytes, error] : std::initializer_list<Case> {
             { bytes_of("no picture at all"), "the copied png decodes: not a png signature" },
             { claimed_png(100'000, 100'000), "the copied png decodes: Invalid IHDR data (Image height exceeds user limit in IHDR)" },
             { claimed_png(20'000, 20'000), "the copied png decodes: a 20000x20000 image is too large" },
         }) {
        auto written = write(Image { bytes });
        ASSERT_FALSE(written) << error;
        EXPECT_EQ(written.error().text(), error);
        EXPECT_EQ(xclip_out("UTF8_STRING"), "before");
    }
    // An 8-bit RGBA image, which a read would keep as it came, is still read to its end first.
    auto cut = small_png();
    // The closing IEND chunk takes 12 bytes, so cutting 16 also removes the last 4 of the chunk
    // before it, its checksum. The header stays intact, so only reading to the end finds the
    // damage.
    cut.resize(cut.size() - 16);
    for (auto const& [bytes, error] : std::initializer_list<Case> {
             { claimed_png(100'000, 100'000), "the clipboard reads: Invalid IHDR data (Image height exceeds user limit in IHDR)" },
             { cut, "the clipboard reads: the data ends early" },
         }) {
        auto peer = peer_owns({ { "image/png", text_of(bytes) } });
        auto got = read();
        ASSERT_FALSE(got) << error;
        EXPECT_EQ(got.error().text(), error);
    }
}

}
}
