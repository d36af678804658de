#include "lok/client/frames.h"

#include "base/log.h"
#include "lok/client/frame_kind.h"
#include "lok/client/snapshot_codec.h"

namespace ulvo_lok::client {

namespace {

constexpr char const* TARGET = "ulvo_lok::client::frames";

}

void read_frames_loop(ulvo_ipc::FdReader& reader, Feed& feed, base::Sender<ReplyItem> const& replies)
{
    std::optional<base::Error> final_error;
    while (!final_error) {
        auto frame = ulvo_ipc::read_frame(reader, ulvo_ipc::FRAME_CAP);
        if (!frame) {
            LOG_ERROR(TARGET, "lok: the worker output is unreadable: {}", frame.error());
            final_error = std::move(frame).error();
            break;
        }
        if (!*frame) {
            final_error = base::Error::unexpected_eof("the lok worker closed its output");
            break;
        }
        if ((*frame)->kind != frame_kind::EVENT) {
            if (!replies.send(std::move(**frame)))
                return;
            continue;
        }
        auto snapshot = decode_snapshot((*frame)->payload);
        if (!snapshot) {
            LOG_ERROR(TARGET, "lok: the worker output is unreadable: {}", snapshot.error());
            final_error = std::move(snapshot).error();
            break;
        }
        auto doc = snapshot->doc;
        feed.update(doc, std::move(*snapshot));
    }
    // A waiting request must find the feed gone once it sees the error.
    feed.mark_gone();
    replies.send(std::unexpected(std::move(*final_error)));
}

void event_reader_main(std::shared_ptr<UniqueFd const> output, std::shared_ptr<Feed> feed, base::Sender<ReplyItem> replies)
{
    ulvo_ipc::FdReader reader(output->get());
    read_frames_loop(reader, *feed, replies);
}

}
