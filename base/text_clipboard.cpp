/*
 * Keeps the process's one clipboard behind a mutex; readers get a shared_ptr copy, so replacing it
 * leaves theirs alive.
 */
#include "base/text_clipboard.h"

#include <mutex>

namespace base {

namespace {

std::mutex g_mutex;
std::shared_ptr<TextClipboard> g_clipboard;

}

void set_text_clipboard(std::shared_ptr<TextClipboard> clipboard)
{
    std::lock_guard lock(g_mutex);
    g_clipboard = std::move(clipboard);
}

std::shared_ptr<TextClipboard> text_clipboard()
{
    std::lock_guard lock(g_mutex);
    return g_clipboard;
}

}
