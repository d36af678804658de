#pragma once

#include "base/tokens.h"

// The engine writes its numbers in plain decimal and separates its run lists by Unicode white space.
namespace ulvo_lok::sheet {

using base::all_digits;
using base::parse_i32;
using base::parse_u32;
using base::split_white_space;
using base::trim_white_space;

}
