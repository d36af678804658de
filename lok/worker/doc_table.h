#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/named_mutex.h"
#include "lok/worker/ffi.h"
#include "lok/worker/found_cells.h"

namespace ulvo_lok::worker {

// One open document: the engine document and the view that was current when it was loaded.
struct DocEntry {
    ffi::Document document;
    std::int32_t view;
    // The cells the last find-all found, which the steps after it are placed among.
    std::vector<CellSpan> found {};
};

using DocTable = std::map<std::uint64_t, DocEntry>;

// The open documents of the worker, behind "the docs lock".
using Documents = base::NamedMutex<DocTable>;

base::Error no_such_document();

// Runs `body` on an open document with its view made current, under the docs lock; an id that is
// not open fails with "no such document" and the engine is not called.
template<typename Body>
auto with_document(Documents& docs, std::uint64_t id, Body&& body) -> decltype(body(std::declval<DocEntry&>()))
{
    auto table = docs.lock();
    auto entry = table->find(id);
    if (entry == table->end())
        return no_such_document();
    entry->second.document.set_view(entry->second.view);
    return body(entry->second);
}

}
