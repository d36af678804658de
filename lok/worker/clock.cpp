/*
 * Logs a named moment as whole microseconds since the steady clock's epoch, any fraction cut off.
 */
#include "lok/worker/clock.h"

#include "base/log.h"

namespace ulvo_lok::worker {

void stamp(std::string_view moment, std::chrono::steady_clock::time_point at)
{
    LOG_DEBUG("ulvo_lok::worker::clock", "lok-worker: {} at {} us", moment,
        std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count());
}

}
