#pragma once

#include <memory>

#include "base/channel.h"
#include "base/error.h"
#include "ipc/frame.h"
#include "lok/client/child.h"
#include "lok/client/feed.h"

// The one reader of a worker's standard output: replies go to the waiting request in arrival
// order, event frames into the worker's feed.
namespace ulvo_lok::client {

// A reply frame, or the reader's final error as its last item.
using ReplyItem = base::Result<ulvo_ipc::Frame>;

// Returns when the stream is finished or nobody takes replies any more.
void read_frames_loop(ulvo_ipc::FdReader& reader, Feed& feed, base::Sender<ReplyItem> const& replies);

// The thread body: owns the descriptor and closes it at the end.
void event_reader_main(std::shared_ptr<UniqueFd const> output, std::shared_ptr<Feed> feed, base::Sender<ReplyItem> replies);

}
