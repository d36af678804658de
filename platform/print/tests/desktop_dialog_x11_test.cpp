#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <thread>
#include <unistd.h>

#include "base/tokens.h"
#include "platform/print/tests/test_pdf.h"
#include "platform/tests/support.h"

// The desktop's own print dialog (xdg-desktop-portal with its GTK back end) on an X server of the
// test's own, driven like a user with xdotool: the sheets it prints are what the dialog's choices
// ask for, once, whether a file or a CUPS printer takes them.
namespace ulvo_platform::print {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Rgb;
using ulvo_platform::testing::Child;
using ulvo_platform::testing::TempDir;

constexpr double A4_W = 595.2755905511812;
constexpr double A4_H = 841.8897637795276;

// Where the dialog's controls are: it opens at the top-left corner of a screen without a window
// manager, laid out by GTK's default theme.
struct Point {
    int x, y;
};
constexpr Point FILE_ROW { 58, 86 };
constexpr Point PRINTER_ROW { 58, 109 };
constexpr Point MORE_COPIES { 551, 370 };
constexpr Point REVERSE { 369, 432 };
constexpr Point CANCEL { 489, 486 };
constexpr Point PRINT { 580, 486 };
constexpr Point PAGE_SETUP_TAB { 138, 17 };
constexpr Point GENERAL_TAB { 44, 17 };

class DesktopDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The server picks a free display itself and names it: tests running side by side never
        // share one. It must not reset when its last client leaves: a client connecting during the
        // reset is dropped ("cannot open display" right after the server was ready).
        m_xvfb = std::make_unique<Child>(
            std::vector<std::string> { "Xvfb", "-displayfd", "1", "-noreset", "-screen", "0", "1024x768x24", "-nolisten", "tcp" },
            std::map<std::string, std::optional<std::string>> {}, m_dir.path());
        ASSERT_TRUE(m_xvfb->wait_for_out("\n")) << m_xvfb->err();
        m_display = ":" + m_xvfb->out().substr(0, m_xvfb->out().find('\n'));
        testing::TestPdf pdf;
        for (int i = 0; i < 3; ++i)
            pdf.add_page(A4_W, A4_H);
        m_pdf = m_dir / "document.pdf";
        pdf.write(m_pdf);
        fs::create_directories(m_dir / "work");
    }

    std::optional<std::string> xdotool(std::string const& arguments)
    {
        return testing::run(fmt::format("DISPLAY={} xdotool {}", m_display, arguments));
    }

    // A session bus of its own whose portal asks the dialog; the probe prints the answer. Files
    // printed to a file land in the session's working folder. The portal answers before its back
    // end has sent the job on, so the session outlives the probe until the test ends: closing the
    // bus with the probe took the back end with it halfway through sending a job to CUPS.
    std::unique_ptr<Child> start_print(std::optional<std::string> cups_server)
    {
        auto probe = fs::path(ULVO_TEST_PROGRAMS) / "print_probe";
        auto script = fmt::format("cd '{}' && exec dbus-run-session -- sh -c "
                                  "'dbus-update-activation-environment DISPLAY XDG_CURRENT_DESKTOP HOME CUPS_SERVER && {} {}; exec sleep infinity'",
            (m_dir / "work").native(), probe.native(), m_pdf.native());
        return std::make_unique<Child>(std::vector<std::string> { "sh", "-c", script },
            std::map<std::string, std::optional<std::string>> { { "DISPLAY", m_display }, { "XDG_CURRENT_DESKTOP", "GNOME" },
                { "HOME", (m_dir / "work").native() }, { "CUPS_SERVER", cups_server }, { "WAYLAND_DISPLAY", std::nullopt } },
            m_dir.path());
    }

    // The dialog's window, once it shows and has listed its printers.
    std::string dialog(std::size_t rows)
    {
        for (int i = 0; i < 300; ++i) {
            if (auto found = xdotool("search --name '^Ulvo Office$'"); found && !found->empty()) {
                m_window = found->substr(0, found->find('\n'));
                break;
            }
            std::this_thread::sleep_for(100ms);
        }
        // Printers arrive after the window: wait until the last expected row can be chosen.
        std::this_thread::sleep_for(rows > 1 ? 3s : 1s);
        return m_window;
    }

    void click(Point at)
    {
        ASSERT_TRUE(xdotool(fmt::format("mousemove --window {} {} {} click 1", m_window, at.x, at.y)));
        std::this_thread::sleep_for(300ms);
    }

    // What the dialog shows, read through its accessibility tree (`dialog_state.py`).
    std::string dialog_state()
    {
        auto script = fs::path(ULVO_SOURCE_DIR) / "platform/print/tests/dialog_state.py";
        auto state = testing::run(fmt::format("DISPLAY={} /usr/bin/python3 '{}' 2>/dev/null", m_display, script.native()));
        return state ? std::string(base::trim_white_space(*state)) : std::string("unread");
    }

    // Clicks, then waits until the dialog shows `shown` (a part of its state line): the next click
    // assumes it, and a dialog on a busy machine may not have taken the last one in yet.
    void click_until(Point at, std::string_view shown)
    {
        click(at);
        std::string state;
        for (int i = 0; i < 100; ++i) {
            state = dialog_state();
            if (state.find(shown) != std::string::npos)
                return;
            std::this_thread::sleep_for(100ms);
        }
        ADD_FAILURE() << "the dialog shows " << state << ", not " << shown;
    }

    // The colour in the middle of each page.
    static std::vector<Rgb> page_colours(fs::path const& pdf)
    {
        std::vector<Rgb> out;
        auto info = testing::pdf_info(pdf);
        for (int page = 1; page <= info.pages; ++page) {
            auto raster = testing::Raster::render(pdf, page);
            out.push_back(raster.at_points(info.sizes[static_cast<std::size_t>(page - 1)].first / 2,
                info.sizes[static_cast<std::size_t>(page - 1)].second / 2));
        }
        return out;
    }

    // Each page shows the colour of the document's page of that index.
    static void expect_pages(fs::path const& pdf, std::vector<std::size_t> const& indices)
    {
        auto colours = page_colours(pdf);
        ASSERT_EQ(colours.size(), indices.size());
        for (std::size_t i = 0; i < indices.size(); ++i) {
            auto want = testing::page_colour(indices[i]);
            EXPECT_TRUE(testing::close(colours[i], want))
                << fmt::format("page {}: {} against {}", i + 1, fmt::join(colours[i], " "), fmt::join(want, " "));
        }
    }

    static fs::path wait_for_file(std::function<std::optional<fs::path>()> const& find)
    {
        for (int i = 0; i < 300; ++i) {
            if (auto found = find(); found && testing::run(fmt::format("pdfinfo '{}' >/dev/null 2>&1", found->native())))
                return *found;
            std::this_thread::sleep_for(100ms);
        }
        return {};
    }

    TempDir m_dir;
    std::string m_display;
    std::unique_ptr<Child> m_xvfb;
    fs::path m_pdf;
    std::string m_window;
};

