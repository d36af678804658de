#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"

// The values a D-Bus message carries, as one tree type: what a message body decodes into and what
// a body is built from. Containers keep their element signature so an empty array still has a type.
namespace base::dbus {

class Value;

// Owns a heap value and copies it deeply, so recursive values stay plain copyable data.
template<typename T>
class Box {
public:
    Box(T value)
        : m_value(std::make_unique<T>(std::move(value)))
    {
    }
    Box(Box const& other)
        : m_value(std::make_unique<T>(*other.m_value))
    {
    }
    Box(Box&&) noexcept = default;
    Box& operator=(Box other) noexcept
    {
        m_value = std::move(other.m_value);
        return *this;
    }
    T const& operator*() const { return *m_value; }
    T const* operator->() const { return m_value.get(); }
    bool operator==(Box const& other) const { return *m_value == *other.m_value; }

private:
    std::unique_ptr<T> m_value;
};

struct ObjectPath {
    std::string value;
    bool operator==(ObjectPath const&) const = default;
};

struct Signature {
    std::string value;
    bool operator==(Signature const&) const = default;
};

// A file descriptor in a message. One read from a message is owned and closed with the last copy;
// one put into a message for sending is only borrowed (the bus library sends a duplicate).
class UnixFd {
public:
    static UnixFd borrow(int fd) { return UnixFd(std::make_shared<Held>(fd, false)); }
    static UnixFd adopt(int fd) { return UnixFd(std::make_shared<Held>(fd, true)); }
    int get() const { return m_held->fd; }
    bool operator==(UnixFd const& other) const { return get() == other.get(); }

private:
    struct Held {
        Held(int fd, bool owned)
            : fd(fd)
            , owned(owned)
        {
        }
        Held(Held const&) = delete;
        Held& operator=(Held const&) = delete;
        ~Held();
        int fd;
        bool owned;
    };
    explicit UnixFd(std::shared_ptr<Held const> held)
        : m_held(std::move(held))
    {
    }
    std::shared_ptr<Held const> m_held;
};

struct Array {
    std::string element_signature;
    std::vector<Value> items;
    bool operator==(Array const&) const;
};

struct Struct {
    std::vector<Value> fields;
    bool operator==(Struct const&) const;
};

struct DictEntry {
    Box<Value> key;
    Box<Value> value;
    bool operator==(DictEntry const&) const = default;
};

struct Variant {
    Box<Value> inner;
    bool operator==(Variant const&) const = default;
};

class Value {
public:
    using Data = std::variant<std::uint8_t, bool, std::int16_t, std::uint16_t, std::int32_t, std::uint32_t, std::int64_t,
        std::uint64_t, double, std::string, ObjectPath, Signature, UnixFd, Array, Struct, DictEntry, Variant>;

    Value(std::uint8_t data)
        : m_data(data)
    {
    }
    Value(bool data)
        : m_data(data)
    {
    }
    Value(std::int16_t data)
        : m_data(data)
    {
    }
    Value(std::uint16_t data)
        : m_data(data)
    {
    }
    Value(std::int32_t data)
        : m_data(data)
    {
    }
    Value(std::uint32_t data)
        : m_data(data)
    {
    }
    Value(std::int64_t data)
        : m_data(data)
    {
    }
    Value(std::uint64_t data)
        : m_data(data)
    {
    }
    Value(double data)
        : m_data(data)
    {
    }
    Value(std::string data)
        : m_data(std::move(data))
    {
    }
    Value(ObjectPath data)
        : m_data(std::move(data))
    {
    }
    Value(Signature data)
        : m_data(std::move(data))
    {
    }
    Value(UnixFd data)
        : m_data(std::move(data))
    {
    }
    Value(Array data)
        : m_data(std::move(data))
    {
    }
    Value(Struct data)
        : m_data(std::move(data))
    {
    }
    Value(DictEntry data)
        : m_data(std::move(data))
    {
    }
    Value(Variant data)
        : m_data(std::move(data))
    {
    }
    Value(char const* text)
        : m_data(std::string(text))
    {
    }
    Value(std::string_view text)
        : m_data(std::string(text))
    {
    }

    // A variant holding the value.
    static Value variant(Value inner) { return Variant { std::move(inner) }; }
    // "a{sv}" from its entries in order, each value wrapped in a variant.
    static Value dict(std::vector<std::pair<std::string, Value>> entries);
    // "as".
    static Value strings(std::vector<std::string> texts);

    Data const& data() const { return m_data; }
    std::string signature() const;

    template<typename T>
    T const* get_if() const
    {
        return std::get_if<T>(&m_data);
    }
    // The value as T, or an invalid-data error naming both signatures.
    template<typename T>
    Result<T> to() const
    {
        if (auto const* value = get_if<T>())
            return *value;
        return mismatch(type_code<T>());
    }

    // The type code of an alternative, "a" for any array and "(" for any struct.
    template<typename T>
    static std::string type_code()
    {
        if constexpr (std::is_same_v<T, UnixFd>)
            return "h";
        else if constexpr (std::is_same_v<T, Struct>)
            return "(";
        else if constexpr (std::is_same_v<T, DictEntry>)
            return "{";
        else
            return Value(T {}).signature();
    }

    // Through any number of variants to the value inside.
    Value const& unwrapped() const;

    // For an array of dict entries with text keys: the value of the first entry with the key, as
    // stored (a variant in "a{sv}"), or null.
    Value const* lookup(std::string_view key) const;

    bool operator==(Value const&) const = default;

private:
    Error mismatch(std::string const& expected) const;

    Data m_data;
};

}
