/*
 * Calls the worker's request handlers inside the test process and compares the text they answer.
 * fields() builds a payload from numbers, served() hands it to a handler and turns the outcome
 * into a string, and tables pair inputs on both sides of a limit with the expected answer. The
 * handler tests share one static worker, so a test that gives it a shared tile buffer takes the
 * buffer away again at its end. step_target is tested apart from that, as plain arithmetic.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lok/worker/requests/commands.h"
#include "lok/worker/requests/input_requests.h"
#include "lok/worker/requests/tiles.h"
#include "lok/worker/requests/view_requests.h"
#include "lok/worker/worker.h"

// The refusals that come before any engine call: no document is open, so a request that passes
// its checks ends at "no such document".
namespace ulvo_lok::worker {
namespace {

using namespace requests;

constexpr std::uint64_t UNKNOWN = 424242;

// The values are written in the order given, which is the order the handler reads them in. A
// negative literal does not compile here, as braces refuse the narrowing.
ulvo_ipc::Payload fields(std::initializer_list<std::uint64_t> values)
{
    ulvo_ipc::Payload payload;
    for (auto value : values)
        payload = ulvo_ipc::put_u64(std::move(payload), value);
    return payload;
}

// No engine is published: a request that reached it would stop the test.
Worker& no_engine()
{
    // Built on the first call and kept until the process ends, so what use_shared_tiles sets in
    // one test is still there in the next.
    static Worker worker;
    return worker;
}

// A success becomes "ok", so a request let through by mistake shows up as a plain mismatch with
// the expected refusal.
std::string served(Handler handler, ulvo_ipc::Payload const& payload)
{
    ulvo_ipc::PayloadReader reader(payload);
    auto reply = handler(no_engine(), reader);
    if (reply)
        return "ok";
    return reply.error().text();
}

TEST(TileGeometry, RefusesSizesThatCannotPaintIntoOneFrame)
{
    no_engine().use_shared_tiles(ulvo_ipc::SharedBuffer::create(PIXEL_BYTES_LIMIT).value());
    // All 64 bits set: -1 when read as signed. It is accepted as a tile position but not as a
    // pixel size, where NEG * NEG wraps to 1.
    constexpr std::uint64_t NEG = ~std::uint64_t { 0 };
    struct Case {
        std::uint64_t width, height, pixel_width, pixel_height;
        char const* answer;
    };
    // A pixel takes 4 bytes: 16777212 by 1 is 67108848 bytes and passes, 16777213 by 1 is 67108852
    // and does not. The last row multiplies to 2^64, which wraps to 0, so a product taken without
    // an overflow check would look small. The document sizes have a bound of their own:
    // 2147483647, the largest signed 32-bit number, passes and one more is refused.
    for (auto [w, h, pw, ph, answer] : std::initializer_list<Case> {
             { 3840, 3840, 256, 256, "no such document" },
             { 0, 3840, 256, 256, "bad tile geometry" },
             { 3840, 0, 256, 256, "bad tile geometry" },
             { 3840, 3840, 0, 256, "bad tile geometry" },
             { 3840, 3840, 256, 0, "bad tile geometry" },
             { 2147483648, 3840, 256, 256, "bad tile geometry" },
             { 2147483647, 2147483647, 256, 256, "no such document" },
             { 3840, 3840, 4096, 4096, "bad tile geometry" },
             { 3840, 3840, 4096, 4095, "no such document" },
             { 3840, 3840, 16777212, 1, "no such document" },
             { 3840, 3840, 16777213, 1, "bad tile geometry" },
             { 3840, 3840, NEG, NEG, "bad tile geometry" },
             { 3840, 3840, NEG, 1, "bad tile geometry" },
             { 3840, 3840, std::uint64_t { 1 } << 62, 4, "bad tile geometry" },
         }) {
        auto payload = fields({ UNKNOWN, NEG, NEG, w, h, pw, ph });
        EXPECT_EQ(served(serve_paint_tile, payload), answer) << w << " " << h << " " << pw << " " << ph;
        // Shared memory as large as any tile may be: the same checks.
        EXPECT_EQ(served(serve_paint_shared_tile, payload), answer) << w << " " << h << " " << pw << " " << ph;
    }
    // The seventh number, the pixel height, is missing, so the answer comes from reading the
    // payload and not from the geometry check.
    EXPECT_EQ(served(serve_paint_tile, fields({ UNKNOWN, 0, 0, 3840, 3840, 256 })), "a short frame");
    no_engine().use_shared_tiles(std::nullopt);
}

TEST(TileGeometry, TheSharedTileFitsTheSharedMemory)
{
    auto tile = [](std::uint64_t pixels) { return fields({ UNKNOWN, 0, 0, 3840, 3840, pixels, pixels }); };
    // A 256 pixel square fills these 262144 bytes exactly, while 257 * 257 * 4 = 264196 is too
    // many. The plain paint handler still takes the larger tile, as this memory does not limit it.
    no_engine().use_shared_tiles(ulvo_ipc::SharedBuffer::create(256 * 256 * 4).value());
    EXPECT_EQ(served(serve_paint_shared_tile, tile(256)), "no such document");
    EXPECT_EQ(served(serve_paint_shared_tile, tile(257)), "the tile is larger than the shared buffer");
    EXPECT_EQ(served(serve_paint_tile, tile(257)), "no such document");
    // Painted where the program says in the memory, and only where the whole tile fits from there.
    auto at = [](std::uint64_t pixels, std::uint64_t offset) { return fields({ UNKNOWN, 0, 0, 3840, 3840, pixels, pixels, offset }); };
    struct Case {
        std::uint64_t pixels, offset;
        char const* answer;
    };
    // Three tiles of 128 pixels take 196608 bytes; a fourth of 65536 ends exactly at 262144, and
    // one byte further on it no longer fits. The last offset is 2^64 - 3: adding the 4 bytes of
    // one pixel wraps to 1, so a plain comparison of offset plus size would let it through.
    for (auto [pixels, offset, answer] : std::initializer_list<Case> {
             { 128, 0, "no such document" },
             { 128, 3 * 128 * 128 * 4, "no such document" },
             { 128, 3 * 128 * 128 * 4 + 1, "the tile is larger than the shared buffer" },
             { 1, 256 * 256 * 4, "the tile is larger than the shared buffer" },
             { 1, 256 * 256 * 4 + 1, "the tile is larger than the shared buffer" },
             { 1, ~std::uint64_t { 0 } - 2, "the tile is larger than the shared buffer" },
         })
        EXPECT_EQ(served(serve_paint_shared_tile, at(pixels, offset)), answer) << pixels << " at " << offset;
    no_engine().use_shared_tiles(std::nullopt);
    // With no buffer a good tile is refused for that reason, but a tile of 0 pixels still gets the
    // geometry answer, as that check comes first.
    EXPECT_EQ(served(serve_paint_shared_tile, tile(256)), "no shared tile buffer");
    EXPECT_EQ(served(serve_paint_shared_tile, tile(0)), "bad tile geometry");
}

TEST(PartGeometry, RefusesEmptyOrHugeCanvasesBeforeThePart)
{
    struct Case {
        std::uint64_t part, pixel_width, pixel_height;
        char const* answer;
    };
    // The rows with part 2147483648 show the order of the checks: with a width of 0 the geometry
    // is refused, and only with a good canvas is the part itself refused.
    for (auto [part, pw, ph, answer] : std::initializer_list<Case> {
             { 0, 128, 128, "no such document" },
             { 0, 0, 128, "bad part geometry" },
             { 2147483648, 0, 128, "bad part geometry" },
             { 0, 4096, 4096, "bad part geometry" },
             { 0, ~std::uint64_t { 0 }, 1, "bad part geometry" },
             { 2147483648, 128, 128, "bad part" },
             { 2147483647, 128, 128, "no such document" },
         })
        EXPECT_EQ(served(serve_paint_part, fields({ UNKNOWN, part, 1, pw, ph })), answer) << part << " " << pw;
}

TEST(InputChecks, RefuseWhatTheEngineMustNotSee)
{
    struct Case {
        Handler handler;
        ulvo_ipc::Payload payload;
        std::string answer;
    };
    auto text_event = [](std::uint64_t type) { return ulvo_ipc::put_text(fields({ UNKNOWN, type }), "x"); };
    // A key code carries modifier bits above the key: 8720 is 0x2000 + 528 and 12816 is 0x3000 +
    // 528. Both are refused, while 528 alone passes, so the match must not depend on the other
    // modifier. In the client area a value with all bits set is -1 and fits 32 bits, but
    // 2147483648 does not.
    for (auto const& [handler, payload, answer] : std::initializer_list<Case> {
             { serve_key, fields({ UNKNOWN, 'q', 8720 }), "key 8720 closes the kernel's frame" },
             { serve_key, fields({ UNKNOWN, 'Q', 12816 }), "key 12816 closes the kernel's frame" },
             { serve_key, fields({ UNKNOWN, 0, 0x2000 | 534 }), "key 8726 closes the kernel's frame" },
             { serve_key, fields({ UNKNOWN, 0, 0x2000 | 771 }), "key 8963 closes the kernel's frame" },
             { serve_key, fields({ UNKNOWN, 'q', 528 }), "no such document" },
             { serve_key_or_part_step, fields({ UNKNOWN, 1, 'q', 8720 }), "key 8720 closes the kernel's frame" },
             { serve_key_or_part_step, fields({ UNKNOWN, 0, 0, 0x2000 | 534 }), "key 8726 closes the kernel's frame" },
             { serve_key_or_part_step, fields({ UNKNOWN, 0, 0, 0x3000 | 771 }), "key 13059 closes the kernel's frame" },
             { serve_key_or_part_step, fields({ UNKNOWN, 1, 'q', 528 }), "no such document" },
             // Only readable lists are asked of the engine; the check comes before the document.
             { serve_command_values, ulvo_ipc::put_text(fields({ UNKNOWN }), ".uno:Save"), ".uno:Save is not a readable list" },
             { serve_command_values, ulvo_ipc::put_text(fields({ UNKNOWN }), ".uno:Undo?x=1"), ".uno:Undo?x=1 is not a readable list" },
             { serve_command_values, ulvo_ipc::put_text(fields({ UNKNOWN }), ".uno:Undo"), "no such document" },
             { serve_command_values, ulvo_ipc::put_text(fields({ UNKNOWN }), ".uno:DefinedNames?name=a"), "no such document" },
             { serve_mouse, fields({ UNKNOWN, 3, 0, 0, 1, 1, 0 }), "bad mouse event" },
             { serve_mouse, fields({ UNKNOWN, (std::uint64_t { 1 } << 32) + 2, 0, 0, 1, 1, 0 }), "no such document" },
             { serve_mouse, fields({ UNKNOWN, 2, 0, 0, 1, 7, 0 }), "no such document" },
             { serve_text_input, text_event(1), "bad text event" },
             { serve_text_input, text_event(0), "no such document" },
             { serve_text_input, text_event(2), "no such document" },
             { serve_graphic_selection, fields({ UNKNOWN, 2, 0, 0 }), "bad graphic selection" },
             { serve_graphic_selection, fields({ UNKNOWN, 1, 0, 0 }), "no such document" },
             // No text focus for an unknown document: the step is tried and finds no document.
             { serve_key_or_part_step, fields({ UNKNOWN, 1, 'q', 'q' }), "no such document" },
             { serve_set_part, fields({ UNKNOWN, 2147483648 }), "out of range integral type conversion attempted" },
             { serve_set_part, fields({ UNKNOWN, 2147483647 }), "no such document" },
             { serve_set_client_area, fields({ UNKNOWN, 0, 0, ~std::uint64_t { 0 }, 100, 256, 3840 }), "no such document" },
             { serve_set_client_area, fields({ UNKNOWN, 0, 0, 2147483648, 100, 256, 3840 }), "out of range integral type conversion attempted" },
             { serve_macro_probe, ulvo_ipc::put_text({}, "x"), "run_macro is a dev-only probe" },
             { serve_doc_size, fields({ UNKNOWN }), "no such document" },
             { serve_parts, fields({ UNKNOWN }), "no such document" },
         })
        EXPECT_EQ(served(handler, payload), answer);
}

// The commands whose states come with a menu are engine commands and nothing more: a name that
// could carry a query's parameters or another command is refused before any document is looked for.
TEST(MenuStates, NameOnlyEngineCommandsAndNoMoreThanAMenuHolds)
{
    // The count goes ahead of the names and is normally their number; a row can give another one
    // to announce more than follows.
    auto named = [](std::vector<std::string> const& commands, std::optional<std::uint64_t> count = std::nullopt) {
        auto payload = fields({ UNKNOWN, count.value_or(commands.size()) });
        for (auto const& command : commands)
            payload = ulvo_ipc::put_text(std::move(payload), command);
        return served(serve_menu_states, payload);
    };
    struct Case {
        std::vector<std::string> commands;
        std::optional<std::uint64_t> count;
        std::string answer;
    };
    // The row of 257 has no names behind it and still gets the limit's answer, so the count is
    // checked before the names are read. With a count of 2 and one name, reading the second finds
    // the payload at its end.
    for (auto const& [commands, count, answer] : std::vector<Case> {
             { { ".uno:Cut", ".uno:Copy" }, std::nullopt, "no such document" },
             { {}, std::nullopt, "no such document" },
             { { ".uno:" }, std::nullopt, ".uno: is no command for a menu state" },
             { { "Cut" }, std::nullopt, "Cut is no command for a menu state" },
             { { ".uno:Cut", ".uno:Copy,.uno:Paste" }, std::nullopt, ".uno:Copy,.uno:Paste is no command for a menu state" },
             { { ".uno:CommandStates?commands=.uno:Cut" }, std::nullopt, ".uno:CommandStates?commands=.uno:Cut is no command for a menu state" },
             { {}, 257, "257 menu states are more than 256" },
             { { ".uno:Cut" }, 2, "a short frame" },
         })
        EXPECT_EQ(named(commands, count), answer) << (commands.empty() ? "" : commands.back());
}

TEST(PartSteps, StayInsideTheParts)
{
    struct Case {
        std::int64_t current, count, step, target;
    };
    // The target is current + step, held between 0 and count - 1: 3 + 4 = 7 becomes 4, and 3 - 10
    // = -7 becomes 0. With no parts the answer is 0 and not -1. Adding the largest step to 2 would
    // overflow, so the bound has to hold without that sum.
    for (auto [current, count, step, target] : std::initializer_list<Case> {
             { 3, 5, 4, 4 },
             { 3, 5, -10, 0 },
             { 3, 5, 0, 3 },
             { 0, 1, 1, 0 },
             { 0, 0, 3, 0 },
             { 2, 5, std::numeric_limits<std::int64_t>::max(), 4 },
             { 2, 5, std::numeric_limits<std::int64_t>::min(), 0 },
         })
        EXPECT_EQ(step_target(current, count, step), target) << current << " " << count << " " << step;
}

}
}
