/* A stand-in engine library whose loop serves the worker but whose destroy never returns, as the
 * real one's does when it waits on a thread that never ends: for the bound on the worker's
 * teardown, which the real engine cannot be made to hang in on purpose. */
#define LOK_USE_UNSTABLE_API
#include <LibreOfficeKit/LibreOfficeKit.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static LibreOfficeKitClass kit_class;
static LibreOfficeKit kit = { &kit_class };

static void stuck_destroy(LibreOfficeKit* self)
{
    (void)self;
    for (;;)
        pause();
}

static int stuck_join_threads(LibreOfficeKit* self)
{
    (void)self;
    return 1;
}

static char* stuck_version_info(LibreOfficeKit* self)
{
    (void)self;
    return strdup("{ \"ProductName\": \"stuck\" }");
}

static void stuck_register_callback(LibreOfficeKit* self, LibreOfficeKitCallback callback, void* data)
{
    (void)self, (void)callback, (void)data;
}

static void stuck_register_any_input(LibreOfficeKit* self, LibreOfficeKitAnyInputCallback callback, void* data)
{
    (void)self, (void)callback, (void)data;
}

static void stuck_set_optional_features(LibreOfficeKit* self, unsigned long long features)
{
    (void)self, (void)features;
}

static void stuck_run_loop(LibreOfficeKit* self, LibreOfficeKitPollCallback poll, LibreOfficeKitWakeCallback wake, void* data)
{
    (void)self, (void)wake;
    for (;;)
        poll(data, 100000);
}

void* libreofficekit_hook_2(char const* install_path, char const* user_profile_url)
{
    (void)install_path, (void)user_profile_url;
    kit_class.nSize = sizeof kit_class;
    kit_class.destroy = stuck_destroy;
    kit_class.joinThreads = stuck_join_threads;
    kit_class.getVersionInfo = stuck_version_info;
    kit_class.registerCallback = stuck_register_callback;
    kit_class.registerAnyInputCallback = stuck_register_any_input;
    kit_class.setOptionalFeatures = stuck_set_optional_features;
    kit_class.runLoop = stuck_run_loop;
    return &kit;
}
