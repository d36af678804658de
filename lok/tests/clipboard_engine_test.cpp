/*
 * Spawns a worker for each test, opens a private copy of a two-by-two sheet, and moves content
 * between its cells and a clipboard. Most tests go through the view's copy and paste functions
 * with an in-memory clipboard or the X desktop's own, where xclip plays the other program. The
 * image tests hand bytes straight to the document instead. Results are read back from a CSV
 * export, the worker's log, snapshots or painted pixels. An X server must be running before the
 * desktop clipboard or xclip is used, and a wait for xclip to own the selection must come before
 * the paste.
 */
#include <arpa/inet.h>
#include <atomic>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/testing/x_server.h"
#include "lok/client/clipboard_ops.h"
#include "lok/client/lok_client.h"
#include "lok/client/view_ops.h"
#include "lok/paste/paste_data.h"
#include "lok/view/clip.h"
#include "platform/process.h"
#include "support.h"
#include "worker_process.h"

// Copy, cut and paste on the real engine, through the client, the worker and the view's
// clipboard glue with a stand-in system clipboard.
namespace ulvo_lok::test {
namespace {

namespace fs = std::filesystem;
namespace platform = ulvo_platform::clipboard;
using client::LokClient;
using client::LokDoc;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using view::clip::ClipboardContent;

// A modifier bit that is or-ed into a key code: KEY_RIGHT | SHIFT is 1027 + 4096 = 5123.
constexpr std::int32_t SHIFT = 0x1000;
constexpr std::int32_t KEY_DOWN = 1024;
constexpr std::int32_t KEY_RIGHT = 1027;
constexpr std::int32_t KEY_RETURN = 1280;

// Keeps the last written content in memory, so a test can inspect what a copy wrote or set `held`
// itself before a paste. It starts with a default-constructed content.
class HeldClipboard : public view::clip::SystemClipboard {
public:
    // The size limit is ignored here: whatever is held comes back as a copy, and the read does not
    // fail.
    base::Result<ClipboardContent> read(std::size_t) override { return held; }
    base::Result<void> write(ClipboardContent const& content) override
    {
        held = content;
        return {};
    }

    ClipboardContent held;
};

// A view without a copy: the text must outlive the span. The length comes from the view, so no
// terminator is needed or included.
std::span<std::uint8_t const> bytes_of(std::string_view text)
{
    return { reinterpret_cast<std::uint8_t const*>(text.data()), text.size() };
}

// A loopback HTTP server that counts the connections it gets and answers each with a picture.
class CountingServer {
public:
    explicit CountingServer(std::vector<std::uint8_t> picture)
        : m_picture(std::move(picture))
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroing the address leaves the port at 0, which lets the kernel pick a free one, so
        // servers in parallel tests do not collide.
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The order matters: only after the bind does getsockname report the port that was picked,
        // and it overwrites `address` with it.
        if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(m_socket, 8) != 0
            || ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("the loopback server does not start");
        m_port = ntohs(address.sin_port);
        // Started last, because serve() reads the socket at once.
        m_thread = std::thread([this] { serve(); });
    }

    ~CountingServer()
    {
        // The flag has to be set before the join, or serve() would not leave its loop. The socket
        // is closed only after the join, so the thread never polls a closed descriptor.
        m_stop = true;
        m_thread.join();
        ::close(m_socket);
    }

    // The server answers the same whatever the path; the name only keeps the addresses in a page
    // apart.
    std::string url(std::string_view name) const { return fmt::format("http://127.0.0.1:{}/{}", m_port, name); }
    int hits() const { return m_hits; }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd ready { m_socket, POLLIN, 0 };
            // The 50 ms limit lets the loop look at m_stop again when nobody connects. A timeout
            // (0) and an error (-1) both just go round once more.
            if (::poll(&ready, 1, 50) <= 0)
                continue;
            int connection = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            // Counted on accept, before anything is read, so a client that connects and sends
            // nothing is a hit too.
            ++m_hits;
            char request[4096];
            (void)::read(connection, request, sizeof request);
            auto head = fmt::format("HTTP/1.0 200 OK\r\nContent-Type: image/png\r\nContent-Length: {}\r\n\r\n", m_picture.size());
            (void)::write(connection, head.data(), head.size());
            (void)::write(connection, m_picture.data(), m_picture.size());
            ::close(connection);
        }
    }

    std::vector<std::uint8_t> m_picture;
    int m_socket { -1 };
    int m_port { 0 };
    // Written by the server's thread and read by the test's, hence atomic; m_stop goes the other
    // way.
    std::atomic<int> m_hits { 0 };
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

