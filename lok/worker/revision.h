#pragma once

#include <cstdint>
#include <span>

#include "base/error.h"
#include "lok/worker/dispatch.h"

// Document ids, and per document a count of the requests that may have changed it, so the GUI can
// tell whether what it holds is current.
namespace ulvo_lok::worker {

// A fresh id, entered with revision 0. The upper half is a salt made once per process from the
// clock's nanoseconds and the process id; the lower half counts from 1.
std::uint64_t new_document_id();
// The salt and counter rule, apart from the clock and the process.
std::uint64_t make_document_id(std::uint32_t salt, std::uint32_t n);
std::uint32_t document_id_salt(long long nanoseconds, int pid);

base::Result<std::uint64_t> document_revision(std::uint64_t document);
void count_revision(FrameKind kind, std::span<std::uint8_t const> payload);
void forget_revision(std::uint64_t document);

base::Result<Reply> serve_revision_check(ffi::Office& office, ulvo_ipc::PayloadReader& payload);
base::Result<Reply> serve_revision(ffi::Office& office, ulvo_ipc::PayloadReader& payload);

}
