#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/files.h"
#include "components/primitives/tests/component_fixture.h"
#include "framework/app/tests/log_capture.h"
#include "office/lib/office.h"
#include "table/book.h"
#include "table/i18n/tables.h"
#include "table/tests/headless_window.h"
#include "ui/i18n/catalog.h"
#include "ui/shell/root.h"

namespace ulvo_table::book {
namespace {

namespace fs = std::filesystem;
using ivra::App;
using ivra::Window;

struct WindowState {
    base::testing::TempDir scratch;
    std::optional<Built> window;
};

// The spreadsheet window on the headless platform with no engine: text files read and queued for
// its dialog slot as the program's window does, the background's work run when the test says.
struct ImportWindow : WindowState, ulvo_table::testing::HeadlessWindow {
    ImportWindow()
        : HeadlessWindow(window)
    {
        fs::create_directories(scratch.path() / "work");
        with_window([this](Window& shown, App& app) {
            ulvo_ui::i18n::build_catalog("en-US", app, { i18n::en_us(), i18n::zh_cn() });
            window = build_window(ulvo_office::Office::create({}, scratch.path() / "work", app), ulvo_lok::protocol::Wanted::Spreadsheet, shown, app);
            shown.refresh();
        });
        redraw();
    }
    ~ImportWindow()
    {
        update([&](App&) { window.reset(); });
    }

    fs::path text_file(std::string const& name, std::string const& bytes)
    {
        auto path = scratch.path() / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    template<typename F>
    decltype(auto) in_book(F&& work)
    {
        return with_window([&](Window&, App& app) { return app.update_entity(window->book, [&](Book& book, ivra::Context<Book>& cx) { return work(book, cx); }); });
    }
    void open(fs::path const& path)
    {
        in_book([&](Book& book, auto& cx) { book.open_file(path, cx); });
    }
    // Every read and preview the window started, done and taken back into the window.
    void settle()
    {
        app.dispatcher->run_until_parked();
        redraw();
    }
    // The shown import's file name, empty for no import shown.
    std::string shown()
    {
        return update([&](App& app) {
            auto const* entry = app.read(window->book).dialogs.import_entry();
            return entry ? entry->path.filename().string() : std::string();
        });
    }
    std::vector<std::string> waiting()
    {
        return update([&](App& app) {
            std::vector<std::string> names;
            for (auto const& entry : app.read(window->book).dialogs.pending_imports)
                names.push_back(entry.path.filename().string());
            return names;
        });
    }
    bool slot_empty()
    {
        return update([&](App& app) { return app.read(window->book).dialogs.empty(); });
    }
    void close_dialog()
    {
        in_book([](Book& book, auto& cx) { book.close_dialog(cx); });
        settle();
    }
    std::vector<std::string> toasts()
    {
        return update([&](App& app) {
            std::vector<std::string> said;
            for (auto const& entry : app.read(app.read(window->root).toaster).entries)
                said.push_back(entry.toast.message.to_string());
            return said;
        });
    }
};

// A file removed between its open and its read says why it did not open, by its whole path as
// every failed open names it (bytes that are not UTF-8 shown as U+FFFD), and leaves the slot
// empty; the next file reads as if nothing had happened.
TEST(ImportWindow, AFileThatVanishedBeforeItsReadSaysSoAndTheNextOneComesUp)
{
    for (std::string name : { "gone.csv", "caf\xE9.csv" }) {
        SCOPED_TRACE(name);
        ImportWindow fx;
        auto gone = fx.text_file(name, "a,b\n1,2\n");
        fx.open(gone);
        fs::remove(gone);
        fx.settle();
        EXPECT_TRUE(fx.slot_empty());
        EXPECT_TRUE(fx.waiting().empty());
        auto said = fx.toasts();
        ASSERT_EQ(said.size(), 1u);
        auto shown = gone.parent_path().string() + "/" + (name == "gone.csv" ? name : "caf\uFFFD.csv");
        EXPECT_TRUE(said[0].starts_with(shown + " did not open: ")) << said[0];

        fx.open(fx.text_file("here.csv", "a;b\n1;2\n"));
        fx.settle();
        EXPECT_EQ(fx.shown(), "here.csv");
        EXPECT_EQ(fx.toasts().size(), 1u);
    }
}

// Reads that end while another dialog holds the slot wait behind it, neither shown nor lost, and
// come up one at a time as each dialog before them closes.
TEST(ImportWindow, TwoReadsBehindAnOpenDialogComeUpInTurnOnceItCloses)
{
    ImportWindow fx;
    fx.in_book([](Book& book, auto& cx) { book.show_dialog(slot::ManageNames {}, cx); });
    fx.open(fx.text_file("first.csv", "a,b\n1,2\n"));
    fx.open(fx.text_file("second.tsv", "a\tb\n1\t2\n"));
    fx.settle();
    EXPECT_EQ(fx.shown(), "") << "the names dialog keeps the slot";
    EXPECT_FALSE(fx.slot_empty());
    auto behind = fx.waiting();
    std::ranges::sort(behind);
    EXPECT_EQ(behind, (std::vector<std::string> { "first.csv", "second.tsv" }));

    fx.close_dialog();
    auto up = fx.shown();
    ASSERT_FALSE(up.empty());
    EXPECT_EQ(fx.waiting().size(), 1u);
    fx.close_dialog();
    auto next = fx.shown();
    EXPECT_FALSE(next.empty());
    EXPECT_NE(next, up);
    EXPECT_TRUE(fx.waiting().empty());
    fx.close_dialog();
    EXPECT_TRUE(fx.slot_empty());
    EXPECT_TRUE(fx.toasts().empty());
}

// A read that ends after its window was released takes nothing and says nothing: the window's
// state is gone, and the read's answer must not reach for it.
TEST(ImportWindow, AReadForAReleasedWindowEndsQuietly)
{
    ImportWindow fx;
    fx.open(fx.text_file("late.csv", "a,b\n1,2\n"));
    ivra::testing::take_logs();
    fx.update([&](App&) { fx.window.reset(); });
    fx.redraw();
    fx.settle();
    for (auto const& line : ivra::testing::take_logs())
        EXPECT_EQ(line.find("import asks for"), std::string::npos) << line;
}

}
}
