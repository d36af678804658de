/*
 * Keeps at most one pending snapshot per document and wakes parked pollers when something changes.
 * An update folds the untaken snapshot into the arriving one, so a slow view gets a single merged
 * record; a poll takes it out or parks a waker. State is touched under one lock, and wakers run
 * after it is released.
 */
#include "lok/client/feed.h"

#include <algorithm>

namespace ulvo_lok::client {

namespace {

// Appends the newer items to the older list and moves the result back, so arrival order is kept.
template<typename T>
void prepend(std::vector<T>& newer, std::vector<T>&& older)
{
    older.insert(older.end(), std::make_move_iterator(newer.begin()), std::make_move_iterator(newer.end()));
    newer = std::move(older);
}

void cap_notices(std::vector<std::string>& notices)
{
    if (notices.size() <= MERGED_NOTICES_CAP)
        return;
    // Drops from the front, where the oldest are: of 1030 notices the first 6 go.
    notices.erase(notices.begin(), notices.end() - static_cast<std::ptrdiff_t>(MERGED_NOTICES_CAP));
}

}

std::vector<protocol::StateChange> merge_state_changes(std::vector<protocol::StateChange> older, std::vector<protocol::StateChange> newer)
{
    // These views point into the strings of the newer list, so the filtering has to be finished
    // before that list is moved from.
    std::unordered_set<std::string_view> newer_commands;
    for (auto const& change : newer)
        newer_commands.insert(change.command);
    std::erase_if(older, [&](protocol::StateChange const& change) { return newer_commands.contains(change.command); });
    older.insert(older.end(), std::make_move_iterator(newer.begin()), std::make_move_iterator(newer.end()));
    return older;
}

void merge_snapshot(DocSnapshot& newer, DocSnapshot&& older)
{
    newer.invalidate_all = newer.invalidate_all || older.invalidate_all;
    // Exactly 4096 rectangles are still kept; 4000 older and 97 newer make 4097 and become one
    // full redraw.
    if (older.invalid_rects.size() + newer.invalid_rects.size() > MERGED_RECTS_CAP) {
        // Redrawing everything costs less than walking this many rectangles.
        newer.invalidate_all = true;
        newer.invalid_rects.clear();
    } else {
        prepend(newer.invalid_rects, std::move(older.invalid_rects));
    }
    prepend(newer.notices, std::move(older.notices));
    cap_notices(newer.notices);
    prepend(newer.window_notices, std::move(older.window_notices));
    cap_notices(newer.window_notices);
    newer.state_changes = merge_state_changes(std::move(older.state_changes), std::move(newer.state_changes));
    // A menu's states travel with it: a newer menu without states keeps none of the older's.
    if (!newer.context_menu) {
        newer.context_menu = std::move(older.context_menu);
        newer.menu_states = std::move(older.menu_states);
    }
}

// The change returns whether anyone needs waking. Waiters are not kept per document, so views of
// other documents wake too, find nothing new and park again.
template<typename Change>
void Feed::change_and_wake(Change change)
{
    std::vector<Waker> woken;
    {
        auto state = m_state.lock();
        if (!change(*state))
            return;
        woken = std::move(state->waiters);
        state->waiters.clear();
    }
    // Outside the lock, because a waker may poll at once and would need it.
    for (auto& waker : woken)
        waker();
}

void Feed::add_document(std::uint64_t doc)
{
    auto state = m_state.lock();
    state->docs.try_emplace(doc);
}

void Feed::remove_document(std::uint64_t doc)
{
    change_and_wake([doc](State& state) {
        state.docs.erase(doc);
        // Remembered because update creates missing entries, and a late snapshot would bring the
        // document back.
        state.closed.insert(doc);
        return true;
    });
}

void Feed::update(std::uint64_t doc, DocSnapshot snapshot)
{
    change_and_wake([doc, &snapshot](State& state) {
        if (state.closed.contains(doc))
            return false;
        auto& pending = state.docs[doc];
        // The arriving snapshot is the one that survives, so the pending record carries its
        // sequence number.
        if (pending)
            merge_snapshot(snapshot, std::move(*pending));
        pending = std::move(snapshot);
        return true;
    });
}

void Feed::mark_gone()
{
    change_and_wake([](State& state) {
        state.gone = true;
        return true;
    });
}

FeedPoll Feed::poll(std::uint64_t doc, std::uint64_t last_seq, Waker const& waker)
{
    // Held from the checks through the parking, so no change can slip in between and leave the
    // waker asleep.
    auto state = m_state.lock();
    if (state->gone)
        return base::Result<DocSnapshot>(base::Error(base::ErrorKind::BrokenPipe, "the lok worker is gone"));
    auto entry = state->docs.find(doc);
    if (entry == state->docs.end())
        return base::Result<DocSnapshot>(base::Error::other("no such document"));
    auto& pending = entry->second;
    // With a pending number of 7, a caller at 6 takes it, while one at 7 parks and the snapshot
    // stays.
    if (pending && pending->seq > last_seq) {
        auto snapshot = std::move(*pending);
        pending.reset();
        return base::Result<DocSnapshot>(std::move(snapshot));
    }
    state->waiters.push_back(waker);
    return std::nullopt;
}

}
