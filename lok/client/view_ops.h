#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/held_bytes.h"
#include "lok/client/lok_client.h"
#include "lok/sheet/parts.h"

// What the view, geometry and input operations of `LokDoc` give back.
namespace ulvo_lok::client {

struct SizeAndZoom {
    std::uint64_t width { 0 };
    std::uint64_t height { 0 };
    std::int32_t tile_pixels { 0 };
    std::int32_t tile_twips { 0 };
    // The worker's count of the document's size changes as it read the size, when it sent one:
    // snapshots carry the same count.
    std::optional<std::uint64_t> size_changes;
};

struct Tile {
    // Rows of blue-green-red-alpha pixels, as the engine painted them: in a slot of the memory
    // shared with the worker, held for as long as anything holds `held`, or else copied here.
    std::vector<std::uint8_t> pixels {};
    base::HeldBytes held {};
    // The document's invalidations the worker had seen when it painted.
    std::uint64_t invalidations { 0 };

    std::span<std::uint8_t const> bytes() const { return held ? held.span() : std::span<std::uint8_t const>(pixels); }
};

struct PartList {
    std::vector<sheet::PartInfo> parts;
    std::uint64_t current { 0 };
};

enum class TextInputType { Text = 0,
    End = 1 };

// A key for the text being edited, sent along with a part step.
struct StepKey {
    char32_t character;
    std::int32_t key_code;
};

}
