/*
 * Issues document ids and keeps a revision number for each one. An id enters the map at revision
 * 0, is raised by requests that may change the document, and leaves when forgotten. The map has
 * its own lock, and the id counter is atomic. Raising errs towards too often: a needless count
 * costs a refresh, a missed one would pass off old content as current.
 */
#include "lok/worker/revision.h"

#include <chrono>
#include <unistd.h>

#include "ipc/payload.h"
#include "lok/worker/doc_table.h"

namespace ulvo_lok::worker {

namespace {

// Keys, mouse, actions, text, paste, cut, graphic selection, function completion and part steps
// may change their document; nothing else does.
bool may_revise(protocol::FrameKind kind)
{
    using protocol::FrameKind;
    // A new frame kind that can change a document has to be listed here; the default leaves the
    // revision as it is.
    switch (kind) {
    case FrameKind::Key:
    case FrameKind::Mouse:
    case FrameKind::RunAction:
    case FrameKind::TextInput:
    case FrameKind::Paste:
    case FrameKind::Cut:
    case FrameKind::GraphicSelection:
    case FrameKind::CompleteFunction:
    case FrameKind::Step:
        return true;
    default:
        return false;
    }
}

std::uint32_t process_salt()
{
    // Computed once on first use, so all ids of this process share their upper half.
    static std::uint32_t const salt = [] {
        auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
        long long nanoseconds = 0;
        // A clock at or before the epoch leaves 0. Otherwise this is the part within the second,
        // at most 999999999, which fits 32 bits.
        if (since_epoch.count() > 0)
            nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() % 1000000000;
        return document_id_salt(nanoseconds, ::getpid());
    }();
    return salt;
}

}

std::uint32_t document_id_salt(long long nanoseconds, int pid)
{
    return static_cast<std::uint32_t>(nanoseconds) ^ static_cast<std::uint32_t>(pid);
}

std::uint64_t make_document_id(std::uint32_t salt, std::uint32_t n)
{
    // Salt 3 and n 5 give 3 x 4294967296 + 5 = 12884901893. The lower half has room for any 32-bit
    // n, so the two never mix.
    return (static_cast<std::uint64_t>(salt) << 32) + n;
}

std::uint64_t Revisions::new_document_id()
{
    auto n = m_counter.fetch_add(1);
    auto id = make_document_id(process_salt(), static_cast<std::uint32_t>(n));
    m_revisions.lock()->insert_or_assign(id, 0);
    return id;
}

base::Result<std::uint64_t> Revisions::document_revision(std::uint64_t document)
{
    auto revisions = m_revisions.lock();
    auto it = revisions->find(document);
    if (it == revisions->end())
        return no_such_document();
    return it->second;
}

void Revisions::count(protocol::FrameKind kind, std::span<std::uint8_t const> payload)
{
    if (!may_revise(kind))
        return;
    ulvo_ipc::PayloadReader reader(payload);
    // A payload too short for an id names no document, so nothing is counted.
    auto document = reader.u64();
    if (!document)
        return;
    if (kind == protocol::FrameKind::Mouse) {
        // A bare pointer move changes nothing; anything with a button may.
        auto type = reader.u64();
        bool whole = type.has_value();
        std::uint64_t buttons = 0;
        // After the type come x, y, click count and buttons; each value overwrites the last, so
        // the fourth, the buttons, remains.
        for (int i = 0; i < 4 && whole; ++i) {
            auto value = reader.u64();
            whole = value.has_value();
            if (whole)
                buttons = *value;
        }
        // A payload cut short is not `whole` and still counts as a possible change.
        if (whole && *type == 2 && buttons == 0)
            return;
    }
    auto revisions = m_revisions.lock();
    // An id not in the map is skipped, not added, so a late request cannot bring back a forgotten
    // document.
    if (auto it = revisions->find(*document); it != revisions->end())
        ++it->second;
}

void Revisions::forget(std::uint64_t document)
{
    m_revisions.lock()->erase(document);
}

}
