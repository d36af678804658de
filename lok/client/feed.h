#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "base/named_mutex.h"
#include "lok/protocol/snapshot.h"

namespace ulvo_lok::client {

// The feed hands out the records the worker sends, as they are.
using protocol::DocSnapshot;

// Called when the feed changed; the task behind it polls again.
using Waker = std::function<void()>;

// None while nothing new is there for the caller (its waker is parked), else the snapshot or an error.
using FeedPoll = std::optional<base::Result<DocSnapshot>>;

// A lagging view gets one merged snapshot, so the one-shot lists grow while nobody takes them.
// Past these bounds the merge gives up on the details: rectangles turn into "invalidate all",
// and the oldest notices go.
inline constexpr std::size_t MERGED_RECTS_CAP = 4096;
inline constexpr std::size_t MERGED_NOTICES_CAP = 1024;

// The meeting point of one worker's event reader and the views of its documents: per document
// the newest untaken snapshot, with the one-shot parts of every snapshot since the last take.
class Feed {
public:
    // After the worker answered an open request; keeps an entry that early snapshots made.
    void add_document(std::uint64_t doc);
    // After a close; later snapshots of the document are dropped.
    void remove_document(std::uint64_t doc);
    void update(std::uint64_t doc, DocSnapshot snapshot);
    // The worker's output has ended: every poll fails from now on.
    void mark_gone();
    // Hands out a pending snapshot newer than `last_seq`, or parks the waker.
    FeedPoll poll(std::uint64_t doc, std::uint64_t last_seq, Waker const& waker);

private:
    struct State {
        std::vector<Waker> waiters;
        std::unordered_map<std::uint64_t, std::optional<DocSnapshot>> docs;
        std::unordered_set<std::uint64_t> closed;
        bool gone { false };
    };

    // Takes the waiters out under the lock and wakes them after it is released.
    template<typename Change>
    void change_and_wake(Change change);

    base::NamedMutex<State> m_state { "the feed lock" };
};

// Folds an untaken older snapshot into a newer one: lasting fields keep the newer values,
// one-shot lists hold the older items first.
void merge_snapshot(DocSnapshot& newer, DocSnapshot&& older);

// The older pairs whose command the newer list does not mention, then all newer pairs.
std::vector<protocol::StateChange> merge_state_changes(std::vector<protocol::StateChange> older, std::vector<protocol::StateChange> newer);

}
