#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "framework/core/asset_source.h"
#include "framework/value/shared_string.h"

namespace ulvo_ivra_component {

// The asset source of the library's embedded files: icons, fonts with their licences and the map.
// Holds nothing; every answer reads the static table.
class Assets {
public:
    // The file's bytes, borrowed from the table. Backslashes count as slashes; nothing else is
    // forgiven (no case folding, no leading slash).
    static std::optional<std::span<std::uint8_t const>> load(std::string_view path);
    // Every path that begins with the prefix, in table order.
    static std::vector<ivra_shared_string::SharedString> list(std::string_view prefix);
    // A source that serves the library's files itself and asks `own` for every other path, for an
    // app that has files of its own.
    static std::shared_ptr<ivra::AssetSource const> before(std::shared_ptr<ivra::AssetSource const> own);
};

// The table as the application's asset source: bytes handed out borrowed, never copied.
class AssetsSource final : public ivra::AssetSource {
public:
    base::Result<std::optional<ivra::AssetBytes>> load(std::string_view path) const override;
};

}
