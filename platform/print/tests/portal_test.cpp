#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <latch>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/portal/tests/stand_in.h"
#include "platform/print/job.h"
#include "platform/print/portal.h"
#include "platform/print/tests/test_pdf.h"
#include "platform/tests/support.h"

namespace ulvo_platform::print::linux {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using ulvo_platform::testing::MemoryLog;
using ulvo_platform::testing::ScopedEnv;
using ulvo_platform::testing::TempDir;
namespace fs = std::filesystem;

double const A4_W = 595.2755905511812;
double const A4_H = 841.8897637795276;

using StandIn = ulvo_platform::testing::StandInPortal;

// Waits for the outcome the way the app's event loop does: woken by the receiver's waker, and
// ticking every 10 ms meanwhile, which shows the print never holds the caller up.
base::Result<bool> await_outcome(PrintOperation& operation)
{
    // The sender calls the waker after the outcome shows as done, so the loop may end first: what
    // the waker touches must outlive this function.
    struct Wake {
        // The flag keeps a wake-up that comes while nobody is waiting; a notification alone would
        // be lost then.
        std::mutex mutex;
        std::condition_variable cv;
        bool woken = false;
    };
    // The waker captures this pointer by value, so the mutex and flag live on for as long as
    // either side needs them.
    auto wake = std::make_shared<Wake>();
    operation.outcome().set_waker([wake] {
        std::lock_guard lock(wake->mutex);
        wake->woken = true;
        wake->cv.notify_all();
    });
    auto start = std::chrono::steady_clock::now();
    auto last = start;
    std::chrono::steady_clock::duration largest {};
    int ticks = 0;
    std::unique_lock lock(wake->mutex);
    // The lock is held here except inside wait_for, which releases it so that the waker can set
    // the flag. Once woken, the wait returns at once, but by then the outcome is done and the loop
    // ends.
    while (!operation.outcome().done()) {
        wake->cv.wait_for(lock, 10ms, [&] { return wake->woken; });
        auto now = std::chrono::steady_clock::now();
        largest = std::max(largest, now - last);
        last = now;
        ++ticks;
        // Caps a print that hangs. ASSERT macros need a void function, so the failure is added by
        // hand and an error returned.
        if (now - start > 60s) {
            ADD_FAILURE() << "no outcome within a minute";
            return base::Error::timed_out("no outcome");
        }
    }
    // Done before the loop first looked, the outcome may have come before the waker was set.
    if (ticks > 0) {
        // The outcome can show as done a moment before the waker runs, so this waits for the flag
        // instead of just reading it.
        EXPECT_TRUE(wake->cv.wait_for(lock, 10s, [&] { return wake->woken; })) << "the outcome wakes the caller's loop";
    }
    lock.unlock();
    std::cout << "the caller's loop ticked " << ticks << " times; largest gap "
              << std::chrono::duration_cast<std::chrono::milliseconds>(largest).count() << " ms\n";
    // recv() has two layers: the outer one tells whether the job answered at all, the inner one is
    // the print's own result or error.
    return operation.outcome().recv().value();
}

// Polls for up to 20 seconds; false when the condition never held.
bool eventually(std::function<bool()> const& condition)
{
    // 2000 rounds of 10 ms make the 20 seconds; time spent in the condition comes on top.
    for (int i = 0; i < 2000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    // One more look, for a condition that came true during the last sleep.
    return condition();
}

// The file is read by the print's jobs after print_via_portal has returned, so dir must outlive
// the print. A second call with the same dir writes to the same path.
fs::path three_pages(TempDir const& dir)
{
    testing::TestPdf pdf;
    for (int i = 0; i < 3; ++i)
        pdf.add_page(A4_W, A4_H);
    auto path = dir / "document.pdf";
    pdf.write(path);
    return path;
}

// Returns the counter at the end of a handle token: in process 4242, ulvo4242_5 gives 5.
int token_number(std::string const& token)
{
    auto prefix = fmt::format("ulvo{}_", ::getpid());
    EXPECT_TRUE(token.starts_with(prefix)) << token;
    return std::stoi(token.substr(prefix.size()));
}

TEST(Portal, PrintsTheSheetsThroughThePortalAsAnInMemoryFile)
{
    auto& log = MemoryLog::install();
    log.clear();
    // The output-uri matters here: without it the plan leaves copies and collation to the printer,
    // and the file would have three pages instead of six.
    StandIn portal(json { { "prepare", { { "settings", { { "n-copies", "2" }, { "collate", "false" }, { "output-uri", "file:///tmp/x.pdf" } } } } } });
    auto pdf = three_pages(portal.dir());

    auto operation = print_via_portal(pdf);
    auto outcome = await_outcome(operation);
    ASSERT_TRUE(outcome) << outcome.error().text() << "\n"
                         << portal.err();
    EXPECT_TRUE(*outcome);

    auto calls = portal.calls();
    ASSERT_EQ(calls.size(), 2u);
    auto const& prepare = calls[0];
    auto const& print = calls[1];
    EXPECT_EQ(prepare["method"], "PreparePrint");
    EXPECT_EQ(print["method"], "Print");
    // The request path is built from the connection's unique name and the handle token, and the
    // portal's reply matched it, or the print would have failed.
    std::string sender = prepare["sender"];
    std::string token = prepare["options"]["handle_token"];
    // A unique name such as :1.42 loses its colon and has its dots replaced, giving 1_42, because
    // a D-Bus object path allows neither character.
    std::string sender_part = sender.substr(1);
    std::replace(sender_part.begin(), sender_part.end(), '.', '_');
    EXPECT_EQ(prepare["path"], "/org/freedesktop/portal/desktop/request/" + sender_part + "/" + token);
    // One print uses two consecutive tokens, one for each request.
    EXPECT_EQ(token_number(print["options"]["handle_token"]), token_number(token) + 1);
    EXPECT_EQ(prepare["parent"], "");
    EXPECT_EQ(prepare["title"], "Ulvo Office");
    EXPECT_EQ(prepare["settings"], json::object());
    EXPECT_EQ(prepare["options"]["supported_output_file_formats"], json::array({ "pdf" }));
    // The two options are the handle token and the file formats; a further one would have to be
    // added here on purpose.
    EXPECT_EQ(prepare["options"].size(), 2u);
    EXPECT_EQ(prepare["page_setup"]["Name"], "iso_a4");
    EXPECT_EQ(prepare["page_setup"]["Orientation"], "portrait");
    EXPECT_EQ(prepare["page_setup"].size(), 9u);
    EXPECT_EQ(print["title"], "Ulvo Office");
    // Print must hand back the token from the dialog's answer, which ties the job to the settings
    // the user chose.
    EXPECT_EQ(print["options"]["token"], 7);
    EXPECT_EQ(print["options"].size(), 2u);

    // This is how Linux shows the link of a descriptor made by memfd_create: the sheets have no
    // path on disk.
    EXPECT_EQ(print["fd_link"], "/memfd:ulvo-print (deleted)");
    // A passed descriptor shares its offset with the sender's. Left at the end after writing, it
    // would make a reader that starts at the current position find nothing.
    EXPECT_EQ(print["offset"], 0);
    fs::path printed = print["file"].get<std::string>();
    EXPECT_TRUE(testing::qpdf_checks(printed));
    EXPECT_EQ(testing::pdf_info(printed).pages, 6) << "three pages, two uncollated copies";
    // Uncollated copies run 1, 1, 2, 2, 3, 3, so the second sheet shows the first page again;
    // collated ones would show the second page there.
    EXPECT_EQ(testing::ReadPdf::drawn(testing::ReadPdf(base::testing::read_file(printed)).pages[1]),
        std::vector<std::string> { "P0" });

    for (auto line : { "print: paper 595.2755905511812x841.8897637795276 points", "print: 2 copies, 100%, 1 up",
             "print: the portal took the job, printed true" })
        EXPECT_TRUE(log.contains(line)) << line;
}

TEST(Portal, EndsOnTheUsersCancelOrThePortalsFailure)
{
    // printed is empty when the print must end in an error. message is then the error's text, and
    // otherwise a line expected in the log.
    struct Case {
        json scenario;
        std::vector<std::string> methods;
        std::optional<bool> printed;
        std::string message;
    };
    // Response code 1 is the user's cancel and gives a good outcome of false, from either call;
    // codes 2 and 3 give an error that names the call.
    std::vector<Case> cases = {
        { { { "prepare", { { "code", 1 } } } }, { "PreparePrint" }, false, "print: the dialog was cancelled" },
        { { { "print", { { "code", 1 } } } }, { "PreparePrint", "Print" }, false, "print: the portal took the job, printed false" },
        { { { "prepare", { { "code", 2 } } } }, { "PreparePrint" }, std::nullopt, "the portal ended PreparePrint (2)" },
        { { { "print", { { "code", 3 } } } }, { "PreparePrint", "Print" }, std::nullopt, "the portal ended Print (3)" },
    };
    auto& log = MemoryLog::install();
    for (auto const& c : cases) {
        // Cleared for each case, or a line from an earlier case could satisfy the check.
        log.clear();
        StandIn portal(c.scenario);
        auto operation = print_via_portal(three_pages(portal.dir()));
        auto outcome = await_outcome(operation);
        // A dialog that was cancelled or failed must not be followed by a Print call.
        EXPECT_EQ(portal.methods(), c.methods) << c.message;
        if (c.printed) {
            ASSERT_TRUE(outcome) << outcome.error().text();
            EXPECT_EQ(*outcome, *c.printed);
            EXPECT_TRUE(log.contains(c.message)) << c.message;
        } else {
            ASSERT_FALSE(outcome) << c.message;
            EXPECT_EQ(outcome.error().message(), c.message);
        }
    }
}

TEST(Portal, ReadsTheTokenSettingsAndPageSetupFromTheDialogsAnswer)
{
    // An empty message marks a case that must print.
    struct Case {
        json prepare;
        std::string message;
    };
    // A null leaves the entry out of the answer, and a pair gives the D-Bus type along with the
    // value. So t, a 64-bit number, is refused where u is expected, while vu, the right type
    // inside one more variant, is accepted. With all three entries missing, the token is the one
    // reported.
    std::vector<Case> cases = {
        { { { "token", nullptr } }, "the portal gave no print token" },
        { { { "token", nullptr }, { "settings", nullptr }, { "page_setup", nullptr } }, "the portal gave no print token" },
        { { { "token", { "t", 7 } } }, "a D-Bus value of type t where u was expected" },
        { { { "token", { "vu", 7 } } }, "" },
        { { { "settings", nullptr } }, "the portal gave no settings" },
        { { { "page_setup", nullptr } }, "the portal gave no page-setup" },
        { { { "settings", { { "n-copies", "0" } } } }, "the print setting n-copies is zero" },
        { { { "settings", { { "n-copies", "1000" } } } }, "the print setting n-copies is 1000" },
        { { { "page_setup", { { "Width", 210.0 }, { "Height", 297.0 } } } }, "the page setup gives no orientation" },
    };
    for (auto const& [prepare, message] : cases) {
        StandIn portal(json { { "prepare", prepare } });
        auto operation = print_via_portal(three_pages(portal.dir()));
        auto outcome = await_outcome(operation);
        if (message.empty()) {
            ASSERT_TRUE(outcome) << prepare.dump() << ": " << outcome.error().text();
            EXPECT_TRUE(*outcome);
            continue;
        }
        ASSERT_FALSE(outcome) << prepare.dump();
        EXPECT_EQ(outcome.error().message(), message) << prepare.dump();
        // An unreadable answer stops the print before the second call.
        EXPECT_EQ(portal.methods(), std::vector<std::string> { "PreparePrint" }) << prepare.dump();
    }
}

TEST(Portal, FailsAtOnceWhenThePortalAnswersAtAnotherHandle)
{
    // Held Responses never come: a print that waited for one would never end.
    StandIn portal(json { { "wrong_handle", true }, { "hold", true } });
    auto operation = print_via_portal(three_pages(portal.dir()));
    auto outcome = await_outcome(operation);
    ASSERT_FALSE(outcome);
    auto path = portal.calls()[0]["path"].get<std::string>();
    EXPECT_EQ(outcome.error().message(), fmt::format("the portal answers at {}_elsewhere, not {}", path, path));
}

TEST(Portal, IgnoresAResponseForgedByAnotherConnection)
{
    // The forger answers first with a successful dialog; the portal itself then reports a cancel.
    for (auto forge : { "broadcast", "unicast" }) {
        StandIn portal(json { { "forge", forge }, { "prepare", { { "code", 1 } } } });
        auto operation = print_via_portal(three_pages(portal.dir()));
        auto outcome = await_outcome(operation);
        ASSERT_TRUE(outcome) << forge << ": " << outcome.error().text();
        // Taking the forged answer would have led on to a Print call; false together with the
        // single recorded call shows that the portal's own cancel was the one used.
        EXPECT_FALSE(*outcome) << forge;
        EXPECT_EQ(portal.methods(), std::vector<std::string> { "PreparePrint" }) << forge;
    }
}

TEST(Portal, TwoPrintsAtOnceUseTheirOwnTokens)
{
    StandIn portal;
    auto pdf = three_pages(portal.dir());
    auto first = print_via_portal(pdf);
    auto second = print_via_portal(pdf);
    auto first_outcome = await_outcome(first);
    auto second_outcome = await_outcome(second);
    ASSERT_TRUE(first_outcome && second_outcome);
    EXPECT_TRUE(*first_outcome && *second_outcome);
    std::set<std::string> tokens;
    std::set<std::string> senders;
    for (auto const& call : portal.calls()) {
        tokens.insert(call["options"]["handle_token"].get<std::string>());
        senders.insert(call["sender"].get<std::string>());
    }
    // Two prints with two calls each make four tokens, so a repeated one would show as a smaller
    // set.
    EXPECT_EQ(tokens.size(), 4u);
    EXPECT_EQ(senders.size(), 2u) << "each print has its own connection";
}

TEST(Portal, DroppingThePrintWhileTheSheetsAreMadeLeavesTheJobToFinishAlone)
{
    auto& log = MemoryLog::install();
    log.clear();
    StandIn portal(json { { "hold", true } });
    auto pdf = three_pages(portal.dir());
    // Held by pointer so that the test can destroy the operation at a chosen moment.
    auto operation = std::make_unique<PrintOperation>(print_via_portal(pdf));
    // PreparePrint comes after the page size has been read, so from here on the file can be
    // swapped without disturbing that first read.
    ASSERT_TRUE(eventually([&] { return !portal.calls().empty(); }));

    // The sheets job opens the file next; a pipe in its place holds the job in that open until
    // this test writes to it, so the print is provably mid-sheets when it is dropped.
    auto bytes = base::testing::read_file(pdf);
    fs::remove(pdf);
    ASSERT_EQ(::mkfifo(pdf.c_str(), 0600), 0);
    ASSERT_TRUE(portal.release());
    // This line is logged once the dialog's settings have been read, so the drop below comes after
    // the dialog's part is over.
    ASSERT_TRUE(eventually([&] { return log.contains("print: 1 copies, 100%, 1 up"); }));
    operation.reset();

    // The library cannot seek in a pipe and may close it before taking all the bytes: that ends
    // the job too, and the write must not end this process.
    std::signal(SIGPIPE, SIG_IGN);
    // Opening a pipe for writing waits for a reader, just as the job's open waits for a writer, so
    // either side may come first.
    int fifo = ::open(pdf.c_str(), O_WRONLY);
    ASSERT_GE(fifo, 0);
    (void)!::write(fifo, bytes.data(), bytes.size());
    ::close(fifo);
    EXPECT_TRUE(eventually([&] { return log.contains("print: the job ended after its caller left"); }));
    // The sheets job ended alone, and no Print call followed for a caller that had left.
    EXPECT_EQ(portal.methods(), std::vector<std::string> { "PreparePrint" });
}

TEST(Portal, ReadsThePagesBeforeItLooksForTheBus)
{
    auto& log = MemoryLog::install();
    TempDir dir;
    // A directory of its own that stays empty, so that no bus socket can be found in it.
    TempDir runtime;
    // All three variables matter: a D-Bus client may fall back from the address to a socket in the
    // runtime directory, or to starting a bus through the X display.
    ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    ScopedEnv no_runtime_bus("XDG_RUNTIME_DIR", runtime.path().string());
    ScopedEnv no_display("DISPLAY", std::nullopt);

    testing::TestPdf empty;
    empty.write(dir / "empty.pdf");
    auto operation = print_via_portal(dir / "empty.pdf");
    auto outcome = await_outcome(operation);
    ASSERT_FALSE(outcome);
    // With no bus to be found either, an error about the pages proves that the file was read
    // first.
    EXPECT_EQ(outcome.error().message(), (dir / "empty.pdf").string() + " has no pages");

    log.clear();
    auto second = print_via_portal(three_pages(dir));
    outcome = await_outcome(second);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message(), "no session bus for the print portal");
    ASSERT_NE(outcome.error().cause(), nullptr);
    EXPECT_TRUE(log.contains("print: paper 595.2755905511812x841.8897637795276 points")) << "the page-size job ran first";

    auto missing = print_via_portal(dir / "missing.pdf");
    EXPECT_FALSE(await_outcome(missing));
}

TEST(PrintJob, RunsOnAThreadOfItsOwnAndDropsTheAnswerOfALeftCaller)
{
    auto& log = MemoryLog::install();
    // An earlier test waits for the same line, so an old copy of it would let the check below pass
    // too soon.
    log.clear();
    auto answer = run_print_job<std::string>([]() -> base::Result<std::string> {
        // Linux limits a thread name to 15 characters and the closing zero, which these 16 bytes
        // hold.
        char name[16] = {};
        ::pthread_getname_np(::pthread_self(), name, sizeof name);
        return std::string(name);
    });
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->recv(), base::Result<std::string>("ulvo-print"));

    // Keeps the job from answering until its receiver is gone; without it the job could finish
    // first and the line would not be logged.
    std::latch go(1);
    {
        auto left = run_print_job<int>([&]() -> base::Result<int> {
            go.wait();
            return 1;
        });
        ASSERT_TRUE(left);
    }
    go.count_down();
    // Also keeps go alive long enough: the job holds it by reference and is past its wait once
    // this line appears.
    EXPECT_TRUE(eventually([&] { return log.contains("print: the job ended after its caller left"); }));

    // An exception in a job does not end the process; the receiver gets no answer instead of
    // waiting for ever.
    auto broken = run_print_job<int>([]() -> base::Result<int> { throw std::runtime_error("broken"); });
    ASSERT_TRUE(broken);
    EXPECT_FALSE(broken->recv().has_value()) << "no answer from a job that stopped";
}

}
}
