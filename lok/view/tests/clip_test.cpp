/*
 * Runs copies and pastes through a real client whose worker process replays a script, then checks
 * both ends: what the clipboard holds and which requests the worker logged. A test calls start
 * with the answers it expects to need, performs one operation and calls sent, which shuts the
 * worker down and reads its log. Another round needs another start. The last test checks the
 * marker parser alone, with no worker.
 */
#include <fstream>
#include <sstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "lok/client/clipboard_ops.h"
#include "lok/tests/support.h"
#include "lok/view/clip.h"

// The clipboard glue against the scripted stand-in worker and a stand-in system clipboard: which
// flavour becomes the item, the copy marker, and when a cut or a paste is sent at all.
namespace ulvo_lok::view::clip {
namespace {

namespace fs = std::filesystem;
namespace platform = ulvo_platform::clipboard;
using testing::ScopedEnv;
using testing::TempDir;

// A set failure makes read and write both fail, and a failed write leaves held as it was. The
// limit is recorded but not applied, so content above it still reaches the code under test.
class FakeClipboard : public SystemClipboard {
public:
    base::Result<ClipboardContent> read(std::size_t limit) override
    {
        asked = limit;
        if (failure)
            return *failure;
        return held;
    }

    base::Result<void> write(ClipboardContent const& content) override
    {
        if (failure)
            return *failure;
        held = content;
        return {};
    }

    // A known starting text lets a test tell an untouched clipboard from a written one.
    ClipboardContent held { platform::Text { "before" } };
    std::optional<base::Error> failure;
    std::optional<std::size_t> asked;
};

std::vector<std::uint8_t> bytes_of(std::string_view text)
{
    return { text.begin(), text.end() };
}

// A copy reply: the count, then each type and its bytes.
std::string copy_reply(std::vector<std::pair<std::string_view, std::string_view>> const& flavours)
{
    // The count goes first, then a type and its bytes per flavour, all turned to hex because the
    // script is made of text lines.
    auto payload = ulvo_ipc::put_u64({}, flavours.size());
    for (auto [type, data] : flavours)
        payload = ulvo_ipc::put_bytes(ulvo_ipc::put_text(std::move(payload), type), bytes_of(data));
    return testing::to_hex(payload);
}

// The process id is the test's own, since the copy runs here and not in the worker. Process 4242
// with serial 7 gives 4242-7.
std::string token_of(std::uint64_t serial)
{
    return fmt::format("{}-{}", ::getpid(), serial);
}

// The marker follows the HTML, so <b>a</b> becomes <b>a</b><!--ulvo-copy:4242-7-->.
std::string marked(std::string_view html, std::uint64_t serial)
{
    return fmt::format("{}<!--ulvo-copy:{}-->", html, token_of(serial));
}

class Clip : public ::testing::Test {
protected:
    // Starts a stand-in worker that answers with the script's lines and then takes the shutdown.
    void start(std::string const& answers)
    {
        // Each start gets a fresh directory, so the log of an earlier round in the same test
        // cannot mix with this one.
        m_dir.emplace();
        auto profile = m_dir->path() / "profile";
        fs::create_directories(profile);
        // The script has to be on disk before the worker is spawned; the temporary stream closes
        // at the end of this statement.
        std::ofstream(profile / "script") << answers << "recv\nreply\n";
        auto client = client::spawn_worker("/engine/program", profile, false);
        // A failed assertion here leaves only start, not the test that called it.
        ASSERT_TRUE(client) << client.error().text();
        m_client = *client;
        m_doc = client::LokDoc { m_client->lock()->identity(), 5, 0, client::DocumentKind::Spreadsheet };
    }

