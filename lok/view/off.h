#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/log.h"
#include "framework/app/async_context.h"
#include "lok/client/lok_client.h"
#include "lok/client/view_ops.h"
#include "lok/sheet/axis.h"

// Short reads of engine metadata for a window entity, off the main thread: the requests run under
// "the worker lock" on the background executor and the result comes back inside an update of the
// entity that asked, if it still exists.
namespace ulvo_lok::view::off {

inline constexpr char const* TARGET = "ulvo_lok::view::off";

// Starts a read: `step(client, doc)` runs with the locked client on a background thread and returns
// a `base::Result`; `done(entity, result, context)` runs on the main thread. The read runs to its
// end even when nobody waits for it; a reader that went meanwhile only gets a log line.
namespace detail {

template<typename Step>
using ReadResult = std::invoke_result_t<Step&, client::LokClient&, client::LokDoc const&>;

template<typename Step>
ivra::Task<ReadResult<Step>> run_step(client::SharedClient worker, client::LokDoc doc, Step step)
{
    auto client = worker->lock();
    co_return step(*client, doc);
}

template<typename T, typename Step, typename Done>
ivra::Task<void> run_read(ivra::WeakEntity<T> reader, client::SharedClient worker, client::LokDoc doc, Step step, Done done, ivra::AsyncContext async)
{
    ReadResult<Step> result = co_await async.background_executor().spawn(run_step(std::move(worker), doc, std::move(step)));
    auto applied = async.update_entity(reader, [&](T& state, ivra::Context<T>& context) { done(state, std::move(result), context); });
    if (!applied)
        LOG_INFO(TARGET, "lok: a read outlived its reader");
}

}

// Starts a read: `step(client, doc)` runs with the locked client on a background thread and returns
// a `base::Result`; `done(entity, result, context)` runs on the main thread. The read runs to its
// end even when nobody waits for it; a reader that went meanwhile only gets a log line.
template<typename T, typename Step, typename Done>
void read(ivra::Context<T>& cx, client::SharedClient worker, client::LokDoc doc, Step step, Done done)
{
    auto async = cx.app().to_async();
    async.foreground_executor().spawn(detail::run_read<T>(cx.weak_entity(), std::move(worker), doc, std::move(step), std::move(done), async)).detach();
}

// The sheet list and the row and column sizes of the current sheet, with the revision they were
// read at.
struct Geometry {
    client::LokDoc stamp;
    client::PartList parts;
    sheet::SheetGeometry axes;
};

// In this order, under one hold of the lock: the revision, the parts, the geometry query.
base::Result<Geometry> read_geometry(client::LokClient& client, client::LokDoc const& doc);

}
