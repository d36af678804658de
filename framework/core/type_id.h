#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <fmt/format.h>

namespace ivra {

// The 128-bit identity of a type. It is derived from the type's full name at compile time, so it
// is the same in every library and every run. Maps keyed by it use the second half as the hash.
struct TypeId {
    std::uint64_t first { 0 };
    std::uint64_t second { 0 };

    constexpr bool operator==(TypeId const&) const = default;
    constexpr std::strong_ordering operator<=>(TypeId const&) const = default;
};

struct TypeIdHash {
    std::size_t operator()(TypeId id) const noexcept { return static_cast<std::size_t>(id.second); }
};

namespace detail {

template<typename T>
constexpr std::string_view raw_type_name()
{
    return __PRETTY_FUNCTION__;
}

constexpr std::string_view strip_type_name(std::string_view pretty)
{
    constexpr std::string_view marker = "T = ";
    auto start = pretty.find(marker) + marker.size();
    auto end = pretty.find_first_of(";]", start);
    return pretty.substr(start, end - start);
}

constexpr std::uint64_t fnv1a(std::string_view text, std::uint64_t basis)
{
    std::uint64_t hash = basis;
    for (char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Spreads the bits so the second half serves as a hash without further mixing.
constexpr std::uint64_t mix(std::uint64_t x)
{
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 31;
    return x;
}

}

namespace detail {

// Worked out once when compiling: asked at run time, the search through the signature ran on
// every global lookup and component, tens of thousands of times a frame.
template<typename T>
inline constexpr std::string_view type_name_of = strip_type_name(raw_type_name<T>());

}

// The full name of a type, with its namespaces: "ulvo_table::book::Book".
template<typename T>
constexpr std::string_view type_name()
{
    return detail::type_name_of<T>;
}

template<typename T>
constexpr TypeId type_id()
{
    constexpr auto name = type_name<T>();
    return { detail::fnv1a(name, 0xcbf29ce484222325ull), detail::mix(detail::fnv1a(name, 0x84222325cbf29ce4ull)) };
}

}

template<>
struct fmt::formatter<ivra::TypeId> : fmt::formatter<std::string_view> {
    auto format(ivra::TypeId id, format_context& ctx) const
    {
        return fmt::format_to(ctx.out(), "TypeId({:016x}{:016x})", id.first, id.second);
    }
};
