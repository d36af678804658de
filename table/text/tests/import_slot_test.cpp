/*
 * Exercises the dialog slot and the import functions directly, with no window or background
 * executor. Most tests queue entries built in memory, bring them up with `show_next_import` and
 * run `begin_preview`, `parse_preview` and `apply_preview` by hand, which lets them deliver
 * results late or in the wrong order. The last two leave the slot aside and check the target path
 * and the read of a real file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "base/testing/files.h"
#include "framework/app/tests/log_capture.h"
#include "table/slot/slot.h"
#include "table/text/import.h"

namespace ulvo_table::text {
namespace {

namespace fs = std::filesystem;
using slot::DialogSlot;

// The path is only a label here, as nothing is read from /data. The other members keep their
// defaults, so the entry starts busy, at generation 0 and with a comma as separator.
ImportEntry entry_of(std::string name, std::string bytes)
{
    ImportEntry entry { .path = fs::path("/data") / name };
    entry.bytes = std::make_shared<std::string const>(std::move(bytes));
    return entry;
}

// Builds a dialog that goes straight into the slot without passing through the queue.
slot::TableDialog import_dialog(ImportEntry entry) { return slot::TextImport { std::make_shared<ImportEntry>(std::move(entry)) }; }

// What the background makes of the request, handed back as the window would get it.
PreviewResult previewed(PreviewRequest const& request) { return parse_preview(request); }

// Follows the queue through its turns: a comes up while b waits, c pushes a back in front of b,
// and then a and b come up as the dialogs before them close.
TEST(ImportSlot, ImportsQueueForTheOneSlotAndComeUpInTurn)
{
    DialogSlot slot;
    slot.pending_imports.push_back(entry_of("a.csv", "a,b\n"));
    slot.pending_imports.push_back(entry_of("b.csv", "c;d\n"));
    auto* first = slot.show_next_import();
    ASSERT_NE(first, nullptr) << "a fresh import needs its preview";
    EXPECT_EQ(first->path, "/data/a.csv");
    EXPECT_EQ(slot.pending_imports.size(), 1u);
    EXPECT_EQ(slot.show_next_import(), nullptr) << "a dialog is shown: nothing changes";
    EXPECT_EQ(slot.import_entry()->path, "/data/a.csv");

    // Another dialog over the import sends it back to the front, ahead of the one waiting.
    slot.show_dialog(import_dialog(entry_of("c.csv", "")));
    ASSERT_EQ(slot.pending_imports.size(), 2u);
    EXPECT_EQ(slot.pending_imports.front().path, "/data/a.csv");
    slot.close();
    ASSERT_NE(slot.show_next_import(), nullptr);
    EXPECT_EQ(slot.import_entry()->path, "/data/a.csv");
    slot.close();
    ASSERT_NE(slot.show_next_import(), nullptr);
    EXPECT_EQ(slot.import_entry()->path, "/data/b.csv");
    slot.close();
    // With the queue used up there is nothing to show, and the slot stays empty.
    EXPECT_EQ(slot.show_next_import(), nullptr);
    EXPECT_TRUE(slot.empty());
}

// A sort dialog opened over an import: the import waits at the front of the queue, saying so, and
// nothing brings it up while the sort dialog stands; once the sort dialog closes it comes back
// before the imports that were waiting already. A sort dialog displaced in its turn is dropped.
TEST(ImportSlot, ASortDialogOverAnImportSendsItToTheFrontUntilTheSortCloses)
{
    ivra::testing::capture_logs();
    DialogSlot slot;
    slot.pending_imports.push_back(entry_of("a.csv", "a,b\n"));
    slot.pending_imports.push_back(entry_of("b.csv", "c,d\n"));
    ASSERT_NE(slot.show_next_import(), nullptr);
    // Drops whatever was logged so far, so that the count below covers `show_dialog` alone.
    ivra::testing::take_logs();

    slot.show_dialog(slot::Sort { .header = true, .tab = 3 });
    auto logged = ivra::testing::take_logs();
    // Only the end of the line is compared, which leaves room for anything the log puts before the
    // message.
    EXPECT_EQ(std::count_if(logged.begin(), logged.end(), [](auto const& line) { return line.ends_with("table: import waits behind another dialog"); }), 1) << ::testing::PrintToString(logged);
    ASSERT_TRUE(slot.dialog && std::holds_alternative<slot::Sort>(*slot.dialog));
    EXPECT_EQ(slot.import_entry(), nullptr);
    ASSERT_EQ(slot.pending_imports.size(), 2u);
    EXPECT_EQ(slot.pending_imports.front().path, "/data/a.csv");

    EXPECT_EQ(slot.show_next_import(), nullptr) << "the sort dialog stands";
    EXPECT_TRUE(std::holds_alternative<slot::Sort>(*slot.dialog));
    EXPECT_EQ(slot.pending_imports.size(), 2u);

    // Another dialog over the sort dialog drops it: only imports wait.
    slot.show_dialog(slot::Sort { .header = false, .tab = 4 });
    EXPECT_EQ(slot.pending_imports.size(), 2u);
    // The tab number tells the two sort dialogs apart: 4 is the second one, so the first was
    // replaced.
    EXPECT_EQ(std::get<slot::Sort>(*slot.dialog).tab, 4u);
    EXPECT_TRUE(ivra::testing::take_logs().empty());

    slot.close();
    ASSERT_NE(slot.show_next_import(), nullptr);
    EXPECT_EQ(slot.import_entry()->path, "/data/a.csv");
    EXPECT_EQ(slot.pending_imports.size(), 1u);
    EXPECT_EQ(slot.pending_imports.front().path, "/data/b.csv");
}

TEST(ImportSlot, OnlyTheNewestPreviewOfTheShownImportLands)
{
    DialogSlot slot;
    EXPECT_FALSE(slot.begin_preview()) << "no import shown";
    slot.pending_imports.push_back(entry_of("a.csv", "x;007\n1;2\n"));
    ASSERT_NE(slot.show_next_import(), nullptr);
    // Points at the slot's own entry, so a setting changed through it is what the next
    // `begin_preview` copies.
    auto* shown = slot.import_entry();

    // The first request still splits at commas, which would leave "x;007" as one field; the second
    // splits at semicolons and finds two columns.
    auto first = slot.begin_preview();
    shown->separator = U';';
    auto second = slot.begin_preview();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->generation, first->generation + 1);
    auto late = previewed(*first);
    auto newest = previewed(*second);
    // The results are delivered in reverse: the newest lands first, and the late one must not
    // overwrite it.
    EXPECT_TRUE(slot.apply_preview(newest));
    EXPECT_FALSE(slot.apply_preview(late)) << "an older generation is stale";
    EXPECT_FALSE(shown->busy);
    ASSERT_EQ(shown->preview_rows.size(), 2u);
    EXPECT_EQ(shown->preview_rows[0], (std::vector<std::string> { "x", "007" }));
    // The column holding 007 comes out as Text, the one holding x and 1 as Standard.
    EXPECT_EQ(shown->column_kinds, (std::vector<ColumnKind> { ColumnKind::Standard, ColumnKind::Text }));

    // A result made from other bytes (an earlier import of the same name) never lands.
    auto third = slot.begin_preview();
    ASSERT_TRUE(third);
    // Only the bytes are swapped and the generation stays current, so the refusal can come from
    // the bytes alone. The entry stays busy because its own third preview is still due.
    auto other = *third;
    other.bytes = std::make_shared<std::string const>("z\n");
    EXPECT_FALSE(slot.apply_preview(previewed(other)));
    EXPECT_TRUE(shown->busy);
}

TEST(ImportSlot, AConfirmTakesTheImportOnlyWhenItIsNeitherBusyNorBroken)
{
    DialogSlot slot;
    // The byte E9 is é in Windows-1252. In GB18030 it opens a longer sequence that a line feed
    // cannot continue, so the same text is broken in one encoding and fine in the other.
    slot.pending_imports.push_back(entry_of("a.csv", "caf\xE9\n"));
    ASSERT_NE(slot.show_next_import(), nullptr);
    auto* shown = slot.import_entry();
    EXPECT_FALSE(slot.take_confirmable_import()) << "busy until its preview comes";

    shown->encoding = TextEncoding::Gb18030;
    // A broken preview still lands, since the entry has to learn that it is broken.
    ASSERT_TRUE(slot.apply_preview(previewed(*slot.begin_preview())));
    EXPECT_TRUE(shown->broken);
    EXPECT_FALSE(slot.take_confirmable_import()) << "broken";

    shown->encoding = TextEncoding::Windows1252;
    ASSERT_TRUE(slot.apply_preview(previewed(*slot.begin_preview())));
    auto taken = slot.take_confirmable_import();
    ASSERT_TRUE(taken);
    // The E9 of the file has become C3 A9, as preview rows are UTF-8 whatever the file's encoding.
    EXPECT_EQ(taken->preview_rows, (std::vector<std::vector<std::string>> { { "caf\xC3\xA9" } }));
    EXPECT_TRUE(slot.empty()) << "the confirm empties the slot";
    auto options = import_options(*taken);
    // The enum's own number for Windows1252, passed on unchanged.
    EXPECT_EQ(options.encoding, 6);
    EXPECT_EQ(options.column_kinds, (std::vector<std::uint8_t> { 0 }));
}

TEST(ImportTarget, APlainNameStaysAndAnyOtherBecomesImportCsv)
{
    fs::path const work = "/w/work/doc-3";
    using namespace std::literals;
    // "..csv" stays because only the exact names "." and ".." are refused, not names that begin
    // with dots. The `sv` suffix keeps the zero byte in the last name; as a plain literal it would
    // end at "a" and pass as a plain name.
    for (auto [name, target] : std::initializer_list<std::pair<std::string_view, char const*>> {
             { "data.csv", "/w/work/doc-3/data.csv" },
             { "..csv", "/w/work/doc-3/..csv" },
             { "", "/w/work/doc-3/import.csv" },
             { ".", "/w/work/doc-3/import.csv" },
             { "..", "/w/work/doc-3/import.csv" },
             { "a/..", "/w/work/doc-3/import.csv" },
             { "../x.csv", "/w/work/doc-3/import.csv" },
             { "a\0b.csv"sv, "/w/work/doc-3/import.csv" },
         }) {
        EXPECT_EQ(import_target(work, name), fs::path(target)) << name;
    }
}

TEST(ImportRead, AFileBecomesAnImportWithItsGuessesAndAMissingOneAnError)
{
    base::testing::TempDir dir;
    // E9 followed by a semicolon is not valid UTF-8, so the guess depends on the flag: Windows1252
    // without it, Gb18030 with it. Binary mode keeps the bytes exactly as compared below.
    std::ofstream(dir / "semi.csv", std::ios::binary) << "name;age\n\xE9;1\n";
    auto english = read_import(dir / "semi.csv", false);
    ASSERT_TRUE(english) << english.error().text();
    EXPECT_EQ(english->separator, U';');
    EXPECT_EQ(english->encoding, TextEncoding::Windows1252);
    // Reading starts no preview, so the entry is still busy and at generation 0.
    EXPECT_TRUE(english->busy);
    EXPECT_EQ(english->generation, 0u);
    EXPECT_EQ(*english->bytes, "name;age\n\xE9;1\n");
    EXPECT_EQ(read_import(dir / "semi.csv", true)->encoding, TextEncoding::Gb18030);

    // This name was never written to the folder, so the read fails with an error that keeps its
    // kind.
    auto gone = read_import(dir / "gone.csv", false);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind(), base::ErrorKind::NotFound);
}

}
}
