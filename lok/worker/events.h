#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/named_mutex.h"
#include "lok/protocol/snapshot.h"
#include "lok/worker/ffi.h"

// The engine's document callbacks folded into one state record per document, which the event
// writer sends to the GUI whenever it changed. Every operation takes "the events lock" for its own
// duration only and never calls the engine while holding it.
namespace ulvo_lok::events {

// The one-shot lists grow while the writer waits for the output; past these bounds the rectangles
// turn into "invalidate all" and the oldest notices go, so a snapshot always fits one frame.
inline constexpr std::size_t ONE_SHOT_RECTS_CAP = 4096;
inline constexpr std::size_t ONE_SHOT_NOTICES_CAP = 1024;
// Notices quote the payload that did not read; a longer quote is cut at this many bytes.
inline constexpr std::size_t NOTICE_TEXT_CAP = 16384;
// 25.2 sends an autofilter's list a moment after the child window that carries it, at times in a
// later batch than the window: the window's notice waits this long for the list before it goes out.
inline constexpr std::chrono::milliseconds CHILD_LIST_WAIT { 1000 };

struct DocEvents {
    // What a snapshot carries; `doc` and `revision` are filled in when it is written.
    protocol::DocSnapshot state;
    // The `seq` of the last snapshot taken.
    std::uint64_t sent { 0 };
    std::optional<std::pair<std::string, bool>> command_result;
    std::unordered_map<std::string, std::string> command_states;
    // The cell cursor moved or a command ended since the worker last read the alignments that
    // 25.2 does not report itself.
    bool alignment_due { false };
    // The commands whose states the program reads with each context menu (`MenuStates`); while
    // there are any, a menu the engine asks for waits in `held_menu` until the poll has read them.
    std::vector<std::string> menu_commands;
    std::optional<std::string> held_menu;
    std::unordered_set<std::uint32_t> closed_windows;
    // The last left press the worker sent the engine, in twips: an autofilter button opens its
    // list on it. 25.2 names no cell with the list, so the press gives the column.
    std::optional<std::pair<std::int32_t, std::int32_t>> pressed_at;
    // The notice of the last child window closed, withdrawn when the list it carried follows, and
    // when it opened.
    std::optional<std::string> child_notice;
    std::chrono::steady_clock::time_point child_opened {};
    // Where an autofilter list opened since the poll last turned one into the popup request.
    std::optional<std::pair<std::int32_t, std::int32_t>> filter_list_at;
    std::unordered_map<std::uint32_t, std::string> window_titles;
    std::pair<std::int32_t, std::int32_t> zoom { 0, 0 };
    // While a search command runs, its outcomes wait here until the worker has counted the cells
    // they stand for (`hold_search`, `release_search`).
    bool search_held { false };
    std::uint64_t held_outcomes { 0 };
    std::vector<protocol::Rect> held_results;
};

// The callback the engine calls, from any thread; `data` is the record `EventTable` registered.
void document_callback(int type, char const* payload, void* data);

// The records of the worker's documents, behind "the events lock".
class EventTable {
public:
    EventTable() = default;
    EventTable(EventTable const&) = delete;
    EventTable& operator=(EventTable const&) = delete;

    // Enters a fresh record for the document (replacing one under the same key), then readies the
    // document for rendering and registers the callback.
    void register_document(std::uint64_t key, ffi::Document document);
    // Stops the callbacks, then drops the record.
    void unregister_document(std::uint64_t key, ffi::Document document);
    // Stops the callbacks of every document and empties the table.
    void detach_documents(std::span<ffi::Document const> documents);

    // The record alone, without the engine: what registration enters.
    void track_document(std::uint64_t key);

    // Closes the engine windows the callbacks asked to close; runs on the engine's thread, from the
    // poll, outside the engine's callback delivery.
    void close_pending_windows();
    // Folds one callback into the document's record; gives the engine window to close, if any. Does
    // nothing for a document that is not tracked.
    std::optional<std::uint32_t> apply_callback(std::uint64_t key, int type, std::string_view payload);

    std::uint64_t invalidation_count(std::uint64_t key);
    // The document's count of size changes so far, the one its snapshots carry.
    std::uint64_t size_changes(std::uint64_t key);
    void set_client_zoom(std::uint64_t key, std::int32_t tile_pixels, std::int32_t tile_twips);
    std::pair<std::int32_t, std::int32_t> client_zoom(std::uint64_t key);
    bool has_text_focus(std::uint64_t key);
    // Whether the engine shows the usage tip of a function in a formula being typed.
    bool shows_formula_tip(std::uint64_t key);
    void inject_a11y_focus(std::uint64_t key, std::string_view payload);
    // Every tile of the document is stale, as after the engine's own invalidation of everything:
    // for a change made through the model that the engine does not repaint.
    void invalidate_all(std::uint64_t key);
    std::optional<std::string> read_focus_text(std::uint64_t key);

    std::optional<std::pair<std::string, bool>> take_command_result(std::uint64_t key);

