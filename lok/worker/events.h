#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "lok/worker/ffi.h"

// The per-document event state: what the engine's callbacks said about each open document. Open
// registers a document here and close withdraws it; the zoom pair the size request reports lives
// here too.
namespace ulvo_lok::events {

// Enters a fresh record under `key` (replacing one already there), then prepares the document for
// rendering and registers the engine's document callback. The table's lock is never held across
// the engine calls: the engine may call back from inside them.
void register_document(std::uint64_t key, ffi::Document& document);
// Clears the engine's document callback first, then drops the record.
void unregister_document(std::uint64_t key, ffi::Document& document);
bool is_registered(std::uint64_t key);

// The tile pixel size and tile twips last set for the document; (0, 0) until set or when unknown.
void set_client_zoom(std::uint64_t key, std::int32_t tile_pixels, std::int32_t tile_twips);
std::pair<std::int32_t, std::int32_t> client_zoom(std::uint64_t key);

// Applies the engine's focused paragraph as an accessibility focus change.
void inject_a11y_focus(std::uint64_t key, std::string_view payload);

// The engine's callback for one document; `data` carries the document's key.
void document_callback(int type, char const* payload, void* data);

}
