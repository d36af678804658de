#pragma once

#include <string_view>

#include "platform/app_kind.h"

// The one way out when the program cannot start: no window exists to show a notice in.
namespace ulvo_platform::startup {

// Logs the failure, writes it to standard error, shows it in a native error dialog (unless
// ULVO_NO_DIALOG is set, to any value) and ends the process with status 1.
[[noreturn]] void fail(AppKind kind, std::string_view message);

// Until the first frame is drawn, a stop on a broken invariant ends the program through `fail`;
// afterwards it goes on to the hook that was installed before.
void install_panic_hook(AppKind kind);
void first_frame_drawn();

}
