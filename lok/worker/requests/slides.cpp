/*
 * Checks slide requests and hands out stored layer bitmaps in pieces. The layers sit in one store,
 * keyed by document and guarded by one lock. A layer is freed with its last piece, and the
 * document's entry goes once no layer is left in it. A request that matches no waiting bytes
 * discards the whole entry.
 */
#include "lok/worker/requests/slides.h"

#include <algorithm>

namespace ulvo_lok::worker::requests {

base::NamedMutex<LayerStore>& layers_store()
{
    static base::NamedMutex<LayerStore> store("the layers lock");
    return store;
}

void forget_layers(std::uint64_t document)
{
    layers_store().lock()->erase(document);
}

base::Result<SlideRequest> read_slide_request(ulvo_ipc::PayloadReader& payload)
{
    auto document = TRY(payload.u64());
    auto part = TRY(payload.u64());
    auto width = TRY(payload.u64());
    auto height = TRY(payload.u64());
    // The part must fit a non-negative int32 and each size a uint32, so the casts below lose
    // nothing.
    if (part >= (std::uint64_t(1) << 31))
        return base::Error::invalid_input("bad part");
    if (width >= (std::uint64_t(1) << 32) || height >= (std::uint64_t(1) << 32))
        return base::Error::invalid_input("bad size");
    return SlideRequest { document, static_cast<std::int32_t>(part), static_cast<std::uint32_t>(width),
        static_cast<std::uint32_t>(height) };
}

base::Result<Reply> serve_layer_piece(Worker&, ulvo_ipc::PayloadReader& payload)
{
    auto document = TRY(payload.u64());
    auto index = TRY(payload.u64());
    auto offset = TRY(payload.u64());

    // Held until the reply is built, because `bitmap` points into the store.
    auto store = layers_store().lock();
    auto list = store->find(document);
    std::vector<std::uint8_t>* bitmap = nullptr;
    if (list != store->end() && index < list->second.size() && list->second[index])
        bitmap = &*list->second[index];
    // Offset 0 is let through even for an empty bitmap, which then gets a reply with size 0 and is
    // freed like any other.
    if (!bitmap || (offset != 0 && offset >= bitmap->size())) {
        // A piece out of turn means the GUI lost its place; nothing kept for it can still be used.
        if (list != store->end())
            store->erase(list);
        return base::Error::invalid_input(fmt::format("no layer {} from byte {} waits", index, offset));
    }

    std::uint64_t size = bitmap->size();
    // A layer of 20000000 bytes goes out as 16777216 bytes from offset 0, then 3222784 from offset
    // 16777216. That second piece reaches the size and frees the layer.
    auto end = std::min<std::uint64_t>(size, offset + LAYER_PIECE);
    auto reply = ulvo_ipc::put_u64({}, size);
    reply = ulvo_ipc::put_bytes(std::move(reply), std::span(*bitmap).subspan(offset, end - offset));
    if (offset + LAYER_PIECE >= size) {
        // The slot is emptied, not removed, so the indices of the other layers stay valid.
        list->second[index].reset();
        bool all_gone = std::ranges::none_of(list->second, [](auto const& layer) { return layer.has_value(); });
        if (all_gone)
            store->erase(list);
    }
    return reply;
}

}
