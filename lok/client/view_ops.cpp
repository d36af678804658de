/*
 * Turns document operations into requests to the worker and reads the replies back into plain
 * structs. Most are one round trip through `doc_request`, where a failed request or read returns
 * its error at once. Painting and the inputs paired with a revision split sending from taking the
 * reply: the first uses the wait to prepare memory, the second queues its whole batch before
 * reading an answer. Painting also chooses between shared memory and the pipe, and can fall from
 * one to the other within a call.
 */
#include "lok/client/view_ops.h"

#include <algorithm>

#include "base/log.h"
#include "lok/protocol/frame_kind.h"
#include "lok/protocol/snapshot_codec.h"

namespace ulvo_lok::client {

namespace {

using base::Result;
using ulvo_ipc::from_i32;
using ulvo_ipc::PayloadReader;
using ulvo_ipc::put_u64;

// The order inside the braces at a call is the order of the numbers in the payload. A signed
// variable has to go through `from_i32` first, since braces refuse the narrowing to an unsigned
// value.
Payload fields(std::initializer_list<std::uint64_t> values)
{
    Payload payload;
    for (auto value : values)
        payload = put_u64(std::move(payload), value);
    return payload;
}

// The type goes out doubled, so `Text` is sent as 0 and `End` as 2, with the text behind it.
Payload text_fields(TextInputType type, std::string_view text)
{
    return ulvo_ipc::put_text(put_u64({}, static_cast<std::uint64_t>(type) * 2), text);
}

}

Result<SizeAndZoom> LokDoc::size_and_zoom(LokClient& client) const
{
    auto reply = TRY(client.doc_request(*this, FrameKind::Size, {}));
    PayloadReader reader(reply);
    SizeAndZoom size;
    size.width = TRY(reader.u64());
    size.height = TRY(reader.u64());
    size.tile_pixels = TRY(protocol::read_i32_in_range(reader));
    size.tile_twips = TRY(protocol::read_i32_in_range(reader));
    // A reply may end after the four numbers, which leaves `size_changes` empty. Bytes beyond them
    // are read as the count, and a failed read there fails the whole call.
    if (!reader.rest().empty())
        size.size_changes = TRY(reader.u64());
    return size;
}

Result<PartList> LokDoc::parts(LokClient& client) const
{
    auto reply = TRY(client.doc_request(*this, FrameKind::Parts, {}));
    PayloadReader reader(reply);
    PartList list;
    list.current = TRY(reader.u64());
    auto count = TRY(reader.u64());
    // An entry that does not parse fails the call, so the caller gets the full list or an error,
    // not a part of it.
    for (std::uint64_t i = 0; i < count; ++i)
        list.parts.push_back(TRY(sheet::parse_part_info(reader)));
    return list;
}

Result<void> LokDoc::set_part(LokClient& client, std::uint64_t part) const
{
    TRY(client.doc_request(*this, FrameKind::SetPart, fields({ part })));
    return {};
}

Result<void> LokDoc::set_view_area(LokClient& client, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
    std::uint32_t tile_pixels, std::int32_t tile_twips) const
{
    TRY(client.doc_request(*this, FrameKind::SetViewArea,
        fields({ from_i32(x), from_i32(y), from_i32(width), from_i32(height), tile_pixels, from_i32(tile_twips) })));
    return {};
}

Result<std::vector<sheet::PageRect>> LokDoc::part_rectangles(LokClient& client) const
{
    auto reply = TRY(client.doc_request(*this, FrameKind::PartRectangles, {}));
    PayloadReader reader(reply);
    return sheet::parse_page_rects(TRY(reader.text()));
}

Result<std::string> LokDoc::selected_text(LokClient& client) const
{
    auto reply = TRY(client.doc_request(*this, FrameKind::SelectedText, {}));
    PayloadReader reader(reply);
    return reader.text();
}

Result<void> LokDoc::complete_function(LokClient& client, std::string_view name) const
{
    LOG_INFO("ulvo_lok::client::doc", "lok: completes a function");
    TRY(client.doc_request(*this, FrameKind::CompleteFunction, ulvo_ipc::put_text({}, name)));
    return {};
}

Result<Tile> LokDoc::paint_tile(LokClient& client, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
    std::uint32_t pixel_width, std::uint32_t pixel_height) const
{
    auto request = fields({ from_i32(x), from_i32(y), from_i32(width), from_i32(height), pixel_width, pixel_height });
    // Four bytes a pixel, widened before multiplying so the product does not wrap at 32 bits: 256
    // by 256 pixels give 262,144 bytes, which is four units of the pool.
    auto bytes = std::uint64_t { pixel_width } * pixel_height * 4;
    auto* shared = client.shared_tiles();
    // A slot of its own, else the staging room when the slots are all held.
    auto slot = shared ? shared->take(bytes) : std::nullopt;
    // Without a slot the tile must fit the staging room; a larger one goes straight to the pipe
    // and leaves the shared memory in use for others.
    if (shared && (slot || bytes <= shared->staging().size())) {
        // Offset 0 is the start of the staging room, which lies before the slots. The request is
        // copied here, not moved, because the pipe path below may still have to send the same six
        // fields.
        auto sent = client.send_doc_request(*this, FrameKind::PaintTileShared, ulvo_ipc::put_u64(request, slot ? slot->offset : 0));
        Tile tile;
        // The memory the staged pixels are copied into, made while the engine paints: the view
        // keeps a screen's tiles, so a new one most often lands in fresh pages, and faulting in its
        // 64 pages took the copy 210 us against 36 into pages already there.
        if (sent && !slot)
            tile.pixels.resize(bytes);
        // A failed send has no reply to take, so its error goes through the same check as an error
        // the worker answers with.
        auto reply = sent ? client.take_reply(*sent) : Result<Payload>(sent.error());
        if (reply) {
            PayloadReader reader(*reply);
            tile.invalidations = TRY(reader.u64());
            if (slot) {
                tile.held = std::move(slot->bytes);
                return tile;
            }
            // Copied out before the worker lock is let go: the next tile overwrites the staging room.
            std::copy_n(shared->staging().begin(), bytes, tile.pixels.begin());
            return tile;
        }
        // A worker that cannot paint there says so once; its tiles come through the pipe from then on.
        auto const& text = reply.error().text();
        // Just these two texts lead to the pipe. Another error belongs to this request and goes to
        // the caller, with the shared memory kept.
        if (text != protocol::NO_SHARED_TILES && text != fmt::format("unknown request {}", FrameKind::PaintTileShared))
            return std::move(reply).error();
        LOG_INFO("ulvo_lok::client::doc", "lok: tiles come through the pipe: {}", text);
        client.drop_shared_tiles();
    }
    auto reply = TRY(client.doc_request(*this, FrameKind::PaintTile, std::move(request)));
    PayloadReader reader(reply);
    Tile tile;
    // Has to be read before the erase below, which shifts the pixels to the front of the buffer
    // the reader looks at.
    tile.invalidations = TRY(reader.u64());
    // The count goes; the pixels stay where the reply put them.
    reply.erase(reply.begin(), reply.begin() + 8);
    tile.pixels = std::move(reply);
    return tile;
}

Result<void> LokDoc::mouse(LokClient& client, std::int32_t type, std::int32_t x, std::int32_t y, std::int32_t count,
    std::int32_t buttons, std::int32_t modifiers) const
{
    TRY(client.doc_request(*this, FrameKind::Mouse,
        fields({ from_i32(type), from_i32(x), from_i32(y), from_i32(count), from_i32(buttons), from_i32(modifiers) })));
    return {};
}

Result<void> LokDoc::key(LokClient& client, char32_t character, std::int32_t key_code) const
{
    TRY(client.doc_request(*this, FrameKind::Key, fields({ std::uint64_t { character }, from_i32(key_code) })));
    return {};
}

Result<void> LokDoc::text_input(LokClient& client, TextInputType type, std::string_view text) const
{
    TRY(client.doc_request(*this, FrameKind::TextInput, text_fields(type, text)));
    return {};
}

namespace {

// Sends a revision query right behind each input, all before the first reply is taken, then takes
// the replies in sending order. Two inputs go out as input, revision, input, revision, and give
// two answers in the order of `inputs`; an empty span gives an empty list.
std::vector<LokDoc::InputAndRevision> inputs_with_revisions(LokClient& client, LokDoc const& doc, std::span<std::pair<FrameKind, Payload> const> inputs)
{
    using Sent = Result<LokClient::Sent>;
    std::vector<std::pair<Sent, Sent>> sent;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        auto const& [kind, payload] = inputs[i];
        auto input = client.send_doc_request(doc, kind, payload, true);
        // The last argument is true while another request of the batch follows, so just the final
        // revision query passes false. For two inputs the four sends pass true, true, true, false.
        sent.emplace_back(std::move(input), client.send_doc_request(doc, FrameKind::Revision, {}, i + 1 < inputs.size()));
    }
    auto take = [&](Sent const& request) -> Result<Payload> {
        if (!request)
            return request.error();
        return client.take_reply(*request);
    };
    std::vector<LokDoc::InputAndRevision> taken;
    // A failure stays in its own field: an input that failed still has its revision taken, and the
    // later pairs are still read. Stopping early would leave replies to requests already sent
    // untaken.
    for (auto const& [input, revision] : sent) {
        LokDoc::InputAndRevision answer { {}, 0 };
        if (auto reply = take(input); !reply)
            answer.result = std::move(reply).error();
        if (auto reply = take(revision); reply)
            answer.revision = PayloadReader(*reply).u64();
        else
            answer.revision = std::move(reply).error();
        taken.push_back(std::move(answer));
    }
    return taken;
}

}

