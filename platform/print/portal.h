#pragma once

#include <filesystem>
#include <memory>

#include "base/error.h"
#include "base/one_shot.h"

#undef linux

// Printing through the desktop's print portal: its dialog, then the rewritten PDF handed over as an
// in-memory file.
namespace ulvo_platform::print::linux {

// One print under way. Its outcome arrives once: true when the portal took the file, false when
// the user cancelled a dialog, or an error. The conversation runs on a thread of its own with its
// own bus connection, so the caller never waits; dropping the operation abandons the print at
// once (the connection and the print file close; a PDF job still running finishes on its own).
class PrintOperation {
public:
    struct Control;

    PrintOperation(std::shared_ptr<Control> control, base::OneShotReceiver<base::Result<bool>> outcome);
    PrintOperation(PrintOperation&&) noexcept = default;
    PrintOperation& operator=(PrintOperation&&) = delete;
    ~PrintOperation();

    // Set a waker on it to hear of the outcome from an event loop.
    base::OneShotReceiver<base::Result<bool>>& outcome() { return m_outcome; }

private:
    std::shared_ptr<Control> m_control;
    base::OneShotReceiver<base::Result<bool>> m_outcome;
};

// Prints the PDF at the path; the caller keeps the file until the outcome arrives.
PrintOperation print_via_portal(std::filesystem::path path);

}
