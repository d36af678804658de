#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "lok/worker/dispatch.h"

// Copy, cut and paste between the program and the engine's own clipboard of a document; the
// program keeps the system clipboard itself.
namespace ulvo_lok::worker::requests {

// A copy: the flavours the engine makes of the selection; none when nothing is selected.
base::Result<Reply> serve_copy(Worker& worker, ulvo_ipc::PayloadReader& payload);
// A cut: removes the selection, which the program has copied before.
base::Result<Reply> serve_cut(Worker& worker, ulvo_ipc::PayloadReader& payload);

// A paste: puts one checked flavour on the engine's clipboard and pastes it; a paste the engine
// did not take is undone.
base::Result<Reply> serve_paste(Worker& worker, ulvo_ipc::PayloadReader& payload);

base::Result<std::vector<ffi::Flavour>> doc_copy(Worker& worker, std::uint64_t id);
base::Result<void> doc_cut(Worker& worker, std::uint64_t id);
base::Result<void> doc_paste(Worker& worker, std::uint64_t id, std::string_view type, std::span<std::uint8_t const> data);

}