std::vector<LokDoc::InputAndRevision> LokDoc::text_inputs_with_revisions(LokClient& client,
    std::span<std::pair<TextInputType, std::string_view> const> texts) const
{
    std::vector<std::pair<FrameKind, Payload>> inputs;
    for (auto [type, text] : texts)
        inputs.emplace_back(FrameKind::TextInput, text_fields(type, text));
    return inputs_with_revisions(client, *this, inputs);
}

LokDoc::InputAndRevision LokDoc::key_with_revision(LokClient& client, char32_t character, std::int32_t key_code) const
{
    std::pair<FrameKind, Payload> input { FrameKind::Key, fields({ std::uint64_t { character }, from_i32(key_code) }) };
    // One input gives one answer, so `front` is there to take. The span points at the local
    // `input`, which outlives the call.
    return std::move(inputs_with_revisions(client, *this, { &input, 1 }).front());
}

LokDoc::InputAndRevision LokDoc::mouse_with_revision(LokClient& client, std::int32_t type, std::int32_t x, std::int32_t y, std::int32_t count,
    std::int32_t buttons, std::int32_t modifiers) const
{
    std::pair<FrameKind, Payload> input { FrameKind::Mouse,
        fields({ from_i32(type), from_i32(x), from_i32(y), from_i32(count), from_i32(buttons), from_i32(modifiers) }) };
    return std::move(inputs_with_revisions(client, *this, { &input, 1 }).front());
}

