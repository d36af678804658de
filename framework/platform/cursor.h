#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "framework/value/cursor_style.h"

namespace ivra {

inline constexpr std::size_t CURSOR_STYLE_COUNT = 21;

}

namespace ivra::platform {

// The cursor-theme names asked for a style, most preferred first.
std::span<std::string_view const> x11_cursor_names(CursorStyle style);

}
