#include "framework/platform/platform.h"

#include "base/log.h"

namespace ivra::platform {

void Platform::activate(bool)
{
    LOG_INFO("ivra::platform", "platform: activation is not implemented on Linux");
}

}