TEST_F(DesktopDialog, PrintsTwoReversedCopiesToAFileAndEndsOnCancel)
{
    auto print = start_print(std::nullopt);
    ASSERT_FALSE(dialog(1).empty()) << print->err();
    // The page setup proposed with the dialog: A4, portrait.
    click(PAGE_SETUP_TAB);
    auto shot = fs::path(ULVO_BINARY_DIR) / "platform" / "print-dialog-page-setup.png";
    EXPECT_TRUE(testing::run(fmt::format("DISPLAY={} import -window root '{}'", m_display, shot.native())));
    click(GENERAL_TAB);
    click_until(FILE_ROW, "printer=Print to File ");
    click_until(MORE_COPIES, "copies=2 ");
    click_until(REVERSE, "reverse=1 print=1");
    click(PRINT);
    ASSERT_TRUE(print->wait_for_out("printed true", 30s)) << print->out() << print->err();
    auto printed = wait_for_file([&]() -> std::optional<fs::path> { return m_dir / "work" / "output.pdf"; });
    ASSERT_FALSE(printed.empty());
    EXPECT_TRUE(testing::qpdf_checks(printed));
    auto info = testing::pdf_info(printed);
    EXPECT_EQ(info.pages, 6);
    EXPECT_NEAR(info.sizes.at(0).first, A4_W, 1);
    EXPECT_NEAR(info.sizes.at(0).second, A4_H, 1);
    expect_pages(printed, { 2, 1, 0, 2, 1, 0 });
    EXPECT_THAT(print->err(), ::testing::HasSubstr("print: 2 copies, 100%, 1 up"));

    auto cancelled = start_print(std::nullopt);
    ASSERT_FALSE(dialog(1).empty()) << cancelled->err();
    click(CANCEL);
    EXPECT_TRUE(cancelled->wait_for_out("printed false", 30s)) << cancelled->out() << cancelled->err();
}

