#pragma once

#include <filesystem>
#include <optional>
#include <sys/types.h>

#include "base/error.h"

// The platform steps around installing a staged update. This build installs nothing: install and
// reopen always fail, so nothing downloaded is ever run.
namespace ulvo_platform::update {

// Whether this build can install a staged update. It cannot: `install` and `reopen` fail, so an
// offer to restart into the update would quit the app for good. An installer sets it, once the
// install mode checks the staged file's detached signature against the program's own key.
inline constexpr bool CAN_INSTALL = false;

// The running program's path.
base::Result<std::filesystem::path> running_executable();
// Whether the running program lies where a package manager updates it.
base::Result<bool> package_managed();
// The application bundle (a folder named "*.app") that holds the running program, if any.
base::Result<std::optional<std::filesystem::path>> bundle();

// The same answers for a given executable path; the two above ask them of the running program.
bool is_package_managed(std::filesystem::path const& executable);
std::optional<std::filesystem::path> bundle_of(std::filesystem::path const& executable);

// Returns once no process with the id exists, or the system refuses to answer for it. Ids that
// name no single process (0 and below name process groups) are refused, since the probe would
// answer for the group for ever.
base::Result<void> wait_for_exit(pid_t pid);

base::Result<void> install(std::filesystem::path const& staged, std::filesystem::path const& bundle);
base::Result<void> reopen(std::filesystem::path const& bundle);

}
