/*
 * Hands out the worker's shared objects through atomic pointers, so threads read them without a
 * lock. The output, the loop and the profile root are each set once by a compare-exchange from
 * null, and a later attempt changes nothing. The engine can be replaced or taken out, and whoever
 * exchanges its pointer out owns the old one.
 */
#include "lok/worker/worker.h"

#include <fcntl.h>

#include "base/fatal.h"
#include "lok/worker/unipoll.h"

namespace ulvo_lok::worker {

Worker::~Worker()
{
    delete m_engine.exchange(nullptr);
}

void Worker::set_output(int fd)
{
    // A tile reply is a quarter of a megabyte; with the default 64 KiB pipe the worker and the
    // reader would take turns four times per tile. A refusal only costs speed.
    (void)::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
    // Built before the exchange, so a reader sees either null or a finished sink. When another is
    // already installed, this one is destroyed on return and the recorded descriptor stays.
    auto fresh = std::make_unique<Output>("the output lock", fd);
    Output* expected = nullptr;
    if (m_output.compare_exchange_strong(expected, fresh.get())) {
        m_output_owned = std::move(fresh);
        m_output_fd.store(fd);
    }
}

Output& Worker::output()
{
    auto* sink = m_output.load();
    if (!sink)
        base::fatal("the output is set");
    return *sink;
}

void Worker::publish_engine(std::unique_ptr<ffi::Office> office)
{
    // The previous engine, if any, is destroyed here, which ends every reference `office()` gave
    // to it.
    delete m_engine.exchange(office.release());
}

std::unique_ptr<ffi::Office> Worker::take_engine()
{
    return std::unique_ptr<ffi::Office>(m_engine.exchange(nullptr));
}

ffi::Office& Worker::office() const
{
    auto* office = m_engine.load();
    if (!office)
        base::fatal("the engine is published");
    return *office;
}

bool Worker::serve_with(Unipoll& loop)
{
    Unipoll* expected = nullptr;
    return m_loop.compare_exchange_strong(expected, &loop);
}

void Worker::after_requests(std::move_only_function<void()> work)
{
    if (auto* loop = m_loop.load())
        loop->after_requests(std::move(work));
    else
        work();
}

void Worker::record_profile_root(std::filesystem::path root)
{
    auto fresh = std::make_unique<std::filesystem::path>(std::move(root));
    std::filesystem::path* expected = nullptr;
    if (m_profile_root.compare_exchange_strong(expected, fresh.get()))
        m_profile_root_owned = std::move(fresh);
}

std::optional<std::filesystem::path> Worker::profile_root() const
{
    auto* root = m_profile_root.load();
    if (!root)
        return std::nullopt;
    return *root;
}

}
