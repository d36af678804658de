/*
 * Builds, compares, describes and searches the value tree of a D-Bus message body. The dict and
 * strings builders state their element signature up front, so even an empty result has a full
 * type. Reading goes the other way: lookup finds an entry, unwrapped strips its variants, and a
 * typed read that fails reports the type that signature() spells.
 */
#include "base/dbus/value.h"

#include <unistd.h>

namespace base::dbus {

UnixFd::Held::~Held()
{
    // Runs when the last UnixFd copy goes. Borrowed descriptors stay open, and a negative number
    // is not passed to close.
    if (owned && fd >= 0)
        ::close(fd);
}

bool Array::operator==(Array const& other) const
{
    // The element signature counts too: an empty "as" and an empty "a{sv}" are different values.
    return element_signature == other.element_signature && items == other.items;
}

bool Struct::operator==(Struct const& other) const { return fields == other.fields; }

Value Value::dict(std::vector<std::pair<std::string, Value>> entries)
{
    Array array { "{sv}", {} };
    array.items.reserve(entries.size());
    // Duplicate keys are kept, and lookup later finds the first. A value that is already a variant
    // gets a second layer.
    for (auto& [key, value] : entries)
        array.items.emplace_back(DictEntry { Value(std::move(key)), variant(std::move(value)) });
    return array;
}

Value Value::strings(std::vector<std::string> texts)
{
    Array array { "s", {} };
    for (auto& text : texts)
        array.items.emplace_back(std::move(text));
    return array;
}

std::string Value::signature() const
{
    struct Visitor {
        std::string operator()(std::uint8_t) const { return "y"; }
        std::string operator()(bool) const { return "b"; }
        std::string operator()(std::int16_t) const { return "n"; }
        std::string operator()(std::uint16_t) const { return "q"; }
        std::string operator()(std::int32_t) const { return "i"; }
        std::string operator()(std::uint32_t) const { return "u"; }
        std::string operator()(std::int64_t) const { return "x"; }
        std::string operator()(std::uint64_t) const { return "t"; }
        std::string operator()(double) const { return "d"; }
        std::string operator()(std::string const&) const { return "s"; }
        std::string operator()(ObjectPath const&) const { return "o"; }
        std::string operator()(Signature const&) const { return "g"; }
        std::string operator()(UnixFd const&) const { return "h"; }
        // Trusts the stored element signature and does not look at the items: an array declared
        // "s" that holds a uint32 still reports "as".
        std::string operator()(Array const& array) const { return "a" + array.element_signature; }
        std::string operator()(Struct const& record) const
        {
            std::string out = "(";
            for (auto const& field : record.fields)
                out += field.signature();
            return out + ")";
        }
        std::string operator()(DictEntry const& entry) const
        {
            return "{" + entry.key->signature() + entry.value->signature() + "}";
        }
        std::string operator()(Variant const&) const { return "v"; }
    };
    return std::visit(Visitor {}, m_data);
}

Value const& Value::unwrapped() const
{
    Value const* value = this;
    // The result refers into this tree and is valid only as long as the tree is.
    while (auto const* variant = value->get_if<Variant>())
        value = &*variant->inner;
    return *value;
}

Value const* Value::lookup(std::string_view key) const
{
    // A variant around the array is not opened here; call unwrapped() first, or the result is
    // null.
    auto const* array = get_if<Array>();
    if (!array)
        return nullptr;
    for (auto const& item : array->items) {
        auto const* entry = item.get_if<DictEntry>();
        // An item that is no dict entry ends the search, while an entry with a non-text key is
        // merely passed over.
        if (!entry)
            return nullptr;
        auto const* text = entry->key->get_if<std::string>();
        if (text && *text == key)
            return &*entry->value;
    }
    return nullptr;
}

Error Value::mismatch(std::string const& expected) const
{
    return Error::invalid_data(fmt::format("a D-Bus value of type {} where {} was expected", signature(), expected));
}

}
