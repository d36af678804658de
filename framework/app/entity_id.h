#pragma once

#include <compare>
#include <cstdint>
#include <functional>

#include <fmt/format.h>

namespace ivra {

// A slot index and the slot's version. The version is odd while the slot is occupied and even while
// it is vacant, so an id of a released entity never names a later entity in the same slot.
struct EntityId {
    std::uint32_t index { 0 };
    std::uint32_t version { 0 };

    constexpr std::uint64_t as_u64() const { return (std::uint64_t(version) << 32) | index; }
    constexpr bool operator==(EntityId const&) const = default;
    constexpr std::strong_ordering operator<=>(EntityId const& other) const { return as_u64() <=> other.as_u64(); }
};

}

template<>
struct std::hash<ivra::EntityId> {
    std::size_t operator()(ivra::EntityId id) const noexcept { return std::hash<std::uint64_t> {}(id.as_u64()); }
};

template<>
struct fmt::formatter<ivra::EntityId> : fmt::formatter<std::string_view> {
    auto format(ivra::EntityId id, format_context& ctx) const
    {
        return fmt::format_to(ctx.out(), "EntityId({}v{})", id.index, id.version);
    }
};
