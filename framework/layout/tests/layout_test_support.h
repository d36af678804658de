#pragma once

#include <cstddef>
#include <functional>

#include "framework/layout/layout_engine.h"

namespace ivra_test {

// The engine only hands the window and the application through to measure callbacks, and the
// callbacks of these tests never touch them.
inline ivra::Window& no_window()
{
    alignas(std::max_align_t) static unsigned char storage[64];
    return *reinterpret_cast<ivra::Window*>(storage);
}

inline ivra::App& no_app()
{
    alignas(std::max_align_t) static unsigned char storage[64];
    return *reinterpret_cast<ivra::App*>(storage);
}

}
