#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace ulvo_lok::sheet {

// Engine replies keep their members in received order, so the compact form quoted in an error
// reads like the reply itself.
using Json = nlohmann::ordered_json;

// Reads the whole text as one JSON value (white space around it allowed); the error is the JSON
// reader's own message.
base::Result<Json> parse_json(std::string_view text);

// The value written without white space, members in their order. Text that is not UTF-8 is
// written with U+FFFD in place of the bad bytes, so writing never fails.
std::string compact(Json const& value);

// The reply parsed, or "bad {label}: {message}".
base::Result<Json> json_object_member(std::string_view text, std::string_view label);

// A member of an object, or "no {key} in {value}"; a value that is not an object has no members.
base::Result<std::string> json_string(Json const& value, std::string_view key);
base::Result<bool> json_bool(Json const& value, std::string_view key);
// A list of texts: "no {key} in {value}" when it is no list, "bad {key} in {value}" when an entry
// is not a text.
base::Result<std::vector<std::string>> json_string_list(Json const& value, std::string_view key);

// An engine list reply (command states, a context menu) parsed; a syntax error is the invalid-data
// error "a bad kernel list: {message}".
base::Result<Json> parse_kernel_list(std::string_view text);

// The member if the value is an object that has it, else null.
Json const* find_member(Json const& value, std::string_view key);

// A JSON integer in the u64 range; floats and negative integers are not.
std::optional<std::uint64_t> as_u64(Json const& value);

base::Error no_member(std::string_view key, Json const& value);

}
