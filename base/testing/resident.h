#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>

namespace base::testing {

// The pages of a process's read-only mappings of `library` (a file name's start) that hold the
// file's bytes as they are: what a library's code and constants keep resident, without the
// relocated data the loader wrote.
std::size_t clean_resident_kib(pid_t pid, std::string_view library);

}
