#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "lok/client/lok_client.h"
#include "platform/clipboard/clipboard_content.h"

// Copy, cut and paste of a document view through the system clipboard: which of the engine's
// flavours becomes the one clipboard item, and the marker that lets the window tell later whether
// the clipboard still holds the cells this view copied last.
namespace ulvo_lok::view::clip {

using ulvo_platform::clipboard::ClipboardContent;

// The system clipboard as the view reaches it: the platform's clipboard in the program, a stand-in
// where no desktop clipboard runs.
class SystemClipboard {
public:
    virtual ~SystemClipboard() = default;
    // A form of more than `limit` bytes may read as TooLarge, never held whole.
    virtual base::Result<ClipboardContent> read(std::size_t limit) = 0;
    virtual base::Result<void> write(ClipboardContent const& content) = 0;
};

// The desktop's clipboard through the process's one clipboard service.
class DesktopClipboard final : public SystemClipboard {
public:
    base::Result<ClipboardContent> read(std::size_t limit) override;
    base::Result<void> write(ClipboardContent const& content) override;
};

inline constexpr std::string_view COPY_MARKER = "<!--ulvo-copy:";

// Copies the selection to the system clipboard, then removes it when `cut` is set. The token of
// the copy when an HTML item was written; none for a text or image item, or when the engine gave
// nothing (then the clipboard keeps what it had and nothing is cut). Each request takes the
// worker lock for itself.
base::Result<std::optional<std::string>> copy_to_clipboard(client::SharedClient const& client, client::LokDoc const& doc,
    bool cut, SystemClipboard& clipboard);

// The token of the first copy marker in an HTML text, none without a complete marker.
std::optional<std::string_view> copy_token(std::string_view html);

// Pastes what the system clipboard holds; an empty clipboard pastes nothing. What is larger than
// one paste carries is refused with the reason before the worker sees it, and read no further.
base::Result<void> paste_from_clipboard(client::SharedClient const& client, client::LokDoc const& doc,
    SystemClipboard& clipboard);

}
