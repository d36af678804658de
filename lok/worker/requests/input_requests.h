#pragma once

#include "lok/worker/dispatch.h"

// Key, mouse, text and graphic-selection input posted to the engine, and the key-or-part step.
namespace ulvo_lok::worker::requests {

base::Result<Reply> serve_mouse(Worker& worker, ulvo_ipc::PayloadReader& payload);
base::Result<Reply> serve_key(Worker& worker, ulvo_ipc::PayloadReader& payload);
base::Result<Reply> serve_text_input(Worker& worker, ulvo_ipc::PayloadReader& payload);
base::Result<Reply> serve_graphic_selection(Worker& worker, ulvo_ipc::PayloadReader& payload);
base::Result<Reply> serve_key_or_part_step(Worker& worker, ulvo_ipc::PayloadReader& payload);

// Ctrl+Q, Ctrl+W and Ctrl+F4 would close the engine's own frame under the document.
bool closes_kernel_frame(std::int32_t key_code);

}
