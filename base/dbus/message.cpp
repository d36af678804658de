/*
 * Builds, reads and describes D-Bus messages, translating between `Value` trees and the bus
 * library's iterators. Outgoing names are checked and copied into a new library message, then
 * `append` checks each value's signature and passes it to `Writer`, which descends into
 * containers. Incoming bodies take the reverse path: `read` starts an iterator, and `read_all` and
 * `read_value` call each other until the tree is complete. `Message` counts references on the
 * library's object, so its copies refer to one and the same message.
 */
#include "base/dbus/message.h"

#include <dbus/dbus.h>
#include <unistd.h>

namespace base::dbus {

namespace {

Error out_of_memory() { return Error::other("the bus library ran out of memory"); }

// Turns the result of a library check into an error that quotes the text: a failed path check on
// `a//b` reads "a//b is no D-Bus object path".
Result<void> check_name(bool valid, std::string_view what, std::string_view text)
{
    if (valid)
        return {};
    return Error::invalid_input(fmt::format("{} is no D-Bus {}", text, what));
}

// The library returns null for a header field that is absent, and a `std::string` must not be
// built from null.
std::string header_text(char const* text) { return text ? text : ""; }

// Appends one value at an iterator. `append` picks the `put` overload for the type held; the
// overloads for containers go through `container`, which calls `append` for each item, so nesting
// is followed by recursion.
class Writer {
public:
    static Result<void> append(DBusMessageIter* iter, Value const& value)
    {
        return std::visit([&](auto const& data) { return put(iter, data); }, value.data());
    }

private:
    // The library reads through the address of the value, so T must have exactly the size that
    // `type` implies. For text it expects the address of a `char const*`, which is why those
    // overloads keep the pointer in a local variable.
    template<typename T>
    static Result<void> basic(DBusMessageIter* iter, int type, T const& data)
    {
        if (!dbus_message_iter_append_basic(iter, type, &data))
            return out_of_memory();
        return {};
    }
    static Result<void> put(DBusMessageIter* iter, std::uint8_t data) { return basic(iter, DBUS_TYPE_BYTE, data); }
    static Result<void> put(DBusMessageIter* iter, bool data)
    {
        // D-Bus booleans are 32 bits wide in the library's interface; given the address of a C++
        // `bool`, it would read beyond it.
        dbus_bool_t flag = data ? TRUE : FALSE;
        return basic(iter, DBUS_TYPE_BOOLEAN, flag);
    }
    static Result<void> put(DBusMessageIter* iter, std::int16_t data) { return basic(iter, DBUS_TYPE_INT16, data); }
    static Result<void> put(DBusMessageIter* iter, std::uint16_t data) { return basic(iter, DBUS_TYPE_UINT16, data); }
    static Result<void> put(DBusMessageIter* iter, std::int32_t data) { return basic(iter, DBUS_TYPE_INT32, data); }
    static Result<void> put(DBusMessageIter* iter, std::uint32_t data) { return basic(iter, DBUS_TYPE_UINT32, data); }
    static Result<void> put(DBusMessageIter* iter, std::int64_t data)
    {
        // The library's 64-bit type may be another type than the standard one (`long` against
        // `long long`), so the value is copied into a variable of the library's own.
        dbus_int64_t wide = data;
        return basic(iter, DBUS_TYPE_INT64, wide);
    }
    static Result<void> put(DBusMessageIter* iter, std::uint64_t data)
    {
        dbus_uint64_t wide = data;
        return basic(iter, DBUS_TYPE_UINT64, wide);
    }
    static Result<void> put(DBusMessageIter* iter, double data) { return basic(iter, DBUS_TYPE_DOUBLE, data); }
    static Result<void> put(DBusMessageIter* iter, std::string const& data)
    {
        // NUL is looked for first because the UTF-8 check stops at it: "ab\0cd" would pass as "ab"
        // and be sent cut short.
        if (data.find('\0') != std::string::npos || !dbus_validate_utf8(data.c_str(), nullptr))
            return Error::invalid_input("a D-Bus string must be UTF-8 without NUL");
        char const* text = data.c_str();
        return basic(iter, DBUS_TYPE_STRING, text);
    }
    static Result<void> put(DBusMessageIter* iter, ObjectPath const& data)
    {
        TRY(check_name(dbus_validate_path(data.value.c_str(), nullptr), "object path", data.value));
        char const* text = data.value.c_str();
        return basic(iter, DBUS_TYPE_OBJECT_PATH, text);
    }
    static Result<void> put(DBusMessageIter* iter, Signature const& data)
    {
        TRY(check_name(dbus_signature_validate(data.value.c_str(), nullptr), "signature", data.value));
        char const* text = data.value.c_str();
        return basic(iter, DBUS_TYPE_SIGNATURE, text);
    }
    static Result<void> put(DBusMessageIter* iter, UnixFd const& data)
    {
        // The library duplicates the descriptor for the message, so the value keeps its own.
        int fd = data.get();
        return basic(iter, DBUS_TYPE_UNIX_FD, fd);
    }
    static Result<void> put(DBusMessageIter* iter, Array const& data)
    {
        // Checked with its "a" in front because a dict entry is a valid type only inside an array:
        // "a{sv}" passes where "{sv}" alone does not. An element signature that is empty or holds
        // two types, such as "ss", fails here.
        auto whole = "a" + data.element_signature;
        TRY(check_name(dbus_signature_validate_single(whole.c_str(), nullptr), "array type", whole));
        // The container is opened with the declared element type, so an item of another type has
        // to be refused before anything is written.
        for (auto const& item : data.items)
            if (item.signature() != data.element_signature)
                return Error::invalid_input(
                    fmt::format("an array of {} holds a {}", data.element_signature, item.signature()));
        return container(iter, DBUS_TYPE_ARRAY, data.element_signature.c_str(), data.items);
    }
    static Result<void> put(DBusMessageIter* iter, Struct const& data)
    {
        // Without a field its signature would be "()", which D-Bus does not allow.
        if (data.fields.empty())
            return Error::invalid_input("a D-Bus struct needs a field");
        return container(iter, DBUS_TYPE_STRUCT, nullptr, data.fields);
    }
    static Result<void> put(DBusMessageIter* iter, DictEntry const& data)
    {
        // Not checked here: a dict entry outside an array is already refused by the signature
        // checks in `Message::append` and in the variant overload.
        return container(iter, DBUS_TYPE_DICT_ENTRY, nullptr, { *data.key, *data.value });
    }
    static Result<void> put(DBusMessageIter* iter, Variant const& data)
    {
        // A variant carries the signature of its content on the wire, and it must be a single
        // complete type.
        auto inner = data.inner->signature();
        TRY(check_name(dbus_signature_validate_single(inner.c_str(), nullptr), "variant content", inner));
        return container(iter, DBUS_TYPE_VARIANT, inner.c_str(), { *data.inner });
    }