    // A left press about to go to the engine, in twips.
    void note_press(std::uint64_t key, std::int32_t x, std::int32_t y);
    // The documents where an autofilter list opened, with the press that opened it.
    std::vector<std::pair<std::uint64_t, std::pair<std::int32_t, std::int32_t>>> filter_lists_due();
    // The next snapshot asks the program for its own list of that cell's column; none when its
    // cell could not be read. Either way the list is no longer due.
    void report_filter_list(std::uint64_t key, std::optional<protocol::FilterMenu> popup);

    // The documents whose alignments are due to be read again.
    std::vector<std::uint64_t> alignments_due();
    // States the worker read itself, reported as the engine reports its own: only those that
    // changed go into the next snapshot. The document's alignments are no longer due.
    void report_alignments(std::uint64_t key, std::vector<std::pair<std::string, std::string>> const& states);

    // Names the commands whose states go with each context menu of the document; false for a
    // document that is not tracked.
    bool read_states_with_menus(std::uint64_t key, std::vector<std::string> commands);
    // The documents with a menu held for its states, and the commands to read for each.
    std::vector<std::pair<std::uint64_t, std::vector<std::string>>> menus_due();
    // The held menu goes into the next snapshot with the states read for it: a ".uno:CommandStates"
    // answer, or none when they could not be read (the program then asks for them itself).
    void release_menu(std::uint64_t key, std::optional<std::string> states);

    // The search outcomes of the command about to run wait, out of the snapshots, until
    // `release_search` sends them with the cells they stand for: a snapshot never shows an outcome
    // without its count. How many outcomes wait, and their rectangles, for the counting.
    void hold_search(std::uint64_t key);
    std::pair<std::uint64_t, std::vector<protocol::Rect>> held_search(std::uint64_t key);
    void release_search(std::uint64_t key, std::uint64_t cells, std::uint64_t place);
    void clear_command_result(std::uint64_t key);

    // The waits return at once with a zero timeout: a request that stays in service across polls
    // checks them on each poll, since the engine delivers callbacks only between polls.
    std::optional<std::string> wait_for_command_state(std::uint64_t key, std::string_view command, std::string_view expected,
        std::chrono::milliseconds timeout);
    bool wait_for_crop_mode(std::uint64_t key, std::chrono::milliseconds timeout);
    std::optional<std::string> wait_for_focus_text_change(std::uint64_t key, std::string_view old_text, std::chrono::milliseconds timeout);

    // From the poll callback, where no callback is being delivered: lets the writer send what changed,
    // once the engine has no work queued (`settled`, a poll that may wait) or a change has waited its
    // longest. True when it let a change through; the writer thread is woken for it unless
    // `wake_writer` is false, where the caller writes it itself (`take_release`) or wakes the writer.
    bool release_changes(bool settled, bool wake_writer = true);
    void wake_writer();
    // For the event writer: blocks until some document changed since its last snapshot and a release
    // let the change through, and takes that release.
    void wait_for_changes();
    // The same without waiting: true when there was such a release to take.
    bool take_release();
    // The records of every changed document, their one-shot parts emptied in the table.
    std::vector<std::pair<std::uint64_t, protocol::DocSnapshot>> collect_snapshots();

    // A copy of a document's record, for tests and diagnostics.
    std::optional<DocEvents> peek(std::uint64_t key);

private:
    friend void document_callback(int type, char const* payload, void* data);

    struct Release {
        // Changes since the last release, and since when.
        bool pending { false };
        std::chrono::steady_clock::time_point since {};
        std::uint64_t released { 0 };
        std::uint64_t taken { 0 };
    };
    // What the engine hands back to the callback. Records are never freed while the table lives:
    // the engine may still be inside a callback on another thread when a document is unregistered.
    struct CallbackData {
        EventTable* table;
        std::uint64_t key;
        _LibreOfficeKitDocument* document;
    };
    struct PendingClose {
        std::uint64_t key;
        _LibreOfficeKitDocument* document;
        std::uint32_t window;
    };
    using Table = std::map<std::uint64_t, DocEvents>;

    void notify();
    void mark_changed();
    bool take_release_locked(Table const& events);
    CallbackData* new_callback_data(std::uint64_t key, _LibreOfficeKitDocument* document);
    bool peek_tracked(std::uint64_t key);
    template<typename Value, typename Read>
    Value read_doc(std::uint64_t key, Value neutral, Read read);
    template<typename Guard>
    void wait_until(Guard& guard, std::optional<std::chrono::steady_clock::time_point> deadline);

    base::NamedMutex<Table> m_table { "the events lock" };
    std::condition_variable m_wait;
    // Under the events lock.
    Release m_release;
    std::atomic<bool> m_changes_pending { false };
    std::mutex m_records_mutex;
    std::deque<std::unique_ptr<CallbackData>> m_records;
    std::mutex m_pending_closes_mutex;
    std::vector<PendingClose> m_pending_closes;
};

}