    // The kinds of the requests the worker read, the shutdown left out, with the fields after the
    // document id.
    std::vector<std::string> sent()
    {
        // The shutdown comes before the log is opened, so the operation's requests have been taken
        // by then. Its success also shows that the worker was still answering.
        EXPECT_TRUE(m_client->lock()->shutdown());
        std::vector<std::string> out;
        std::ifstream in(m_dir->path() / "profile" / "frames");
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            std::string kind, id, hex;
            fields >> kind >> id >> hex;
            // The first 16 hex digits are the eight bytes of the document id. A request with
            // nothing after them becomes its kind and a space, as in "16 ".
            if (kind != "6")
                out.push_back(kind + " " + (hex.size() >= 16 ? hex.substr(16) : hex));
        }
        return out;
    }

    std::optional<TempDir> m_dir;
    // Set when the fixture is built, and so before any start spawns a worker.
    ScopedEnv m_worker { "ULVO_LOK_WORKER", ULVO_TEST_PROGRAMS "/fake_lok_worker" };
    client::SharedClient m_client;
    client::LokDoc m_doc;
};

// The cases fix the choice: text with HTML makes an HTML item carrying the text, text beats an
// image, an image beats HTML that has no text, and HTML alone has an empty alternative. The order
// of the flavours does not matter, except that the first of one type wins.
TEST_F(Clip, CopyChoosesTheItemAndCutsOnlyAfterAWrite)
{
    constexpr std::string_view TEXT = "text/plain;charset=utf-8";
    // The serial is the process's; the first HTML copy here fixes where this test starts counting.
    std::optional<std::uint64_t> first_serial;
    std::uint64_t html_copies = 0;
    struct Case {
        std::string_view name;
        std::vector<std::pair<std::string_view, std::string_view>> flavours;
        bool cut;
        bool html;
        ClipboardContent item;
    };
    // The invalid byte 0xFF is expected back as U+FFFD, the bytes EF BF BD. Its literal is split
    // because a following b would be read as part of the hex escape.
    for (auto const& [name, flavours, cut, html, item] : std::initializer_list<Case> {
             { "text and html", { { "text/html", "<td>a</td>" }, { TEXT, "a\tb\n" } }, false, true, platform::Html { "<td>a</td>", "a\tb\n" } },
             { "cut of text and html", { { TEXT, "a" }, { "text/html", "<b>a</b>" }, { "image/png", "png" } }, true, true, platform::Html { "<b>a</b>", "a" } },
             { "text and image", { { TEXT, "a" }, { "image/png", "png" } }, true, false, platform::Text { "a" } },
             { "image and html", { { "image/png", "png" }, { "text/html", "<img>" } }, false, false, platform::Image { bytes_of("png") } },
             { "html alone", { { "text/html", "<i>x</i>" } }, false, true, platform::Html { "<i>x</i>", "" } },
             { "the first of a type", { { TEXT, "one" }, { TEXT, "two" } }, false, false, platform::Text { "one" } },
             { "text not UTF-8", { { TEXT, "a\xff"
                                           "b" } },
                 false, false, platform::Text { "a\xEF\xBF\xBD"
                                                "b" } },
             { "an empty image", { { "image/png", "" } }, false, false, platform::Image {} },
         }) {
        // A cut needs a second scripted answer, as it is a request of its own after the copy.
        start("recv\nreply " + copy_reply(flavours) + "\n" + (cut ? "recv\nreply\n" : ""));
        FakeClipboard clipboard;
        auto token = copy_to_clipboard(m_client, m_doc, cut, clipboard);
        ASSERT_TRUE(token) << name << ": " << token.error().text();
        auto expected_item = item;
        if (html) {
            // The first HTML copy supplies the starting serial from its own marker, read after the
            // dash; the process id and the marker's form are still checked against expected
            // values.
            if (!first_serial)
                first_serial = copy_token(std::get<platform::Html>(clipboard.held).html)
                                   .and_then([](std::string_view t) { return std::optional(std::stoull(std::string(t.substr(t.find('-') + 1)))); });
            ASSERT_TRUE(first_serial) << name;
            // Only copies that end as HTML items use up a serial. The text and image cases lie
            // between the second and third HTML copies, yet the third expects the first serial
            // plus 2.
            auto serial = *first_serial + html_copies++;
            EXPECT_EQ(*token, token_of(serial)) << name;
            auto& expected = std::get<platform::Html>(expected_item);
            expected.html = marked(expected.html, serial);
        } else {
            EXPECT_EQ(*token, std::nullopt) << name;
        }
        EXPECT_EQ(clipboard.held, expected_item) << name;
        // Kind 16 is the copy and 18 the cut, which must come second.
        auto requests = cut ? std::vector<std::string> { "16 ", "18 " } : std::vector<std::string> { "16 " };
        EXPECT_EQ(sent(), requests) << name;
    }
}

TEST_F(Clip, NothingKnownOrAFailedWriteLeavesTheCellsUncut)
{
    // Neither type is one the copy takes, not even text/plain without its charset. That is a
    // success without a token, and the requested cut is not sent.
    start("recv\nreply " + copy_reply({ { "text/plain", "a" }, { "text/rtf", "{}" } }) + "\n");
    FakeClipboard clipboard;
    auto nothing = copy_to_clipboard(m_client, m_doc, true, clipboard);
    ASSERT_TRUE(nothing) << nothing.error().text();
    EXPECT_EQ(*nothing, std::nullopt);
    EXPECT_EQ(clipboard.held, ClipboardContent { platform::Text { "before" } });
    EXPECT_EQ(sent(), std::vector<std::string> { "16 " });

    start("recv\nreply " + copy_reply({ { "text/plain;charset=utf-8", "a" } }) + "\n");
    // The write fails after the worker has answered the copy, so the log must show the copy and no
    // cut. The error text joins the outer message and its cause.
    clipboard.failure = base::Error::other("the clipboard reads").with_cause(base::Error::other("no display"));
    auto failed = copy_to_clipboard(m_client, m_doc, true, clipboard);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), base::ErrorKind::Other);
    EXPECT_EQ(failed.error().text(), "the clipboard reads: no display");
    EXPECT_EQ(sent(), std::vector<std::string> { "16 " });

    start("recv\nerror no such document\n");
    // Clearing the failure leaves the worker's refusal as the only source of an error.
    clipboard.failure.reset();
    auto refused = copy_to_clipboard(m_client, m_doc, true, clipboard);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "no such document");

    // Here the write succeeds and the cut fails. The caller gets the error, yet the clipboard
    // already holds the new text, because writing comes first.
    start("recv\nreply " + copy_reply({ { "text/plain;charset=utf-8", "a" } }) + "\nrecv\nerror the selection survived the cut\n");
    auto uncut = copy_to_clipboard(m_client, m_doc, true, clipboard);
    ASSERT_FALSE(uncut);
    EXPECT_EQ(uncut.error().text(), "the selection survived the cut");
    EXPECT_EQ(clipboard.held, ClipboardContent { platform::Text { "a" } });
}

