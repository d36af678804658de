/*
 * Sends a document's copy, paste and cut as one request each; copy decodes the reply, while the
 * other two only pass on a failure.
 */
#include "lok/client/clipboard_ops.h"

#include "lok/protocol/frame_kind.h"

namespace ulvo_lok::client {

using base::Result;

Result<std::vector<Flavour>> LokDoc::copy(LokClient& client) const
{
    auto reply = TRY(client.doc_request(*this, FrameKind::Copy, {}));
    ulvo_ipc::PayloadReader reader(reply);
    auto count = TRY(reader.u64());
    std::vector<Flavour> flavours;
    // No memory is reserved from the count; one that is too high ends in a read error at the first
    // missing field.
    for (std::uint64_t i = 0; i < count; ++i) {
        auto type = TRY(reader.text());
        flavours.push_back({ std::move(type), TRY(reader.bytes()) });
    }
    return flavours;
}

std::size_t paste_capacity(std::string_view type)
{
    // For "text/plain" this is 8 + 2 * 4 + 10 = 26 bytes, which leaves 67108838 for the data.
    auto fields = sizeof(std::uint64_t) + 2 * sizeof(std::uint32_t) + type.size();
    // A type too long for a frame gives 0; the unsigned subtraction would otherwise wrap to a huge
    // capacity.
    return fields < ulvo_ipc::FRAME_CAP ? ulvo_ipc::FRAME_CAP - fields : 0;
}

Result<void> LokDoc::paste(LokClient& client, std::string_view type, std::span<std::uint8_t const> data) const
{
    if (data.size() > paste_capacity(type))
        return base::Error::invalid_input(
            fmt::format("a paste of {} bytes is over the {} one paste carries", data.size(), paste_capacity(type)));
    auto fields = ulvo_ipc::put_bytes(ulvo_ipc::put_text({}, type), data);
    TRY(client.doc_request(*this, FrameKind::Paste, std::move(fields)));
    return {};
}

Result<void> LokDoc::cut(LokClient& client) const
{
    TRY(client.doc_request(*this, FrameKind::Cut, {}));
    return {};
}

}
