#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace ulvo_lok::commands {

enum class ArgKind {
    Text,
    TextOrBlank,
    Font,
    Decimal,
    Integer,
    Boolean,
    Line,
};

// One argument of a command: the engine's argument name becomes the JSON member name.
struct ArgSpec {
    ArgKind kind;
    std::string_view name;
    // Integer only, both inclusive.
    std::int64_t min = 0;
    std::int64_t max = 0;
    // The JSON "type" the engine expects for this argument.
    std::string_view json_type;
    // Line only: whether the border line is drawn.
    bool drawn = false;
};

// How the worker checks that a command took effect.
enum class Proof {
    Succeeds,
    StepsHistory,
    ShowsValue,
    Edits,
    AddsStyle,
    EntersCrop,
    Completes,
};

struct CommandSpec {
    std::string_view id;
    std::string_view uno;
    std::vector<ArgSpec> args;
    Proof proof;
};

// Every row, each id once.
std::span<CommandSpec const> all_commands();

// The row whose id equals `id` byte for byte; invalid input "no command {id}" otherwise.
base::Result<CommandSpec const*> command_table(std::string_view id);

}
