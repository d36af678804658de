#pragma once

#include <compare>
#include <cstdint>
#include <functional>

#include <fmt/format.h>

namespace ivra {

// A slot index and the slot's version in a slot map. The version is odd while the slot is occupied
// and even while it is vacant, so an id of a removed item never names a later one in the same slot.
// `Tag` keeps ids of different maps apart.
template<typename Tag>
struct SlotId {
    std::uint32_t index { 0 };
    std::uint32_t version { 0 };

    constexpr std::uint64_t as_u64() const { return (std::uint64_t(version) << 32) | index; }
    constexpr bool operator==(SlotId const&) const = default;
    constexpr std::strong_ordering operator<=>(SlotId const& other) const { return as_u64() <=> other.as_u64(); }
};

}

template<typename Tag>
struct std::hash<ivra::SlotId<Tag>> {
    std::size_t operator()(ivra::SlotId<Tag> id) const noexcept { return std::hash<std::uint64_t> {}(id.as_u64()); }
};

template<typename Tag>
struct fmt::formatter<ivra::SlotId<Tag>> : fmt::formatter<std::string_view> {
    auto format(ivra::SlotId<Tag> id, format_context& ctx) const
    {
        return fmt::format_to(ctx.out(), "{}v{}", id.index, id.version);
    }
};
