/*
 * Drives an event table with raw callbacks, each made of a document key, a type number and a text
 * payload, and checks the state they are folded into. The folding tests share one path:
 * fresh_key() tracks a document, apply_callback() changes its state, and then peek() reads that
 * state or collect_snapshots() takes what is ready to be sent. The table lives as long as the
 * process and collecting is not limited to one key, so a test has to pick its own key out of what
 * comes back. The later tests cover timed waits, the release that lets a waiting writer go on, and
 * the frame a snapshot is written into.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <string_view>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ipc/frame.h"
#include "lok/protocol/frame_kind.h"
#include "lok/protocol/snapshot_codec.h"
#include "lok/worker/event_writer.h"
#include "lok/worker/events.h"
#include "lok/worker/worker.h"

namespace ulvo_lok::events {
namespace {

using protocol::Rect;
using namespace std::chrono_literals;

// One table for the whole process, as a worker has: every test works on keys of its own.
EventTable& table()
{
    // A function-local static is built on first use, and its initialisation is thread-safe, so
    // helper threads may call table() too.
    static EventTable events;
    return events;
}

// Tracks the new key before returning it, because the table ignores callbacks for a key it does
// not track. Keys count upwards and are not reused, so state left by one test cannot show up under
// the key of another.
std::uint64_t fresh_key()
{
    static std::atomic<std::uint64_t> next { 0x7E57000000000000 };
    auto key = next.fetch_add(1);
    table().track_document(key);
    return key;
}

// Takes the pending snapshots of all documents and keeps the one for this key; the others are
// dropped, so a test must not count on another key's snapshot surviving this call. An empty result
// means the table had nothing new to send for the key.
std::optional<protocol::DocSnapshot> collect(std::uint64_t key)
{
    std::optional<protocol::DocSnapshot> found;
    for (auto& [taken, snapshot] : table().collect_snapshots())
        if (taken == key)
            found = std::move(snapshot);
    return found;
}

// Reads the state through peek(), without collecting a snapshot. For an untracked key it records a
// failure and returns a default snapshot, so the caller goes on to its own checks instead of
// dereferencing an empty optional.
protocol::DocSnapshot state_of(std::uint64_t key)
{
    auto doc = table().peek(key);
    EXPECT_TRUE(doc);
    return doc ? doc->state : protocol::DocSnapshot {};
}

TEST(DocEvents, InvalidationsCountAndCollectRectangles)
{
    auto key = fresh_key();
    // Three payload forms of one callback type: a word that invalidates everything, a rectangle
    // followed by a fifth number, and text that cannot be parsed.
    table().apply_callback(key, 0, "EMPTY");
    table().apply_callback(key, 0, "1, 2, 3, 4, 5");
    table().apply_callback(key, 0, "one, two, three, four");
    auto s = state_of(key);
    // The unreadable payload counts as well: it adds no rectangle but still raises the counter and
    // the sequence to 3.
    EXPECT_EQ(s.invalidations, 3u);
    EXPECT_TRUE(s.invalidate_all);
    // Just the first four numbers of "1, 2, 3, 4, 5" make the rectangle; the fifth is left out.
    EXPECT_EQ(s.invalid_rects, (std::vector<Rect> { Rect { 1, 2, 3, 4 } }));
    EXPECT_EQ(s.notices, std::vector<std::string> { "an unreadable invalidation: one, two, three, four" });
    EXPECT_EQ(s.seq, 3u);
    EXPECT_EQ(table().invalidation_count(key), 3u);
}

TEST(DocEvents, KeepOnePairPerCommandSinceTheLastSnapshot)
{
    auto key = fresh_key();
    table().apply_callback(key, 8, ".uno:Bold=true");
    table().apply_callback(key, 8, ".uno:Italic=false");
    table().apply_callback(key, 8, ".uno:Bold=false");
    table().apply_callback(key, 8, "unreadable");
    auto doc = table().peek(key);
    ASSERT_TRUE(doc);
    // The repeated command moves to the end: Bold=true, Italic=false, Bold=false leaves Italic
    // first and then Bold with its last value. Order is part of the comparison.
    EXPECT_EQ(doc->state.state_changes, (std::vector<protocol::StateChange> { { ".uno:Italic", "false" }, { ".uno:Bold", "false" } }));
    EXPECT_EQ(doc->command_states.at(".uno:Bold"), "false");
    // An unreadable payload changes nothing but still moves the sequence.
    EXPECT_EQ(doc->state.seq, 4u);
}

// The value apply_callback() returns is the id of an engine window to close, or nothing. Each id
// is given back once, however often its window is announced, whether the id arrives as a string or
// as a number.
TEST(DocEvents, CloseEachEngineWindowOnce)
{
    auto key = fresh_key();
    EXPECT_EQ(table().apply_callback(key, 36, R"({"id":"5","action":"created","type":"dialog"})"), 5u);
    EXPECT_EQ(table().apply_callback(key, 36, R"({"id":"5","action":"created","type":"dialog"})"), std::nullopt);
    // A title for a window not yet created asks for no close, but it is remembered: window 6
    // appears in the notices as "Sort", while window 5, which has no title, falls back to its id.
    EXPECT_EQ(table().apply_callback(key, 36, R"({"id":"6","action":"title_changed","title":"Sort"})"), std::nullopt);
    EXPECT_EQ(table().apply_callback(key, 36, R"({"id":"6","action":"created"})"), 6u);
    EXPECT_EQ(table().apply_callback(key, 46, R"({"jsontype":"dialog","id":7,"action":"","title":"Insert Sheet"})"), 7u);
    // A formula bar message has the same callback type as a dialog but opens no window; its text
    // goes to focus_text instead.
    EXPECT_EQ(table().apply_callback(key, 46, R"({"jsontype":"formulabar","data":{"control_id":"sc_input_window","action_type":"setText","text":"=1"}})"),
        std::nullopt);
    auto s = state_of(key);
    EXPECT_EQ(s.window_notices, (std::vector<std::string> { "window 5", "Sort", "Insert Sheet" }));
    EXPECT_EQ(s.focus_text, "=1");
}

TEST(DocEvents, AnAutofilterListClosesSilentlyAndIsDueAtThePress)
{
    auto key = fresh_key();
    // Without a press the list still closes without a notice, but nothing is due.
    EXPECT_EQ(table().apply_callback(key, 46, R"({"jsontype":"dialog","id":2,"children":[{"id":"check_list_box"}]})"), 2u);
    // This looks at the whole table and not just this key, so it relies on earlier tests having
    // left no list due.
    EXPECT_TRUE(table().filter_lists_due().empty());

    // The press supplies the position that is later reported as due; the list's own message
    // carries no coordinates.
    table().note_press(key, 7600, 640);
    EXPECT_EQ(table().apply_callback(key, 36, R"({"id":"5","action":"created","type":"dialog"})"), 5u);
    // The child window comes before its list, so its notice is withdrawn when list 3 arrives.
    // Dialog 5 is of another type and keeps its notice, although it was created after the same
    // press.
    EXPECT_EQ(table().apply_callback(key, 36, R"({"id":"7","action":"created","type":"child","parentId":"0"})"), 7u);
    EXPECT_EQ(table().apply_callback(key, 46, R"({"jsontype":"dialog","id":3,"children":[{"id":"check_list_box"}]})"), 3u);
    EXPECT_EQ(table().apply_callback(key, 46, R"({"jsontype":"dialog","id":3,"children":[{"id":"check_list_box"}]})"), std::nullopt);
    // A child window whose list never came keeps its notice.
    EXPECT_EQ(table().apply_callback(key, 36, R"({"id":"8","action":"created","type":"child"})"), 8u);
    // Seen through peek(), the notice of window 8 is there at once; a collected snapshot would
    // hold it back until CHILD_LIST_WAIT has passed.
    auto s = state_of(key);
    EXPECT_EQ(s.window_notices, (std::vector<std::string> { "window 5", "window 8" }));
    // The popup is not announced yet: the sequence moves when report_filter_list() names the cell,
    // not when the list arrives.
    EXPECT_EQ(s.sheet.popup_seq, 0u);
    using Due = std::vector<std::pair<std::uint64_t, std::pair<std::int32_t, std::int32_t>>>;
    auto due = table().filter_lists_due();
    // Lists due for other documents are removed first, so the comparison also shows that this key
    // is due exactly once, although list 3 was announced twice.
    std::erase_if(due, [&](auto const& entry) { return entry.first != key; });
    EXPECT_EQ(due, (Due { { key, { 7600, 640 } } }));

    table().report_filter_list(key, protocol::FilterMenu { 5, 2 });
    s = state_of(key);
    EXPECT_EQ(s.sheet.popup_seq, 1u);
    EXPECT_EQ(s.sheet.cell_popup, (protocol::CellPopup { protocol::FilterMenu { 5, 2 } }));
    EXPECT_TRUE(std::ranges::none_of(table().filter_lists_due(), [&](auto const& entry) { return entry.first == key; }));
    // A cell that could not be read asks for nothing.
    table().note_press(key, 10, 10);
    table().apply_callback(key, 46, R"({"jsontype":"dialog","id":9,"children":[{"id":"check_list_box"}]})");
    // With no cell to name, the report leaves the popup sequence at 1 and the earlier popup is not
    // announced again.
    table().report_filter_list(key, std::nullopt);
    EXPECT_EQ(state_of(key).sheet.popup_seq, 1u);
}

// The list can come in a later batch than its child window, after a snapshot went out between the
// two: the window's notice waits for it, and goes out only once the wait has passed without a list.
TEST(DocEvents, AChildWindowsNoticeWaitsForItsListBeyondASnapshot)
{
    auto key = fresh_key();
    // Collects the notices actually sent for this key. No snapshot and a snapshot without notices
    // both give an empty list, so the checks below say nothing about whether a snapshot went out.
    auto notices = [&] {
        std::vector<std::string> sent;
        for (auto& [taken, snapshot] : table().collect_snapshots())
            if (taken == key)
                std::ranges::move(snapshot.window_notices, std::back_inserter(sent));
        return sent;
    };
    table().note_press(key, 7600, 640);
    EXPECT_EQ(table().apply_callback(key, 36, R"({"id":"7","action":"created","type":"child","parentId":"0"})"), 7u);
    EXPECT_EQ(notices(), std::vector<std::string> {});
    // The list withdraws the notice of window 7 for good. The later check that expects "window 8"
    // alone proves this, since a merely delayed notice would turn up there too.
    EXPECT_EQ(table().apply_callback(key, 46, R"({"jsontype":"dialog","id":3,"children":[{"id":"check_list_box"}]})"), 3u);
    EXPECT_EQ(notices(), std::vector<std::string> {});

    // No list: the notice goes with the first snapshot after the wait.
    EXPECT_EQ(table().apply_callback(key, 36, R"({"id":"8","action":"created","type":"child"})"), 8u);
    EXPECT_EQ(notices(), std::vector<std::string> {});
    // Sleeping starts after window 8 was created, so its whole wait is over by the next collect.
    std::this_thread::sleep_for(CHILD_LIST_WAIT);
    // Time passing is not a change in itself; this callback makes sure there is a snapshot for the
    // notice to travel in.
    table().apply_callback(key, 5, "true");
    EXPECT_EQ(notices(), std::vector<std::string> { "window 8" });
    // Another change produces another snapshot, which shows that the notice is sent once and not
    // repeated.
    table().apply_callback(key, 5, "false");
    EXPECT_EQ(notices(), std::vector<std::string> {});
}

TEST(DocEvents, FoldTheRestOfTheCallbacks)
{
    auto key = fresh_key();
    table().apply_callback(key, 1, "10, 20, 2, 300");
    table().apply_callback(key, 5, "true");
    table().apply_callback(key, 2, "1, 1, 5, 5; 2, 2, 5, 5");
    table().apply_callback(key, 6, R"(0, 0, 100, 100, 0, {"isCropMode": true})");
    // The two clock readings bracket the cell cursor callback, so the stamp can be checked as a
    // range without knowing its exact value.
    auto before_cursor = std::chrono::steady_clock::now();
    table().apply_callback(key, 17, "0, 256, 1280, 256, 0, 0");
    auto after_cursor = std::chrono::steady_clock::now();
    table().apply_callback(key, 18, "text");
    table().apply_callback(key, 19, "=1+1");
    table().apply_callback(key, 34, "A2");
    table().apply_callback(key, 23, R"({"menu":[]})");
    table().apply_callback(key, 13, "");
    table().apply_callback(key, 14, "1");
    table().apply_callback(key, 32, "");
    table().apply_callback(key, 50, "all");
    table().apply_callback(key, 12, "a");
    table().apply_callback(key, 15, "bad");
    table().apply_callback(key, 16, R"({"commandName":".uno:Bold","success":true})");
    table().apply_callback(key, 47, R"~([{"signature":"SUM(a)","description":"d"}])~");
    // Two messages of the same type follow, told apart by their "type" member: the first fills
    // formula_usage, the second opens a filter popup.
    table().apply_callback(key, 71, R"~({"type":"formulausage","text":"SUM(a)"})~");
    table().apply_callback(key, 71, R"({"type":"autofilter","col":2,"row":3})");
    table().apply_callback(key, 44, "{]");
    table().apply_callback(key, 57, R"({"fontsmissing":["Foo"]})");
    table().apply_callback(key, 45, "{}");
    table().apply_callback(key, 3, "ignored type");

    auto doc = table().peek(key);
    ASSERT_TRUE(doc);
    auto const& s = doc->state;
    EXPECT_EQ(s.cursor, (Rect { 10, 20, 2, 300 }));
    EXPECT_TRUE(s.cursor_visible);
    // A semicolon separates the rectangles of a selection, so this payload holds two.
    EXPECT_EQ(s.text_selection.size(), 2u);
    // The rectangle comes from the first four numbers, while crop mode is read from the JSON
    // object after the fifth.
    EXPECT_EQ(s.graphic_selection, (Rect { 0, 0, 100, 100 }));
    EXPECT_TRUE(s.crop_mode);
    EXPECT_EQ(s.sheet.cell_cursor, (Rect { 0, 256, 1280, 256 }));
    // Stamped on the clock the program reads as well.
    auto nanoseconds = [](auto at) { return std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count()); };
    EXPECT_GE(s.sheet.cell_cursor_at, nanoseconds(before_cursor));
    EXPECT_LE(s.sheet.cell_cursor_at, nanoseconds(after_cursor));
    EXPECT_EQ(s.mouse_pointer, "text");
    EXPECT_EQ(s.sheet.cell_formula, "=1+1");
    EXPECT_EQ(s.sheet.cell_address, "A2");
    EXPECT_EQ(s.context_menu, R"({"menu":[]})");
    EXPECT_EQ(s.size_changes, 1u);
    EXPECT_EQ(s.sheet.parts_changes, 2u);
    EXPECT_EQ(s.comment_changes, 1u);
    EXPECT_EQ(s.sheet.header_changes, 1u);
    EXPECT_EQ(s.search_changes, 1u);
    EXPECT_EQ(doc->command_result, std::pair(std::string(".uno:Bold"), true));
    EXPECT_EQ(s.sheet.function_list.size(), 1u);
    EXPECT_EQ(s.sheet.formula_usage, "SUM(a)");
    EXPECT_EQ(s.sheet.popup_seq, 1u);
    // Column 2 and row 3 of the autofilter message become the popup directly, with no press and no
    // report_filter_list() call, and count as popup 1.
    EXPECT_EQ(s.sheet.cell_popup, (protocol::CellPopup { protocol::FilterMenu { 2, 3 } }));
    EXPECT_EQ(s.fonts_missing, std::vector<std::string> { "Foo" });
    // Notices keep the order of arrival. The last payload, "{}", is valid JSON but still counts as
    // unreadable marks.
    EXPECT_EQ(s.notices, (std::vector<std::string> { "an unreadable search result: bad", "an unreadable table: {]", "unreadable marks: {}" }));
    // The unhandled type moved nothing.
    EXPECT_EQ(s.seq, 22u);
    EXPECT_TRUE(table().has_text_focus(key));

    // Hiding the tip clears both the function list and the formula usage, though they were set by
    // callbacks of different types.
    table().apply_callback(key, 47, "hidetip");
    EXPECT_TRUE(state_of(key).sheet.function_list.empty());
    EXPECT_EQ(state_of(key).sheet.formula_usage, "");
    // Taking the result also clears it, so the second call finds nothing.
    EXPECT_EQ(table().take_command_result(key), std::pair(std::string(".uno:Bold"), true));
    EXPECT_EQ(table().take_command_result(key), std::nullopt);
}

TEST(DocEvents, AClosedDocumentIgnoresCallbacks)
{
    auto key = fresh_key();
    table().apply_callback(key, 0, "EMPTY");
    // Proves the document was tracked and delivering before it is detached; otherwise the empty
    // results below would prove little.
    ASSERT_TRUE(collect(key));
    table().detach_documents({});
    // For a tracked document this payload would return window 1 to close. After the detach each
    // query gives its empty answer: nothing, zero or false.
    EXPECT_EQ(table().apply_callback(key, 36, R"({"id":"1","action":"created"})"), std::nullopt);
    EXPECT_EQ(table().peek(key), std::nullopt);
    EXPECT_EQ(collect(key), std::nullopt);
    EXPECT_EQ(table().invalidation_count(key), 0u);
    EXPECT_EQ(table().client_zoom(key), (std::pair<std::int32_t, std::int32_t> { 0, 0 }));
    EXPECT_FALSE(table().has_text_focus(key));
    EXPECT_EQ(table().read_focus_text(key), std::nullopt);
}

TEST(DocEvents, ZoomMovesTheSequenceOnlyWhenItChanges)
{
    auto key = fresh_key();
    table().set_client_zoom(key, 256, 3840);
    // The repeated values change nothing, so the sequence and size_changes both stop at 1.
    table().set_client_zoom(key, 256, 3840);
    auto snapshot = collect(key);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->seq, 1u);
    EXPECT_EQ(snapshot->size_changes, 1u);
    EXPECT_EQ(table().client_zoom(key), (std::pair<std::int32_t, std::int32_t> { 256, 3840 }));
    EXPECT_EQ(collect(key), std::nullopt);
}

TEST(Snapshots, EmptyTheOneShotPartsOnly)
{
    auto key = fresh_key();
    table().apply_callback(key, 0, "1, 2, 3, 4");
    table().apply_callback(key, 0, "5, 6, 7, 8");
    table().apply_callback(key, 0, "EMPTY");
    table().apply_callback(key, 23, "menu");
    table().apply_callback(key, 8, ".uno:Bold=true");
    table().apply_callback(key, 34, "B3");
    // An unreadable cursor, sent to leave one notice in the first snapshot.
    table().apply_callback(key, 1, "x");
    auto first = collect(key);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->invalidations, 3u);
    EXPECT_EQ(first->invalid_rects.size(), 2u);
    EXPECT_TRUE(first->invalidate_all);
    EXPECT_EQ(first->context_menu, "menu");
    EXPECT_EQ(first->state_changes.size(), 1u);
    EXPECT_EQ(first->notices.size(), 1u);

    // Collecting used up the changes, so there is no second snapshot until another callback moves
    // the sequence.
    EXPECT_EQ(collect(key), std::nullopt);
    table().apply_callback(key, 5, "false");
    auto second = collect(key);
    ASSERT_TRUE(second);
    // One-shot parts went out with the first snapshot and must not be sent twice. The cell address
    // and the invalidation counter last: the counter still reads 3 although no invalidation came
    // in between.
    EXPECT_TRUE(second->invalid_rects.empty());
    EXPECT_FALSE(second->invalidate_all);
    EXPECT_EQ(second->context_menu, std::nullopt);
    EXPECT_TRUE(second->state_changes.empty());
    EXPECT_TRUE(second->notices.empty());
    EXPECT_EQ(second->sheet.cell_address, "B3");
    EXPECT_EQ(second->invalidations, 3u);
}

// Once the program names the commands its menus read, the engine's menu stays out of the
// snapshots until its states are read, and then goes out with them or, when they could not be
// read, alone; each release lets one menu out. Without commands named, a menu goes out at once.
TEST(Snapshots, AMenuWaitsForItsStatesOnceItsCommandsAreNamed)
{
    auto key = fresh_key();
    table().apply_callback(key, 23, "first");
    EXPECT_EQ(collect(key)->context_menu, "first") << "no commands named";

    std::vector<std::string> const commands { ".uno:Copy", ".uno:Cut" };
    ASSERT_TRUE(table().read_states_with_menus(key, commands));
    // The offset lies far beyond the keys handed out so far, so this document is not tracked and
    // the call reports false.
    EXPECT_FALSE(table().read_states_with_menus(key + 0x100000, commands)) << "an untracked document";
    table().apply_callback(key, 23, "second");
    table().apply_callback(key, 34, "B2");
    auto before = collect(key);
    ASSERT_TRUE(before) << "the other callback still goes out";
    // Only the menu is held back; the cell address that arrived after it does not wait.
    EXPECT_EQ(before->context_menu, std::nullopt);
    EXPECT_EQ(before->sheet.cell_address, "B2");
    auto due = table().menus_due();
    // The due list covers the whole table, so the entry is looked up by key and not by position.
    auto ours = std::ranges::find(due, key, [](auto const& entry) { return entry.first; });
    ASSERT_NE(ours, due.end());
    EXPECT_EQ(ours->second, commands);

    // Releasing counts as a change of its own: the next collect finds a snapshot although no
    // callback came in between.
    table().release_menu(key, R"({"commandStates":{".uno:Copy":true,".uno:Cut":false}})");
    auto with = collect(key);
    ASSERT_TRUE(with);
    EXPECT_EQ(with->context_menu, "second");
    EXPECT_EQ(with->menu_states, R"({"commandStates":{".uno:Copy":true,".uno:Cut":false}})");
    EXPECT_TRUE(std::ranges::none_of(table().menus_due(), [&](auto const& entry) { return entry.first == key; }));
    table().release_menu(key, "again");
    EXPECT_EQ(collect(key), std::nullopt) << "nothing held, nothing released";

    table().apply_callback(key, 23, "third");
    // No states could be read, so the menu goes out alone; the states sent with "second" must not
    // be attached to it.
    table().release_menu(key, std::nullopt);
    auto alone = collect(key);
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->context_menu, "third");
    EXPECT_EQ(alone->menu_states, std::nullopt);

    ASSERT_TRUE(table().read_states_with_menus(key, {}));
    table().apply_callback(key, 23, "fourth");
    EXPECT_EQ(collect(key)->context_menu, "fourth") << "an empty list stops the wait";
}

TEST(Snapshots, OneShotListsStayBounded)
{
    auto key = fresh_key();
    // Ten rectangles more than the list may hold. The overflow turns into invalidate_all, so
    // nothing goes unpainted, while the counter stays exact.
    for (std::size_t i = 0; i < ONE_SHOT_RECTS_CAP + 10; ++i)
        table().apply_callback(key, 0, "1, 2, 3, 4");
    for (std::size_t i = 0; i < ONE_SHOT_NOTICES_CAP + 5; ++i)
        table().apply_callback(key, 1, "bad " + std::to_string(i));
    // The padding is twice the text cap, so the cut falls among the spaces and the shortened
    // notice has exactly NOTICE_TEXT_CAP bytes.
    table().apply_callback(key, 44, "[" + std::string(NOTICE_TEXT_CAP * 2, ' ') + "\u00e9");
    for (std::uint32_t id = 0; id < ONE_SHOT_NOTICES_CAP + 5; ++id)
        table().apply_callback(key, 36, R"({"action":"created","id":)" + std::to_string(id) + "}");

    auto s = state_of(key);
    EXPECT_TRUE(s.invalidate_all);
    EXPECT_LE(s.invalid_rects.size(), ONE_SHOT_RECTS_CAP);
    EXPECT_EQ(s.invalidations, ONE_SHOT_RECTS_CAP + 10);
    ASSERT_EQ(s.notices.size(), ONE_SHOT_NOTICES_CAP);
    EXPECT_EQ(s.notices.back().size(), NOTICE_TEXT_CAP);
    // The oldest notices give way to new ones. The table notice is last, so the entry before it is
    // the last cursor notice, number ONE_SHOT_NOTICES_CAP + 4.
    EXPECT_EQ(s.notices[ONE_SHOT_NOTICES_CAP - 2], "an unreadable cursor: bad " + std::to_string(ONE_SHOT_NOTICES_CAP + 4));
    ASSERT_EQ(s.window_notices.size(), ONE_SHOT_NOTICES_CAP);
    EXPECT_EQ(s.window_notices.back(), "window " + std::to_string(ONE_SHOT_NOTICES_CAP + 4));
}

TEST(EventFrames, CarryTheKeyAndAZeroRevisionForAnUnknownDocument)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    protocol::DocSnapshot snapshot;
    snapshot.seq = 3;
    snapshot.invalid_rects = { protocol::Rect { 1, 2, 3, 4 } };
    {
        // The frame is written in full before anything reads the pipe, so it has to fit in the
        // pipe's buffer; a larger one would block here.
        ulvo_ipc::FdWriter writer(fds[1]);
        // A fresh worker has no documents, which is why the frame must carry revision 0 for this
        // key.
        worker::Worker worker;
        ASSERT_TRUE(worker::write_snapshot(worker, writer, 0xABCDEF, snapshot));
    }
    ::close(fds[1]);
    ulvo_ipc::FdReader reader(fds[0]);
    auto frame = ulvo_ipc::read_frame(reader, ulvo_ipc::FRAME_CAP);
    ::close(fds[0]);
    ASSERT_TRUE(frame && *frame);
    EXPECT_EQ(protocol::kind_of(**frame), protocol::FrameKind::Event);
    EXPECT_EQ((*frame)->id, 0u);
    auto decoded = protocol::decode_snapshot((*frame)->payload);
    ASSERT_TRUE(decoded);
    // The document and revision are filled in while writing, so they are set on the expected value
    // before the whole snapshots are compared.
    snapshot.doc = 0xABCDEF;
    snapshot.revision = 0;
    EXPECT_EQ(*decoded, snapshot);
}

TEST(Waits, GiveTheLastStateAtTheDeadline)
{
    auto key = fresh_key();
    table().apply_callback(key, 8, ".uno:FontHeight=10");
    // A wait that runs out returns the last known value and not an error: "12.5" was wanted, "10"
    // is given. A command not reported so far, or an untracked key, gives nothing.
    EXPECT_EQ(table().wait_for_command_state(key, ".uno:FontHeight", "12.5", 0ms), "10");
    EXPECT_EQ(table().wait_for_command_state(key, ".uno:FontHeight", "12.5", 30ms), "10");
    EXPECT_EQ(table().wait_for_command_state(key, ".uno:Bold", "true", 0ms), std::nullopt);
    EXPECT_FALSE(table().wait_for_crop_mode(key, 0ms));
    EXPECT_EQ(table().wait_for_focus_text_change(key, "", 0ms), "");
    EXPECT_EQ(table().wait_for_command_state(0x7E57FFFFFFFFFFFF, ".uno:Bold", "true", 0ms), std::nullopt);
}

TEST(Waits, WakeWhenACallbackBringsTheState)
{
    auto key = fresh_key();
    // The short sleep lets the first wait usually begin before the callbacks arrive. Either order
    // passes, since a wait whose state is already there returns at once.
    std::thread engine([key] {
        std::this_thread::sleep_for(5ms);
        table().apply_callback(key, 8, ".uno:FontHeight=12.5");
        table().apply_callback(key, 62, R"({"content":"changed"})");
        table().apply_callback(key, 6, R"(1, 1, 1, 1, 0, {"isCropMode": true})");
        // An unknown type with null data must simply return.
        document_callback(999, "", nullptr);
    });
    // Generous deadlines: these return as soon as the state arrives.
    EXPECT_EQ(table().wait_for_command_state(key, ".uno:FontHeight", "12.5", 2s), "12.5");
    EXPECT_EQ(table().wait_for_focus_text_change(key, "", 2s), "changed");
    EXPECT_TRUE(table().wait_for_crop_mode(key, 2s));
    // The checks above use EXPECT and not ASSERT so that this line is always reached; destroying a
    // joinable std::thread would end the process.
    engine.join();
}

// A fresh key with a change released and taken, and whatever this process released before it.
std::uint64_t taken_key(std::string_view focus)
{
    auto key = fresh_key();
    table().inject_a11y_focus(key, focus);
    // Without this release the next call would block, as it waits for one. A release belongs to
    // the table and not to a key, so taking it here also clears what earlier tests left.
    table().release_changes(true);
    table().wait_for_changes();
    (void)table().collect_snapshots();
    return key;
}

// The event writer's wait, on a thread of its own.
class WaitingWriter {
public:
    WaitingWriter()
        : m_thread([this] {
            table().wait_for_changes();
            m_woke = true;
        })
    {
    }
    // Joining blocks until the thread has taken a release, so whoever creates a writer must make
    // one before the scope ends.
    ~WaitingWriter() { m_thread.join(); }

    // Whether it woke within a moment.
    bool woke_soon()
    {
        std::this_thread::sleep_for(20ms);
        return m_woke;
    }

private:
    // Declared before the thread because members are initialised in order: the thread may set the
    // flag as soon as it starts.
    std::atomic<bool> m_woke { false };
    std::thread m_thread;
};

TEST(Waits, TheWriterSendsOnlyWhatTheEnginesLoopReleased)
{
    auto key = taken_key(R"({"content":"A0"})");
    table().inject_a11y_focus(key, R"({"content":"A1"})");
    // A poll that may not wait: the engine still delivers what the change set off.
    table().release_changes(false);
    {
        WaitingWriter writer;
        EXPECT_FALSE(writer.woke_soon());
        // Must come inside the scope, or the writer's destructor would wait forever.
        table().release_changes(true);
    }
    auto snapshot = collect(key);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->focus_text, "A1");
    // Reading the focus text does not depend on the snapshot, so it is still there after the
    // collect.
    EXPECT_EQ(table().read_focus_text(key), "A1");
}

// The engine's thread sends what its poll released itself when it can: that release is then the
// writer's no more, and the writer still takes the next one.
TEST(Waits, AReleaseIsTakenOnceWhoeverTakesIt)
{
    auto key = taken_key(R"({"content":"B0"})");
    // taken_key() has already taken its own release.
    EXPECT_FALSE(table().take_release());

    table().inject_a11y_focus(key, R"({"content":"B1"})");
    EXPECT_TRUE(table().release_changes(true, false));
    EXPECT_TRUE(table().take_release());
    EXPECT_FALSE(table().take_release());
    EXPECT_EQ(collect(key)->focus_text, "B1");

    {
        // The release of B1 is used up, so this writer sleeps until B2 is released.
        WaitingWriter writer;
        EXPECT_FALSE(writer.woke_soon());
        table().inject_a11y_focus(key, R"({"content":"B2"})");
        EXPECT_TRUE(table().release_changes(true));
    }
    // The writer was joined at the end of the scope, so its release is certainly gone. It did not
    // collect, which leaves the snapshot for the next line.
    EXPECT_FALSE(table().take_release());
    EXPECT_EQ(collect(key)->focus_text, "B2");
    // Nothing changed since: a poll lets nothing through.
    EXPECT_FALSE(table().release_changes(true));
}

}
}
