#pragma once

// Start-up wiring of the desktop services the window-system layer cannot reach by itself.
namespace ulvo_table {

// Text inputs copy and paste through the process's one clipboard service, so the program has a
// single owner of the selection whichever part copied last; the App's path prompts ask the
// desktop portal's file panel.
void wire_desktop_services();

}
