#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "ipc/payload.h"

// The engine's filter option texts for text import and export, and the small readers that turn
// request fields into what the engine expects.
namespace ulvo_lok::worker {

// How many text encodings an import may name (indexes 0 to 8).
inline constexpr std::uint64_t LAST_ENCODING = 8;
// The last column kind: "do not import".
inline constexpr std::uint64_t LAST_COLUMN_KIND = 5;

bool is_scalar_value(std::uint64_t value);

std::string csv_import_options(char32_t separator, std::optional<char32_t> quote, std::uint8_t encoding,
    std::vector<std::uint8_t> const& column_kinds);
std::string csv_export_options(char32_t separator);

// Reads `count` column kinds; a kind past the last fails with "a bad column".
base::Result<std::vector<std::uint8_t>> read_column_kinds(ulvo_ipc::PayloadReader& payload, std::uint64_t count);

// Every element must be a string; the first one that is not fails the list.
base::Result<std::vector<std::string>> read_string_list(std::string_view label, nlohmann::json const& array);

// {"type": "long", "value": text} for each text, in order.
std::vector<nlohmann::json> long_argument_objects(std::vector<std::string> const& texts);

base::Error bad_option(std::string_view name);

}
