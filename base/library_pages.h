#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace base {

// Lets the pages of loaded libraries that hold nothing but their files' bytes (code and constants,
// the segments that are never written) go back to the page cache: a later call into them reads them
// in again as they were. The relocated data stays, it is the process's own. A library is named by
// its file's name up to the version after ".so". Gives the bytes let go; none when no named library
// is loaded.
std::size_t release_library_pages(std::span<std::string_view const> libraries);

}
