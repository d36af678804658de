#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <span>

#include "base/error.h"
#include "base/named_mutex.h"
#include "lok/protocol/frame_kind.h"

// Document ids, and per document a count of the requests that may have changed it, so the GUI can
// tell whether what it holds is current.
namespace ulvo_lok::worker {

// The salt and counter rule, apart from the clock and the process.
std::uint64_t make_document_id(std::uint32_t salt, std::uint32_t n);
std::uint32_t document_id_salt(long long nanoseconds, int pid);

class Revisions {
public:
    // A fresh id, entered with revision 0. The upper half is a salt made once per process from the
    // clock's nanoseconds and the process id; the lower half counts from 1.
    std::uint64_t new_document_id();
    base::Result<std::uint64_t> document_revision(std::uint64_t document);
    void count(protocol::FrameKind kind, std::span<std::uint8_t const> payload);
    void forget(std::uint64_t document);

private:
    base::NamedMutex<std::map<std::uint64_t, std::uint64_t>> m_revisions { "the revisions lock" };
    std::atomic<std::uint64_t> m_counter { 1 };
};

}
