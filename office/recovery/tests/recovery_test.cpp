/*
 * Checks the recovery rules without an engine: the index text, loading after each kind of ending,
 * slot names, queued index writes, due points, restart, reopening and autosave. The tests build a
 * Recovery state or a temporary data folder by hand, call the functions directly and compare the
 * state, the files and the log. Where background work would run in the program, the test calls
 * that step itself between the begin and end functions. Tests that count log lines turn on
 * capturing first and empty the log just before the part they measure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/testing/files.h"
#include "files/crash/marker.h"
#include "framework/app/tests/log_capture.h"
#include "office/recovery/autosave.h"
#include "office/recovery/index.h"
#include "office/recovery/points.h"
#include "office/recovery/window.h"

namespace ulvo_office::recover {
namespace {

namespace fs = std::filesystem;
using base::testing::read_file;
using base::testing::ScopedEnv;
using base::testing::TempDir;
using base::testing::write_file;
using ulvo_files::session::SaveState;

// Counts lines and not occurrences: a line that holds the text twice counts once.
std::size_t count_lines(std::vector<std::string> const& lines, std::string_view text)
{
    return static_cast<std::size_t>(std::ranges::count_if(lines, [&](std::string const& line) { return line.find(text) != std::string::npos; }));
}

// lstat reports a link's own mode instead of its target's. The mask drops the file type bits, so
// the result compares directly with 0700. If lstat fails, the zeroed struct gives 0, which matches
// no expected mode.
mode_t mode_of(fs::path const& path)
{
    struct stat st { };
    ::lstat(path.c_str(), &st);
    return st.st_mode & 0777;
}

// A view and not a copy: the text must live until the callee is done. A temporary string passed in
// a call lasts to the end of that statement, which is enough there.
std::span<std::uint8_t const> bytes(std::string_view text)
{
    return { reinterpret_cast<std::uint8_t const*>(text.data()), text.size() };
}

// A row names either the entries its text must give or a piece of the error. Together the rows fix
// that object fields may come in any order, unknown fields are skipped, array elements go by
// position, and a missing `held` reads as false.
TEST(RecoveryIndex, ReadsObjectsAndArraysAndRefusesWhatIsNotAnIndex)
{
    struct Case {
        std::string text;
        std::vector<Kept> entries;
        std::string error;
    };
    // The values go by position: slot, name, format, sealed, held, and last the optional path.
    Kept a { "4242-3", "Budget.xlsx", "xlsx", false, false };
    Kept b { "4242-4-9f1c", "Plan.ods", "ods", true, true };
    for (auto const& c : std::initializer_list<Case> {
             { " \n[]\t", {}, "" },
             { R"([{"slot":"4242-3","name":"Budget.xlsx","format":"xlsx","sealed":false}])", { a }, "" },
             { R"([{"held":true,"sealed":true,"format":"ods","name":"Plan.ods","slot":"4242-4-9f1c"}])", { b }, "" },
             { R"([["4242-3","Budget.xlsx","xlsx",false],["4242-4-9f1c","Plan.ods","ods",true,true]])", { a, b }, "" },
             { R"([{"slot":"4242-3","x":{"deep":[1,2.5e3,null,"s"]},"name":"Budget.xlsx","format":"xlsx","sealed":false,"y":-1}])", { a }, "" },
             // The user's file, recorded since; an index written before has none, and one that is
             // not an absolute path names no file.
             { R"([{"slot":"4242-3","name":"Budget.xlsx","format":"xlsx","sealed":false,"held":false,"path":"/home/u/Budget.xlsx"}])",
                 { Kept { "4242-3", "Budget.xlsx", "xlsx", false, false, "/home/u/Budget.xlsx" } }, "" },
             { R"([{"path":"../Budget.xlsx","slot":"4242-3","name":"Budget.xlsx","format":"xlsx","sealed":false}])", { a }, "" },
             { R"([{"slot":"4242-3","name":"Budget.xlsx","format":"xlsx","sealed":false,"path":"/a","path":"/b"}])", {}, "duplicate field `path`" },
             { R"([{"slot":"4242-3","name":"Budget.xlsx","format":"xlsx","sealed":false,"path":true}])", {}, "expected a string" },
             { R"([{"slot":"4242-3","slot":"4242-3","name":"Budget.xlsx","format":"xlsx","sealed":false}])", {}, "duplicate field `slot`" },
             { R"([{"slot":"4242-3","name":"Budget.xlsx","format":"xlsx"}])", {}, "missing field `sealed`" },
             { R"([["4242-3","Budget.xlsx","xlsx"]])", {}, "invalid length 3, expected struct Kept with 5 elements" },
             { R"(["4242-3"])", {}, "invalid type: string, expected struct Kept" },
             { R"([{"slot":3,"name":"Budget.xlsx","format":"xlsx","sealed":false}])", {}, "expected a string" },
             { R"([{"slot":"4242-3","name":"Budget.xlsx","format":"xlsx","sealed":"no"}])", {}, "expected a boolean" },
             { R"([] x)", {}, "trailing characters" },
             { R"({"slot":"4242-3"})", {}, "expected a sequence" },
             { R"([{"slot":"4242-3")", {}, "EOF" },
         }) {
        auto read = parse_index(c.text);
        // An empty error text marks a row that must parse. The read error is touched only in the
        // failure message.
        if (c.error.empty()) {
            ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error().text();
            EXPECT_EQ(*read, c.entries) << c.text;
        } else {
            ASSERT_FALSE(read.has_value()) << c.text;
            EXPECT_EQ(read.error().kind(), base::ErrorKind::InvalidData) << c.text;
            // Looks for a part of the message, so text around it, such as a position, does not
            // matter.
            EXPECT_NE(read.error().text().find(c.error), std::string::npos) << c.text << ": " << read.error().text();
        }
    }
}

TEST(RecoveryIndex, WritesCompactlyInKeyOrderAndReadsItsOwnTextBack)
{
    // The first name mixes what JSON must escape (quote, backslash, tab, newline, a control byte)
    // with what may pass as it is (a slash and letters outside ASCII).
    std::vector<Kept> entries {
        { "1-2", "Quote \" back\\ slash/ tab\t nl\n \x01 Été 预算.xlsx", "xlsx", true, false },
        { "4242-3-9f1c", "Plan", "ods", false, true },
    };
    auto text = index_text(entries);
    // Compared as exact text: the order of the fields is fixed, there is no white space between
    // them, and `held` is written even when it is false.
    EXPECT_EQ(text,
        "[{\"slot\":\"1-2\",\"name\":\"Quote \\\" back\\\\ slash/ tab\\t nl\\n \\u0001 Été 预算.xlsx\",\"format\":\"xlsx\",\"sealed\":true,\"held\":false},"
        "{\"slot\":\"4242-3-9f1c\",\"name\":\"Plan\",\"format\":\"ods\",\"sealed\":false,\"held\":true}]");
    EXPECT_EQ(parse_index(text).value(), entries);
    EXPECT_EQ(index_text({}), "[]");
    // A name from a file system that is not UTF-8 must not cost the whole index.
    auto odd = index_text({ { "1-2", "bad \xFF name", "xlsx", false, false } });
    EXPECT_EQ(parse_index(odd).value().at(0).name, "bad \xEF\xBF\xBD name");

    // The user's file goes last, and only when the text can name it exactly.
    std::vector<Kept> files {
        { "1-2", "a.ods", "ods", false, false, "/home/u/\"q\" a.ods" },
        { "1-3", "b.ods", "ods", false, false, "/home/u/bad \xFF b.ods" },
    };
    // The second path holds a byte that is not UTF-8. A name may be shown with a replacement
    // character, but a path changed in that way would point to a different file, so the field is
    // left out.
    auto with_files = index_text(files);
    EXPECT_EQ(with_files,
        "[{\"slot\":\"1-2\",\"name\":\"a.ods\",\"format\":\"ods\",\"sealed\":false,\"held\":false,\"path\":\"/home/u/\\\"q\\\" a.ods\"},"
        "{\"slot\":\"1-3\",\"name\":\"b.ods\",\"format\":\"ods\",\"sealed\":false,\"held\":false}]");
    auto back = parse_index(with_files).value();
    EXPECT_EQ(back.at(0), files.at(0));
    EXPECT_FALSE(back.at(1).path);
}

// The entries under `kept`, `pending` and `holding` are created with held false and must come out
// with it true. Loading after a clean end drops what is not held, so entries not yet back in a tab
// would otherwise be lost.
TEST(RecoveryIndex, EverythingButTheSlotsIsWrittenHeld)
{
    Recovery recovery;
    recovery.slots[5] = RecoverySlot { .slot = "9-5-aa", .name = "A.ods", .format = "ods", .path = "/u/A.ods" };
    recovery.kept = { { "8-1", "K.xlsx", "xlsx", false, false, "/u/K.xlsx" } };
    // The braces nest: the copy's path, the time of its point, then the entry it came from.
    recovery.pending = { { "/w/doc-6/P.xlsx", {}, { "8-2", "P.xlsx", "xlsx", true, false } } };
    recovery.holding = { { "8-3", "H.xlsx", "xlsx", false, false } };
    auto entries = index_entries(recovery);
    // The order is checked too: slots first, then kept, pending and holding.
    std::vector<Kept> expected {
        { "9-5-aa", "A.ods", "ods", false, false, "/u/A.ods" },
        { "8-1", "K.xlsx", "xlsx", false, true, "/u/K.xlsx" },
        { "8-2", "P.xlsx", "xlsx", true, true },
        { "8-3", "H.xlsx", "xlsx", false, true },
    };
    EXPECT_EQ(entries, expected);
}

// A data folder as a previous run left it: one held entry, one not, a stray folder and file.
struct LeftOver {
    // Declared first because the two paths below are built from it, and members are initialized in
    // the order of their declaration.
    TempDir temp;
    fs::path data = temp / "UlvoTable";
    fs::path rec = data / "recovery";

    // The argument is the text of session.lock, and without one no such file is written. That file
    // is what loading judges the last run by.
    explicit LeftOver(std::optional<std::string> lock)
    {
        fs::create_directories(rec / "7-1" / "points");
        fs::create_directories(rec / "7-2-ab");
        fs::create_directories(rec / "stray");
        write_file(rec / "7-1" / "points" / "1.bin", "x");
        write_file(rec / "notes.txt", "mine");
        // The second entry has no `held` field, as an older index would, and so counts as not
        // held.
        write_file(rec / "index.json",
            R"([{"slot":"7-1","name":"Held.xlsx","format":"xlsx","sealed":false,"held":true},)"
            R"({"slot":"7-2-ab","name":"Plain.ods","format":"ods","sealed":false}])");
        // Both folders are opened up to 0755 after this, so that the checks for 0700 show that
        // loading narrows them.
        if (lock)
            write_file(data / "session.lock", *lock);
        ::chmod(data.c_str(), 0755);
        ::chmod(rec.c_str(), 0755);
    }
};

// The same leftovers are loaded after three endings. A lock that still says "open" means a crash
// and keeps both entries and the stray folder. No lock, or one that says "discarded", keeps just
// the held entry and deletes the other folders.
TEST(RecoveryLoad, ACrashKeepsEverythingAndACleanEndOnlyWhatIsHeld)
{
    ASSERT_TRUE(ivra::testing::capture_logs());
    auto self = static_cast<std::uint32_t>(::getpid());
    struct Case {
        std::optional<std::string> lock;
        char const* ended;
        std::vector<std::string> kept;
        bool plain_folder_stays;
    };
    for (auto const& c : std::initializer_list<Case> {
             { "open 4242", "Crashed", { "7-1", "7-2-ab" }, true },
             { std::nullopt, "Clean", { "7-1" }, false },
             { "discarded", "Discarded", { "7-1" }, false },
         }) {
        // Built anew for each row, since loading changes the folder.
        LeftOver left(c.lock);
        ivra::testing::take_logs();
        auto loaded = load_index_in(left.data, self);
        ASSERT_TRUE(loaded.has_value()) << c.ended << ": " << loaded.error().text();
        EXPECT_EQ(count_lines(ivra::testing::take_logs(), fmt::format("recovery: the last run ended {}", c.ended)), 1u);
        std::vector<std::string> slots;
        // Slot names are compared in the order of the index.
        for (auto const& kept : loaded->kept)
            slots.push_back(kept.slot);
        EXPECT_EQ(slots, c.kept) << c.ended;
        EXPECT_TRUE(fs::exists(left.rec / "7-1" / "points" / "1.bin")) << c.ended;
        EXPECT_EQ(fs::exists(left.rec / "7-2-ab"), c.plain_folder_stays) << c.ended;
        // The stray folder is named by no index entry, yet it shares the fate of the entry that is
        // not held: it stays after a crash and goes after the other endings.
        EXPECT_EQ(fs::exists(left.rec / "stray"), c.plain_folder_stays) << c.ended;
        EXPECT_EQ(read_file(left.rec / "notes.txt"), "mine") << "a stray file stays: " << c.ended;
        // Loading claims the folder for this process. If this run died now, the next load would
        // find "open" and treat it as a crash.
        EXPECT_EQ(read_file(left.data / "session.lock"), fmt::format("open {}", self));
        EXPECT_EQ(loaded->session_lock, left.data / "session.lock");
        EXPECT_EQ(mode_of(left.data), 0700u);
        EXPECT_EQ(mode_of(left.rec), 0700u);
        // What was left over lands in `kept` alone. Nothing is a live slot or under way yet.
        EXPECT_TRUE(loaded->slots.empty() && loaded->pending.empty() && loaded->holding.empty() && !loaded->index_error);
    }
}

TEST(RecoveryLoad, ACleanEndWithNothingHeldRemovesTheFolderAndBadIndexesTurnRecoveryOff)
{
    auto self = static_cast<std::uint32_t>(::getpid());
    {
        // A data folder that does not exist is a first start and not an error.
        TempDir temp;
        EXPECT_TRUE(load_index_in(temp / "fresh", self).value().kept.empty()) << "no folder at all";
    }
    {
        LeftOver left(std::nullopt);
        // Replaces the index by one with no held entry. After the clean end nothing is worth
        // keeping, so the whole recovery folder goes, whereas a held entry in the test above kept
        // it and its stray file.
        write_file(left.rec / "index.json", R"([{"slot":"7-2-ab","name":"Plain.ods","format":"ods","sealed":false}])");
        EXPECT_TRUE(load_index_in(left.data, self).value().kept.empty());
        EXPECT_FALSE(fs::exists(left.rec));
    }
    // One text lacks the `sealed` field and the other has something after the array. Both must
    // fail as InvalidData instead of giving a partial list, because folders are deleted by what
    // the list says.
    for (std::string text : { R"([{"slot":"7-1","name":"Held.xlsx","format":"xlsx","held":true}])", "[] ]" }) {
        LeftOver left("open 4242");
        write_file(left.rec / "index.json", text);
        auto loaded = load_index_in(left.data, self);
        ASSERT_FALSE(loaded.has_value()) << text;
        EXPECT_EQ(loaded.error().kind(), base::ErrorKind::InvalidData);
        EXPECT_TRUE(fs::exists(left.rec / "7-2-ab")) << "a failed load deletes nothing";
    }
}

// Index text is outside input, so a slot or name in it may be a path that climbs out of the
// folder. Entries that cannot be used are set aside, not dropped.
TEST(RecoveryLoad, EntriesThatWouldLeadOutsideAreRefusedAndTheirFoldersKept)
{
    ASSERT_TRUE(ivra::testing::capture_logs());
    TempDir temp;
    auto data = temp / "UlvoTable";
    auto rec = data / "recovery";
    fs::create_directories(rec / "7-1");
    fs::create_directories(rec / "7-5");
    fs::create_directories(temp / "victim");
    write_file(temp / "victim" / "precious", "p");
    // A link in the folder is no folder of ours: it is never followed.
    fs::create_directory_symlink(temp / "victim", rec / "7-9");
    // Three cases: a slot that leads outside, a name with no usable last component, and a name
    // that becomes usable once cut to its last component.
    write_file(rec / "index.json",
        R"([{"slot":"../../victim","name":"a.xlsx","format":"xlsx","sealed":false,"held":true},)"
        R"({"slot":"7-5","name":"..","format":"xlsx","sealed":false,"held":true},)"
        R"({"slot":"7-1","name":"../../etc/passwd","format":"xlsx","sealed":false,"held":true}])");
    ivra::testing::take_logs();
    auto loaded = load_index_in(data, static_cast<std::uint32_t>(::getpid())).value();
    ASSERT_EQ(loaded.kept.size(), 1u);
    EXPECT_EQ(loaded.kept[0].slot, "7-1");
    // Only the last component of "../../etc/passwd" is left, so the entry can still be opened.
    EXPECT_EQ(loaded.kept[0].name, "passwd");
    EXPECT_EQ(loaded.refused.size(), 2u);
    // One log line for each refused entry.
    EXPECT_EQ(count_lines(ivra::testing::take_logs(), "is not reopened"), 2u);
    EXPECT_TRUE(fs::exists(rec / "7-5")) << "a refused entry's folder is not deleted";
    // Reached neither by the first entry's slot nor through the link named 7-9.
    EXPECT_EQ(read_file(temp / "victim" / "precious"), "p");
    // The refused entries go back into the index as they came, so their folders stay ours.
    auto written = parse_index(index_text(index_entries(loaded))).value();
    // One kept entry plus the two refused ones.
    EXPECT_EQ(written.size(), 3u);
}

// The rows try to leave the root by "..", by a path beside it, through a link and by a relative
// path, and one names the root itself. Just the last row, a real folder below the root, may be
// removed.
TEST(RecoveryLoad, RemovalStaysInsideItsRootsAndFollowsNoLink)
{
    TempDir temp;
    auto root = temp / "recovery";
    fs::create_directories(root / "1-1" / "points");
    fs::create_directories(temp / "outside" / "inner");
    fs::create_directory_symlink(temp / "outside", root / "link");
    struct Case {
        fs::path target;
        bool removed;
    };
    // The row that removes something comes last, so the refused rows meet the tree untouched.
    for (auto const& c : std::initializer_list<Case> {
             { root / ".." / "outside", false },
             { temp / "outside", false },
             { root, false },
             { root / "link" / "inner", false },
             { fs::path("recovery/1-1"), false },
             { root / "1-1", true },
         }) {
        auto result = remove_inside(c.target, { root });
        EXPECT_EQ(result.has_value(), c.removed) << c.target;
    }
    // The disk is checked as well as the return values, since a refusal that had already deleted
    // something would look right from its result alone.
    EXPECT_TRUE(fs::exists(temp / "outside" / "inner"));
    EXPECT_FALSE(fs::exists(root / "1-1"));
}

TEST(RecoverySlots, NamesCarryARandomSuffixAndOnlyOurPatternIsAFolder)
{
    // A valid name is two numbers joined by a dash, with an optional third part in lowercase hex.
    // "4242-3-9F1C" fails by its capitals and "4242-3-9f1c-1" by its fourth part.
    for (auto const& [slot, valid] : std::initializer_list<std::pair<char const*, bool>> {
             { "4242-3", true }, { "4242-3-9f1c", true }, { "1-0-0", true },
             { "4242", false }, { "4242-", false }, { "-3", false }, { "4242-3-", false }, { "4242-3-9F1C", false },
             { "4242-3-9f1c-1", false }, { "../4242-3", false }, { "4242-3/x", false }, { "", false } })
        EXPECT_EQ(valid_slot_name(slot), valid) << slot;
    // The zero byte is dropped from the name. That string is given its length of 8, as it would
    // otherwise end at the zero after the first letter.
    for (auto const& [name, cut] : std::initializer_list<std::pair<std::string, std::optional<std::string>>> {
             { "Budget.xlsx", "Budget.xlsx" }, { "../../x.ods", "x.ods" }, { std::string("a\0b.xlsx", 8), "ab.xlsx" },
             { "..", std::nullopt }, { ".", std::nullopt }, { "dir/", std::nullopt }, { "", std::nullopt } })
        EXPECT_EQ(one_component(name), cut) << name;

    TempDir temp;
    Recovery recovery;
    recovery.data_dir = temp.path();
    std::set<std::string> seen;
    // Each name made is put into one of three places in turn, so later calls have to avoid names
    // from all of them.
    for (int i = 0; i < 64; ++i) {
        auto name = new_slot_name(recovery, 4242, 3).value();
        // The prefix "4242-3-" has 7 characters, so a length of 11 leaves 4 for the random part.
        EXPECT_TRUE(valid_slot_name(name) && name.starts_with("4242-3-") && name.size() == 11) << name;
        EXPECT_TRUE(seen.insert(name).second) << "a name is never given twice: " << name;
        // Names in use count whether they are held, pending or only on disk.
        if (i % 3 == 0)
            recovery.holding.push_back({ name, "x", "xlsx", false, true });
        else if (i % 3 == 1)
            recovery.pending.push_back({ "/p", {}, { name, "x", "xlsx", false, false } });
        else
            fs::create_directories(slot_dir(temp.path(), name));
    }
}

// Follows the write protocol by hand: begin_index_write hands out the work or queues the request,
// store_index does the work, and end_index_write tells whether to go again. A begin that got
// WriteNow needs its end before another can start.
TEST(RecoveryIndexWrites, RequestsDuringAWriteFoldIntoOneAndAFailureIsShownOnce)
{
    ASSERT_TRUE(ivra::testing::capture_logs());
    TempDir temp;
    Recovery recovery;
    recovery.data_dir = temp.path();
    recovery.kept = { { "7-1", "K.xlsx", "xlsx", false, false } };

    auto first = begin_index_write(recovery);
    ASSERT_TRUE(std::holds_alternative<WriteNow>(first));
    // A write is now under way, so these two requests are just noted. They carry no bytes: the
    // write that follows them takes the state as it is then.
    EXPECT_TRUE(std::holds_alternative<WriteQueued>(begin_index_write(recovery)));
    EXPECT_TRUE(std::holds_alternative<WriteQueued>(begin_index_write(recovery)));
    auto const& now = std::get<WriteNow>(first);
    ASSERT_TRUE(store_index(now.path, now.bytes).has_value());
    // The entry was created with held false, so the true comes from the text written.
    EXPECT_EQ(parse_index(read_file(temp / "recovery" / "index.json")).value().at(0).held, true);
    EXPECT_EQ(mode_of(temp / "recovery"), 0700u);
    auto end = end_index_write(recovery, {});
    EXPECT_TRUE(end.again) << "two requests, one more write";
    // This is the one further write. Nothing was requested while it ran, so its end does not ask
    // for another.
    EXPECT_TRUE(std::holds_alternative<WriteNow>(begin_index_write(recovery)));
    EXPECT_FALSE(end_index_write(recovery, {}).again);

    ivra::testing::take_logs();
    std::vector<std::optional<std::string>> notices;
    // The first failure is new, the second repeats it, and the third has another text.
    for (char const* text : { "disk full", "disk full", "read-only" }) {
        ASSERT_TRUE(std::holds_alternative<WriteNow>(begin_index_write(recovery)));
        notices.push_back(end_index_write(recovery, base::Error::other(text)).notice);
    }
    EXPECT_EQ(notices, (std::vector<std::optional<std::string>> { "disk full", std::nullopt, "read-only" }));
    // The log takes both "disk full" failures although the notice appeared once: only what the
    // user sees is filtered.
    EXPECT_EQ(count_lines(ivra::testing::take_logs(), "recovery: the index is not saved: disk full"), 2u);
    EXPECT_EQ(recovery.index_error, "read-only");
    ASSERT_TRUE(std::holds_alternative<WriteNow>(begin_index_write(recovery)));
    end_index_write(recovery, {});
    // A success clears the error, so a later failure with the old text would be shown again.
    EXPECT_FALSE(recovery.index_error);
}

// Loading creates the lock, and marking the quit removes it. A start after that finds no lock and
// reads the last run as clean.
TEST(RecoveryIndexWrites, QuitMarksACleanEndOnce)
{
    TempDir temp;
    auto recovery = load_index_in(temp / "UlvoTable", static_cast<std::uint32_t>(::getpid())).value();
    recovery.slots[1] = RecoverySlot { .slot = "9-1-00", .name = "A.ods", .format = "ods" };
    // Writes in one call, without the begin and end steps, as a quit has no later moment to finish
    // in.
    ASSERT_TRUE(write_index_now(recovery).has_value());
    EXPECT_EQ(read_file(temp / "UlvoTable" / "recovery" / "index.json"), R"([{"slot":"9-1-00","name":"A.ods","format":"ods","sealed":false,"held":false}])");
    mark_clean_quit(recovery);
    EXPECT_FALSE(fs::exists(temp / "UlvoTable" / "session.lock"));
    // The state forgets the lock too, so nothing in it still names a file that is gone.
    EXPECT_FALSE(recovery.session_lock);
    EXPECT_EQ(ulvo_files::crash::read_session_lock(temp / "UlvoTable").value(), ulvo_files::crash::LastRun::Clean);
}

// Nearly every row breaks one condition of due_tabs and meets the others, so a rule that stops
// working shows up as an extra id in the result.
TEST(RecoveryPoints, DueRule)
{
    Recovery recovery;
    for (std::uint64_t id : { 1, 2, 3, 4, 5, 6, 7, 8 })
        recovery.slots[id] = RecoverySlot { .slot = fmt::format("9-{}", id), .name = "x", .format = "xlsx" };
    // Tab 5 has a capture running, tab 6 has its point at the current count, tab 7 has one from an
    // older count, and tab 8 is held.
    recovery.slots[5].writing = true;
    recovery.slots[6].point_revision = 4;
    recovery.slots[7].point_revision = 3;
    recovery.slots[8].held = true;
    using S = SaveState;
    std::vector<TabFacts> tabs {
        { .id = 1, .state = S::Saved, .queued = 2, .served = 2, .last_edit = 2, .edit_count = 4 }, // saved, all served
        { .id = 2, .state = S::Saved, .queued = 3, .served = 2, .last_edit = 3, .edit_count = 4 }, // typed, still queued
        { .id = 3, .state = S::Dirty, .saving = true, .edit_count = 4 },
        { .id = 4, .modified = true, .state = S::Saved, .edit_count = 4 },
        { .id = 5, .state = S::Dirty, .edit_count = 4 },
        { .id = 6, .state = S::Dirty, .edit_count = 4 }, // point taken at this count
        { .id = 7, .state = S::Dirty, .edit_count = 4 }, // point of an older count
        { .id = 8, .state = S::Dirty, .edit_count = 4 },
        { .id = 9, .state = S::Dirty, .edit_count = 4 }, // no slot
        { .id = 10, .state = S::Saved, .queued = 5, .served = 5, .last_edit = 6, .edit_count = 1 }, // unserved edit, nothing queued
        { .id = 11, .state = S::Dirty, .edit_count = 4, .editing = true }, // a cell typed into
        { .id = 12, .state = S::Dirty, .edit_count = 4, .rested = false }, // typed into just now
        { .id = 13, .state = S::ReadOnly, .edit_count = 4 }, // held read-only, untouched
        { .id = 14, .modified = true, .state = S::ReadOnly, .edit_count = 4 }, // held read-only, edited
    };
    // These tabs get plain slots so that a missing one cannot be what keeps 11, 12 and 13 out. Tab
    // 9 is left without a slot on purpose.
    for (std::uint64_t id : { 10, 11, 12, 13, 14 })
        recovery.slots[id] = RecoverySlot { .slot = fmt::format("9-{}", id), .name = "x", .format = "xlsx" };
    auto due = due_tabs(&recovery, tabs);
    // Tab 4 is due by `modified`, 7 because count 4 differs from revision 3, 10 because served 5
    // is behind last_edit 6 with nothing queued, and 14 because it was edited. Tab 13 shows that
    // ReadOnly by itself is not unsaved work.
    EXPECT_EQ(due, (std::vector<std::pair<std::uint64_t, std::uint64_t>> { { 4, 4 }, { 7, 4 }, { 10, 1 }, { 14, 4 } }));
    EXPECT_TRUE(due_tabs(nullptr, tabs).empty());
}

// Sends one slot through a refusal, a repeat, another kind of failure and a success, and asks
// due_tabs after the steps that should change its answer.
TEST(RecoveryPoints, ASizeRefusalIsNotTriedAgainAndAFailureTextIsShownOnce)
{
    ASSERT_TRUE(ivra::testing::capture_logs());
    Recovery recovery;
    // Starts as if a capture were running. The tab can only become due below if point_written
    // clears that flag even on failure.
    recovery.slots[3] = RecoverySlot { .slot = "9-3", .name = "Big.xlsx", .format = "xlsx", .writing = true };
    std::vector<TabFacts> tab { { .id = 3, .state = SaveState::Dirty, .edit_count = 8 } };
    ivra::testing::take_logs();
    auto refused = base::Error::invalid_input("the recovery point exceeds its 1024 byte cap");
    EXPECT_EQ(point_written(recovery, 3, 8, refused, {}).notice, refused.text());
    // The refusal stored 8 as the revision, which equals the tab's count.
    EXPECT_TRUE(due_tabs(&recovery, tab).empty()) << "the same state is not captured again";
    tab[0].edit_count = 9;
    EXPECT_EQ(due_tabs(&recovery, tab).size(), 1u) << "an edit makes it due again";
    // The text is the one already shown, so there is no notice, but the log below still has both
    // failures.
    EXPECT_EQ(point_written(recovery, 3, 9, refused, {}).notice, std::nullopt);
    auto logs = ivra::testing::take_logs();
    EXPECT_EQ(count_lines(logs, "recovery: tab 3 point failed (InvalidInput)"), 2u);

    // A full disk is not an InvalidInput error, so the revision stays at 9 while the tab is at 10,
    // and the tab remains due.
    auto full = base::Error::from_errno(ENOSPC);
    tab[0].edit_count = 10;
    EXPECT_TRUE(point_written(recovery, 3, 10, full, {}).notice);
    EXPECT_EQ(due_tabs(&recovery, tab).size(), 1u) << "other failures are tried again";
    // An index error left from before: the next point that succeeds must ask for the index to be
    // written, though the point itself went well.
    recovery.index_error = "disk full";
    Time when { std::chrono::seconds(1797400000) };
    auto reply = point_written(recovery, 3, 10, {}, when);
    EXPECT_TRUE(reply.write_index && !reply.notice);
    EXPECT_EQ(recovery.last_point_at, when);
    EXPECT_FALSE(recovery.slots[3].point_error);
    // Success stored 10 as the revision, so the same count is no longer due.
    EXPECT_TRUE(due_tabs(&recovery, tab).empty());
    EXPECT_EQ(point_written(recovery, 77, 1, {}, when).notice, std::nullopt) << "a closed tab's reply changes nothing";
}

TEST(RecoveryPoints, FormatsAndCopyNames)
{
    // Case is folded, and a missing or foreign extension such as "csv" falls back to "xlsx".
    for (auto const& [name, format] : std::initializer_list<std::pair<char const*, char const*>> {
             { "Report.ODS", "ods" }, { "a.xls", "xls" }, { "b.FODS", "fods" }, { "c.xlsx", "xlsx" }, { "Untitled 1", "xlsx" }, { "d.csv", "xlsx" } })
        EXPECT_EQ(point_format(name), format) << name;
    EXPECT_EQ(copy_path("/w/doc-7", "Budget.xlsx", "xlsx"), fs::path("/w/doc-7/Budget.xlsx"));
    EXPECT_EQ(copy_path("/w/doc-7", "Untitled 1", "xlsx"), fs::path("/w/doc-7/Untitled 1.xlsx"));
    EXPECT_EQ(copy_path("/w/doc-7", "Plan.csv", "ods"), fs::path("/w/doc-7/Plan.ods"));
    // The folders in the name are cut off, so the copy lands directly in the work folder.
    EXPECT_EQ(copy_path("/w/doc-7", "../../etc/x.ods", "ods"), fs::path("/w/doc-7/x.ods"));
}

// The four records combine clean or unsaved with a way back or none: a clean file, an unsaved tab
// with a slot, an unsaved tab without one, and a clean tab that has no file.
TEST(RecoveryRestart, SavedFilesComeBackFromDiskEditedOnesFromTheirSlotsTheRestAreLost)
{
    Recovery recovery;
    recovery.slots[2] = RecoverySlot { .slot = "9-2-aa", .name = "Edited.ods", .format = "ods", .sealed = true, .path = "/d/Edited.ods", .point_error = "x" };
    recovery.slots[4] = RecoverySlot { .slot = "9-4-bb", .name = "Clean.xlsx", .format = "xlsx" };
    std::vector<RestartRecord> records {
        { "Saved.xlsx", "/d/Saved.xlsx", 1, false },
        { "Edited.ods", "/d/Edited.ods", 2, true },
        { "Untitled 1", std::nullopt, 3, true },
        { "Untitled 2", std::nullopt, 4, false },
    };
    auto plan = plan_restart(&recovery, records);
    EXPECT_EQ(plan.close, (std::vector<std::uint64_t> { 1, 2, 3, 4 }));
    // "Untitled 2" is clean and has no file, so it is in neither this list nor the lost one.
    EXPECT_EQ(plan.reopen_files, (std::vector<fs::path> { "/d/Saved.xlsx" }));
    ASSERT_EQ(plan.reopen_points.size(), 1u);
    // The entry is built from the slot. The point error recorded there has no place in it and is
    // left behind.
    EXPECT_EQ(plan.reopen_points[0].kept, (Kept { "9-2-aa", "Edited.ods", "ods", true, false, "/d/Edited.ods" }));
    EXPECT_EQ(plan.reopen_points[0].label, "Edited.ods");
    EXPECT_EQ(plan.lost, (std::vector<std::string> { "Untitled 1" }));
    EXPECT_FALSE(recovery.slots.contains(2));

    // The same records with recovery off: "Edited.ods" has no slot to come back from and joins the
    // lost names, although its file exists on disk.
    auto off = plan_restart(nullptr, records);
    EXPECT_EQ(off.lost, (std::vector<std::string> { "Edited.ods", "Untitled 1" }));
}

// A slot's path tells which user file a point belongs to. It follows a renamed tab, and a tab that
// works on a restored copy does not erase it.
TEST(RecoverySlots, FollowTheirTabsFilesAndACopyBroughtBackKeepsTheOneItCameFrom)
{
    Recovery recovery;
    recovery.slots[1] = RecoverySlot { .slot = "9-1-aa", .name = "A.ods", .format = "ods", .path = "/d/A.ods" };
    recovery.slots[2] = RecoverySlot { .slot = "9-2-bb", .name = "B.ods", .format = "ods", .path = "/d/B.ods" };
    // Three tabs: one with a slot and a path, one with a slot and no path, and one with a path and
    // no slot.
    std::vector<TabFacts> tabs(3);
    tabs[0].id = 1;
    tabs[0].path = "/d/A.ods";
    tabs[1].id = 2;
    tabs[2].id = 3;
    tabs[2].path = "/d/C.ods";
    EXPECT_FALSE(follow_paths(recovery, tabs)) << "nothing moved; a tab with no slot has nothing to follow";
    tabs[0].path = "/e/Renamed.ods";
    EXPECT_TRUE(follow_paths(recovery, tabs));
    EXPECT_EQ(recovery.slots[1].path, fs::path("/e/Renamed.ods"));
    EXPECT_EQ(recovery.slots[2].path, fs::path("/d/B.ods")) << "a copy with no file of its own keeps the one it came from";

    recovery.pending = { { "/w/doc-6/P.xlsx", {}, { "8-2", "P.xlsx", "xlsx", false, true, "/d/P.xlsx" } } };
    // Tab 6 gets the path recorded in the entry and not the path of the copy in the work folder.
    ASSERT_TRUE(take_pending(recovery, "/w/doc-6/P.xlsx", 6, false));
    EXPECT_EQ(recovery.slots[6].path, fs::path("/d/P.xlsx"));
}

// `released` lists slots whose folder has to wait for a running capture. When the capture ends,
// point_ended deletes the folder and takes the name off the list. A name that is not on it keeps
// its folder.
TEST(RecoverySlots, AClosedTabsFolderGoesWhenTheCaptureItWaitedForEnds)
{
    TempDir temp;
    Recovery recovery;
    recovery.data_dir = temp / "UlvoTable";
    for (auto name : { "9-1-aa", "9-2-bb" })
        fs::create_directories(slot_dir(recovery.data_dir, name) / "points");
    recovery.released = { "9-1-aa" };
    point_ended(recovery, "9-2-bb");
    EXPECT_TRUE(fs::exists(slot_dir(recovery.data_dir, "9-2-bb"))) << "an open tab's capture ended";
    point_ended(recovery, "9-1-aa");
    EXPECT_FALSE(fs::exists(slot_dir(recovery.data_dir, "9-1-aa")));
    EXPECT_TRUE(recovery.released.empty());
}

// A data folder, a work folder and a Recovery that points at the data, for the reopening tests.
// `temp` stands first because the paths are built from it, and it must outlive their use.
struct SlotFolder {
    TempDir temp;
    fs::path data = temp / "UlvoTable";
    fs::path work = temp / "work";
    Recovery recovery;

    SlotFolder()
    {
        recovery.data_dir = data;
        fs::create_directories(work);
    }

    // Writes `count` points with the texts "content 0", "content 1" and so on, one second apart,
    // so that the newest can be told by both text and time.
    void points(std::string const& slot, int count, std::optional<std::array<std::uint8_t, 32>> key = std::nullopt)
    {
        ulvo_files::recovery::Store store(slot_dir(data, slot), key);
        // Raised well above the counts used here, so that writing does not remove older points
        // before the test can count them.
        store.max_points = 100;
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(store.write_point(bytes(fmt::format("content {}", i)), std::nullopt, Time(std::chrono::seconds(1797400000 + i))).has_value());
    }
};

// Takes two entries the whole way: begin, restore, finish, then the opening of the tab. One slot
// has 21 points, and the other has a folder with nothing in it.
TEST(RecoveryReopen, TheNewestPointBecomesACopyAndAnEmptySlotGoes)
{
    SlotFolder f;
    f.points("8-1", 21);
    fs::create_directories(slot_dir(f.data, "8-2") / "points");
    std::uint64_t next = 7;
    auto jobs = begin_reopen(f.recovery,
        { { { "8-1", "Untitled 1", "xlsx", false, false }, "Untitled 1" }, { { "8-2", "Gone.ods", "ods", false, false }, "Gone.ods" } }, next);
    // Each entry took one id, 7 and 8, so the counter is left at 9.
    EXPECT_EQ(next, 9u);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].tab, 7u);
    EXPECT_EQ(jobs[1].tab, 8u);
    EXPECT_EQ(f.recovery.holding.size(), 2u);
    // An entry must be written as held while its restore runs, or a clean end at that moment would
    // let the next load delete its points.
    for (auto const& entry : index_entries(f.recovery))
        EXPECT_TRUE(entry.held) << "held while restoring";

    // Neither entry is sealed, so restore_job does not ask this source for a key.
    auto no_key = [] { return ulvo_files::key::RecoveryKey {}; };
    std::vector<ReopenOutcome> outcomes;
    for (auto const& job : jobs)
        outcomes.push_back(restore_job(job, f.work, false, no_key));
    auto const* restored = std::get_if<Restored>(&outcomes[0].result);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->path, f.work / "doc-7" / "Untitled 1.xlsx");
    // The last of 21 points, counted from 0, with a time 20 seconds after the first.
    EXPECT_EQ(read_file(restored->path), "content 20");
    EXPECT_EQ(restored->at, Time(std::chrono::seconds(1797400020)));
    EXPECT_EQ(ulvo_files::recovery::Store(slot_dir(f.data, "8-1"), std::nullopt).points().value().size(), 21u) << "restoring never prunes";
    EXPECT_TRUE(std::holds_alternative<NoPoint>(outcomes[1].result));
    // A slot without points is cleaned up at once and reported as having none, not as a failure.
    EXPECT_FALSE(fs::exists(slot_dir(f.data, "8-2")));

    auto result = finish_reopen(f.recovery, outcomes);
    EXPECT_EQ(result.open.size(), 1u);
    EXPECT_EQ(result.no_point.size(), 1u);
    EXPECT_TRUE(f.recovery.holding.empty());
    ASSERT_EQ(f.recovery.pending.size(), 1u);
    // Only the restored entry is left in the index, still held because no tab has opened its copy
    // yet.
    EXPECT_EQ(index_entries(f.recovery), (std::vector<Kept> { { "8-1", "Untitled 1", "xlsx", false, true } }));

    auto taken = take_pending(f.recovery, restored->path, 7, false);
    ASSERT_TRUE(taken);
    EXPECT_TRUE(f.recovery.pending.empty());
    EXPECT_EQ(f.recovery.slots.at(7).slot, "8-1");
    EXPECT_EQ(f.recovery.last_point_at, restored->at);
    // Now that the entry belongs to a tab, it is written as not held.
    EXPECT_EQ(index_entries(f.recovery), (std::vector<Kept> { { "8-1", "Untitled 1", "xlsx", false, false } }));
    // The first call removed the pending entry, so the same path finds nothing the second time.
    EXPECT_FALSE(take_pending(f.recovery, restored->path, 7, false));
}

// Tries the same sealed point with a key that lives in this process alone and with one the store
// kept, before and after an engine restart.
TEST(RecoveryReopen, ASealedPointNeedsAKeyTheStoreKeptUnlessTheEngineRestarted)
{
    SlotFolder f;
    std::array<std::uint8_t, 32> key {};
    key.fill(0x5a);
    f.points("8-3", 1, key);
    ReopenJob job { 4, slot_dir(f.data, "8-3"), { "8-3", "Secret.xlsx", "xlsx", true, false }, "Secret.xlsx" };
    // The second argument says whether the key is in the store. The bytes are the same in both
    // sources, so the refusal rests on that flag and not on a wrong key.
    auto session_only = [&] { return ulvo_files::key::RecoveryKey(key, false); };
    auto kept = [&] { return ulvo_files::key::RecoveryKey(key, true); };

    auto crashed = restore_job(job, f.work, false, session_only);
    auto const* error = std::get_if<base::Error>(&crashed.result);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), base::ErrorKind::PermissionDenied);
    EXPECT_EQ(error->text(), "the recovery key is not in the key store");
    EXPECT_TRUE(fs::exists(slot_dir(f.data, "8-3"))) << "its points stay for a later start";
    // Done by hand because the job was not made by begin_reopen. finish_reopen takes the entry out
    // and, as the job failed, puts it back once.
    f.recovery.holding.push_back(job.kept);
    // The list of outcomes is a temporary that ends with this statement, so only the number of
    // failures may be read from the result afterwards and not what its pointers refer to.
    auto result = finish_reopen(f.recovery, { crashed });
    EXPECT_EQ(result.failed.size(), 1u);
    EXPECT_EQ(index_entries(f.recovery), (std::vector<Kept> { { "8-3", "Secret.xlsx", "xlsx", true, true } }));

    // The two combinations that must work: a session key after an engine restart, and a stored key
    // at an ordinary start.
    for (auto const& [source, restart] : { std::pair { KeySource(session_only), true }, std::pair { KeySource(kept), false } }) {
        auto outcome = restore_job(job, f.work, restart, source);
        auto const* restored = std::get_if<Restored>(&outcome.result);
        ASSERT_TRUE(restored) << restart;
        EXPECT_EQ(read_file(restored->path), "content 0");
    }
}

TEST(RecoveryReopen, LostNamesAfterARestart)
{
    ASSERT_TRUE(ivra::testing::capture_logs());
    ivra::testing::take_logs();
    // One outcome of each kind. The entries are left empty because the function reads just the
    // label and the result.
    std::vector<ReopenOutcome> outcomes {
        { {}, "Back.ods", 1, Restored { "/w/Back.ods", {} } },
        { {}, "Broken.xlsx", 2, base::Error::invalid_data("bad point") },
        { {}, "Empty.xlsx", 3, NoPoint {} },
    };
    auto lost = lost_after_restart({ "Untitled 1" }, outcomes);
    // The names handed in come first. A failure carries its reason in brackets, and a slot without
    // a point gives the bare name.
    EXPECT_EQ(lost, (std::vector<std::string> { "Untitled 1", "Broken.xlsx (bad point)", "Empty.xlsx" }));
    auto logs = ivra::testing::take_logs();
    EXPECT_EQ(count_lines(logs, "office: a point does not open (InvalidData)"), 1u);
    // One name handed in plus two added makes 3. The restored tab is not counted.
    EXPECT_EQ(count_lines(logs, "ulvo-table: the engine is back, 3 tab(s) lost"), 1u);
    EXPECT_TRUE(lost_after_restart({}, { outcomes[0] }).empty());
}

// Uses the system's date command as the reference, so the zone rules are not written out in the
// test.
TEST(RecoveryTimes, PointTimesReadAsDateShowsThemInTheLocalZone)
{
    // 1797400000 lies 40 seconds into a minute, so adding 59 moves the shown time on to the next
    // minute.
    std::vector<std::int64_t> stamps { 0, 1797400000, 1797400000 + 59, 1719792000 };
    // Two zones are offset from UTC by a number of hours and a half. The last name exists nowhere,
    // and there the result has to match what date makes of it.
    for (char const* zone : { "UTC", "Asia/Kolkata", "America/St_Johns", "Nowhere/Unknown" }) {
        ScopedEnv tz("TZ", zone);
        for (auto stamp : stamps) {
            auto command = fmt::format("TZ='{}' date -d @{} +'%Y-%m-%d %H:%M'", zone, stamp);
            std::string expected;
            if (FILE* pipe = ::popen(command.c_str(), "r")) {
                char line[64] {};
                // fgets keeps the line's newline, which is taken off below before comparing.
                if (std::fgets(line, sizeof line, pipe))
                    expected = line;
                ::pclose(pipe);
            }
            if (!expected.empty() && expected.back() == '\n')
                expected.pop_back();
            // Without this a missing date command would show up as a confusing mismatch.
            ASSERT_FALSE(expected.empty()) << command;
            // Adds almost a full second, which must not change the text.
            EXPECT_EQ(format_point_time(Time(std::chrono::seconds(stamp) + std::chrono::nanoseconds(999999999))), expected) << zone << " " << stamp;
        }
    }
    ::tzset();
}

// First checks which tabs may be autosaved at all, then runs ticks over two tabs. A tab is due
// when a tick finds it with the edit count that the tick before remembered.
TEST(Autosave, ATabIsSavedWhenTwoTicksSawItUnchanged)
{
    using ulvo_office::autosave::autosave_due;
    using ulvo_office::autosave::AutosaveState;
    using ulvo_office::autosave::is_candidate;
    using ulvo_office::autosave::TickFacts;
    // A tab with unsaved edits and nothing that stands against saving it. A null path leaves it
    // untitled.
    auto dirty = [](std::uint64_t id, char const* path) {
        TabFacts tab { .id = id, .state = SaveState::Dirty, .edit_count = 1 };
        if (path)
            tab.path = path;
        return tab;
    };
    struct Case {
        TabFacts tab;
        bool candidate;
    };
    // From here each copy differs from a savable tab in one field, so a wrong answer points to the
    // rule behind it. `queued` is 2 while served is 0, which means input still waiting.
    auto risky = dirty(1, "/d/a.ods");
    risky.risk = true;
    auto saving = dirty(1, "/d/a.ods");
    saving.saving = true;
    auto queued = dirty(1, "/d/a.ods");
    queued.queued = 2;
    auto saved = dirty(1, "/d/a.ods");
    saved.state = SaveState::Saved;
    auto failed = dirty(1, "/d/a.ods");
    failed.state = SaveState::SaveFailed;
    auto editing = dirty(1, "/d/a.ods");
    editing.editing = true;
    // Of the formats, only .ods and .xlsx pass, in any case. A tab whose last save failed is not
    // tried again by itself.
    for (auto const& c : std::initializer_list<Case> {
             { dirty(1, "/d/Report.ODS"), true }, { dirty(1, "/d/b.xlsx"), true }, { dirty(1, "/d/c.xls"), false },
             { dirty(1, "/d/d.fods"), false }, { dirty(1, nullptr), false }, { dirty(1, "/d/noext"), false }, { risky, false },
             { saving, false }, { queued, false }, { saved, false }, { failed, false }, { editing, false } })
        EXPECT_EQ(is_candidate(c.tab), c.candidate) << c.tab.path.value_or("untitled");

    std::vector<TabFacts> tabs { dirty(1, "/d/a.ods"), dirty(2, "/d/b.xlsx") };
    AutosaveState state;
    TickFacts on { .enabled = true, .switch_changes = 5 };
    EXPECT_TRUE(autosave_due(state, on, tabs).empty()) << "first tick only remembers";
    tabs[1].edit_count = 2; // still typing
    // Tab 2 went from count 1 to 2 between the ticks, so it is remembered afresh while the
    // unchanged tab 1 is due.
    EXPECT_EQ(autosave_due(state, on, tabs), (std::vector<std::uint64_t> { 1 }));
    tabs[1].edit_count = 3;
    EXPECT_TRUE(autosave_due(state, on, tabs).size() == 1) << "tab 1 is still dirty until its save ends";
    tabs[0].state = SaveState::Saved;
    // Tab 2 has kept count 3 since the last tick and is due now. Tab 1 is saved and no longer a
    // candidate.
    EXPECT_EQ(autosave_due(state, on, tabs), (std::vector<std::uint64_t> { 2 }));

    // A dialog, a stopped engine, or the switch off forget the candidates: two ticks again.
    for (auto pause : { TickFacts { .enabled = true, .switch_changes = 5, .dialog_open = true },
             TickFacts { .enabled = true, .switch_changes = 5, .engine_stopped = true }, TickFacts { .enabled = false, .switch_changes = 5 } }) {
        AutosaveState s;
        // Matches the count in `on`, so that the first tick is not taken for a change of the
        // switch. Tab 1 is saved by now, which leaves tab 2 as the one candidate.
        s.switch_seen = 5;
        EXPECT_TRUE(autosave_due(s, on, tabs).empty());
        EXPECT_TRUE(autosave_due(s, pause, tabs).empty());
        // The same facts with the pause lifted. The switch count stays at 5, so it is the pause
        // itself that must have cleared what was remembered.
        auto after = pause;
        after.enabled = true;
        after.dialog_open = after.engine_stopped = false;
        EXPECT_TRUE(autosave_due(s, after, tabs).empty()) << "one tick after the pause";
        EXPECT_EQ(autosave_due(s, after, tabs), (std::vector<std::uint64_t> { 2 }));
    }
    // Off and on again between two ticks: the tick that sees the new count starts over.
    AutosaveState s;
    s.switch_seen = 5;
    EXPECT_TRUE(autosave_due(s, on, tabs).empty());
    // The count went from 5 to 7 while `enabled` reads true at both ticks. Only the count reveals
    // that the switch was off in between.
    TickFacts toggled { .enabled = true, .switch_changes = 7 };
    EXPECT_TRUE(autosave_due(s, toggled, tabs).empty());
    // The tick before took over the new count and remembered tab 2, so this second quiet tick
    // finds it due.
    EXPECT_EQ(autosave_due(s, toggled, tabs), (std::vector<std::uint64_t> { 2 }));
}

}
}
