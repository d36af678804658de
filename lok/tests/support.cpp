/*
 * Builds a snapshot's wire bytes by hand, waits on a feed with or without a deadline, and keeps
 * the process log in memory. The state helper polls through the deadline wait and carries its
 * sequence number and states from one call to the next. Log capture starts with the first request
 * for the log text; from then on a failing test also prints the end of the log.
 */
#include "lok/tests/support.h"
#include <thread>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/log.h"

namespace ulvo_lok::testing {

namespace fs = std::filesystem;
using ulvo_ipc::Payload;
using ulvo_ipc::put_text;
using ulvo_ipc::put_u64;

namespace {

Payload put_quads(Payload payload, std::vector<WireSnapshot::Quad> const& quads)
{
    payload = put_u64(std::move(payload), quads.size());
    for (auto const& quad : quads)
        for (auto value : quad)
            payload = put_u64(std::move(payload), value);
    return payload;
}

Payload put_texts(Payload payload, std::vector<std::string> const& texts)
{
    payload = put_u64(std::move(payload), texts.size());
    for (auto const& text : texts)
        payload = put_text(std::move(payload), text);
    return payload;
}

}

// The order of the writes is the format, as no field carries a name. Lists such as ruler_tabs
// start with a count; cell_cursor and the single entries of reference_marks and function_list have
// none, so a reader must know their lengths.
Payload WireSnapshot::encode() const
{
    Payload p;
    for (auto value : { doc, revision, seq, invalidations, invalidate_all })
        p = put_u64(std::move(p), value);
    p = put_quads(std::move(p), invalid_rects);
    p = put_quads(std::move(p), cursor);
    p = put_u64(std::move(p), cursor_visible);
    p = put_text(std::move(p), mouse_pointer);
    p = put_quads(std::move(p), text_selection);
    p = put_quads(std::move(p), graphic_selection);
    for (auto value : { crop_mode, comment_changes, search_changes, size_changes })
        p = put_u64(std::move(p), value);
    p = put_quads(std::move(p), search_results);
    p = put_u64(std::move(p), search_cells);
    p = put_u64(std::move(p), search_place);
    p = put_text(std::move(p), context_menu);
    p = put_text(std::move(p), menu_states);
    p = put_texts(std::move(p), notices);
    p = put_texts(std::move(p), fonts_missing);
    p = put_u64(std::move(p), state_changes.size());
    for (auto const& [command, state] : state_changes)
        p = put_text(put_text(std::move(p), command), state);
    p = put_texts(std::move(p), window_notices);
    p = put_u64(std::move(p), ruler_tabs.size());
    for (auto tab : ruler_tabs)
        p = put_u64(std::move(p), tab);
    p = put_text(std::move(p), focus_text);
    for (auto value : { a11y_caret, a11y_sel_start, a11y_sel_end })
        p = put_u64(std::move(p), value);
    for (auto value : cell_cursor)
        p = put_u64(std::move(p), value);
    p = put_text(std::move(p), cell_formula);
    p = put_text(std::move(p), cell_address);
    p = put_u64(put_u64(std::move(p), parts_changes), header_changes);
    p = put_u64(std::move(p), reference_marks.size());
    for (auto const& mark : reference_marks)
        for (auto value : mark)
            p = put_u64(std::move(p), value);
    p = put_u64(std::move(p), function_list.size());
    for (auto const& hint : function_list)
        for (auto const& text : hint)
            p = put_text(std::move(p), text);
    p = put_text(std::move(p), formula_usage);
    p = put_u64(std::move(p), popup_seq);
    // Appended as they are, with no count written here, so cell_popup must already hold encoded
    // bytes; the same goes for table below.
    p.insert(p.end(), cell_popup.begin(), cell_popup.end());
    p = put_u64(std::move(p), cell_cursor_at);
    p.insert(p.end(), table.begin(), table.end());
    return p;
}

std::filesystem::path fixture(std::string_view name)
{
    return std::filesystem::path(ULVO_SOURCE_DIR) / "lok/tests/fixtures" / name;
}

base::Result<protocol::DocSnapshot> poll_until_ready(client::Feed& feed, std::uint64_t doc, std::uint64_t last_seq)
{
    // The deadline overload returns nullopt only from its timed wait, which time_point::max()
    // bypasses, so there is always a result to dereference.
    return *poll_until_ready(feed, doc, last_seq, std::chrono::steady_clock::time_point::max());
}

std::optional<base::Result<protocol::DocSnapshot>> poll_until_ready(client::Feed& feed, std::uint64_t doc, std::uint64_t last_seq,
    std::chrono::steady_clock::time_point deadline)
{
    // The feed keeps the waker after a wait that ran out and may call it later: what it wakes
    // outlives this call.
    struct Wait {
        std::mutex mutex;
        std::condition_variable changed;
        // Remembers a wake that arrives between the poll and the wait; the notification alone
        // would be lost, as nobody is waiting yet.
        bool woken = false;
    };
    auto wait = std::make_shared<Wait>();
    client::Waker wake = [wait] {
        std::lock_guard lock(wait->mutex);
        wait->woken = true;
        wait->changed.notify_one();
    };
    for (;;) {
        // The poll comes before the wait and without the mutex held, so a ready result is returned
        // even past the deadline, and a waker called from inside poll can take the lock.
        if (auto polled = feed.poll(doc, last_seq, wake))
            return std::move(*polled);
        std::unique_lock lock(wait->mutex);
        if (deadline == std::chrono::steady_clock::time_point::max())
            wait->changed.wait(lock, [&] { return wait->woken; });
        else if (!wait->changed.wait_until(lock, deadline, [&] { return wait->woken; }))
            return std::nullopt;
        // Cleared before the next poll, so a wake during that poll still ends the wait after it.
        wait->woken = false;
    }
}

std::vector<events::parse::UndoAction> history(client::LokClient& client, client::LokDoc const& doc, std::string_view list)
{
    auto values = doc.command_values(client, list);
    if (!values)
        throw std::runtime_error(fmt::format("no {} list: {}", list, values.error().text()));
    auto actions = events::parse::parse_undo_actions(*values);
    if (!actions)
        throw std::runtime_error(actions.error().text());
    return std::move(*actions);
}

// Returns the last state known for the command, whether or not it is the wanted one, so callers
// must compare it. A limit of 0 answers from earlier reports without polling. Running out of time
// ends the loop quietly, while a failed feed throws.
std::string ReportedStates::once_it_is(client::Feed& feed, std::uint64_t doc, std::string const& command, std::string_view wanted,
    std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (states[command] != wanted && std::chrono::steady_clock::now() < deadline) {
        auto polled = poll_until_ready(feed, doc, seq, deadline);
        if (!polled)
            break;
        if (!*polled)
            throw std::runtime_error("the feed failed: " + polled->error().text());
        seq = (*polled)->seq;
        // Every reported command is kept, not just the one asked for, so a later call for another
        // can return at once.
        for (auto const& change : (*polled)->state_changes)
            states[change.command] = change.state;
    }
    return states[command];
}

namespace {

struct GuiLog final : base::log::Logger {
    void write(base::log::Level level, std::string_view target, std::string_view message) override
    {
        std::lock_guard lock(mutex);
        lines += fmt::format("{} {}] {}\n", base::log::level_name(level), target, message);
    }
    std::mutex mutex;
    std::string lines;
};

// Null until gui_log installs the logger; the failure listener reads this pointer so that it does
// not install one itself.
std::atomic<GuiLog*> g_gui_log { nullptr };

GuiLog& gui_log()
{
    static GuiLog* log = [] {
        auto owned = std::make_unique<GuiLog>();
        // Taken before the move below, which leaves owned null.
        auto* raw = owned.get();
        (void)base::log::set_logger(std::move(owned), base::log::Filter::parse("debug"));
        g_gui_log.store(raw);
        return raw;
    }();
    return *log;
}

// A worker that died takes its reasons with it: when a test fails, the end of the log (the
// worker's relayed records and its native stack among them) follows the failure.
constexpr std::size_t LOG_TAIL_LINES = 80;

struct LogTailOnFailure final : ::testing::EmptyTestEventListener {
    void OnTestEnd(::testing::TestInfo const& test) override
    {
        auto* log = g_gui_log.load();
        if (!log || !test.result()->Failed())
            return;
        std::string lines;
        {
            std::lock_guard lock(log->mutex);
            lines = log->lines;
        }
        std::size_t start = lines.size();
        for (std::size_t seen = 0; start > 0; --start) {
            if (lines[start - 1] == '\n' && start != lines.size() && ++seen == LOG_TAIL_LINES)
                break;
        }
        std::fprintf(stdout, "--- the last lines of the log ---\n%s--- end of the log ---\n", lines.c_str() + start);
        std::fflush(stdout);
    }
};

// Initialising this constant is what registers the listener; googletest takes ownership of it,
// hence the bare new.
[[maybe_unused]] bool const g_log_tail_installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new LogTailOnFailure);
    return true;
}();

}

std::string gui_log_text()
{
    auto& log = gui_log();
    std::lock_guard lock(log.mutex);
    return log.lines;
}

// Looks at least once, then about every 10 ms. At the limit it returns the log even without the
// text, so callers must search the result themselves.
std::string gui_log_text_once_it_holds(std::string_view text, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto lines = gui_log_text();
        if (lines.find(text) != std::string::npos || std::chrono::steady_clock::now() >= deadline)
            return lines;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}
