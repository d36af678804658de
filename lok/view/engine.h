#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/error.h"
#include "lok/client/lok_client.h"
#include "lok/client/view_ops.h"
#include "lok/sheet/parts.h"
#include "lok/view/input.h"
#include "lok/view/tile.h"

namespace ulvo_lok::view {

namespace clip {
class SystemClipboard;
}

// The document's size with the ratio the engine measured it at, and its page rectangles.
struct SizeRead {
    client::SizeAndZoom size;
    std::vector<sheet::PageRect> pages;
};

// What a view asks of the engine that holds its document. Every call takes "the worker lock" for
// itself and holds it for all of its requests, so the calls of one view never interleave with any
// other request to the same worker. Called off the main thread.
class ViewEngine {
public:
    virtual ~ViewEngine() = default;
    // One square tile of `side` device pixels.
    virtual base::Result<client::Tile> paint_tile(TileKey key, std::uint32_t side) = 0;
    // The requests of one input, then (except after a client area) the document revision.
    virtual InputOutcome apply_input(ViewInput const& input) = 0;
    // Inputs queued one behind the other, each as `apply_input` would serve it, in order; an
    // engine may write the requests of all before it reads the first answer.
    virtual std::vector<InputOutcome> apply_inputs(std::span<ViewInput const> inputs);
    // The size, then the page rectangles.
    virtual base::Result<SizeRead> read_size() = 0;
};

// The engine behind a worker's client, for one document.
std::shared_ptr<ViewEngine> client_engine(client::SharedClient client, client::LokDoc doc, std::shared_ptr<clip::SystemClipboard> clipboard);

// The size and page rectangles of a document just opened, read under the worker lock.
base::Result<SizeRead> read_open_info(client::LokClient& client, client::LokDoc const& doc);

}
