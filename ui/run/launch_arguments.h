#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace ulvo_ui::run {

// `argument` made absolute without touching the files: joined to `current_dir` when relative,
// repeated separators and "." components dropped, ".." components, a leading double separator and
// a trailing separator kept. `current_dir` is asked for only when it is needed.
base::Result<std::string> make_absolute(std::string_view argument, base::Result<std::string> (*current_dir)());

// The program's arguments after its name, in order, each made absolute against the current
// folder. They are paths, never URLs: "file:///a" names a folder "file:" here.
base::Result<std::vector<std::string>> launch_arguments(std::span<char const* const> argv);

// The process's current folder.
base::Result<std::string> current_dir();

}