// Gives each test its own scratch directory, engine profile, worker and sheet, so edits and locks
// do not carry over from one test to the next.
class Clipboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        (void)testing::gui_log_text();
        auto shared = LokClient::spawn(ENGINE_DIR, m_profile);
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so the bodies may
        // rely on m_shared and m_doc being set.
        ASSERT_TRUE(shared) << shared.error().text();
        m_shared = *shared;
        // A file another test has open loads read-only, where the engine refuses to cut or paste.
        fs::copy_file(fs::path(ULVO_SOURCE_DIR) / "lok/tests/fixtures/two-by-two.fods", m_sheet);
        auto doc = client()->open(m_sheet, "");
        ASSERT_TRUE(doc) << doc.error().text();
        m_doc = *doc;
    }

    // Holds the client's lock for as long as the guard lives. Used as `*client()` inside a call,
    // the temporary lets go at the end of that statement, so no test keeps the lock while it
    // waits.
    base::NamedMutex<LokClient>::Guard client() { return m_shared->lock(); }

    // Sends a key code with 0 as its character. A failed assertion marks the test as failed but
    // returns only from this helper; the caller goes on.
    void key(std::int32_t key_code)
    {
        auto sent = m_doc.key(*client(), 0, key_code);
        ASSERT_TRUE(sent) << sent.error().text();
    }

    // Extends the selection from wherever the cursor is, so it reaches A1:B2 only while the cursor
    // stands on A1, as it does right after the open.
    void select_a1_to_b2()
    {
        key(KEY_RIGHT | SHIFT);
        key(KEY_DOWN | SHIFT);
    }

    // The sheet's cells as text, through the engine's own CSV writer.
    std::string cells()
    {
        // Each export gets a new name (cells-1.csv, cells-2.csv), so a later read cannot pick up
        // an earlier export.
        auto out = m_scratch.path() / fmt::format("cells-{}.csv", ++m_csv);
        auto saved = m_doc.save_csv(*client(), out, ',');
        EXPECT_TRUE(saved) << saved.error().text();
        return testing::read_file(out);
    }

    // Goes to the document directly, past the view's clipboard functions, so a test can choose the
    // exact type and bytes.
    base::Result<void> paste(std::string_view type, std::span<std::uint8_t const> data)
    {
        return m_doc.paste(*client(), type, data);
    }

    // The first snapshot from now on that satisfies the check, or none within the limit.
    template<typename Check>
    std::optional<protocol::DocSnapshot> snapshot_where(Check check)
    {
        auto feed = client()->feed();
        // One deadline covers the whole search: snapshots that fail the check do not extend the 10
        // seconds.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (auto polled = testing::poll_until_ready(*feed, m_doc.document, m_seq, deadline)) {
            if (!*polled)
                return std::nullopt;
            // Advanced even when the check then fails, so the next poll, or the next call,
            // continues after this snapshot instead of seeing it again.
            m_seq = (*polled)->seq;
            if (check(**polled))
                return std::move(**polled);
        }
        return std::nullopt;
    }

    // Counts pixels whose first three bytes are all below 128, ignoring the fourth. The area
    // shrinks by 15 both ways (7680 / 512 and 1920 / 128), so the picture is not stretched. A
    // failed paint is recorded as a failure and counts as 0.
    std::uint64_t dark_pixels()
    {
        auto tile = m_doc.paint_tile(*client(), 0, 0, 7680, 1920, 512, 128);
        EXPECT_TRUE(tile) << tile.error().text();
        std::uint64_t dark = 0;
        auto pixels = tile ? tile->bytes() : std::span<std::uint8_t const>();
        // Written as i + 3 < size rather than i < size - 3, which would wrap round for the empty
        // span of a failed paint.
        for (std::size_t i = 0; i + 3 < pixels.size(); i += 4)
            dark += pixels[i] < 128 && pixels[i + 1] < 128 && pixels[i + 2] < 128;
        return dark;
    }

    // Member order matters. The variable is set before SetUp spawns the worker, and m_scratch must
    // exist before the two paths built from it. Destruction runs backwards, so the document and
    // client handles go before the scratch directory.
    ulvo_lok::testing::ScopedEnv m_worker { "ULVO_LOK_WORKER", worker_program().native() };
    ulvo_lok::testing::TempDir m_scratch;
    fs::path m_profile { m_scratch.path() / "profile" };
    fs::path m_sheet { m_scratch.path() / "sheet.fods" };
    client::SharedClient m_shared;
    LokDoc m_doc;
    std::uint64_t m_seq { 0 };
    int m_csv { 0 };
};

