/*
 * Alternates copies between the platform's text-input path and the cell clipboard, then checks the
 * results from outside. The xclip process reads the contents, while a separate xcb connection
 * reports which window owns the selection. The owner seen after the first copy is the baseline for
 * the later ones.
 */
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include "base/testing/x_server.h"
#include "framework/platform/x11/x11_platform.h"
#include "lok/view/clip.h"
#include "platform/process.h"
#include "table/desktop.h"

// Text inputs and cells copy through one clipboard service: one owner of the selection whichever
// copied last, and other programs see the latest copy.
namespace ulvo_table {
namespace {

using namespace std::chrono_literals;
namespace clipboard = ulvo_platform::clipboard;

// A failed launch gives an empty string; a nonzero exit still returns what was printed. Both
// record a failure but let the test continue.
std::string xclip_out(std::string const& target)
{
    auto ran = ulvo_platform::process::capture({ "xclip", "-selection", "clipboard", "-o", "-t", target }, 30s);
    EXPECT_TRUE(ran && ran->status == 0);
    return ran ? ran->out : std::string();
}

class SelectionOwner {
public:
    SelectionOwner()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        // The 9 is the length of the name, and the 0 has the server create the atom if it does not
        // exist yet.
        auto cookie = xcb_intern_atom(m_connection, 0, 9, "CLIPBOARD");
        auto* reply = xcb_intern_atom_reply(m_connection, cookie, nullptr);
        m_clipboard = reply ? reply->atom : XCB_NONE;
        std::free(reply);
    }
    ~SelectionOwner() { xcb_disconnect(m_connection); }

    xcb_window_t now() const
    {
        // A missing reply reads as XCB_NONE, the same as no owner. xcb replies belong to the
        // caller, hence the free.
        auto* reply = xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_clipboard), nullptr);
        auto owner = reply ? reply->owner : XCB_NONE;
        std::free(reply);
        return owner;
    }

private:
    xcb_connection_t* m_connection;
    xcb_atom_t m_clipboard;
};

TEST(DesktopServices, TextInputsAndCellsShareOneOwner)
{
    base::testing::process_x_server();
    wire_desktop_services();
    auto platform = ivra::platform::x11::X11Platform::connect();
    ASSERT_TRUE(platform) << platform.error().text();
    ulvo_lok::view::clip::DesktopClipboard cells;
    clipboard::Html const copied { "<table><tr><td>12</td></tr></table><!--ulvo-copy:1-0-->", "12" };
    SelectionOwner owner;

    (*platform)->write_to_clipboard({ "from an input" });
    EXPECT_EQ(xclip_out("UTF8_STRING"), "from an input");
    auto first = owner.now();
    // Without this check, the later owner comparisons could pass with XCB_NONE on both sides.
    ASSERT_NE(first, xcb_window_t(XCB_NONE));

    ASSERT_TRUE(cells.write(copied));
    EXPECT_EQ(xclip_out("text/html"), copied.html);
    EXPECT_EQ(owner.now(), first);
    EXPECT_EQ((*platform)->read_from_clipboard(), (ivra::platform::ClipboardItem { "12" }));

    (*platform)->write_to_clipboard({ "again from the input" });
    EXPECT_EQ(xclip_out("UTF8_STRING"), "again from the input");
    // The exact list also proves that text/html from the cell copy is no longer offered.
    EXPECT_EQ(xclip_out("TARGETS"), "TARGETS\nTIMESTAMP\nUTF8_STRING\ntext/plain;charset=utf-8\nSTRING\n");
    EXPECT_EQ(owner.now(), first);
    EXPECT_EQ(cells.read(1 << 20), clipboard::ClipboardContent { clipboard::Text { "again from the input" } });
}

}
}
