#pragma once

#include <sys/types.h>

namespace base::testing {

// Whether the process has ended, also when its parent has not yet reaped it: a child that a
// background thread waits for stays a zombie, which a signal still reaches, for a moment after it
// ends.
bool has_ended(pid_t pid);

}
