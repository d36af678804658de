/*
 * Serves copy, cut and paste on one document through the engine's own commands. Each `serve_`
 * function decodes the payload and leaves the work to its `doc_` partner, which runs inside
 * `with_document`. Cut then looks at the selection and paste at the undo list, so a command that
 * had no effect becomes an error instead of an empty success.
 */
#include "lok/worker/requests/clipboard.h"

#include "base/log.h"
#include "lok/paste/image_sources.h"
#include "lok/paste/paste_data.h"
#include "lok/worker/command_runner.h"
#include "lok/worker/undo_list.h"
#include "lok/worker/worker.h"

namespace ulvo_lok::worker::requests {

namespace {

using base::Error;
using base::Result;

constexpr char const* TARGET = "ulvo_lok::worker::input";

// Asked of the engine in this order; it leaves out those it cannot make.
std::vector<std::string> const COPY_FLAVOURS = { "text/html", "text/plain;charset=utf-8", "image/png" };

constexpr std::int32_t NOTHING_SELECTED = 0;
// What a selected object, such as an inserted picture, gives.
constexpr std::int32_t COMPLEX_SELECTION = 3;

constexpr char const* PASTE_ARGUMENTS = R"({"AnchorType":{"type":"unsigned short","value":"1"},)"
                                        R"("IgnoreComments":{"type":"boolean","value":"true"},)"
                                        R"("SkipDetection":{"type":"boolean","value":"true"}})";

}

Result<std::vector<ffi::Flavour>> doc_copy(Worker& worker, std::uint64_t id)
{
    return with_document(worker.docs(), id, [](DocEntry& entry) -> Result<std::vector<ffi::Flavour>> {
        // Nothing selected is a normal, empty answer; an empty list after a real copy is an error
        // below.
        if (entry.document.selection_type() == NOTHING_SELECTED)
            return std::vector<ffi::Flavour> {};
        TRY(entry.document.post_uno_command(".uno:Copy", std::nullopt, false));
        auto flavours = TRY(entry.document.clipboard(COPY_FLAVOURS));
        if (flavours.empty())
            return Error::other("the copy produced no flavor");
        return flavours;
    });
}

Result<Reply> serve_copy(Worker& worker, ulvo_ipc::PayloadReader& payload)
{
    auto id = TRY(payload.u64());
    auto flavours = ffi::trim_text_flavours(TRY(doc_copy(worker, id)));
    LOG_INFO(TARGET, "lok-worker: copied {} flavors", flavours.size());
    // The reply is a count, then a type and its bytes for each flavour, so an empty copy is just
    // the number 0.
    auto reply = ulvo_ipc::put_u64({}, flavours.size());
    for (auto const& flavour : flavours)
        reply = ulvo_ipc::put_bytes(ulvo_ipc::put_text(std::move(reply), flavour.type), flavour.bytes);
    return Reply { std::move(reply) };
}

Result<void> doc_cut(Worker& worker, std::uint64_t id)
{
    return with_document(worker.docs(), id, [](DocEntry& entry) -> Result<void> {
        TRY(entry.document.post_uno_command(".uno:Cut", std::nullopt, false));
        // A selection that is still there is the sign that the cut did not take hold.
        if (entry.document.selection_type() != NOTHING_SELECTED)
            return Error::other("the selection survived the cut");
        return {};
    });
}

Result<Reply> serve_cut(Worker& worker, ulvo_ipc::PayloadReader& payload)
{
    TRY(doc_cut(worker, TRY(payload.u64())));
    return Reply { ulvo_ipc::Payload {} };
}

Result<void> doc_paste(Worker& worker, std::uint64_t id, std::string_view type, std::span<std::uint8_t const> data)
{
    return with_document(worker.docs(), id, [&](DocEntry& entry) -> Result<void> {
        auto& document = entry.document;
        // Read before the paste is posted, so that comparing it with `after` shows the steps this
        // paste added.
        auto before = TRY(undo_actions_of(document));
        TRY(document.set_clipboard(type, data));
        TRY(document.post_uno_command(".uno:Paste", PASTE_ARGUMENTS, false));
        auto after = TRY(undo_actions_of(document));
        auto growth = new_undo_entries(before, after);
        // An anchored comparison with no new entry proves that nothing was pasted. Without an
        // anchor a count of 0 proves nothing, so the paste is taken as done.
        auto moved = growth.count > 0 || !growth.anchored;
        // A picture must also end up selected. An image/png paste that adds one step but leaves
        // another selection type is undone by one step and refused, while text/html with one new
        // step passes here.
        if (moved && (type != "image/png" || document.selection_type() == COMPLEX_SELECTION))
            return {};
        // Without an anchor only the growth is known to be ours; older entries are never undone.
        for (std::size_t i = 0; i < growth.count; ++i)
            TRY(document.post_uno_command(".uno:Undo", std::nullopt, false));
        LOG_WARN(TARGET, "lok-worker: paste of {} failed, {} steps undone", type, growth.count);
        return Error::other(fmt::format("the engine did not paste {}", type));
    });
}

Result<Reply> serve_paste(Worker& worker, ulvo_ipc::PayloadReader& payload)
{
    auto id = TRY(payload.u64());
    auto type = TRY(payload.text());
    auto data = TRY(payload.bytes());
    // Checked before the document is touched, so a refused paste leaves its clipboard and undo
    // list as they were.
    TRY(paste::check_paste(type, data));
    if (type == "text/html") {
        // `html` owns the changed text and the span passed on only points into it, so it has to
        // live until `doc_paste` returns.
        auto html = paste::blank_image_sources({ reinterpret_cast<char const*>(data.data()), data.size() });
        TRY(doc_paste(worker, id, type, { reinterpret_cast<std::uint8_t const*>(html.data()), html.size() }));
    } else {
        TRY(doc_paste(worker, id, type, data));
    }
    // The size is that of the data as received, before any image sources were blanked.
    LOG_INFO(TARGET, "lok-worker: pasted {}, {} bytes", type, data.size());
    return Reply { ulvo_ipc::Payload {} };
}

}