// CUPS applies the copies and the reverse order itself; sheets that carried them too came out
// doubled (twelve pages for two copies of three).
TEST_F(DesktopDialog, PrintsTwoReversedCopiesOnceOnACupsPrinter)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the CUPS-PDF back end runs only under a scheduler started as root";
    auto cups = m_dir / "cups";
    for (auto folder : { "spool/tmp", "cache", "state", "log" })
        fs::create_directories(cups / folder);
    testing::run(fmt::format("chgrp -R lp '{0}' && chmod -R 0775 '{0}' && chmod 0755 '{1}'", cups.native(), m_dir.path().native()));
    auto socket = (cups / "cups.sock").native();
    // A request its sender left halfway (the one sign of a job lost on the way) is logged only at
    // the debug level.
    base::testing::write_file(cups / "cupsd.conf",
        fmt::format("Listen {}\nLogLevel debug\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                    "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n",
            socket));
    base::testing::write_file(cups / "cups-files.conf",
        fmt::format("ServerRoot {0}\nRequestRoot {0}/spool\nTempDir {0}/spool/tmp\nCacheDir {0}/cache\nStateDir {0}/state\n"
                    "ErrorLog {0}/log/error_log\nAccessLog {0}/log/access_log\nPageLog {0}/log/page_log\n"
                    "ServerBin /usr/lib/cups\nDataDir /usr/share/cups\nUser lp\nGroup lp\n",
            cups.native()));
    // The back end names its file by the job's title and number, in one folder for every
    // scheduler on the machine: a number of this process keeps the file its own.
    auto job = 100000 + ::getpid();
    base::testing::write_file(cups / "cache" / "job.cache", fmt::format("# Job cache file for CUPS v2.4.2\nNextJobId {}\n", job));
    Child cupsd({ "cupsd", "-f", "-c", (cups / "cupsd.conf").native(), "-s", (cups / "cups-files.conf").native() }, {}, m_dir.path());
    for (int i = 0; i < 100 && !fs::exists(socket); ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(testing::run(fmt::format("CUPS_SERVER='{}' lpadmin -p UlvoTestPDF -v cups-pdf:/ -P "
                                         "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd -E 2>&1",
        socket)))
        << cupsd.err();

    // The CUPS-PDF back end writes into the PDF folder of the job's user.
    auto out_folder = fs::path("/root/PDF");
    auto suffix = fmt::format("-job_{}.pdf", job);

    auto print = start_print(socket);
    ASSERT_FALSE(dialog(2).empty()) << print->err();
    click(PRINTER_ROW);
    click(MORE_COPIES);
    click(REVERSE);
    click(PRINT);
    ASSERT_TRUE(print->wait_for_out("printed true", 30s)) << print->out() << print->err();
    // The back end's file is whole once the scheduler calls the job completed; before that it may
    // still be written.
    auto completed = [&] {
        return testing::run(fmt::format("CUPS_SERVER='{}' lpstat -W completed -o UlvoTestPDF | grep -q '^UlvoTestPDF-{} '", socket, job))
            .has_value();
    };
    for (int i = 0; i < 300 && !completed(); ++i)
        std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(completed()) << testing::run(fmt::format("CUPS_SERVER='{}' lpstat -W all -l -o 2>&1", socket)).value_or("")
                             << base::testing::read_file(cups / "log/error_log");
    auto printed = wait_for_file([&]() -> std::optional<fs::path> {
        if (fs::exists(out_folder))
            for (auto const& entry : fs::directory_iterator(out_folder))
                if (entry.path().native().ends_with(suffix))
                    return entry.path();
        return std::nullopt;
    });
    ASSERT_FALSE(printed.empty()) << base::testing::read_file(cups / "log/error_log");
    // Read where the test's own files go, and leave nothing behind in the user's folder.
    auto kept = m_dir / "printed.pdf";
    fs::copy_file(printed, kept);
    fs::remove(printed);
    printed = kept;
    EXPECT_EQ(testing::pdf_info(printed).pages, 6);
    expect_pages(printed, { 2, 1, 0, 2, 1, 0 });
    EXPECT_THAT(print->err(), ::testing::HasSubstr("print: 1 copies, 100%, 1 up"));
}

}
}
