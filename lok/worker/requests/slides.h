#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "base/error.h"
#include "base/named_mutex.h"
#include "lok/worker/dispatch.h"

// Slide layer bitmaps rendered for a document wait here until the GUI has fetched them piece by
// piece; each is freed as soon as its last piece has gone out.
namespace ulvo_lok::worker::requests {

// The most bitmap bytes one reply carries, far inside the frame cap and a u32 length.
inline constexpr std::uint64_t LAYER_PIECE = 16777216;

// Per document the layers of its last slide request; a layer is gone once fully sent.
using LayerStore = std::map<std::uint64_t, std::vector<std::optional<std::vector<std::uint8_t>>>>;

base::NamedMutex<LayerStore>& layers_store();
void forget_layers(std::uint64_t document);

struct SlideRequest {
    std::uint64_t document;
    std::int32_t part;
    std::uint32_t width;
    std::uint32_t height;
};
// Reads and checks a slide request before the engine is asked anything.
base::Result<SlideRequest> read_slide_request(ulvo_ipc::PayloadReader& payload);

base::Result<Reply> serve_layer_piece(Worker& worker, ulvo_ipc::PayloadReader& payload);

}
