/*
 * Holds the process-wide selection, null until set, under a mutex; callers share ownership, so a
 * replaced one outlives their use.
 */
#include "base/desktop_selection.h"

#include <mutex>

namespace base {

namespace {

std::mutex g_mutex;
std::shared_ptr<DesktopSelection> g_selection;

}

void set_desktop_selection(std::shared_ptr<DesktopSelection> selection)
{
    std::lock_guard lock(g_mutex);
    g_selection = std::move(selection);
}

std::shared_ptr<DesktopSelection> desktop_selection()
{
    std::lock_guard lock(g_mutex);
    return g_selection;
}

}