TEST_F(Clip, PasteSendsTheItemAsOneFlavour)
{
    // A paste carries the type and then the bytes, in the same encoding as one flavour of a copy
    // reply.
    auto field = [](std::string_view type, std::string_view data) {
        return testing::to_hex(ulvo_ipc::put_bytes(ulvo_ipc::put_text({}, type), bytes_of(data)));
    };
    struct Case {
        std::string_view name;
        ClipboardContent held;
        std::vector<std::string> sent;
    };
    for (auto const& [name, held, expected] : std::initializer_list<Case> {
             { "empty", platform::Empty {}, {} },
             { "text", platform::Text { "a\tb" }, { "17 " + field("text/plain;charset=utf-8", "a\tb") } },
             { "html without its alternative", platform::Html { "<b>x</b>", "x" }, { "17 " + field("text/html", "<b>x</b>") } },
             { "image", platform::Image { bytes_of("png") }, { "17 " + field("image/png", "png") } },
         }) {
        // An empty clipboard succeeds without a request, so its script answers nothing but the
        // shutdown.
        start(expected.empty() ? "" : "recv\nreply\n");
        FakeClipboard clipboard;
        clipboard.held = held;
        auto pasted = paste_from_clipboard(m_client, m_doc, clipboard);
        EXPECT_TRUE(pasted) << name << ": " << pasted.error().text();
        EXPECT_EQ(sent(), expected) << name;
    }

    start("recv\nerror the engine did not paste text/plain;charset=utf-8\n");
    FakeClipboard clipboard;
    auto refused = paste_from_clipboard(m_client, m_doc, clipboard);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "the engine did not paste text/plain;charset=utf-8");

    // A failed read must come back with its kind and text unchanged, before any request goes out.
    start("");
    clipboard.failure = base::Error::other("the system clipboard opens");
    auto unread = paste_from_clipboard(m_client, m_doc, clipboard);
    ASSERT_FALSE(unread);
    EXPECT_EQ(unread.error().kind(), base::ErrorKind::Other);
    EXPECT_EQ(unread.error().text(), "the system clipboard opens");
    EXPECT_EQ(sent(), std::vector<std::string> {});
}

