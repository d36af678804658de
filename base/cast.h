#pragma once

#include <cmath>
#include <concepts>
#include <limits>
#include <type_traits>
#include <utility>

namespace base {

// Converts to an integer type, clamping to its range; NaN gives 0. A plain cast of an
// out-of-range float is undefined behaviour in C++.
template<std::integral To, typename From>
requires std::is_arithmetic_v<From>
constexpr To saturating_cast(From value)
{
    using Limits = std::numeric_limits<To>;
    if constexpr (std::is_floating_point_v<From>) {
        if (std::isnan(value))
            return 0;
        if (value <= static_cast<From>(Limits::min()))
            return Limits::min();
        // The max of a wide integer rounds up when it becomes a float, so compare with >=.
        if (value >= static_cast<From>(Limits::max()))
            return Limits::max();
        return static_cast<To>(value);
    } else {
        if (std::cmp_less(value, Limits::min()))
            return Limits::min();
        if (std::cmp_greater(value, Limits::max()))
            return Limits::max();
        return static_cast<To>(value);
    }
}

}