    // Opens a container, appends the items through a sub-iterator and closes it. `signature`
    // describes the content of an array or a variant; for structs and dict entries the library
    // requires null, since their type follows from what is appended.
    static Result<void> container(DBusMessageIter* iter, int type, char const* signature, std::vector<Value> const& items)
    {
        DBusMessageIter sub;
        if (!dbus_message_iter_open_container(iter, type, signature, &sub))
            return out_of_memory();
        for (auto const& item : items) {
            if (auto appended = append(&sub, item); !appended) {
                // An opened container must be closed or abandoned before the parent iterator is
                // let go. Each level abandons its own as the error travels outwards.
                dbus_message_iter_abandon_container(iter, &sub);
                return appended;
            }
        }
        if (!dbus_message_iter_close_container(iter, &sub))
            return out_of_memory();
        return {};
    }
};

// T must match the type code at the iterator. For text the result points into the message, so
// callers copy it into a string at once.
template<typename T>
T basic_value(DBusMessageIter* iter)
{
    T data {};
    dbus_message_iter_get_basic(iter, &data);
    return data;
}

Value read_value(DBusMessageIter* iter);

// Reads from the iterator's position to the end of its level, be that the whole body or one
// container; an empty array gives no values.
std::vector<Value> read_all(DBusMessageIter* iter)
{
    std::vector<Value> values;
    while (dbus_message_iter_get_arg_type(iter) != DBUS_TYPE_INVALID) {
        values.push_back(read_value(iter));
        dbus_message_iter_next(iter);
    }
    return values;
}

// The library has validated the whole body on receipt, so every type code here is known.
Value read_value(DBusMessageIter* iter)
{
    switch (dbus_message_iter_get_arg_type(iter)) {
    case DBUS_TYPE_BYTE: return basic_value<std::uint8_t>(iter);
    // Read at the library's 32-bit width and then reduced to a `bool`.
    case DBUS_TYPE_BOOLEAN: return basic_value<dbus_bool_t>(iter) != FALSE;
    case DBUS_TYPE_INT16: return basic_value<std::int16_t>(iter);
    case DBUS_TYPE_UINT16: return basic_value<std::uint16_t>(iter);
    case DBUS_TYPE_INT32: return basic_value<std::int32_t>(iter);
    case DBUS_TYPE_UINT32: return basic_value<std::uint32_t>(iter);
    case DBUS_TYPE_INT64: return static_cast<std::int64_t>(basic_value<dbus_int64_t>(iter));
    case DBUS_TYPE_UINT64: return static_cast<std::uint64_t>(basic_value<dbus_uint64_t>(iter));
    case DBUS_TYPE_DOUBLE: return basic_value<double>(iter);
    case DBUS_TYPE_STRING: return std::string(basic_value<char const*>(iter));
    case DBUS_TYPE_OBJECT_PATH: return ObjectPath { basic_value<char const*>(iter) };
    case DBUS_TYPE_SIGNATURE: return Signature { basic_value<char const*>(iter) };
    // The library hands out a duplicate that the reader owns.
    case DBUS_TYPE_UNIX_FD: return UnixFd::adopt(basic_value<int>(iter));
    case DBUS_TYPE_ARRAY: {
        // The element type comes from the signature and not from the items, so an empty array
        // keeps its type. For "a{sv}", skipping the first character leaves "{sv}". The text is the
        // library's allocation and is freed once the array has its copy.
        char* element = dbus_message_iter_get_signature(iter);
        Array array { element + 1, {} };
        dbus_free(element);
        DBusMessageIter sub;
        dbus_message_iter_recurse(iter, &sub);
        array.items = read_all(&sub);
        return array;
    }
    case DBUS_TYPE_STRUCT: {
        DBusMessageIter sub;
        dbus_message_iter_recurse(iter, &sub);
        return Struct { read_all(&sub) };
    }
    case DBUS_TYPE_DICT_ENTRY: {
        DBusMessageIter sub;
        dbus_message_iter_recurse(iter, &sub);
        // A validated dict entry has exactly two values, the key and then the value.
        auto pair = read_all(&sub);
        return DictEntry { std::move(pair.at(0)), std::move(pair.at(1)) };
    }
    case DBUS_TYPE_VARIANT: {
        DBusMessageIter sub;
        dbus_message_iter_recurse(iter, &sub);
        // A variant holds exactly one value, so a single read is enough.
        return Value::variant(read_value(&sub));
    }
    default: return std::uint8_t { 0 };
    }
}

}

// The names are copied first because the library needs NUL-terminated text, which a `string_view`
// does not promise. All four are checked before the message is created, so a bad one leaves
// nothing to free.
Result<Message> Message::method_call(std::string_view destination, std::string_view path, std::string_view interface,
    std::string_view member)
{
    std::string destination_text(destination), path_text(path), interface_text(interface), member_text(member);
    TRY(check_name(dbus_validate_bus_name(destination_text.c_str(), nullptr), "bus name", destination));
    TRY(check_name(dbus_validate_path(path_text.c_str(), nullptr), "object path", path));
    TRY(check_name(dbus_validate_interface(interface_text.c_str(), nullptr), "interface", interface));
    TRY(check_name(dbus_validate_member(member_text.c_str(), nullptr), "member", member));
    auto* raw = dbus_message_new_method_call(destination_text.c_str(), path_text.c_str(), interface_text.c_str(),
        member_text.c_str());
    if (!raw)
        return out_of_memory();
    return Message(raw);
}

// No destination is set, so the bus passes the signal to the connections whose match rules fit it.
Result<Message> Message::signal(std::string_view path, std::string_view interface, std::string_view member)
{
    std::string path_text(path), interface_text(interface), member_text(member);
    TRY(check_name(dbus_validate_path(path_text.c_str(), nullptr), "object path", path));
    TRY(check_name(dbus_validate_interface(interface_text.c_str(), nullptr), "interface", interface));
    TRY(check_name(dbus_validate_member(member_text.c_str(), nullptr), "member", member));
    auto* raw = dbus_message_new_signal(path_text.c_str(), interface_text.c_str(), member_text.c_str());
    if (!raw)
        return out_of_memory();
    return Message(raw);
}

// The library takes the destination and the reply serial from this message, so it has to be a
// method call that was received.
Result<Message> Message::method_return() const
{
    auto* raw = dbus_message_new_method_return(m_raw);
    if (!raw)
        return out_of_memory();
    return Message(raw);
}

// The text becomes the first string of the body, which is where `as_error` looks for it on the
// other side.
Result<Message> Message::error_reply(std::string_view name, std::string_view text) const
{
    std::string name_text(name), message_text(text);
    TRY(check_name(dbus_validate_error_name(name_text.c_str(), nullptr), "error name", name));
    if (!dbus_validate_utf8(message_text.c_str(), nullptr))
        return Error::invalid_input("a D-Bus error text must be UTF-8");
    auto* raw = dbus_message_new_error(m_raw, name_text.c_str(), message_text.c_str());
    if (!raw)
        return out_of_memory();
    return Message(raw);
}

// Takes another reference and copies no content: values appended through one copy show up in the
// others.
Message::Message(Message const& other)
    : m_raw(other.m_raw ? dbus_message_ref(other.m_raw) : nullptr)
{
}

// The source is left with null, so it may only be destroyed, assigned to or copied; the accessors
// need a message.
Message::Message(Message&& other) noexcept
    : m_raw(std::exchange(other.m_raw, nullptr))
{
}

// The parameter is already a copy or a moved value, so swapping is enough: the old reference goes
// when `other` is destroyed, and self-assignment does no harm.
Message& Message::operator=(Message other) noexcept
{
    std::swap(m_raw, other.m_raw);
    return *this;
}

Message::~Message()
{
    if (m_raw)
        dbus_message_unref(m_raw);
}

MessageType Message::type() const
{
    switch (dbus_message_get_type(m_raw)) {
    case DBUS_MESSAGE_TYPE_METHOD_CALL: return MessageType::MethodCall;
    case DBUS_MESSAGE_TYPE_METHOD_RETURN: return MessageType::MethodReturn;
    case DBUS_MESSAGE_TYPE_ERROR: return MessageType::Error;
    case DBUS_MESSAGE_TYPE_SIGNAL: return MessageType::Signal;
    default: return MessageType::Other;
    }
}

std::string Message::sender() const { return header_text(dbus_message_get_sender(m_raw)); }
std::string Message::destination() const { return header_text(dbus_message_get_destination(m_raw)); }
std::string Message::path() const { return header_text(dbus_message_get_path(m_raw)); }
std::string Message::interface() const { return header_text(dbus_message_get_interface(m_raw)); }
std::string Message::member() const { return header_text(dbus_message_get_member(m_raw)); }
std::string Message::error_name() const { return header_text(dbus_message_get_error_name(m_raw)); }
// Zero until the message has been sent, which `Connection::send` relies on.
std::uint32_t Message::serial() const { return dbus_message_get_serial(m_raw); }
// Zero when the message answers nothing; otherwise the serial of the call it answers.
std::uint32_t Message::reply_serial() const { return dbus_message_get_reply_serial(m_raw); }
std::string Message::signature() const { return header_text(dbus_message_get_signature(m_raw)); }

bool Message::is_signal(std::string_view interface, std::string_view member) const
{
    return type() == MessageType::Signal && this->interface() == interface && this->member() == member;
}

// Continues after any arguments already there. When a value is refused, those before it are
// already in the body, so a message whose append failed should be dropped and not sent.
Result<void> Message::append(std::vector<Value> const& values)
{
    DBusMessageIter iter;
    dbus_message_iter_init_append(m_raw, &iter);
    for (auto const& value : values) {
        auto signature = value.signature();
        // Each argument must be one complete type. This also catches a badly typed value deep
        // inside before the library sees it.
        TRY(check_name(dbus_signature_validate_single(signature.c_str(), nullptr), "argument type", signature));
        TRY(Writer::append(&iter, value));
    }
    return {};
}

Result<std::vector<Value>> Message::read() const
{
    DBusMessageIter iter;
    // False means the message has no arguments, which is a valid empty body and no error.
    if (!dbus_message_iter_init(m_raw, &iter))
        return std::vector<Value> {};
    return read_all(&iter);
}

// Uses the first argument only, and only if it is a string; with no text, or an empty one, the
// error's name stands alone.
Error Message::as_error() const
{
    std::string text;
    DBusMessageIter iter;
    if (dbus_message_iter_init(m_raw, &iter) && dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_STRING)
        text = basic_value<char const*>(&iter);
    return Error::other(text.empty() ? error_name() : fmt::format("{}: {}", error_name(), text));
}

// Keys are written as they are and only values are quoted. The pair `arg0` and `it's` gives
// `arg0='it'\''s'`; no pairs give an empty rule.
std::string match_rule(std::vector<std::pair<std::string_view, std::string_view>> const& pairs)
{
    std::string rule;
    for (auto const& [key, value] : pairs) {
        if (!rule.empty())
            rule += ',';
        rule += key;
        rule += "='";
        // A quote cannot appear inside quotes: close them, escape it, reopen.
        for (char c : value) {
            if (c == '\'')
                rule += "'\\''";
            else
                rule += c;
        }
        rule += '\'';
    }
    return rule;
}

}
