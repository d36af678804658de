/*
 * Maps each request kind to its handler, runs the handler under the output lock and writes the
 * reply frame. A handler's result takes one of three paths: an error or a ready payload is written
 * at once, while a Later is wrapped into an Awaiting that the poll loop calls again. The lock
 * moves into that Awaiting, so no other frame can come between a request and its late answer.
 * Shutdown goes around the handlers and ends the process.
 */
#include "lok/worker/dispatch.h"

#include "base/fatal.h"
#include "base/log.h"
#include "lok/worker/output.h"
#include "lok/worker/requests/clipboard.h"
#include "lok/worker/requests/commands.h"
#include "lok/worker/requests/documents.h"
#include "lok/worker/requests/input_requests.h"
#include "lok/worker/requests/revision_requests.h"
#include "lok/worker/requests/slides.h"
#include "lok/worker/requests/tiles.h"
#include "lok/worker/requests/view_requests.h"
#include "lok/worker/teardown.h"
#include "lok/worker/worker.h"

namespace ulvo_lok::worker {

namespace {

constexpr char const* TARGET = "ulvo_lok::worker";

base::Result<Reply> serve_version(Worker& worker, ulvo_ipc::PayloadReader&)
{
    return ulvo_ipc::put_text({}, worker.office().version_info());
}

// Takes the answer by value: a tile's pixels move into the frame instead of being copied.
void write_answer(Output::Guard& sink, FrameKind kind, std::uint64_t id, base::Result<ulvo_ipc::Payload> answer)
{
    ulvo_ipc::Payload payload;
    auto reply = FrameKind::ReplyOk;
    if (answer) {
        payload = std::move(*answer);
    } else {
        // The log gets only the request kind and the error's kind; the error's text goes to the
        // caller in the frame.
        LOG_WARN(TARGET, "lok-worker: request {} failed ({})", kind, base::error_kind_name(answer.error().kind()));
        reply = FrameKind::ReplyError;
        payload = ulvo_ipc::put_text({}, answer.error().text());
    }
    auto written = write_reply_frame(*sink, reply, id, payload);
    // InvalidInput means this payload was refused, so the caller still gets an error frame under
    // the same id. Other write errors skip this retry.
    if (!written && written.error().kind() == base::ErrorKind::InvalidInput) {
        LOG_WARN(TARGET, "lok-worker: request {}: {}", kind, written.error());
        written = write_reply_frame(*sink, FrameKind::ReplyError, id, ulvo_ipc::put_text({}, written.error().text()));
    }
    // Reached by a failed first write or a failed retry. With no way left to answer, the process
    // ends.
    if (!written) {
        LOG_WARN(TARGET, "lok-worker: frame write failed: {}", written.error());
        exit_now(1);
    }
}

[[noreturn]] void shut_down(Worker& worker, Output::Guard& sink, std::uint64_t id)
{
    // The finish may run on the teardown's watchdog while this thread hangs in the engine holding
    // the output lock; nothing else writes meanwhile, since every other writer needs that lock.
    teardown_then(worker, [&sink, id](base::Result<void> const& torn) {
        // The reply must be written before exit_now, which ends the process. A failed teardown is
        // told twice: by the error frame and by exit code 1.
        auto payload = torn ? ulvo_ipc::Payload {} : ulvo_ipc::put_text({}, torn.error().text());
        (void)write_reply_frame(*sink, torn ? FrameKind::ReplyOk : FrameKind::ReplyError, id, payload);
        LOG_INFO(TARGET, "lok-worker: shutdown");
        exit_now(torn ? 0 : 1);
    });
}

}

// Shutdown falls to the default too, because dispatch_request takes it out before asking here. A
// new kind without a case is answered as an unknown request.
Handler handler_of(FrameKind kind)
{
    using namespace requests;
    switch (kind) {
    case FrameKind::Version: return serve_version;
    case FrameKind::Open: return serve_open;
    case FrameKind::Size: return serve_doc_size;
    case FrameKind::SaveAs: return serve_save_as;
    case FrameKind::Close: return serve_close;
    case FrameKind::Probe: return serve_probe;
    case FrameKind::Mouse: return serve_mouse;
    case FrameKind::MacroProbe: return serve_macro_probe;
    case FrameKind::Key: return serve_key;
    case FrameKind::PaintTile: return serve_paint_tile;
    case FrameKind::RunAction: return serve_run_action;
    case FrameKind::TextInput: return serve_text_input;
    case FrameKind::Copy: return serve_copy;
    case FrameKind::Paste: return serve_paste;
    case FrameKind::Cut: return serve_cut;
    case FrameKind::CommandValues: return serve_command_values;
    case FrameKind::PartRectangles: return serve_part_page_rectangles;
    case FrameKind::GraphicSelection: return serve_graphic_selection;
    case FrameKind::ExportPdf: return serve_export_pdf;
    case FrameKind::Parts: return serve_parts;
    case FrameKind::SetPart: return serve_set_part;
    case FrameKind::SetViewArea: return serve_set_client_area;
    case FrameKind::SelectedText: return serve_text_selection;
    case FrameKind::SetAuthor: return serve_set_author;
    case FrameKind::CompleteFunction: return serve_complete_function;
    case FrameKind::OpenText: return serve_open_text;
    case FrameKind::SaveCsv: return serve_save_csv;
    case FrameKind::PaintPart: return serve_paint_part;
    case FrameKind::CheckRevision: return serve_revision_check;
    case FrameKind::Revision: return serve_revision;
    case FrameKind::LayerPiece: return serve_layer_piece;
    case FrameKind::Step: return serve_key_or_part_step;
    case FrameKind::PaintTileShared: return serve_paint_shared_tile;
    case FrameKind::MenuStates: return serve_menu_states;
    default: return nullptr;
    }
}

std::optional<Awaiting> dispatch_request(Worker& worker, FrameKind kind, std::uint64_t id,
    std::span<std::uint8_t const> payload)
{
    if (kind == FrameKind::Shutdown) {
        // shut_down keeps a reference to this guard. That holds because the call does not return,
        // so this frame stays alive until the process ends.
        auto sink = worker.output().lock();
        shut_down(worker, sink, id);
    }
    return serve_request(handler_of(kind), worker, kind, id, payload);
}

std::optional<Awaiting> serve_request(Handler handler, Worker& worker, FrameKind kind, std::uint64_t id,
    std::span<std::uint8_t const> payload)
{
    auto sink = worker.output().lock();
    // Counted before the handler runs, so unknown kinds and failing requests are counted as well.
    worker.revisions().count(kind, payload);

    // This error stands as the reply when there is no handler; otherwise the handler's result
    // replaces it.
    base::Result<Reply> reply = base::Error::other(fmt::format("unknown request {}", kind));
    worker.set_request_in_service(id);
    if (handler) {
        ulvo_ipc::PayloadReader reader(payload);
        reply = handler(worker, reader);
    }
    if (!reply) {
        write_answer(sink, kind, id, reply.error());
        return std::nullopt;
    }
    if (auto* ready = std::get_if<ulvo_ipc::Payload>(&*reply)) {
        write_answer(sink, kind, id, std::move(*ready));
        return std::nullopt;
    }
    // The check runs after this call has returned, so it must not refer to the reader, which is a
    // local of this function, and must own whatever it needs from the payload.
    auto later = std::get<Later>(std::move(*reply));
    auto deadline = later.deadline;
    return Awaiting {
        deadline,
        [sink = std::move(sink), check = std::move(later.check), kind, id](bool expired) mutable {
            // No answer before the deadline returns false, and the check is called again on a
            // later poll. No answer with `expired` set breaks the rule of Later and is fatal.
            auto answer = check(expired);
            if (!answer && expired)
                base::fatal("a request answers by its deadline");
            if (!answer)
                return false;
            write_answer(sink, kind, id, std::move(*answer));
            return true;
        },
    };
}

}
