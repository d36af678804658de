/*
 * Works out at start-up whether the running app could be updated and logs the answer, which is all
 * it does. Both entry points look up the bundle and whether a package manager owns the app, then
 * hand the two results to decide.
 */
#include "ui/updates/launch_check.h"

#include "base/log.h"
#include "platform/update/install.h"

namespace ulvo_ui::updates {

namespace {

constexpr char const* TARGET = "ulvo_ui::updates";

// The bundle has two ways to be missing: an error means the lookup failed, an empty value means a
// development build. The second result is read after both are ruled out.
void decide(base::Result<std::optional<std::filesystem::path>> const& bundle, base::Result<bool> const& managed)
{
    if (!bundle) {
        LOG_WARN(TARGET, "update: the running app is not found: {}", bundle.error().text());
        return;
    }
    if (!*bundle) {
        LOG_INFO(TARGET, "update: a dev build; no check");
        return;
    }
    if (!managed) {
        LOG_WARN(TARGET, "update: {}", managed.error().text());
        return;
    }
    if (*managed) {
        LOG_INFO(TARGET, "update: the package manager updates this app");
        return;
    }
    // The release check and its banner are not part of this build: an installed bundle is left
    // as it is.
    LOG_INFO(TARGET, "update: this build has no release check");
}

}

void launch_update_check(ulvo_platform::AppKind, ivra::App&)
{
    auto bundle = ulvo_platform::update::bundle();
    // Without a bundle the package manager is not asked; decide returns before it reads the false.
    if (!bundle || !*bundle) {
        decide(bundle, false);
        return;
    }
    decide(bundle, ulvo_platform::update::package_managed());
}

void launch_update_check(ulvo_platform::AppKind, ivra::App&, std::filesystem::path const& executable)
{
    auto bundle = ulvo_platform::update::bundle_of(executable);
    decide(bundle, ulvo_platform::update::is_package_managed(executable));
}

}
