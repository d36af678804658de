#pragma once

#include <cstdint>

namespace ivra {

// How many entities the process has reserved so far, in every app: a steady frame that reserves
// none leaves it where it was.
std::uint64_t entities_reserved();

}
