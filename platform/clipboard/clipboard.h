#pragma once

#include <cstddef>
#include <limits>
#include <memory>

#include "base/error.h"
#include "base/text_clipboard.h"
#include "platform/clipboard/clipboard_content.h"

// The one gate to the desktop's main clipboard for the whole process. Every call holds "the
// clipboard lock"; the connection opens on first use and stays for the process's life.
namespace ulvo_platform::clipboard {

// What the clipboard offers, by precedence: HTML with its plain text, an image (as an 8-bit RGBA
// PNG), plain text, else Empty. A form of more than `limit` bytes reads as TooLarge, and no more of
// it than the limit and one piece is held while it is read.
base::Result<ClipboardContent> read(std::size_t limit = std::numeric_limits<std::size_t>::max());

// Puts the content on the clipboard, where it stays until another program takes it. An image is
// decoded first and refused when its bytes hold no PNG within the limits; Empty and TooLarge are
// refused.
base::Result<void> write(ClipboardContent const& content);

// The same clipboard as the window-system layer's text clipboard for text inputs.
std::shared_ptr<base::TextClipboard> text_port();

}