// A paste that no frame carries would have the client end the worker: it is refused with its size
// before a request goes, and the clipboard is asked to read no more than fits.
TEST_F(Clip, APasteLargerThanAFrameCarriesIsRefusedWithItsSizeAndNothingIsSent)
{
    auto capacity = client::paste_capacity("text/plain;charset=utf-8");
    struct Case {
        std::string_view name;
        ClipboardContent held;
        std::string_view size;
    };
    // The first size is only a lower bound, hence "at least". The text is one byte over the
    // capacity and still prints as 64.0 MiB, since sizes show one decimal. 70 << 20 bytes are
    // exactly 70 MiB.
    for (auto const& [name, held, size] : std::initializer_list<Case> {
             { "a read let go of it", platform::TooLarge { std::size_t(200) << 20 }, "at least 200.0 MiB" },
             { "text", platform::Text { std::string(capacity + 1, 'x') }, "64.0 MiB" },
             { "an image made anew", platform::Image { std::vector<std::uint8_t>(std::size_t(70) << 20) }, "70.0 MiB" },
         }) {
        start("");
        FakeClipboard clipboard;
        clipboard.held = held;
        auto pasted = paste_from_clipboard(m_client, m_doc, clipboard);
        ASSERT_FALSE(pasted) << name;
        EXPECT_EQ(pasted.error().kind(), base::ErrorKind::InvalidInput) << name;
        EXPECT_EQ(pasted.error().text(), fmt::format("the paste is refused: the clipboard holds {}, more than the 64 MiB one paste can carry", size)) << name;
        // The limit is the text flavour's capacity in every case, even when the clipboard turns
        // out to hold an image.
        EXPECT_EQ(clipboard.asked, capacity) << name;
        EXPECT_EQ(sent(), std::vector<std::string> {}) << name;
    }

    // Asked of the client directly, the paste is refused all the same, and the worker stays.
    start("");
    // One byte over the limit for this type, which is why the message expects the size and the
    // size less one.
    std::vector<std::uint8_t> data(client::paste_capacity("image/png") + 1);
    auto refused = m_doc.paste(*m_client->lock(), "image/png", data);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), fmt::format("a paste of {} bytes is over the {} one paste carries", data.size(), data.size() - 1));
    EXPECT_EQ(sent(), std::vector<std::string> {});
}

// A marker without its closing --> gives nothing, the earlier of two wins, text may follow it, and
// a space after the opening <!-- stops it from matching.
TEST(CopyToken, FindsTheFirstCompleteMarker)
{
    struct Case {
        std::string_view html;
        std::optional<std::string_view> token;
    };
    for (auto [html, token] : std::initializer_list<Case> {
             { "<table></table><!--ulvo-copy:4242-7-->", "4242-7" },
             { "<table></table><!--ulvo-copy:4242-7", std::nullopt },
             { "<!--ulvo-copy:1-0--><p>x</p><!--ulvo-copy:1-1-->", "1-0" },
             { "<p><!--ulvo-copy:9-3--></p>", "9-3" },
             { "<p>no marker</p><!-- ulvo-copy:1-1 -->", std::nullopt },
         })
        EXPECT_EQ(copy_token(html), token) << html;
}

}
}
