/*
 * Logs that no graphics probe is made here and reports success.
 */
#include "platform/graphics/probe.h"

#include "base/log.h"

namespace ulvo_platform::graphics {

base::Result<void> probe()
{
    LOG_INFO("ulvo_platform::graphics", "graphics: the backend is not probed on this OS");
    return {};
}

}
