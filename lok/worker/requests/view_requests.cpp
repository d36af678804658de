/*
 * Answers view requests by decoding the payload, running a short engine call on the named document
 * and packing the outcome into a reply. The engine calls on a document go through one helper that
 * looks it up by id. The worker's event state holds what is kept beside the engine, such as the
 * client zoom, the size-change count and the menu commands, and handlers read or update it around
 * those calls. The doc_ functions take decoded arguments and return plain results, so input and
 * painting handlers can build on them.
 */
#include "lok/worker/requests/view_requests.h"

#include <algorithm>
#include <limits>

#define LOK_USE_UNSTABLE_API
#include <LibreOfficeKit/LibreOfficeKit.h>
#include <LibreOfficeKit/LibreOfficeKitEnums.h>

#include "lok/protocol/snapshot_codec.h"
#include "lok/worker/doc_table.h"
#include "lok/worker/model/model.h"
#include "lok/worker/worker.h"

namespace ulvo_lok::worker::requests {

namespace {

using base::Error;
using base::Result;
using ulvo_ipc::Payload;
using ulvo_ipc::PayloadReader;

_LibreOfficeKitDocument* raw(DocEntry& entry)
{
    return entry.document.raw();
}

// Runs `body` on the document with this id and passes on its result, or the lookup's error without
// running it. The body gets the raw engine pointer for calls through pClass and the wrapper for
// the rest. It runs inside with_document, so it should stay short and must not look up a document
// again.
template<typename Body>
auto call(Worker& worker, std::uint64_t id, Body&& body)
{
    return with_document(worker.docs(), id, [&](DocEntry& entry) { return body(raw(entry), entry.document); });
}

Result<Reply> empty_reply()
{
    return Reply { Payload {} };
}

// More than any menu holds.
constexpr std::uint64_t MENU_STATES_CAP = 256;

}

Error out_of_range()
{
    return Error::other("out of range integral type conversion attempted");
}

Result<Reply> serve_doc_size(Worker& worker, PayloadReader& payload)
{
    auto id = TRY(payload.u64());
    // Taken before the size, so that every change it counts is in the size read (a change is
    // counted once the engine has made it): a snapshot at this count needs no read of its own.
    auto counted = worker.events().size_changes(id);
    auto size = TRY(call(worker, id, [](auto* doc, ffi::Document&) -> Result<std::pair<long, long>> {
        long width = 0;
        long height = 0;
        doc->pClass->getDocumentSize(doc, &width, &height);
        return std::pair { width, height };
    }));
    // This is the zoom last recorded by serve_set_client_area, not one read from the engine. The
    // reply holds width, height, tile pixels, tile twips and the change count, in that order.
    auto [pixels, twips] = worker.events().client_zoom(id);
    auto reply = ulvo_ipc::put_u64({}, static_cast<std::uint64_t>(size.first));
    reply = ulvo_ipc::put_u64(std::move(reply), static_cast<std::uint64_t>(size.second));
    reply = ulvo_ipc::put_u64(std::move(reply), ulvo_ipc::from_i32(pixels));
    reply = ulvo_ipc::put_u64(std::move(reply), ulvo_ipc::from_i32(twips));
    reply = ulvo_ipc::put_u64(std::move(reply), counted);
    return Reply { std::move(reply) };
}

// Refuses every request, but still reads the text first, so a malformed payload gets its own
// error.
Result<Reply> serve_macro_probe(Worker&, PayloadReader& payload)
{
    (void)TRY(payload.text());
    return Error::other("run_macro is a dev-only probe");
}

Result<Reply> serve_part_page_rectangles(Worker& worker, PayloadReader& payload)
{
    auto id = TRY(payload.u64());
    auto text = TRY(call(worker, id, [](auto*, ffi::Document& document) -> Result<std::string> { return document.part_page_rectangles(); }));
    return Reply { ulvo_ipc::put_text({}, text) };
}

Result<Reply> serve_parts(Worker& worker, PayloadReader& payload)
{
    auto id = TRY(payload.u64());
    auto reply = TRY(call(worker, id, [](auto* doc, ffi::Document& document) -> Result<Payload> {
        // Both numbers are tested for a negative answer before use, since the cast to u64 would
        // turn -1 into a huge value.
        int count = doc->pClass->getParts(doc);
        int current = doc->pClass->getPart(doc);
        if (current < 0)
            return Error::other("the kernel gives no current part");
        if (count < 0)
            return Error::other("the kernel gives no part count");
        auto out = ulvo_ipc::put_u64({}, static_cast<std::uint64_t>(current));
        out = ulvo_ipc::put_u64(std::move(out), static_cast<std::uint64_t>(count));
        // After the current part and the count come a name and an info text for each part, in part
        // order. One failing read drops the whole reply, so a reader never gets fewer pairs than
        // the count promises.
        for (int part = 0; part < count; ++part) {
            out = ulvo_ipc::put_text(std::move(out), TRY(document.part_name(part)));
            out = ulvo_ipc::put_text(std::move(out), TRY(document.part_info(part)));
        }
        return out;
    }));
    return Reply { std::move(reply) };
}

Result<Reply> serve_set_part(Worker& worker, PayloadReader& payload)
{
    auto id = TRY(payload.u64());
    auto part = TRY(payload.u64());
    // Checked before the cast, which could otherwise turn a large value into some other part.
    if (part > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        return out_of_range();
    TRY(call(worker, id, [part](auto* doc, ffi::Document&) -> Result<void> {
        doc->pClass->setPart(doc, static_cast<int>(part));
        return {};
    }));
    return empty_reply();
}

Result<Reply> serve_set_client_area(Worker& worker, PayloadReader& payload)
{
    auto id = TRY(payload.u64());
    std::int32_t values[6];
    for (auto& value : values)
        value = TRY(protocol::read_i32_in_range(payload));
    // The order is visible area first, then tile size in pixels and twips. One pixel and one twip
    // value serve both directions, so the zoom is the same across and down.
    auto [x, y, width, height, tile_pixels, tile_twips] = values;
    TRY(call(worker, id, [&](auto* doc, ffi::Document&) -> Result<void> {
        doc->pClass->setClientZoom(doc, tile_pixels, tile_pixels, tile_twips, tile_twips);
        doc->pClass->setClientVisibleArea(doc, x, y, width, height);
        return {};
    }));
    // Recorded once the engine call has gone through; an unknown document has already returned
    // above, so its zoom is not kept.
    worker.events().set_client_zoom(id, tile_pixels, tile_twips);
    return empty_reply();
}

Result<Reply> serve_text_selection(Worker& worker, PayloadReader& payload)
{
    auto id = TRY(payload.u64());
    // filled_cells_text gets the office and no document, so it runs in here, where this document's
    // view is current. When it gives nothing, the selection text itself is read.
    auto text = TRY(call(worker, id, [&](auto*, ffi::Document& document) -> Result<std::string> {
        // A sheet's selection may be a million rows; only whether two cells hold anything is asked.
        if (auto filled = model::filled_cells_text(worker.office()))
            return std::move(*filled);
        return document.text_selection();
    }));
    return Reply { ulvo_ipc::put_text({}, text) };
}

Result<Reply> serve_set_author(Worker& worker, PayloadReader& payload)
{
    auto author = TRY(payload.text());
    // The author is set on the office, not on one document, which is why the payload carries no
    // id.
    TRY(worker.office().set_option("author", author));
    return empty_reply();
}

Result<Reply> serve_menu_states(Worker& worker, PayloadReader& payload)
{
    auto id = TRY(payload.u64());
    auto count = TRY(payload.u64());
    // Checked before the reserve below, so the count in the payload cannot ask for a huge
    // allocation.
    if (count > MENU_STATES_CAP)
        return Error::invalid_input(fmt::format("{} menu states are more than {}", count, MENU_STATES_CAP));
    std::vector<std::string> commands;
    commands.reserve(count);
    // The names are handed over after the loop, so one bad entry refuses the whole list and leaves
    // the event state as it was. ".uno:Bold" passes; the bare prefix, a name with arguments and a
    // comma-joined list do not.
    for (std::uint64_t i = 0; i < count; ++i) {
        auto command = TRY(payload.text());
        // Only a state is read, never run; still, a name is one engine command and nothing else.
        if (!command.starts_with(".uno:") || command.size() == 5 || command.find_first_of("?&=,") != std::string::npos)
            return Error::invalid_input(fmt::format("{} is no command for a menu state", command));
        commands.push_back(std::move(command));
    }
    // The empty body does nothing but make an unknown id fail here with the lookup's error.
    TRY(with_document(worker.docs(), id, [](DocEntry&) -> Result<void> { return {}; }));
    // The event state has its own view of which documents exist, and a false from it is reported
    // as a missing document too.
    if (!worker.events().read_states_with_menus(id, std::move(commands)))
        return no_such_document();
    return empty_reply();
}

Result<Reply> serve_complete_function(Worker& worker, PayloadReader& payload)
{
    auto id = TRY(payload.u64());
    auto name = TRY(payload.text());
    TRY(call(worker, id, [&](auto*, ffi::Document& document) { return document.complete_function(name); }));
    return empty_reply();
}

Result<void> doc_mouse(Worker& worker, std::uint64_t id, MouseEvent event)
{
    // Only a button press with the lowest button bit set is noted; moves, releases and other
    // buttons are not. It is noted before the event is posted, so the engine cannot react to a
    // press that is not yet recorded.
    if (event.type == LOK_MOUSEEVENT_MOUSEBUTTONDOWN && (event.buttons & 1) != 0)
        worker.events().note_press(id, event.x, event.y);
    return call(worker, id, [&](auto* doc, ffi::Document&) -> Result<void> {
        doc->pClass->postMouseEvent(doc, event.type, event.x, event.y, event.count, event.buttons, event.modifier);
        return {};
    });
}

Result<void> doc_key(Worker& worker, std::uint64_t id, std::int32_t character, std::int32_t key_code)
{
    // Over a formula whose function tip the engine shows, its first Escape only hides that tip,
    // which the window never shows: the user's Escape cancels the edit, so the engine hears two.
    constexpr std::int32_t ESCAPE = 1281;
    // Decided once, before anything is posted, because the first Escape may hide the tip and
    // change the answer. An Escape with no tip shown, and any other key, goes out once.
    int presses = character == 0 && key_code == ESCAPE && worker.events().shows_formula_tip(id) ? 2 : 1;
    return call(worker, id, [&](auto* doc, ffi::Document&) -> Result<void> {
        // Each press gets its own release, so a doubled Escape reaches the engine as down, up,
        // down, up.
        for (int press = 0; press < presses; ++press) {
            doc->pClass->postKeyEvent(doc, LOK_KEYEVENT_KEYINPUT, character, key_code);
            doc->pClass->postKeyEvent(doc, LOK_KEYEVENT_KEYUP, character, key_code);
        }
        return {};
    });
}

Result<void> doc_text_input(Worker& worker, std::uint64_t id, std::int32_t type, std::string_view text)
{
    return call(worker, id, [&](auto*, ffi::Document& document) { return document.ext_text_input(type, text); });
}

Result<void> doc_graphic_selection(Worker& worker, std::uint64_t id, std::int32_t type, std::int32_t x, std::int32_t y)
{
    return call(worker, id, [&](auto* doc, ffi::Document&) -> Result<void> {
        doc->pClass->setGraphicSelection(doc, type, x, y);
        return {};
    });
}

Result<void> doc_paint_tile(Worker& worker, std::uint64_t id, std::int32_t pixel_width, std::int32_t pixel_height, TileArea area,
    Canvas const& canvas)
{
    return call(worker, id, [&](auto* doc, ffi::Document&) -> Result<void> {
        // The engine erases the whole canvas before it draws, so whatever the memory held before
        // (the shared memory holds the last tile) never shows through.
        auto pixels = canvas();
        // The canvas size is in pixels and the area in twips; their ratio sets the scale. The span
        // must hold width x height x 4 bytes, as the engine gets no length.
        doc->pClass->paintTile(doc, pixels.data(), pixel_width, pixel_height, area.x, area.y, area.width, area.height);
        return {};
    });
}

Result<std::vector<std::uint8_t>> doc_paint_part(Worker& worker, std::uint64_t id, std::int32_t part, bool mode, std::int32_t pixel_width,
    std::int32_t pixel_height)
{
    return call(worker, id, [&](auto* doc, ffi::Document&) -> Result<std::vector<std::uint8_t>> {
        // Only the upper end is tested here; serve_paint_part has already refused numbers that
        // would turn negative.
        if (part >= doc->pClass->getParts(doc))
            return Error::invalid_input("no such part");
        // Widened before multiplying, so the product is not computed in int32. The vector starts
        // zeroed.
        std::vector<std::uint8_t> buffer(std::size_t(pixel_width) * std::size_t(pixel_height) * 4);
        long width = 0;
        long height = 0;
        doc->pClass->getDocumentSize(doc, &width, &height);
        // The area runs from 0,0 over the full document size, so the whole of it is fitted to the
        // canvas. The proportions are the caller's to choose: a canvas of another shape stretches
        // the picture.
        doc->pClass->paintPartTile(doc, buffer.data(), part, mode ? 1 : 0, pixel_width, pixel_height, 0, 0,
            static_cast<int>(width), static_cast<int>(height));
        return buffer;
    });
}

// Adds the step and clamps to 0 through the last part. Of 5 parts, from part 2, a step of 9 gives
// 11 and lands on 4, and a step of -9 gives -7 and lands on 0.
std::int64_t step_target(std::int64_t current, std::int64_t count, std::int64_t step)
{
    // A count of 0 is treated as 1, so the upper bound is never below 0, which std::clamp
    // requires.
    auto last = std::max<std::int64_t>(count, 1) - 1;
    std::int64_t target = 0;
    // On overflow the sum is useless, so the sign of the step picks the end it was heading for.
    if (__builtin_add_overflow(current, step, &target))
        target = step < 0 ? 0 : last;
    return std::clamp<std::int64_t>(target, 0, last);
}

Result<std::uint64_t> doc_step_part(Worker& worker, std::uint64_t id, std::int64_t step)
{
    return call(worker, id, [&](auto* doc, ffi::Document&) -> Result<std::uint64_t> {
        int current = doc->pClass->getPart(doc);
        int count = doc->pClass->getParts(doc);
        auto target = step_target(current, count, step);
        // The engine is left alone when the step goes nowhere, as at the last part with a positive
        // step.
        if (target != current)
            doc->pClass->setPart(doc, static_cast<int>(target));
        // step_target never goes below 0, so the cast is exact.
        return static_cast<std::uint64_t>(target);
    });
}

}
