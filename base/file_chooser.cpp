/*
 * Keeps the process's one chooser behind a mutex and hands out shared ownership, so a replaced
 * chooser lives until its last holder lets go.
 */
#include "base/file_chooser.h"

#include <mutex>

namespace base {

namespace {

std::mutex g_mutex;
std::shared_ptr<FileChooser> g_chooser;

}

void set_file_chooser(std::shared_ptr<FileChooser> chooser)
{
    std::lock_guard lock(g_mutex);
    g_chooser = std::move(chooser);
}

std::shared_ptr<FileChooser> file_chooser()
{
    std::lock_guard lock(g_mutex);
    return g_chooser;
}

}
