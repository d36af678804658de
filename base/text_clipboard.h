#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/error.h"

// The desktop clipboard's plain text, as the window-system layer reaches it for text inputs. The
// layer cannot reach the platform services, so the program plugs the one clipboard service of the
// process in here at start; until then there is no clipboard.
namespace base {

class TextClipboard {
public:
    virtual ~TextClipboard() = default;
    virtual Result<void> write_text(std::string const& text) = 0;
    // None when the clipboard holds no text.
    virtual Result<std::optional<std::string>> read_text() = 0;
};

void set_text_clipboard(std::shared_ptr<TextClipboard> clipboard);
std::shared_ptr<TextClipboard> text_clipboard();

}
