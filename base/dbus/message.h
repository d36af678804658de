#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/dbus/value.h"
#include "base/error.h"

struct DBusMessage;

namespace base::dbus {

enum class MessageType { MethodCall,
    MethodReturn,
    Error,
    Signal,
    Other };

// One D-Bus message, holding a reference of the bus library's message. Names and values are
// checked before they reach the library, which stops the process on invalid ones.
class Message {
public:
    static Result<Message> method_call(std::string_view destination, std::string_view path, std::string_view interface,
        std::string_view member);
    static Result<Message> signal(std::string_view path, std::string_view interface, std::string_view member);
    // Answers to a received method call.
    Result<Message> method_return() const;
    Result<Message> error_reply(std::string_view name, std::string_view text) const;

    // Takes over one reference.
    explicit Message(DBusMessage* raw)
        : m_raw(raw)
    {
    }
    Message(Message const& other);
    Message(Message&& other) noexcept;
    Message& operator=(Message other) noexcept;
    ~Message();

    DBusMessage* raw() const { return m_raw; }

    MessageType type() const;
    // Empty when the header has no such field.
    std::string sender() const;
    std::string destination() const;
    std::string path() const;
    std::string interface() const;
    std::string member() const;
    std::string error_name() const;
    std::uint32_t serial() const;
    std::uint32_t reply_serial() const;
    std::string signature() const;
    bool is_signal(std::string_view interface, std::string_view member) const;

    // Appends the values to the body in order.
    Result<void> append(std::vector<Value> const& values);
    // The whole body.
    Result<std::vector<Value>> read() const;

    // For an error message: "name: text".
    Error as_error() const;

private:
    DBusMessage* m_raw { nullptr };
};

// "type='signal',sender='…',…" from pairs in order; values are quoted so any text stays one value.
std::string match_rule(std::vector<std::pair<std::string_view, std::string_view>> const& pairs);

}