TEST_F(Clipboard, CopiesCellsAsMarkedHtmlWithTheirTextAndCutsThem)
{
    select_a1_to_b2();
    HeldClipboard clipboard;
    // The flag chooses between copy (false) and cut (true). The result has two layers: an error if
    // the copy failed, and an empty optional if there was nothing to copy.
    auto token = view::clip::copy_to_clipboard(m_shared, m_doc, false, clipboard);
    ASSERT_TRUE(token) << token.error().text();
    ASSERT_TRUE(*token);
    // The view's code runs in the test's own process, so the token starts with this process's id
    // and not the worker's.
    EXPECT_THAT(**token, StartsWith(fmt::format("{}-", ::getpid())));
    auto const* html = std::get_if<platform::Html>(&clipboard.held);
    ASSERT_TRUE(html);
    EXPECT_EQ(html->alternative, "north\t12\nsouth\t34\n");
    EXPECT_THAT(html->html, HasSubstr(">south</td>"));
    // The marker stands after the closing tag at the very end of the HTML; copy_token finds the
    // same token in it again.
    EXPECT_THAT(html->html, EndsWith(fmt::format("</html>\n<!--ulvo-copy:{}-->", **token)));
    EXPECT_EQ(view::clip::copy_token(html->html), **token);
    EXPECT_THAT(testing::gui_log_text_once_it_holds("lok-worker: copied 3 flavors"), HasSubstr("lok-worker: copied 3 flavors"));

    auto cut = view::clip::copy_to_clipboard(m_shared, m_doc, true, clipboard);
    ASSERT_TRUE(cut) << cut.error().text();
    // A token belongs to one copy: taking the same cells again yields a different one.
    EXPECT_NE(*cut, *token);
    EXPECT_THAT(cells(), Not(HasSubstr("north")));

    // With nothing selected after the cut there is nothing to copy, and the clipboard keeps the cells.
    auto nothing = view::clip::copy_to_clipboard(m_shared, m_doc, false, clipboard);
    ASSERT_TRUE(nothing) << nothing.error().text();
    EXPECT_EQ(*nothing, std::nullopt);
    EXPECT_EQ(std::get<platform::Html>(clipboard.held).alternative, "north\t12\nsouth\t34\n");

    auto back = view::clip::paste_from_clipboard(m_shared, m_doc, clipboard);
    ASSERT_TRUE(back) << back.error().text();
    // The export quotes numbers and leaves text bare, so "12" in quotes shows that the cells came
    // back as numbers, not as text.
    EXPECT_EQ(cells(), "north,\"12\"\nsouth,\"34\"\n");
}

// Paste Values and Paste Formulas of a formula copied here: the value stays what it was when the
// source changes, the pasted formula follows it.
TEST_F(Clipboard, PasteValuesLeavesAValueAndPasteFormulasTheFormula)
{
    // Return commits the edit and may move the cursor, so each entry, and each step that needs a
    // certain cell, goes to that cell first.
    auto enter = [&](std::string_view cell, std::string_view text) {
        ASSERT_TRUE(m_doc.run_action(*client(), "cell.goto", { std::string(cell) }));
        ASSERT_TRUE(m_doc.text_input(*client(), client::TextInputType::Text, text));
        ASSERT_TRUE(m_doc.text_input(*client(), client::TextInputType::End, ""));
        ASSERT_TRUE(m_doc.key(*client(), 13, KEY_RETURN));
    };
    // B1 holds 12, so D1 shows 24. The reference is absolute, so a pasted formula still points at
    // B1 from another column.
    enter("D1", "=$B$1*2");
    ASSERT_TRUE(m_doc.run_action(*client(), "cell.goto", { "D1" }));
    HeldClipboard clipboard;
    auto token = view::clip::copy_to_clipboard(m_shared, m_doc, false, clipboard);
    ASSERT_TRUE(token) << token.error().text();
    // These commands run in the engine and are not given the clipboard object, unlike
    // paste_from_clipboard.
    for (auto const& [cell, command] : { std::pair { "E1", "paste.values" }, std::pair { "F1", "paste.formulas" } }) {
        ASSERT_TRUE(m_doc.run_action(*client(), "cell.goto", { cell }));
        auto pasted = m_doc.run_action(*client(), command, {});
        EXPECT_TRUE(pasted) << command << ": " << pasted.error().text();
    }
    EXPECT_EQ(cells(), "north,\"12\",,\"24\",\"24\",\"24\"\nsouth,\"34\",,,,\n");
    enter("B1", "5");
    // With B1 at 5, D1 and the formula pasted into F1 give 10, while E1 keeps the 24 it received
    // as a value.
    EXPECT_EQ(cells(), "north,\"5\",,\"10\",\"24\",\"10\"\nsouth,\"34\",,,,\n");
}