Result<void> LokDoc::graphic_selection(LokClient& client, std::int32_t start_x, std::int32_t start_y, std::int32_t end_x,
    std::int32_t end_y) const
{
    // The leading 0 marks the start point and the 1 below the end point. The end is sent after the
    // start has been answered, and not at all if the start failed.
    TRY(client.doc_request(*this, FrameKind::GraphicSelection, fields({ 0, from_i32(start_x), from_i32(start_y) })));
    TRY(client.doc_request(*this, FrameKind::GraphicSelection, fields({ 1, from_i32(end_x), from_i32(end_y) })));
    return {};
}

Result<StepResult> LokDoc::step(LokClient& client, std::int32_t step, std::optional<StepKey> key) const
{
    // Without a key its two fields are sent as zeros, so the payload has three numbers either way.
    auto payload = key ? fields({ from_i32(step), std::uint64_t { key->character }, from_i32(key->key_code) })
                       : fields({ from_i32(step), 0, 0 });
    auto reply = TRY(client.doc_request(*this, FrameKind::Step, std::move(payload)));
    PayloadReader reader(reply);
    auto reached = TRY(reader.u64());
    // A negative number arrives as a u64 with the top bit set, -1 as 18446744073709551615; read as
    // signed it is below zero and gives the default result instead of a position.
    if (static_cast<std::int64_t>(reached) < 0)
        return StepResult {};
    return StepResult { reached };
}

}
