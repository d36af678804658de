#pragma once

#include <functional>
#include <optional>
#include <pthread.h>
#include <system_error>
#include <thread>

#include "base/error.h"
#include "base/log.h"
#include "base/one_shot.h"

namespace ulvo_platform::print {

// Runs blocking PDF work on a thread of its own, "ulvo-print", that is never joined: its answer
// comes back through the receiver. A caller that left before the answer does not wait for the
// job; the job finishes and its answer is dropped.
template<typename T>
base::Result<base::OneShotReceiver<base::Result<T>>> run_print_job(std::move_only_function<base::Result<T>()> job)
{
    auto [sender, receiver] = base::one_shot<base::Result<T>>();
    try {
        std::thread thread([job = std::move(job), sender = std::move(sender)]() mutable {
            ::pthread_setname_np(::pthread_self(), "ulvo-print");
            std::optional<base::Result<T>> answer;
            try {
                answer.emplace(job());
            } catch (std::exception const& error) {
                // The sender goes unsent, which tells the caller the job ended without an answer.
                LOG_ERROR("ulvo_platform::print", "print: the job stopped: {}", error.what());
                return;
            }
            if (!std::move(sender).send(std::move(*answer)))
                LOG_WARN("ulvo_platform::print", "print: the job ended after its caller left");
        });
        thread.detach();
    } catch (std::system_error const& error) {
        return base::Error::from_errno(error.code().value());
    }
    return std::move(receiver);
}

}
