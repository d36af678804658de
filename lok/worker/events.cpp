/*
 * Keeps one record per tracked document, folds the engine's callbacks into it and hands out
 * snapshots of what changed. document_callback passes the text to apply_callback, which updates
 * the record under the table lock, raises its seq and marks a change pending. release_changes lets
 * pending changes through; the writer takes that release and copies the records whose sent is
 * behind their seq. Work that needs the engine, such as closing windows or reading menu states and
 * alignments, is left for a later caller to fetch. One condition variable serves the writer and
 * the threads waiting for a state.
 */
#include "lok/worker/events.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <time.h>

#define LOK_USE_UNSTABLE_API
#include <LibreOfficeKit/LibreOfficeKit.h>
#include <LibreOfficeKit/LibreOfficeKitEnums.h>

#include "base/log.h"
#include "base/named_mutex.h"
#include "base/utf8.h"
#include "lok/worker/event_parse.h"

namespace ulvo_lok::events {

namespace {

constexpr char const* TARGET = "ulvo_lok::events";

std::uint64_t monotonic_nanoseconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened before multiplying: 2 s and 5 ns give 2'000'000'005.
    return std::uint64_t(now.tv_sec) * 1'000'000'000u + std::uint64_t(now.tv_nsec);
}

// The engine delivers what one action set off in batches of callbacks between two calls of the
// poll callback, over one or more turns of its loop. The writer sends only what a poll released:
// once the engine would sleep, or once a change has waited its longest, so one action's effects
// come in one snapshot, never split by the writer's pace.
constexpr auto LONGEST_HOLD = std::chrono::milliseconds(50);

// Cuts at a byte limit without splitting a UTF-8 character: while the first byte to be dropped is
// a continuation byte (10xxxxxx), the cut moves back. For a three-byte character that starts one
// byte before the cap, the cut moves from the cap to the cap less one and the whole character
// goes.
std::string capped_notice(std::string text)
{
    if (text.size() <= NOTICE_TEXT_CAP)
        return text;
    auto end = NOTICE_TEXT_CAP;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

// Shortens long notices, then drops the oldest from the front so that the newest
// ONE_SHOT_NOTICES_CAP stay. It runs after each folded callback, because unreadable payloads can
// pile up in the lists until a snapshot is collected.
void bound_notices(std::vector<std::string>& notices)
{
    for (auto& notice : notices)
        if (notice.size() > NOTICE_TEXT_CAP)
            notice = capped_notice(std::move(notice));
    if (notices.size() > ONE_SHOT_NOTICES_CAP)
        notices.erase(notices.begin(), notices.end() - static_cast<std::ptrdiff_t>(ONE_SHOT_NOTICES_CAP));
}

void add_invalid_rect(protocol::DocSnapshot& state, protocol::Rect rect)
{
    if (state.invalid_rects.size() >= ONE_SHOT_RECTS_CAP) {
        // Repainting everything costs less than a list this long.
        state.invalid_rects.clear();
        state.invalidate_all = true;
    }
    // After a clear the list starts again with this rectangle. invalidate_all stays set until the
    // next snapshot is collected, so the dropped ones are still covered.
    state.invalid_rects.push_back(rect);
}

// Notes the window as closed and returns its id for the caller to close. A second message for the
// same id gives nothing, so one window gets one notice and one close. The notice is the message's
// own title, else a title reported earlier for that id, else "window 7" for id 7.
std::optional<std::uint32_t> open_window(DocEvents& doc, parse::WindowOpened const& opened)
{
    if (!doc.closed_windows.insert(opened.id).second)
        return std::nullopt;
    std::string notice;
    if (opened.title)
        notice = *opened.title;
    else if (auto titled = doc.window_titles.find(opened.id); titled != doc.window_titles.end())
        notice = titled->second;
    else
        notice = fmt::format("window {}", opened.id);
    LOG_WARN(TARGET, "lok: closed kernel dialog {} ({})", opened.id, notice);
    // A newly opened window ends the wait for the previous child's list: only the window opened
    // last can have its notice taken back.
    doc.child_notice.reset();
    if (opened.child) {
        doc.child_notice = notice;
        doc.child_opened = std::chrono::steady_clock::now();
    }
    doc.state.window_notices.push_back(std::move(notice));
    return opened.id;
}

// The program shows its own list in place of the engine's: closed without a notice, along with the
// child window that carried it.
std::optional<std::uint32_t> open_filter_list(DocEvents& doc, parse::FilterListOpened const& opened)
{
    if (!doc.closed_windows.insert(opened.id).second)
        return std::nullopt;
    // The notice is found by its text; once it has gone out in a snapshot there is nothing left to
    // erase.
    if (auto child = std::exchange(doc.child_notice, std::nullopt))
        if (auto found = std::ranges::find(doc.state.window_notices, *child); found != doc.state.window_notices.end())
            doc.state.window_notices.erase(found);
    LOG_INFO(TARGET, "lok: closed the kernel's autofilter list {}", opened.id);
    // The place of the last press tells which button the list belongs to. With no press noted,
    // nothing falls due in filter_lists_due.
    if (doc.pressed_at)
        doc.filter_list_at = doc.pressed_at;
    return opened.id;
}

// A title change closes nothing: the title is only stored, for open_window to use if a window with
// that id opens without one.
std::optional<std::uint32_t> apply_window_message(DocEvents& doc, parse::WindowMessage const& message)
{
    if (auto const* titled = std::get_if<parse::WindowTitleChanged>(&message)) {
        doc.window_titles[titled->id] = titled->title;
        return std::nullopt;
    }
    if (auto const* opened = std::get_if<parse::WindowOpened>(&message))
        return open_window(doc, *opened);
    if (auto const* list = std::get_if<parse::FilterListOpened>(&message))
        return open_filter_list(doc, *list);
    return std::nullopt;
}

std::string_view popup_name(protocol::CellPopup const& popup)
{
    if (std::holds_alternative<protocol::FilterMenu>(popup))
        return "a filter menu";
    if (std::holds_alternative<protocol::ChoiceList>(popup))
        return "a choice list";
    return "an entry notice";
}

bool is_unreported_alignment(std::string_view command)
{
    return command == ".uno:AlignBlock" || command == ".uno:AlignTop" || command == ".uno:AlignVCenter" || command == ".uno:AlignBottom";
}

// The types that fold has a case for, and the two lists must stay in step. A type missing here
// never reaches fold; one listed here without a case there would still raise seq and send a
// snapshot with nothing new in it.
bool handled_type(int type)
{
    switch (type) {
    case LOK_CALLBACK_INVALIDATE_TILES:
    case LOK_CALLBACK_INVALIDATE_VISIBLE_CURSOR:
    case LOK_CALLBACK_TEXT_SELECTION:
    case LOK_CALLBACK_CURSOR_VISIBLE:
    case LOK_CALLBACK_GRAPHIC_SELECTION:
    case LOK_CALLBACK_STATE_CHANGED:
    case LOK_CALLBACK_SEARCH_NOT_FOUND:
    case LOK_CALLBACK_DOCUMENT_SIZE_CHANGED:
    case LOK_CALLBACK_SET_PART:
    case LOK_CALLBACK_SEARCH_RESULT_SELECTION:
    case LOK_CALLBACK_UNO_COMMAND_RESULT:
    case LOK_CALLBACK_CELL_CURSOR:
    case LOK_CALLBACK_MOUSE_POINTER:
    case LOK_CALLBACK_CELL_FORMULA:
    case LOK_CALLBACK_CONTEXT_MENU:
    case LOK_CALLBACK_REDLINE_TABLE_SIZE_CHANGED:
    case LOK_CALLBACK_REDLINE_TABLE_ENTRY_MODIFIED:
    case LOK_CALLBACK_COMMENT:
    case LOK_CALLBACK_INVALIDATE_HEADER:
    case LOK_CALLBACK_CELL_ADDRESS:
    case LOK_CALLBACK_RULER_UPDATE:
    case LOK_CALLBACK_WINDOW:
    case LOK_CALLBACK_TABLE_SELECTED:
    case LOK_CALLBACK_REFERENCE_MARKS:
    case LOK_CALLBACK_JSDIALOG:
    case LOK_CALLBACK_CALC_FUNCTION_LIST:
    case LOK_CALLBACK_INVALIDATE_SHEET_GEOMETRY:
    case LOK_CALLBACK_FONTS_MISSING:
    case LOK_CALLBACK_A11Y_FOCUS_CHANGED:
    case LOK_CALLBACK_A11Y_CARET_CHANGED:
    case LOK_CALLBACK_A11Y_TEXT_SELECTION_CHANGED:
    case LOK_CALLBACK_A11Y_FOCUSED_CELL_CHANGED:
    case LOK_CALLBACK_A11Y_EDITING_IN_SELECTION_STATE:
    case LOK_CALLBACK_A11Y_SELECTION_CHANGED:
    case LOK_CALLBACK_TOOLTIP:
        return true;
    default:
        return false;
    }
}

// One callback's effect on the record; gives the engine window to close, if any.
std::optional<std::uint32_t> fold(DocEvents& doc, int type, std::string_view payload)
{
    auto& s = doc.state;
    switch (type) {
    case LOK_CALLBACK_INVALIDATE_TILES:
        ++s.invalidations;
        // "EMPTY" and an unreadable payload both give no rectangle and so repaint everything; the
        // unreadable one also leaves a notice.
        if (auto rect = parse::read_rect_payload(s.notices, "invalidation", payload))
            add_invalid_rect(s, *rect);
        else
            s.invalidate_all = true;
        break;
    case LOK_CALLBACK_INVALIDATE_VISIBLE_CURSOR:
        s.cursor = parse::read_rect_payload(s.notices, "cursor", payload);
        break;
    case LOK_CALLBACK_TEXT_SELECTION:
        s.text_selection = parse::read_selection_payload(s.notices, payload);
        break;
    case LOK_CALLBACK_CURSOR_VISIBLE:
        s.cursor_visible = payload == "true";
        break;
    case LOK_CALLBACK_GRAPHIC_SELECTION:
        s.graphic_selection = parse::read_rect_payload(s.notices, "graphic selection", payload);
        // Crop mode needs a rectangle as well as the flag, so a selection that goes away also ends
        // it.
        s.crop_mode = s.graphic_selection && payload.find("\"isCropMode\": true") != std::string_view::npos;
        break;
    case LOK_CALLBACK_STATE_CHANGED:
        if (auto change = parse::parse_state_changed(payload)) {
            // 25.2 reports these only empty; the worker reads them from the cell instead.
            if (change->second.empty() && is_unreported_alignment(change->first)) {
                // The empty state is not stored: the last known one stands until report_alignments
                // brings what was read from the cell.
                doc.alignment_due = true;
                break;
            }
            // command_states keeps the latest state of each command for the waits and comparisons,
            // while state_changes holds what the next snapshot carries, at most one entry per
            // command. If a command goes to "true" and then "false" before a snapshot, only
            // "false" is sent. This copy has to come before the moves below.
            doc.command_states[change->first] = change->second;
            std::erase_if(s.state_changes, [&](protocol::StateChange const& old) { return old.command == change->first; });
            s.state_changes.push_back({ std::move(change->first), std::move(change->second) });
        }
        break;
    case LOK_CALLBACK_SEARCH_NOT_FOUND:
        // While a search is held its outcome is set aside for release_search. A miss is counted
        // too, which is how a search without hits differs from one not yet answered.
        if (doc.search_held) {
            ++doc.held_outcomes;
            doc.held_results.clear();
            break;
        }
        ++s.search_changes;
        s.search_results.clear();
        s.search_cells = 0;
        s.search_place = 0;
        break;
    case LOK_CALLBACK_DOCUMENT_SIZE_CHANGED:
        ++s.sheet.parts_changes;
        ++s.size_changes;
        break;
    case LOK_CALLBACK_SET_PART:
        ++s.sheet.parts_changes;
        break;
    case LOK_CALLBACK_SEARCH_RESULT_SELECTION:
        if (auto results = parse::parse_search_results(payload)) {
            if (doc.search_held) {
                ++doc.held_outcomes;
                // Only the last outcome's rectangles are kept, while the count goes on rising.
                doc.held_results = std::move(*results);
                break;
            }
            // An outcome no command of the worker's asked for: its rectangles are all there is.
            ++s.search_changes;
            s.search_cells = results->size();
            s.search_place = 0;
            s.search_results = std::move(*results);
        } else {
            s.notices.push_back(fmt::format("an unreadable search result: {}", payload));
        }
        break;
    case LOK_CALLBACK_UNO_COMMAND_RESULT:
        doc.command_result = parse::parse_command_result(payload);
        // A command, like a move of the cell cursor below, can leave the cell with another
        // alignment, so the states are read again.
        doc.alignment_due = true;
        break;
    case LOK_CALLBACK_CELL_CURSOR:
        doc.alignment_due = true;
        s.sheet.cell_cursor = parse::read_rect_payload(s.notices, "cell cursor", payload);
        // Stamped on each report, also one that gives no rectangle or the same one as before.
        s.sheet.cell_cursor_at = monotonic_nanoseconds();
        break;
    case LOK_CALLBACK_MOUSE_POINTER:
        s.mouse_pointer = payload;
        break;
    case LOK_CALLBACK_CELL_FORMULA:
        s.sheet.cell_formula = payload;
        break;
    case LOK_CALLBACK_CONTEXT_MENU:
        // The states the program wants with it are read from the poll, which runs once this
        // delivery is over; the menu goes out with them.
        if (doc.menu_commands.empty())
            s.context_menu = std::string(payload);
        else
            doc.held_menu = std::string(payload);
        break;
    case LOK_CALLBACK_REDLINE_TABLE_SIZE_CHANGED:
    case LOK_CALLBACK_REDLINE_TABLE_ENTRY_MODIFIED:
    case LOK_CALLBACK_COMMENT:
        ++s.comment_changes;
        break;
    case LOK_CALLBACK_INVALIDATE_HEADER:
    case LOK_CALLBACK_INVALIDATE_SHEET_GEOMETRY:
        ++s.sheet.header_changes;
        break;
    case LOK_CALLBACK_CELL_ADDRESS:
        s.sheet.cell_address = payload;
        break;
    case LOK_CALLBACK_RULER_UPDATE:
        s.ruler_tabs = parse::parse_ruler_tabs(payload);
        break;
    case LOK_CALLBACK_WINDOW:
        return apply_window_message(doc, parse::parse_window_message(false, payload));
    case LOK_CALLBACK_TABLE_SELECTED:
        // An empty object clears the handles. As with the marks, functions and fonts below, a
        // payload that does not read leaves the earlier value standing and only adds a notice.
        if (auto table = parse::parse_table_selected(payload))
            s.table = std::move(*table);
        else
            s.notices.push_back(std::move(table.error()));
        break;
    case LOK_CALLBACK_REFERENCE_MARKS:
        if (auto marks = parse::parse_reference_marks(payload))
            s.sheet.reference_marks = std::move(*marks);
        else
            s.notices.push_back(fmt::format("unreadable marks: {}", payload));
        break;
    case LOK_CALLBACK_JSDIALOG:
        // The formula bar's text is tried first; what does not read as that is taken for a window
        // message, which may give a window to close.
        if (auto text = parse::parse_formula_bar_text(payload)) {
            s.focus_text = std::move(*text);
            break;
        }
        return apply_window_message(doc, parse::parse_window_message(true, payload));
    case LOK_CALLBACK_CALC_FUNCTION_LIST:
        if (auto hints = parse::parse_function_list(payload)) {
            s.sheet.function_list = std::move(*hints);
            // With no function left to suggest the usage text goes too, and shows_formula_tip
            // turns false.
            if (s.sheet.function_list.empty())
                s.sheet.formula_usage.clear();
        } else {
            s.notices.push_back(fmt::format("unreadable functions: {}", payload));
        }
        break;
    case LOK_CALLBACK_FONTS_MISSING:
        if (auto fonts = parse::parse_fonts_missing(payload))
            s.fonts_missing = std::move(*fonts);
        else
            s.notices.push_back(fmt::format("an unreadable font list: {}", payload));
        break;
    case LOK_CALLBACK_A11Y_FOCUS_CHANGED:
    case LOK_CALLBACK_A11Y_CARET_CHANGED:
    case LOK_CALLBACK_A11Y_TEXT_SELECTION_CHANGED:
    case LOK_CALLBACK_A11Y_FOCUSED_CELL_CHANGED:
    case LOK_CALLBACK_A11Y_EDITING_IN_SELECTION_STATE:
    case LOK_CALLBACK_A11Y_SELECTION_CHANGED:
        parse::apply_a11y_event(s, type, payload);
        break;
    case LOK_CALLBACK_TOOLTIP:
        // Read as a formula's usage first and as a cell popup second; a tooltip that is neither
        // leaves the values alone.
        if (auto usage = parse::parse_formula_usage(payload)) {
            s.sheet.formula_usage = std::move(*usage);
        } else if (auto popup = parse::parse_cell_popup(payload)) {
            LOG_INFO(TARGET, "lok: the kernel asks for {}", popup_name(*popup));
            // The number rises with each popup, so the same popup asked for twice can be told from
            // one that merely stays in the record.
            ++s.sheet.popup_seq;
            s.sheet.cell_popup = std::move(*popup);
        }
        break;
    default:
        break;
    }
    return std::nullopt;
}

}

// Wakes all waiters, because the writer and the threads waiting for a state share one condition
// variable and each checks its own condition. Callers do this after dropping the table lock, so a
// woken thread need not wait for them.
void EventTable::notify()
{
    m_wait.notify_all();
}

// Under the events lock: a change the next release lets through.
void EventTable::mark_changed()
{
    // Only the first change of a batch sets the time, so LONGEST_HOLD counts from the oldest one
    // and a steady stream of callbacks cannot put the release off. The atomic flag repeats
    // `pending` for release_changes to read without the lock.
    if (!m_release.pending) {
        m_release.pending = true;
        m_release.since = std::chrono::steady_clock::now();
        m_changes_pending.store(true);
    }
}

// Under the events lock: takes the last release when some document changed since its snapshot.
bool EventTable::take_release_locked(Table const& events)
{
    bool changed = std::any_of(events.begin(), events.end(), [](auto const& entry) { return entry.second.sent < entry.second.state.seq; });
    if (!changed || m_release.released == m_release.taken)
        return false;
    // Releases that pile up while the writer is busy are taken as one: with released at 5 and
    // taken at 3, taken becomes 5 and a single pass sends everything.
    m_release.taken = m_release.released;
    return true;
}

// The engine holds on to the record's address as its callback data. Each record is therefore
// allocated on its own: when the vector grows, the pointers move and the records stay where they
// are.
EventTable::CallbackData* EventTable::new_callback_data(std::uint64_t key, _LibreOfficeKitDocument* document)
{
    std::lock_guard lock(m_records_mutex);
    m_records.push_back(std::make_unique<CallbackData>(CallbackData { this, key, document }));
    return m_records.back().get();
}

// Waits on "the events wait" with the table's own lock, which the guard keeps holding.
template<typename Guard>
void EventTable::wait_until(Guard& guard, std::optional<std::chrono::steady_clock::time_point> deadline)
{
    // The guard must already hold the mutex. adopt_lock takes it over as it is, so the wait can
    // unlock it while sleeping and lock it again before returning. A wake can come for another
    // change or for none, so callers test their condition in a loop.
    std::unique_lock<std::mutex> lock(guard.raw_mutex(), std::adopt_lock);
    if (deadline)
        m_wait.wait_until(lock, *deadline);
    else
        m_wait.wait(lock);
    // Gives the mutex back still locked; otherwise this lock and the guard would both unlock it.
    lock.release();
}

bool EventTable::peek_tracked(std::uint64_t key)
{
    auto events = m_table.lock();
    return events->contains(key);
}

// Runs `read` under the table lock and returns a value of its own, so the caller holds nothing
// that points into the table. An untracked document gives `neutral`. `read` must not call the
// table's locking methods, since the lock is already taken.
template<typename Value, typename Read>
Value EventTable::read_doc(std::uint64_t key, Value neutral, Read read)
{
    auto events = m_table.lock();
    auto found = events->find(key);
    if (found == events->end())
        return neutral;
    return read(found->second);
}

// Puts a fresh record in place, also over an existing one, so a key used again starts with no old
// states, notices or counts.
void EventTable::track_document(std::uint64_t key)
{
    {
        auto events = m_table.lock();
        (*events)[key] = DocEvents {};
    }
    notify();
}

void EventTable::register_document(std::uint64_t key, ffi::Document document)
{
    // Tracked before the callback is registered, because apply_callback drops whatever comes for a
    // key it does not find.
    track_document(key);
    auto* raw = document.raw();
    raw->pClass->initializeForRendering(raw, nullptr);
    document.register_callback(document_callback, new_callback_data(key, raw));
}

void EventTable::unregister_document(std::uint64_t key, ffi::Document document)
{
    document.register_callback(nullptr, nullptr);
    {
        auto events = m_table.lock();
        events->erase(key);
    }
    // A wait for a command state or focus text of this document now finds it gone and returns at
    // once instead of at its deadline.
    notify();
}

// The table is cleared whole, whichever documents are passed: a document left out of the span
// loses its record too, and its callbacks are dropped from then on.
void EventTable::detach_documents(std::span<ffi::Document const> documents)
{
    for (auto document : documents)
        document.register_callback(nullptr, nullptr);
    {
        auto events = m_table.lock();
        events->clear();
    }
    notify();
}

// Folds one callback and bounds the notices it may have added. seq rises for each handled callback
// of a tracked document, even when the values end up the same, so a snapshot follows once the
// change is released. The returned window id is for the caller to close; nothing is closed here.
std::optional<std::uint32_t> EventTable::apply_callback(std::uint64_t key, int type, std::string_view payload)
{
    if (!handled_type(type))
        return std::nullopt;
    std::optional<std::uint32_t> close;
    {
        auto events = m_table.lock();
        auto found = events->find(key);
        if (found == events->end())
            return std::nullopt;
        auto& doc = found->second;
        close = fold(doc, type, payload);
        bound_notices(doc.state.notices);
        bound_notices(doc.state.window_notices);
        ++doc.state.seq;
        mark_changed();
    }
    notify();
    return close;
}

void document_callback(int type, char const* payload, void* data)
{
    if (!handled_type(type) || !data)
        return;
    // Only the types folded above take the lock.
    auto const* record = static_cast<EventTable::CallbackData const*>(data);
    // A null payload is read as an empty text. Invalid UTF-8 is replaced here, before the parsers
    // see the text or the record stores it.
    auto text = payload ? base::from_utf8_lossy(payload) : std::string();
    auto& table = *record->table;
    auto close = table.apply_callback(record->key, type, text);
    if (close && record->document) {
        // Closing a window from inside the engine's callback delivery crashes 25.2; the close
        // waits for the next poll, which runs on the engine's thread outside the delivery.
        std::lock_guard lock(table.m_pending_closes_mutex);
        table.m_pending_closes.push_back({ record->key, record->document, *close });
    }
}

// Sets the commands whose states go out with a context menu. With a non-empty list fold holds
// later menus until release_menu; an empty list lets them out directly. False when the document is
// not tracked.
bool EventTable::read_states_with_menus(std::uint64_t key, std::vector<std::string> commands)
{
    auto events = m_table.lock();
    auto found = events->find(key);
    if (found == events->end())
        return false;
    found->second.menu_commands = std::move(commands);
    return true;
}

// Gives copies, so the caller can ask the engine for the states without the table lock. A document
// stays due until release_menu is called for it.
std::vector<std::pair<std::uint64_t, std::vector<std::string>>> EventTable::menus_due()
{
    std::vector<std::pair<std::uint64_t, std::vector<std::string>>> due;
    auto events = m_table.lock();
    for (auto const& [key, doc] : *events)
        if (doc.held_menu)
            due.emplace_back(key, doc.menu_commands);
    return due;
}

void EventTable::release_menu(std::uint64_t key, std::optional<std::string> states)
{
    {
        auto events = m_table.lock();
        auto found = events->find(key);
        if (found == events->end() || !found->second.held_menu)
            return;
        auto& doc = found->second;
        // The menu and its states enter the record under one lock, so no snapshot can carry the
        // menu without them.
        doc.state.context_menu = std::exchange(doc.held_menu, std::nullopt);
        doc.state.menu_states = std::move(states);
        ++doc.state.seq;
        mark_changed();
    }
    notify();
}

// Keeps only the latest press. It is not part of the snapshot state, so neither seq nor a release
// is touched.
void EventTable::note_press(std::uint64_t key, std::int32_t x, std::int32_t y)
{
    auto events = m_table.lock();
    if (auto found = events->find(key); found != events->end())
        found->second.pressed_at = std::pair { x, y };
}

std::vector<std::pair<std::uint64_t, std::pair<std::int32_t, std::int32_t>>> EventTable::filter_lists_due()
{
    std::vector<std::pair<std::uint64_t, std::pair<std::int32_t, std::int32_t>>> due;
    auto events = m_table.lock();
    for (auto const& [key, doc] : *events)
        if (doc.filter_list_at)
            due.emplace_back(key, *doc.filter_list_at);
    return due;
}

void EventTable::report_filter_list(std::uint64_t key, std::optional<protocol::FilterMenu> popup)
{
    {
        auto events = m_table.lock();
        auto found = events->find(key);
        if (found == events->end())
            return;
        auto& doc = found->second;
        // Cleared even when there is no popup to report, or the same press would fall due again at
        // the next call.
        doc.filter_list_at.reset();
        if (!popup)
            return;
        LOG_INFO(TARGET, "lok: the kernel asks for a filter menu");
        ++doc.state.sheet.popup_seq;
        doc.state.sheet.cell_popup = *popup;
        ++doc.state.seq;
        mark_changed();
    }
    notify();
}

std::vector<std::uint64_t> EventTable::alignments_due()
{
    std::vector<std::uint64_t> due;
    auto events = m_table.lock();
    for (auto const& [key, doc] : *events)
        if (doc.alignment_due)
            due.push_back(key);
    return due;
}

void EventTable::report_alignments(std::uint64_t key, std::vector<std::pair<std::string, std::string>> const& states)
{
    {
        auto events = m_table.lock();
        auto found = events->find(key);
        if (found == events->end())
            return;
        auto& doc = found->second;
        // Cleared before comparing, so a reading that brings nothing new also settles the request.
        doc.alignment_due = false;
        bool changed = false;
        for (auto const& [command, state] : states) {
            // A command not seen before starts as an empty text here, so an empty state for it
            // counts as unchanged.
            auto& known = doc.command_states[command];
            if (known == state)
                continue;
            known = state;
            std::erase_if(doc.state.state_changes, [&](protocol::StateChange const& old) { return old.command == command; });
            doc.state.state_changes.push_back({ command, state });
            changed = true;
        }
        // Moving between cells with the same alignment ends here and sets off no snapshot of its
        // own.
        if (!changed)
            return;
        ++doc.state.seq;
        mark_changed();
    }
    notify();
}

void EventTable::close_pending_windows()
{
    std::vector<PendingClose> closes;
    {
        std::lock_guard lock(m_pending_closes_mutex);
        // Swapped out under the lock and posted without it, so a callback set off by a close can
        // queue another window without blocking on this mutex.
        closes.swap(m_pending_closes);
    }
    for (auto const& close : closes) {
        // A document closed since then is gone; its windows went with it.
        if (!peek_tracked(close.key))
            continue;
        close.document->pClass->postWindow(close.document, close.window, LOK_WINDOW_CLOSE, nullptr);
    }
}

std::uint64_t EventTable::invalidation_count(std::uint64_t key)
{
    return read_doc(key, std::uint64_t { 0 }, [](DocEvents const& doc) { return doc.state.invalidations; });
}

std::uint64_t EventTable::size_changes(std::uint64_t key)
{
    return read_doc(key, std::uint64_t { 0 }, [](DocEvents const& doc) { return doc.state.size_changes; });
}

void EventTable::set_client_zoom(std::uint64_t key, std::int32_t tile_pixels, std::int32_t tile_twips)
{
    {
        auto events = m_table.lock();
        auto found = events->find(key);
        if (found != events->end() && found->second.zoom != std::pair { tile_pixels, tile_twips }) {
            found->second.zoom = { tile_pixels, tile_twips };
            // A new zoom counts as a size change, so code that compares size_changes notices both.
            // The same zoom set again counts for nothing.
            ++found->second.state.size_changes;
            ++found->second.state.seq;
            mark_changed();
        }
    }
    notify();
}

std::pair<std::int32_t, std::int32_t> EventTable::client_zoom(std::uint64_t key)
{
    return read_doc(key, std::pair<std::int32_t, std::int32_t> { 0, 0 }, [](DocEvents const& doc) { return doc.zoom; });
}

bool EventTable::shows_formula_tip(std::uint64_t key)
{
    return read_doc(key, false, [](DocEvents const& doc) {
        auto const& sheet = doc.state.sheet;
        // The tip stays in the record after the edit ends: it counts only over a formula.
        return sheet.cell_formula.starts_with('=') && !sheet.formula_usage.empty();
    });
}

// True with a graphic or text selected, or with a caret that is both placed and visible. A
// rectangle left over from a hidden caret does not count.
bool EventTable::has_text_focus(std::uint64_t key)
{
    return read_doc(key, false, [](DocEvents const& doc) {
        auto const& s = doc.state;
        return s.graphic_selection || !s.text_selection.empty() || (s.cursor_visible && s.cursor);
    });
}

// Puts a focus payload that did not come through the callback into the record with the same
// reader, and wakes wait_for_focus_text_change as a reported one would.
void EventTable::inject_a11y_focus(std::uint64_t key, std::string_view payload)
{
    {
        auto events = m_table.lock();
        auto found = events->find(key);
        if (found != events->end()) {
            parse::apply_a11y_event(found->second.state, LOK_CALLBACK_A11Y_FOCUS_CHANGED, payload);
            ++found->second.state.seq;
            mark_changed();
        }
    }
    notify();
}

// "EMPTY" gives no rectangle, so fold counts an invalidation and asks for a full repaint, which
// then waits for a release like the engine's own.
void EventTable::invalidate_all(std::uint64_t key)
{
    (void)apply_callback(key, LOK_CALLBACK_INVALIDATE_TILES, "EMPTY");
}

// No value means the document is not tracked; an empty focus text is still a value.
std::optional<std::string> EventTable::read_focus_text(std::uint64_t key)
{
    return read_doc(key, std::optional<std::string> {}, [](DocEvents const& doc) { return std::optional(doc.state.focus_text); });
}

// Hands the result over once. Only the latest is kept, so clearing before a command is sent keeps
// an older result from being taken for its answer.
std::optional<std::pair<std::string, bool>> EventTable::take_command_result(std::uint64_t key)
{
    auto events = m_table.lock();
    auto found = events->find(key);
    if (found == events->end())
        return std::nullopt;
    return std::exchange(found->second.command_result, std::nullopt);
}

void EventTable::clear_command_result(std::uint64_t key)
{
    (void)take_command_result(key);
}

// Sets search outcomes aside from here until release_search. What an earlier hold left is dropped,
// so the count covers this search alone, and the results already in the snapshot state stay as
// they are meanwhile.
void EventTable::hold_search(std::uint64_t key)
{
    auto events = m_table.lock();
    auto found = events->find(key);
    if (found == events->end())
        return;
    found->second.search_held = true;
    found->second.held_outcomes = 0;
    found->second.held_results.clear();
}

// A count of zero means no outcome has come yet; a higher count without rectangles means the last
// outcome had none.
std::pair<std::uint64_t, std::vector<protocol::Rect>> EventTable::held_search(std::uint64_t key)
{
    return read_doc(key, std::pair<std::uint64_t, std::vector<protocol::Rect>> {}, [](DocEvents const& doc) { return std::pair { doc.held_outcomes, doc.held_results }; });
}

void EventTable::release_search(std::uint64_t key, std::uint64_t cells, std::uint64_t place)
{
    {
        auto events = m_table.lock();
        auto found = events->find(key);
        if (found == events->end())
            return;
        auto& doc = found->second;
        doc.search_held = false;
        // Without an outcome the earlier results stand, and no snapshot is set off.
        if (doc.held_outcomes == 0)
            return;
        auto& s = doc.state;
        // Adds the outcomes held back, so three of them raise search_changes by 3, just as they
        // would have without the hold.
        s.search_changes += std::exchange(doc.held_outcomes, 0);
        s.search_results = std::exchange(doc.held_results, {});
        s.search_cells = cells;
        s.search_place = place;
        ++s.seq;
        mark_changed();
    }
    notify();
}

// Gives the state as soon as it equals `expected`, and at the deadline whatever is known, so the
// caller has to compare the result itself. No value means that the document is not tracked or the
// command has no state yet.
std::optional<std::string> EventTable::wait_for_command_state(std::uint64_t key, std::string_view command, std::string_view expected,
    std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    auto events = m_table.lock();
    for (;;) {
        // Looked up again each round: the lock is dropped during the wait, and the record may be
        // erased or replaced meanwhile.
        auto found = events->find(key);
        if (found == events->end())
            return std::nullopt;
        std::optional<std::string> state;
        if (auto entry = found->second.command_states.find(std::string(command)); entry != found->second.command_states.end())
            state = entry->second;
        if (state == expected || std::chrono::steady_clock::now() >= deadline)
            return state;
        wait_until(events, deadline);
    }
}

bool EventTable::wait_for_crop_mode(std::uint64_t key, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    auto events = m_table.lock();
    for (;;) {
        auto found = events->find(key);
        // Unlike the other two waits, this one is not ended by a missing document; it goes on to
        // the deadline and gives false.
        if (found != events->end() && found->second.state.crop_mode)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        wait_until(events, deadline);
    }
}

// A text that already differs returns at once, so `old_text` has to be read before the action that
// should change it. At the deadline the unchanged text is returned.
std::optional<std::string> EventTable::wait_for_focus_text_change(std::uint64_t key, std::string_view old_text, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    auto events = m_table.lock();
    for (;;) {
        auto found = events->find(key);
        if (found == events->end())
            return std::nullopt;
        auto const& text = found->second.state.focus_text;
        if (text != old_text || std::chrono::steady_clock::now() >= deadline)
            return text;
        wait_until(events, deadline);
    }
}

// Lets the pending batch through, at once when `settled`, otherwise only when its oldest change
// has waited long enough: after 30 ms it gives false, after 60 ms it releases. True means a
// release was made.
bool EventTable::release_changes(bool settled, bool wake_writer)
{
    // A look without the lock keeps calls with nothing pending cheap; the decision itself is made
    // on `pending` under the lock.
    if (!m_changes_pending.load())
        return false;
    {
        auto events = m_table.lock();
        if (!m_release.pending || (!settled && std::chrono::steady_clock::now() - m_release.since < LONGEST_HOLD))
            return false;
        m_release.pending = false;
        m_changes_pending.store(false);
        ++m_release.released;
    }
    // Without the wake the release is only counted. The caller can then write it through
    // take_release, or call wake_writer to leave it to the writer.
    if (wake_writer)
        notify();
    return true;
}

void EventTable::wake_writer()
{
    notify();
}

void EventTable::wait_for_changes()
{
    auto events = m_table.lock();
    // Tested before the first wait, so a release made while the writer was still writing is not
    // missed.
    while (!take_release_locked(*events))
        wait_until(events, std::nullopt);
}

bool EventTable::take_release()
{
    auto events = m_table.lock();
    return take_release_locked(*events);
}

// Copies each changed record and empties its one-shot parts under one lock, so a change that comes
// later falls wholly into the next snapshot. Lasting values such as the cursor, selections and
// table stay, and each snapshot carries them again.
std::vector<std::pair<std::uint64_t, protocol::DocSnapshot>> EventTable::collect_snapshots()
{
    std::vector<std::pair<std::uint64_t, protocol::DocSnapshot>> taken;
    auto now = std::chrono::steady_clock::now();
    auto events = m_table.lock();
    for (auto& [key, doc] : *events) {
        if (doc.sent >= doc.state.seq)
            continue;
        doc.sent = doc.state.seq;
        auto& sent = taken.emplace_back(key, doc.state).second;
        // A child window's notice stays behind while its list may still come; it goes with the
        // first snapshot after the wait.
        std::vector<std::string> held;
        if (doc.child_notice && now - doc.child_opened < CHILD_LIST_WAIT) {
            if (auto found = std::ranges::find(sent.window_notices, *doc.child_notice); found != sent.window_notices.end()) {
                held.push_back(std::move(*found));
                sent.window_notices.erase(found);
            }
        } else {
            doc.child_notice.reset();
        }
        auto& s = doc.state;
        // These belong to a single snapshot; left in place, they would be painted, applied or
        // shown again with the next one.
        s.invalid_rects.clear();
        s.invalidate_all = false;
        s.state_changes.clear();
        // A notice held back returns to the record, where open_filter_list can still erase it.
        s.window_notices = std::move(held);
        s.notices.clear();
        s.context_menu.reset();
        s.menu_states.reset();
    }
    return taken;
}

// Copies the whole record, including one-shot parts not yet sent, and marks nothing as sent.
std::optional<DocEvents> EventTable::peek(std::uint64_t key)
{
    return read_doc(key, std::optional<DocEvents> {}, [](DocEvents const& doc) { return std::optional(doc); });
}

}
