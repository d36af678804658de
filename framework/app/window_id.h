#pragma once

#include <compare>
#include <cstdint>
#include <functional>

namespace ivra {

// An open window's identity: a slot index and the slot's version in the App's window map.
struct WindowId {
    std::uint32_t index { 0 };
    std::uint32_t version { 0 };

    constexpr std::uint64_t as_u64() const { return (std::uint64_t(version) << 32) | index; }
    constexpr bool operator==(WindowId const&) const = default;
    constexpr std::strong_ordering operator<=>(WindowId const& other) const { return as_u64() <=> other.as_u64(); }
};

}

template<>
struct std::hash<ivra::WindowId> {
    std::size_t operator()(ivra::WindowId id) const noexcept { return std::hash<std::uint64_t> {}(id.as_u64()); }
};

#include <string_view>

#include "framework/app/type_id.h"

namespace ivra {

// What callers keep of a window: its id and the type of its root view.
struct AnyWindowHandle {
    WindowId id;
    std::string_view root_type_name;
    TypeId root_type;

    bool operator==(AnyWindowHandle const&) const = default;
};

}
