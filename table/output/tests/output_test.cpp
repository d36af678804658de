/*
 * Tests the export and print steps both through the real dialog and by calling the continuations
 * directly. OutputWindow supplies a window, a home folder of its own and a printer that holds its
 * answer back until the test sends one; RecordingOpener catches the command that opens a finished
 * file. Most tests follow one pattern: script or prepare the outside answer, trigger the step, let
 * pending work settle, then compare toasts, log lines and files.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/one_shot.h"
#include "base/testing/files.h"
#include "table/output/output.h"
#include "table/tests/stand_in_window.h"
#include "ui/commands/actions.h"

namespace ulvo_table::output {
namespace {

namespace fs = std::filesystem;
using book::Book;
using ivra::App;
using ivra::Window;
using ulvo_platform::print::linux::PrintOperation;

TEST(ExportNames, TheSuggestedNameIsTheTabsNameBeforeItsLastDotWithTheFormatsExtension)
{
    // ".ods" has its last dot at the start, so the stem is empty and just the extension remains.
    // "a.b.c" loses its last part alone.
    struct Case {
        char const* tab;
        ExportFormat format;
        char const* suggested;
    };
    for (auto const& c : {
             Case { "Book.ods", ExportFormat::Pdf, "Book.pdf" },
             Case { "Report", ExportFormat::Csv, "Report.csv" },
             Case { ".ods", ExportFormat::Tsv, ".tsv" },
             Case { "a.b.c", ExportFormat::Pdf, "a.b.pdf" },
             Case { "Q1 2026 é.xlsx", ExportFormat::Tsv, "Q1 2026 é.tsv" },
         })
        EXPECT_EQ(suggested_name(c.tab, c.format), c.suggested) << c.tab;
}

TEST(ExportNames, EachFormatHasItsKeyAndNameAndNoOtherKeyIsAFormat)
{
    struct Case {
        ExportFormat format;
        char const* key;
        char const* name;
    };
    for (auto const& c : { Case { ExportFormat::Pdf, "pdf", "Pdf" }, Case { ExportFormat::Csv, "csv", "Csv" }, Case { ExportFormat::Tsv, "tsv", "Tsv" } }) {
        EXPECT_EQ(format_key(c.format), c.key);
        EXPECT_EQ(format_name(c.format), c.name);
        EXPECT_EQ(format_of_key(c.key), c.format);
    }
    // Near misses: another case, a trailing space, the empty key and extensions of spreadsheet
    // files.
    for (auto key : { "PDF", "Csv", "", "xlsx", "pdf ", "ods" })
        EXPECT_FALSE(format_of_key(key)) << key;
}

// A program named `xdg-open` first on the search path, which notes how many arguments it got and
// each on a line.
struct RecordingOpener {
    // Declared first because the two members below use its path. Members are destroyed in reverse,
    // so the PATH change ends before the folder does.
    base::testing::TempDir folder;
    fs::path noted = folder.path() / "noted";
    // The old search path stays behind the new folder, so other programs are still found.
    base::testing::ScopedEnv path { "PATH", folder.path().string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "") };

    RecordingOpener()
    {
        // printf repeats its format for each argument, so the first line is the argument count and
        // the arguments follow one to a line. The stream is a temporary and closes at the end of
        // this statement, so the script is complete before anything runs it.
        std::ofstream(folder.path() / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << noted.string() << "'\n";
        fs::permissions(folder.path() / "xdg-open", fs::perms::owner_all);
    }
    // If the opener has not run there is no file to read, and the list comes back empty.
    std::vector<std::string> lines() const
    {
        std::ifstream in(noted);
        std::vector<std::string> got;
        for (std::string line; std::getline(in, line);)
            got.push_back(line);
        return got;
    }
};

// The window with its documents folder in a home of the test's own, and a printer that waits for
// the answer the test gives.
struct OutputWindow : testing::StandInWindow {
    // Must come before home_env, which takes its path. The base window is built before either, so
    // HOME changes only once the window exists.
    base::testing::TempDir home;
    base::testing::ScopedEnv home_env { "HOME", home.path().string() };
    // printed and answers grow together, so the print at an index has its answer sender at the
    // same index. Senders stay in place after use, which keeps later indexes valid.
    std::vector<fs::path> printed;
    std::vector<base::OneShotSender<base::Result<bool>>> answers;

    OutputWindow()
    {
        fs::create_directories(home.path() / "Documents");
        in_book([&](Book& book, Window&, ivra::Context<Book>&) {
            // The printer captures this, so the fixture must stay where it was built for as long
            // as the book may print.
            book.printer = [this](fs::path pdf) {
                printed.push_back(pdf);
                // The receiving half goes to the print operation and the sending half is kept, so
                // the print stays open until answer_print is called for it.
                auto [sender, receiver] = base::one_shot<base::Result<bool>>();
                answers.push_back(std::move(sender));
                return PrintOperation(nullptr, std::move(receiver));
            };
        });
    }
    auto& headless() { return *app.platform; }
    // File ▸ Export… as the menu dispatches it, then the format and Export….
    void export_as(char const* label)
    {
        // The order matters: the action puts the dialog up, the format is picked in it, and the
        // press then closes it and asks for a path. An answer for the panel therefore has to be
        // scripted before this is called.
        dispatch(std::make_unique<office::Export>());
        choose("table-export-format", label);
        click_node("table-export-go");
    }
    void dispatch(std::unique_ptr<ivra::Action> action)
    {
        with_window([&](Window& shown, App& app) { shown.dispatch_action(std::move(action), app); });
        settle();
    }
    // A PDF as the engine would have written it into the tab's work folder.
    fs::path print_file(int n)
    {
        // The work folder must already exist, as opening a stream creates no directories. The
        // number keeps several copies apart: 0 gives print-0.pdf.
        auto pdf = scratch.path() / "work" / "tab" / fmt::format("print-{}.pdf", n);
        std::ofstream(pdf) << "%PDF-1.7\n";
        return pdf;
    }
    void answer_print(std::size_t n, base::Result<bool> outcome)
    {
        // Sending uses the sender up, so a print can be answered once. at() throws if no print
        // with that index was started.
        std::move(answers.at(n)).send(std::move(outcome));
        settle();
    }
};

TEST(ExportDialog, OffersTheThreeFormatsWarnsWhatATextExportLeavesAndAsksForANameInTheFormat)
{
    OutputWindow fx;
    fx.in_book([](Book& book, Window&, ivra::Context<Book>&) {
        // Two sheets with the second one current, so the warning has to name "Q1 data" and not
        // simply the first sheet.
        book.office.active_tab()->sheets = ulvo_office::Sheets { .parts = { { "Sheet1", true }, { "Q1 data", true } }, .current = 1 };
    });
    fx.dispatch(std::make_unique<office::Export>());
    EXPECT_EQ(fx.chosen("table-export-format"), "PDF");
    auto found = fx.nodes();
    EXPECT_TRUE(found.contains("table-export"));
    EXPECT_FALSE(found.contains("table-export-loss"));
    fx.choose("table-export-format", "CSV");
    // found is a snapshot, so the nodes are read again after a pick.
    found = fx.nodes();
    ASSERT_TRUE(found.contains("table-export-loss"));
    EXPECT_EQ(found["table-export-loss"].label,
        "Only “Q1 data” goes out, as its shown values. Formulas, formatting, other sheets and charts stay behind.");
    fx.choose("table-export-format", "TSV");
    EXPECT_TRUE(fx.nodes().contains("table-export-loss"));
    fx.choose("table-export-format", "PDF");
    EXPECT_FALSE(fx.nodes().contains("table-export-loss"));

    fx.choose("table-export-format", "TSV");
    fx.click_node("table-export-go");
    EXPECT_FALSE(fx.nodes().contains("table-export")) << "the dialog goes before the panel";
    auto const& asked = fx.headless().new_path_questions();
    // ASSERT, because the next lines read the first question. The name shows that the format
    // picked last, TSV, reached the panel.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].folder, fx.home.path() / "Documents");
    EXPECT_EQ(asked[0].name, "Book.tsv");
    // Asking for a path sends nothing to the engine by itself.
    EXPECT_TRUE(fx.sent().empty());
}

TEST(ExportContinuations, APanelFailureIsToldACancelOnlyLoggedAndAPathATabHoldsRefused)
{
    OutputWindow fx;
    fx.headless().script_new_path_answer(base::Error::other("the portal is gone"));
    fx.export_as("PDF");
    EXPECT_EQ(fx.toasts(), std::vector<std::string> { "The file panel failed: the portal is gone" });

    // A new window, so that the toast list starts out empty and the check that a cancel shows
    // nothing means something.
    OutputWindow cancelled;
    cancelled.headless().script_new_path_answer(std::optional<fs::path>());
    // Read once and dropped, so that the comparison below sees just the line the cancel writes.
    testing::StandInWindow::logs(TARGET);
    cancelled.export_as("CSV");
    EXPECT_EQ(testing::StandInWindow::logs(TARGET), std::vector<std::string> { "INFO table: the export panel was cancelled" });
    EXPECT_TRUE(cancelled.toasts().empty());

    // The tab's own file, named another way: one file all the same.
    OutputWindow held;
    auto file = held.home.path() / "Documents" / "held.csv";
    std::ofstream(file) << "a,b\n";
    held.in_book([&](Book& book, Window&, ivra::Context<Book>&) { book.office.active_tab()->session.path = file; });
    // The "." in the middle makes the path differ as text from the tab's own, so comparing strings
    // would miss that both are the same file.
    held.headless().script_new_path_answer(std::optional(held.home.path() / "Documents" / "." / "held.csv"));
    held.export_as("CSV");
    EXPECT_EQ(held.toasts(), std::vector<std::string> { "held.csv is open; close it first" });
    // The refusal must come before any writing, so the file still has its first content.
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "a,b\n");

    // The folder does not exist, so the export has to fail. The earlier toast is still listed,
    // which is why two are expected, and just the start of the message is compared because the
    // reason after it comes from elsewhere.
    held.headless().script_new_path_answer(std::optional(held.home.path() / "no such folder" / "x.csv"));
    held.export_as("CSV");
    ASSERT_EQ(held.toasts().size(), 2u);
    EXPECT_TRUE(held.toasts()[1].starts_with("Export failed: ")) << held.toasts()[1];
}

TEST(ExportContinuations, ADoneExportOpensTheFileWithItsAbsolutePathAsOneArgumentAndAFailureIsTold)
{
    OutputWindow fx;
    // Set up before the toast's action is run, so that the search path already leads to the
    // recording script.
    RecordingOpener opener;
    auto target = fx.home.path() / "Documents" / "Q1 report é.csv";
    fx.in_book([&](Book& book, Window&, ivra::Context<Book>& cx) { on_export_done(book, {}, target, cx); });
    fx.settle();
    // Reads the toaster's entries directly, as the action is needed along with the message. The
    // action is a pair of label and handler, and it is copied out so that it can be run after this
    // update has ended.
    auto [said, action] = fx.update([&](App& app) {
        auto const& entries = app.read(app.read(fx.window->root).toaster).entries;
        std::vector<std::string> messages;
        for (auto const& entry : entries)
            messages.push_back(entry.toast.message.to_string());
        return std::pair { messages, entries.empty() ? std::nullopt : entries[0].toast.action };
    });
    EXPECT_EQ(said, std::vector<std::string> { "Exported Q1 report é.csv" });
    ASSERT_TRUE(action);
    EXPECT_EQ(action->first.to_string(), "Open");
    auto open = action->second;
    fx.with_window([&](Window& window, App& app) { (*open)(window, app); });
    fx.settle();
    // The first line is the argument count. The file name holds spaces and an accented letter, so
    // a path split on its way would give a count above 1.
    EXPECT_EQ(opener.lines(), (std::vector<std::string> { "1", target.string() }));

    fx.in_book([&](Book& book, Window&, ivra::Context<Book>& cx) { on_export_done(book, base::Error::other("No space left on device"), target, cx); });
    fx.settle();
    EXPECT_EQ(fx.toasts().back(), "Export failed: No space left on device");
}

TEST(PrintContinuations, EveryAnswerOfThePrintDialogRemovesThePrintCopyAndOnlyAFailureIsTold)
{
    OutputWindow fx;
    fx.in_book([](Book& book, Window&, ivra::Context<Book>& cx) { on_print_pdf(book, base::Error::other("the engine wrote no PDF"), cx); });
    fx.settle();
    EXPECT_EQ(fx.toasts(), std::vector<std::string> { "Printing failed: the engine wrote no PDF" });
    // A failed PDF must stop before the printer is called.
    EXPECT_TRUE(fx.printed.empty());

    struct Case {
        base::Result<bool> outcome;
        std::vector<std::string> logged;
        std::vector<std::string> told;
    };
    // Finished and cancelled prints each leave one log line and no toast. A failure is told as a
    // toast as well, in the same words as its warning.
    std::vector<Case> const cases {
        { true, { "INFO office: print done, printed true" }, {} },
        { false, { "INFO office: print done, printed false" }, {} },
        { base::Error::other("the portal closed the request"), { "WARN ulvo-table: Printing failed: the portal closed the request" }, { "Printing failed: the portal closed the request" } },
    };
    for (std::size_t n = 0; n < cases.size(); ++n) {
        auto const& c = cases[n];
        OutputWindow one;
        // Two prints under way at once, each with its own copy.
        auto first = one.print_file(0);
        // The second copy guards against cleaning too much: answering the first print must remove
        // its own file and leave this one until its own answer comes.
        auto second = one.print_file(1);
        one.in_book([&](Book& book, Window&, ivra::Context<Book>& cx) {
            on_print_pdf(book, first, cx);
            on_print_pdf(book, second, cx);
        });
        one.settle();
        ASSERT_EQ(one.printed, (std::vector<fs::path> { first, second }));
        // Drops the lines written while the two prints started, so that only what the first answer
        // logs is compared.
        testing::StandInWindow::logs("ulvo_office");
        one.answer_print(0, c.outcome);
        EXPECT_FALSE(fs::exists(first)) << n;
        EXPECT_TRUE(fs::exists(second)) << n << ": its print has not answered";
        EXPECT_EQ(testing::StandInWindow::logs("ulvo_office"), c.logged) << n;
        EXPECT_EQ(one.toasts(), c.told) << n;
        // Answered with success in each case, so the second copy's removal does not depend on how
        // the first print ended.
        one.answer_print(1, true);
        EXPECT_FALSE(fs::exists(second)) << n;
    }
}

TEST(PrintContinuations, AFailureAfterTheWindowClosedIsLoggedAndTheCopyStillGoes)
{
    OutputWindow fx;
    auto pdf = fx.print_file(3);
    fx.in_book([&](Book& book, Window&, ivra::Context<Book>& cx) { on_print_pdf(book, pdf, cx); });
    // Lets the print task start and wait for its answer before the window goes.
    fx.settle();
    // Drops the window while the print is still open. The answer sender belongs to the fixture and
    // not to the window, so the print can still be answered below.
    fx.update([&](App&) { fx.window.reset(); });
    fx.settle();
    testing::StandInWindow::logs("ulvo_office");
    fx.answer_print(0, base::Error::other("the print thread ended without an answer"));
    // With no window left to show a toast in, the failure goes to the log as an error. The copy
    // has to be removed all the same.
    EXPECT_EQ(testing::StandInWindow::logs("ulvo_office"), std::vector<std::string> { "ERROR office: printing failed after its window closed: the print thread ended without an answer" });
    EXPECT_FALSE(fs::exists(pdf));
}

}
}
