#pragma once

#include <cstdint>

#include "framework/element/element_id.h"

namespace ivra {
class App;
class Window;
}

namespace ulvo_ivra_component::motion::changes {

// How often a value kept under an element id changed while the element existed.
template<typename T>
struct Changes {
    std::uint64_t count = 0;
    T value;

    // Counts a change when `value` differs from the one seen last; answers the count.
    static std::uint64_t sync(ivra::ElementId id, T value, ivra::Window& window, ivra::App& app);
};

extern template struct Changes<bool>;

}