// The same glue on the desktop's own clipboard, with xclip as the other program.
TEST_F(Clipboard, CopiesToAndPastesFromTheDesktopsClipboard)
{
    base::testing::process_x_server();
    // Puts the fixed xclip arguments in front of the given ones and returns what it printed. A
    // failed run is recorded and yields an empty string if nothing was captured.
    auto xclip = [](std::vector<std::string> args) {
        args.insert(args.begin(), { "xclip", "-selection", "clipboard" });
        auto ran = ulvo_platform::process::capture(args, std::chrono::seconds(30));
        EXPECT_TRUE(ran && ran->status == 0);
        return ran ? ran->out : std::string();
    };
    view::clip::DesktopClipboard desktop;
    select_a1_to_b2();
    auto token = view::clip::copy_to_clipboard(m_shared, m_doc, false, desktop);
    ASSERT_TRUE(token) << token.error().text();
    ASSERT_TRUE(*token);
    EXPECT_EQ(xclip({ "-o", "-t", "UTF8_STRING" }), "north\t12\nsouth\t34\n");
    auto html = xclip({ "-o", "-t", "text/html" });
    EXPECT_THAT(html, HasSubstr(">south</td>"));
    EXPECT_EQ(view::clip::copy_token(html), **token);

    // Two steps down from row 1 or 2 lead below the filled cells, so the paste does not replace
    // them.
    key(KEY_DOWN);
    key(KEY_DOWN);
    auto source = m_scratch.path() / "from-another-program.txt";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // xclip reads it. No newline is written, since the read below is compared with exactly
    // "pasted".
    std::ofstream(source) << "pasted";
    // xclip serves the selection from the background; its parent may return before it holds it.
    ASSERT_EQ(ulvo_platform::process::run({ "xclip", "-selection", "clipboard", "-i", source.string() }), 0);
    platform::ClipboardContent const theirs { platform::Text { "pasted" } };
    // Until xclip owns the selection, a read could still return the cells copied above. The loop
    // sleeps at most 250 times 20 ms, 5 seconds in all; if the text never shows up, the check on
    // the cells fails.
    for (int i = 0; i < 250 && desktop.read(1 << 20) != base::Result<ClipboardContent>(theirs); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto pasted = view::clip::paste_from_clipboard(m_shared, m_doc, desktop);
    ASSERT_TRUE(pasted) << pasted.error().text();
    EXPECT_THAT(cells(), HasSubstr("pasted"));
    // Taking the selection back sends xclip home.
    ASSERT_TRUE(desktop.write(platform::Text { "done" }));
}

// 24 MiB of table rows that another program offers as HTML, under what one paste carries, reach
// the cells whole although the engine takes well over the 60 s a small paste may wait (about
// 100 s unloaded; with that fixed deadline the test fails): the first row and the last come back
// from the engine, the first below the cells that were there.
TEST_F(Clipboard, ALargePasteFromAnotherProgramLandsWhole)
{
    base::testing::process_x_server();
    auto source = m_scratch.path() / "large.html";
    std::string const filler(1000, 'x');
    auto row = [&](std::size_t number) { return fmt::format("<tr><td>line {:07}</td><td>{}</td></tr>\n", number, filler); };
    // A row is 1040 bytes, and the zero-padded number keeps that width constant. 25165824 / 1040
    // is 24197 rounded down, and the extra row makes 24198 rows, or 25165920 bytes, just over 24
    // MiB.
    std::size_t const rows = (std::size_t(24) << 20) / row(0).size() + 1;
    {
        // The stream lives in its own block so that it is flushed and closed before the file's
        // size is taken and xclip opens it.
        std::ofstream out(source);
        out << "<table>\n";
        for (std::size_t number = 1; number <= rows; ++number)
            out << row(number);
        out << "</table>\n";
    }
    ASSERT_GE(fs::file_size(source), std::size_t(24) << 20);
    // xclip serves the selection from the background; its parent may return before it holds it.
    ASSERT_EQ(ulvo_platform::process::run({ "xclip", "-selection", "clipboard", "-t", "text/html", "-i", source.string() }), 0);
    // Asks only for the list of offered types, so waiting does not transfer the large HTML on
    // every try.
    auto offered = [] {
        auto targets = ulvo_platform::process::capture({ "xclip", "-selection", "clipboard", "-o", "-t", "TARGETS" }, std::chrono::seconds(30));
        return targets && targets->status == 0 && targets->out.find("text/html") != std::string::npos;
    };
    for (int i = 0; i < 250 && !offered(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    // From A1 to A3, the first empty row: the pasted table then begins on the third line of the
    // export.
    key(KEY_DOWN);
    key(KEY_DOWN);
    view::clip::DesktopClipboard desktop;
    auto pasted = view::clip::paste_from_clipboard(m_shared, m_doc, desktop);
    ASSERT_TRUE(pasted) << pasted.error().text();
    auto cells_now = cells();
    EXPECT_THAT(cells_now, StartsWith(fmt::format("north,\"12\"\nsouth,\"34\"\nline 0000001,{}\n", filler)));
    EXPECT_THAT(cells_now, EndsWith(fmt::format("\nline {:07},{}\n", rows, filler)));
    // The logged size must equal the file's, which shows that the HTML reached the worker without
    // losing a byte.
    EXPECT_THAT(testing::gui_log_text_once_it_holds("lok-worker: pasted text/html"),
        HasSubstr(fmt::format("lok-worker: pasted text/html, {} bytes", fs::file_size(source))));
    // Taking the selection back sends xclip home.
    ASSERT_TRUE(desktop.write(platform::Text { "done" }));
}

TEST_F(Clipboard, PastedTextShowsInTheNextSnapshotAndTile)
{
    // From A1 to C1, an empty cell beside the table. The dark pixels are counted after the move,
    // so the later count differs by the paste and not by the cursor's place.
    key(KEY_RIGHT);
    key(KEY_RIGHT);
    auto before = dark_pixels();
    HeldClipboard clipboard;
    clipboard.held = platform::Text { "pasted" };
    auto pasted = view::clip::paste_from_clipboard(m_shared, m_doc, clipboard);
    ASSERT_TRUE(pasted) << pasted.error().text();
    // Waits for the pasted text to show up as the cell's content before the tile is painted again
    // and compared.
    EXPECT_TRUE(snapshot_where([](protocol::DocSnapshot const& s) { return s.sheet.cell_formula == "pasted"; }));
    EXPECT_GT(dark_pixels(), before);
    EXPECT_THAT(cells(), StartsWith("north,\"12\",pasted\n"));
    EXPECT_THAT(testing::gui_log_text_once_it_holds("lok-worker: pasted text/plain"),
        HasSubstr("lok-worker: pasted text/plain;charset=utf-8, 6 bytes"));
}

TEST_F(Clipboard, ASheetOpenElsewhereRefusesCutAndPasteAndIsLeftAsItWas)
{
    // The second worker finds the first one's lock beside the file and opens it read-only.
    auto other = LokClient::spawn(ENGINE_DIR, m_scratch.path() / "other-profile");
    ASSERT_TRUE(other) << other.error().text();
    auto second = (*other)->lock()->open(m_sheet, "");
    ASSERT_TRUE(second) << second.error().text();

    HeldClipboard clipboard;
    clipboard.held = platform::Text { "pasted" };
    // Runs on the second worker and its document, while the fixture's own worker keeps the sheet
    // open for editing.
    auto pasted = view::clip::paste_from_clipboard(*other, *second, clipboard);
    ASSERT_FALSE(pasted);
    EXPECT_EQ(pasted.error().text(), "the engine did not paste text/plain;charset=utf-8");
    EXPECT_THAT(testing::gui_log_text_once_it_holds("paste of text/plain;charset=utf-8 failed"),
        HasSubstr("lok-worker: paste of text/plain;charset=utf-8 failed, 0 steps undone"));

    auto cut = view::clip::copy_to_clipboard(*other, *second, true, clipboard);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().text(), "the selection survived the cut");
    // The copy before the cut did reach the clipboard.
    ASSERT_TRUE(std::holds_alternative<platform::Html>(clipboard.held));
    // Only the cursor cell A1 was copied, and a single cell's text has no trailing newline, unlike
    // the rows of a larger selection.
    EXPECT_EQ(std::get<platform::Html>(clipboard.held).alternative, "north");
    EXPECT_TRUE((*other)->lock()->shutdown());
    // Exported through the first worker, whose document must show nothing of the refused paste and
    // cut.
    EXPECT_EQ(cells(), "north,\"12\"\nsouth,\"34\"\n");
}

TEST_F(Clipboard, RefusesBrokenImagesBeforeTheEngineSeesThem)
{
    // A PNG header claiming 60000x60000 pixels, and an inline picture with one base64 character gone.
    auto huge = paste::decode_base64("iVBORw0KGgoAAAANSUhEUgAA6mAAAOpgCAYAAACA0nVCAAAAC0lEQVR4nGNgAAIAAAUAAXpeqz8AAAAASUVORK5CYII=");
    ASSERT_TRUE(huge);
    auto refused = paste("image/png", *huge);
    ASSERT_FALSE(refused);
    // Only the beginning is compared; the detail after the bracket is left open.
    EXPECT_THAT(refused.error().text(), StartsWith("the png does not decode: Invalid IHDR data ("));

    // The cell also holds the plain text "x": one bad picture refuses the whole paste, so the
    // check on the cells below must not find that text either.
    auto bad = paste("text/html", bytes_of("<table><tr><td>x<img src=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg=\"></td></tr></table>"));
    ASSERT_FALSE(bad);
    EXPECT_THAT(bad.error().text(), StartsWith("an inline image is bad base64: "));
    EXPECT_EQ(cells(), "north,\"12\"\nsouth,\"34\"\n");
}

TEST_F(Clipboard, PastedHtmlFetchesNoImageSource)
{
    key(KEY_RIGHT | SHIFT);
    auto copied = m_doc.copy(*client());
    ASSERT_TRUE(copied) << copied.error().text();
    // A picture the engine made itself serves as bait, both as a file and from the server, so a
    // fetch would find a real image.
    auto picture = std::ranges::find(*copied, std::string("image/png"), &client::Flavour::type);
    ASSERT_NE(picture, copied->end());
    auto file = m_scratch.path() / "picture.png";
    base::testing::write_file(file, std::string(picture->bytes.begin(), picture->bytes.end()));
    // Non-blocking, so that the read further down returns -1 at once when no event is queued
    // instead of hanging the test.
    int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Added only after the file is written, so the test's own writing does not queue an event.
    ASSERT_GE(::inotify_add_watch(watch, file.c_str(), IN_OPEN | IN_ACCESS), 0);
    CountingServer server(picture->bytes);

    // Four spellings of an image tag: a quoted file address, an unquoted one, upper case, and a
    // slash in place of the space. Each has its own address, and the text around them must still
    // arrive.
    auto html = fmt::format("<table><tr><td>left<img src=\"file://{}\"><img src={}></td>"
                            "<td>right<IMG SRC=\"{}\"><img/src=\"{}\"></td></tr></table>",
        file.native(), server.url("a"), server.url("b"), server.url("c"));
    auto pasted = paste("text/html", bytes_of(html));
    ASSERT_TRUE(pasted) << pasted.error().text();
    EXPECT_THAT(cells(), StartsWith("left,right\n"));
    // The engine reads an image source while the paste runs, so by its answer any fetch was made.
    EXPECT_EQ(server.hits(), 0);
    char events[256];
    // A negative result means the queue is empty: the file was neither opened nor read during the
    // paste.
    EXPECT_LT(::read(watch, events, sizeof events), 0);
    ::close(watch);

    // The same bytes are accepted when pasted as an image of their own, so it is the reference to
    // a source that is not followed, not the picture that is refused.
    auto image = paste("image/png", picture->bytes);
    EXPECT_TRUE(image) << image.error().text();
}

}
}
