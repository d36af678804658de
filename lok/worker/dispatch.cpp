#include "lok/worker/dispatch.h"

#include <atomic>

#include "base/fatal.h"
#include "base/log.h"
#include "lok/worker/clipboard.h"
#include "lok/worker/commands.h"
#include "lok/worker/documents.h"
#include "lok/worker/input_requests.h"
#include "lok/worker/output.h"
#include "lok/worker/revision.h"
#include "lok/worker/slides.h"
#include "lok/worker/teardown.h"
#include "lok/worker/tiles.h"
#include "lok/worker/view_requests.h"

namespace ulvo_lok::worker {

namespace {

constexpr char const* TARGET = "ulvo_lok::worker";

std::atomic<std::uint64_t> g_request_in_service { 0 };

base::Result<Reply> serve_version(ffi::Office& office, ulvo_ipc::PayloadReader&)
{
    return ulvo_ipc::put_text({}, office.version_info());
}

// Takes the answer by value: a tile's pixels move into the frame instead of being copied.
void write_answer(Output::Guard& sink, std::uint8_t kind, std::uint64_t id, base::Result<ulvo_ipc::Payload> answer)
{
    ulvo_ipc::Payload payload;
    std::uint8_t reply = REPLY_OK;
    if (answer) {
        payload = std::move(*answer);
    } else {
        LOG_WARN(TARGET, "lok-worker: request {} failed ({})", kind, base::error_kind_name(answer.error().kind()));
        reply = REPLY_ERROR;
        payload = ulvo_ipc::put_text({}, answer.error().text());
    }
    auto written = write_reply_frame(*sink, reply, id, payload);
    if (!written && written.error().kind() == base::ErrorKind::InvalidInput) {
        LOG_WARN(TARGET, "lok-worker: request {}: {}", kind, written.error());
        written = write_reply_frame(*sink, REPLY_ERROR, id, ulvo_ipc::put_text({}, written.error().text()));
    }
    if (!written) {
        LOG_WARN(TARGET, "lok-worker: frame write failed: {}", written.error());
        exit_now(1);
    }
}

[[noreturn]] void shut_down(Output::Guard& sink, std::uint64_t id)
{
    // The finish may run on the teardown's watchdog while this thread hangs in the engine holding
    // the output lock; nothing else writes meanwhile, since every other writer needs that lock.
    teardown_then([&sink, id](base::Result<void> const& torn) {
        auto payload = torn ? ulvo_ipc::Payload {} : ulvo_ipc::put_text({}, torn.error().text());
        (void)write_reply_frame(*sink, torn ? REPLY_OK : REPLY_ERROR, id, payload);
        LOG_INFO(TARGET, "lok-worker: shutdown");
        exit_now(torn ? 0 : 1);
    });
}

}

std::uint64_t request_in_service()
{
    return g_request_in_service.load();
}

Handler handler_of(std::uint8_t kind)
{
    switch (kind) {
    case 1: return serve_version;
    case 2: return serve_open;
    case 3: return serve_doc_size;
    case 4: return serve_save_as;
    case 5: return serve_close;
    case 7: return serve_probe;
    case 8: return serve_mouse;
    case 10: return serve_macro_probe;
    case 11: return serve_key;
    case 12: return serve_paint_tile;
    case 14: return serve_run_action;
    case 15: return serve_text_input;
    case 16: return serve_copy;
    case 17: return serve_paste;
    case 18: return serve_cut;
    case 19: return serve_command_values;
    case 20: return serve_part_page_rectangles;
    case 21: return serve_graphic_selection;
    case 22: return serve_export_pdf;
    case 23: return serve_parts;
    case 24: return serve_set_part;
    case 25: return serve_set_client_area;
    case 26: return serve_text_selection;
    case 27: return serve_set_author;
    case 28: return serve_complete_function;
    case 29: return serve_open_text;
    case 30: return serve_save_csv;
    case 31: return serve_paint_part;
    case 33: return serve_revision_check;
    case 34: return serve_revision;
    case 35: return serve_layer_piece;
    case 36: return serve_key_or_part_step;
    case 37: return serve_paint_shared_tile;
    default: return nullptr;
    }
}

std::optional<Awaiting> dispatch_request(ffi::Office& office, std::uint8_t kind, std::uint64_t id,
    std::span<std::uint8_t const> payload)
{
    if (kind == 6) {
        auto sink = output().lock();
        shut_down(sink, id);
    }
    return serve_request(handler_of(kind), office, kind, id, payload);
}

std::optional<Awaiting> serve_request(Handler handler, ffi::Office& office, std::uint8_t kind, std::uint64_t id,
    std::span<std::uint8_t const> payload)
{
    auto sink = output().lock();
    count_revision(kind, payload);

    base::Result<Reply> reply = std::unexpected(base::Error::other(fmt::format("unknown request {}", kind)));
    g_request_in_service.store(id);
    if (handler) {
        ulvo_ipc::PayloadReader reader(payload);
        reply = handler(office, reader);
    }
    if (!reply) {
        write_answer(sink, kind, id, std::unexpected(reply.error()));
        return std::nullopt;
    }
    if (auto* ready = std::get_if<ulvo_ipc::Payload>(&*reply)) {
        write_answer(sink, kind, id, std::move(*ready));
        return std::nullopt;
    }
    auto later = std::get<Later>(std::move(*reply));
    auto deadline = later.deadline;
    return Awaiting {
        deadline,
        [sink = std::move(sink), check = std::move(later.check), kind, id](bool expired) mutable {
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
