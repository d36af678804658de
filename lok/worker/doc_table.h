#pragma once

#include <cstdint>
#include <map>

#include "base/named_mutex.h"
#include "lok/worker/ffi.h"

namespace ulvo_lok::worker {

// One open document: the engine document and the view that was current when it was loaded.
struct DocEntry {
    ffi::Document document;
    std::int32_t view;
};

using DocTable = std::map<std::uint64_t, DocEntry>;

// The open documents of the process, behind "the docs lock".
base::NamedMutex<DocTable>& docs();

}
