#pragma once

#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace ivra {

// The bit pattern a type has for "no value", one that none of its values has.
template<typename T>
struct NoValue;

template<typename T>
requires std::is_enum_v<T>
struct NoValue<T> {
    static constexpr T make() { return static_cast<T>(std::numeric_limits<std::underlying_type_t<T>>::max()); }
    static constexpr bool is(T value) { return value == make(); }
};

// A quiet NaN with a payload of its own: arithmetic never makes it.
template<>
struct NoValue<float> {
    static constexpr std::uint32_t BITS = 0x7fc0'5e7au;
    static constexpr float make() { return std::bit_cast<float>(BITS); }
    static constexpr bool is(float value) { return std::bit_cast<std::uint32_t>(value) == BITS; }
};

// A length's kind, out of range.
template<typename T>
requires std::is_enum_v<decltype(T::kind)>
struct NoValue<T> {
    static constexpr T make()
    {
        T none {};
        none.kind = NoValue<decltype(T::kind)>::make();
        return none;
    }
    static constexpr bool is(T const& value) { return NoValue<decltype(T::kind)>::is(value.kind); }
};

// An optional no larger than its value: "no value" is a pattern the value never has. It reads and
// writes as std::optional does. A style refinement is made of them, and every box of a frame makes
// one: the flags of std::optional took a third of its size.
template<typename T>
class Maybe {
public:
    using value_type = T;

    constexpr Maybe() noexcept
        : m_value(NoValue<T>::make())
    {
    }
    constexpr Maybe(std::nullopt_t) noexcept
        : Maybe()
    {
    }
    constexpr Maybe(T value) noexcept
        : m_value(value)
    {
    }
    constexpr Maybe(std::optional<T> const& value) noexcept
        : m_value(value ? *value : NoValue<T>::make())
    {
    }

    constexpr bool has_value() const noexcept { return !NoValue<T>::is(m_value); }
    constexpr explicit operator bool() const noexcept { return has_value(); }
    constexpr T& operator*() noexcept { return m_value; }
    constexpr T const& operator*() const noexcept { return m_value; }
    constexpr T* operator->() noexcept { return &m_value; }
    constexpr T const* operator->() const noexcept { return &m_value; }
    template<typename U>
    constexpr T value_or(U&& other) const
    {
        return has_value() ? m_value : static_cast<T>(std::forward<U>(other));
    }
    constexpr void reset() noexcept { m_value = NoValue<T>::make(); }
    template<typename... Args>
    constexpr T& emplace(Args&&... args)
    {
        m_value = T(std::forward<Args>(args)...);
        return m_value;
    }
    constexpr operator std::optional<T>() const { return has_value() ? std::optional<T>(m_value) : std::nullopt; }

    friend constexpr bool operator==(Maybe const& a, Maybe const& b) { return a.has_value() == b.has_value() && (!a.has_value() || a.m_value == b.m_value); }
    friend constexpr bool operator==(Maybe const& a, T const& b) { return a.has_value() && a.m_value == b; }
    friend constexpr bool operator==(Maybe const& a, std::nullopt_t) { return !a.has_value(); }

private:
    T m_value;
};

// An optional whose value lives apart, made when it is set: for a large value that few set, so that
// the many that leave it unset hold a pointer. It reads and writes as std::optional does, copies
// included.
template<typename T>
class Boxed {
public:
    using value_type = T;

    Boxed() noexcept = default;
    Boxed(std::nullopt_t) noexcept { }
    Boxed(T value)
        : m_value(std::make_unique<T>(std::move(value)))
    {
    }
    Boxed(std::optional<T> const& value)
        : m_value(value ? std::make_unique<T>(*value) : nullptr)
    {
    }
    Boxed(Boxed const& other)
        : m_value(other.m_value ? std::make_unique<T>(*other.m_value) : nullptr)
    {
    }
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(Boxed const& other)
    {
        if (!other.m_value)
            m_value.reset();
        else if (this != &other)
            *this = *other.m_value;
        return *this;
    }
    Boxed& operator=(Boxed&&) noexcept = default;
    Boxed& operator=(T value)
    {
        if (m_value)
            *m_value = std::move(value);
        else
            m_value = std::make_unique<T>(std::move(value));
        return *this;
    }
    Boxed& operator=(std::nullopt_t) noexcept
    {
        m_value.reset();
        return *this;
    }
    ~Boxed() = default;

    bool has_value() const noexcept { return m_value != nullptr; }
    explicit operator bool() const noexcept { return has_value(); }
    T& operator*() noexcept { return *m_value; }
    T const& operator*() const noexcept { return *m_value; }
    T* operator->() noexcept { return m_value.get(); }
    T const* operator->() const noexcept { return m_value.get(); }
    template<typename U>
    T value_or(U&& other) const
    {
        return m_value ? *m_value : static_cast<T>(std::forward<U>(other));
    }
    void reset() noexcept { m_value.reset(); }
    template<typename... Args>
    T& emplace(Args&&... args)
    {
        m_value = std::make_unique<T>(std::forward<Args>(args)...);
        return *m_value;
    }
    operator std::optional<T>() const { return m_value ? std::optional<T>(*m_value) : std::nullopt; }

    friend bool operator==(Boxed const& a, Boxed const& b) { return a.has_value() == b.has_value() && (!a.has_value() || *a.m_value == *b.m_value); }
    friend bool operator==(Boxed const& a, T const& b) { return a.has_value() && *a.m_value == b; }
    friend bool operator==(Boxed const& a, std::nullopt_t) { return !a.has_value(); }

private:
    std::unique_ptr<T> m_value;
};

}
