#include "lok/worker/requests/input_requests.h"

#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "lok/worker/requests/view_requests.h"
#include "lok/worker/undo_list.h"
#include "lok/worker/worker.h"

namespace ulvo_lok::worker::requests {

namespace {

using base::Error;
using base::Result;
using ulvo_ipc::to_i32;

constexpr std::int32_t SHIFT = 0x1000;
constexpr std::int32_t CTRL = 0x2000;
constexpr std::int32_t KEY_Q = 528;
constexpr std::int32_t KEY_Y = 536;
constexpr std::int32_t KEY_Z = 537;
constexpr std::int32_t KEY_W = 534;
constexpr std::int32_t KEY_F4 = 771;

Result<Reply> empty_reply()
{
    return Reply { ulvo_ipc::Payload {} };
}

// The list whose newest step the key takes back or does again: ".uno:Undo" for Ctrl+Z, ".uno:Redo"
// for Ctrl+Y and Ctrl+Shift+Z; none for any other key.
std::optional<std::string_view> history_key(std::int32_t key_code)
{
    if (key_code == (CTRL | KEY_Z))
        return ".uno:Undo";
    if (key_code == (CTRL | KEY_Y) || key_code == (CTRL | SHIFT | KEY_Z))
        return ".uno:Redo";
    return std::nullopt;
}

// Over a step that no view owns, the engine's own key would do nothing: the worker takes the step
// back (or does it again) with the repair flag instead. True when the key was served so.
Result<bool> repair_history_key(Worker& worker, std::uint64_t id, std::int32_t key_code)
{
    auto list = history_key(key_code);
    if (!list || worker.events().has_text_focus(id))
        return false;
    return with_document(worker.docs(), id, [&](DocEntry& entry) -> Result<bool> {
        if (!TRY(newest_step_has_no_view(entry.document, *list)))
            return false;
        TRY(entry.document.post_uno_command(*list, REPAIR_ARGUMENTS, false));
        // Such a step was made through the model, which the engine does not repaint either way.
        worker.events().invalidate_all(id);
        return true;
    });
}

}

bool closes_kernel_frame(std::int32_t key_code)
{
    auto key = key_code & 0xFFF;
    return (key_code & CTRL) != 0 && (key == KEY_Q || key == KEY_W || key == KEY_F4);
}

Result<Reply> serve_mouse(Worker& worker, ulvo_ipc::PayloadReader& payload)
{
    auto id = TRY(payload.u64());
    std::int32_t values[6];
    for (auto& value : values)
        value = to_i32(TRY(payload.u64()));
    if (static_cast<std::uint32_t>(values[0]) >= 3)
        return Error::invalid_input("bad mouse event");
    TRY(doc_mouse(worker, id, MouseEvent { values[0], values[1], values[2], values[3], values[4], values[5] }));
    return empty_reply();
}

Result<Reply> serve_key(Worker& worker, ulvo_ipc::PayloadReader& payload)
{
    auto id = TRY(payload.u64());
    auto character = to_i32(TRY(payload.u64()));
    auto key_code = to_i32(TRY(payload.u64()));
    if (closes_kernel_frame(key_code))
        return Error::other(fmt::format("key {} closes the kernel's frame", key_code));
    if (TRY(repair_history_key(worker, id, key_code)))
        return empty_reply();
    TRY(doc_key(worker, id, character, key_code));
    return empty_reply();
}

Result<Reply> serve_text_input(Worker& worker, ulvo_ipc::PayloadReader& payload)
{
    auto id = TRY(payload.u64());
    auto type = TRY(payload.u64());
    auto text = TRY(payload.text());
    if (type != 0 && type != 2)
        return Error::invalid_input("bad text event");
    TRY(doc_text_input(worker, id, static_cast<std::int32_t>(type), text));
    return empty_reply();
}

Result<Reply> serve_graphic_selection(Worker& worker, ulvo_ipc::PayloadReader& payload)
{
    auto id = TRY(payload.u64());
    auto type = TRY(payload.u64());
    auto x = to_i32(TRY(payload.u64()));
    auto y = to_i32(TRY(payload.u64()));
    if (type > 1)
        return Error::invalid_input("bad graphic selection");
    TRY(doc_graphic_selection(worker, id, static_cast<std::int32_t>(type), x, y));
    return empty_reply();
}

Result<Reply> serve_key_or_part_step(Worker& worker, ulvo_ipc::PayloadReader& payload)
{
    auto id = TRY(payload.u64());
    auto step = static_cast<std::int64_t>(TRY(payload.u64()));
    auto character = to_i32(TRY(payload.u64()));
    auto key_code = to_i32(TRY(payload.u64()));
    // The same keys as a plain key request would close the engine's frame through the edit.
    if (closes_kernel_frame(key_code))
        return Error::other(fmt::format("key {} closes the kernel's frame", key_code));
    if (key_code != 0 && worker.events().has_text_focus(id)) {
        TRY(doc_key(worker, id, character, key_code));
        return Reply { ulvo_ipc::put_u64({}, ~std::uint64_t { 0 }) };
    }
    auto reached = TRY(doc_step_part(worker, id, step));
    return Reply { ulvo_ipc::put_u64({}, reached) };
}

}
