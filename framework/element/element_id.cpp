/*
 * Compares, hashes and prints element ids, each time by visiting the payload variant and choosing
 * a branch by the payload's type. Equality and hashing have to agree, so both reduce a path to the
 * same components before using it. A named child holds its parent as another id, so all of these
 * operations recurse up the parent chain. Payload types without a branch of their own fall into
 * the last else of each visitor, so a new kind has to be checked against every one of them.
 */
#include "framework/element/element_id.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "framework/element/sip_hasher.h"

namespace ivra {

namespace {

// The components that decide whether two paths are the same: "a//b/" and "a/./b" are "a/b".
std::vector<std::string> path_components(std::filesystem::path const& path)
{
    std::vector<std::string> components;
    for (auto const& part : path) {
        auto text = part.native();
        // Iterating "a//b/" yields "a", "b" and an empty last part for the trailing slash, which
        // is dropped here. A leading "/" and ".." are kept, so "/a" differs from "a", and "a/../b"
        // differs from "b".
        if (text.empty() || text == ".")
            continue;
        components.push_back(std::move(text));
    }
    return components;
}

std::uint64_t slot_number(EntityId id)
{
    // The index fills the upper 32 bits and the version the lower ones, so ids that share an index
    // but not a version get different numbers: index 1, version 2 gives 4294967298. Widening
    // before the shift keeps the index bits.
    return (std::uint64_t(id.index) << 32) | id.version;
}

std::string debug_quoted(std::string_view text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
            if (c < 0x20 || c == 0x7f)
                out += fmt::format("\\u{{{:x}}}", c);
            else
                out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

std::string slot_debug(std::string_view type, EntityId id)
{
    // An index of UINT32_MAX stands for null and prints without the version; index 5, version 2
    // prints as "EntityId(5v2)".
    if (id.index == UINT32_MAX)
        return fmt::format("{}(null)", type);
    return fmt::format("{}({}v{})", type, id.index, id.version);
}

std::string uuid_text(ElementId::Uuid const& bytes)
{
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the usual 8-4-4-4-12 groups of hex digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += fmt::format("{:02x}", bytes[i]);
    }
    return out;
}

void hash_text(SipHasher13& hasher, std::string_view text)
{
    hasher.write(text);
    // Ends the text with a byte that never occurs in UTF-8, so neighbouring texts cannot run
    // together: "ab" then "c" feeds other bytes than "a" then "bc".
    hasher.write_u8(0xff);
}

}

ElementId ElementId::path(std::filesystem::path path)
{
    // Copies of the id share one immutable path, which lets equality stop at the pointer
    // comparison for them.
    return ElementId(PathPayload { std::make_shared<std::filesystem::path const>(std::move(path)) });
}

ElementId ElementId::named_child(ElementId parent, SharedString name)
{
    // An id cannot contain another by value, so the parent sits behind a shared pointer; copies of
    // the child share it instead of duplicating the chain.
    return ElementId(NamedChildPayload { std::make_shared<ElementId const>(std::move(parent)), std::move(name) });
}

bool operator==(ElementId const& a, ElementId const& b)
{
    // Integer 7 and name "7" are therefore unequal. Matching indexes also guarantee that the
    // std::get below finds the same alternative in b.
    if (a.m_payload.index() != b.m_payload.index())
        return false;
    return std::visit(
        [&]<typename P>(P const& left) {
            auto const& right = std::get<P>(b.m_payload);
            if constexpr (std::is_same_v<P, ElementId::ViewPayload>)
                return left.entity == right.entity;
            else if constexpr (std::is_same_v<P, ElementId::FocusPayload>)
                return left.focus == right.focus;
            else if constexpr (std::is_same_v<P, ElementId::NamedIntegerPayload>)
                return left.value == right.value && left.name == right.name;
            else if constexpr (std::is_same_v<P, ElementId::PathPayload>)
                return left.path == right.path || path_components(*left.path) == path_components(*right.path);
            else if constexpr (std::is_same_v<P, ElementId::SourceLocation>)
                return left.line == right.line && left.column == right.column && left.file == right.file;
            else if constexpr (std::is_same_v<P, ElementId::NamedChildPayload>)
                return (left.parent == right.parent || *left.parent == *right.parent) && left.name == right.name;
            else
                return left == right;
        },
        a.m_payload);
}

void ElementId::hash(SipHasher13& hasher) const
{
    // The kind goes first so that equal payloads of different kinds, such as a view and a focus
    // handle with the same slot number, feed different bytes. Reordering Payload would change the
    // hashes and break kind(), which casts this index.
    hasher.write_u64(m_payload.index());
    std::visit(
        [&]<typename P>(P const& payload) {
            if constexpr (std::is_same_v<P, ViewPayload>)
                hasher.write_u64(slot_number(payload.entity));
            else if constexpr (std::is_same_v<P, FocusPayload>)
                hasher.write_u64(slot_number(payload.focus));
            else if constexpr (std::is_same_v<P, std::uint64_t>)
                hasher.write_u64(payload);
            else if constexpr (std::is_same_v<P, SharedString>)
                hash_text(hasher, payload.view());
            else if constexpr (std::is_same_v<P, Uuid>)
                hasher.write(std::as_bytes(std::span(payload)));
            else if constexpr (std::is_same_v<P, NamedIntegerPayload>) {
                hash_text(hasher, payload.name.view());
                hasher.write_u64(payload.value);
            } else if constexpr (std::is_same_v<P, PathPayload>) {
                // By components, so that paths equal by components hash alike.
                auto components = path_components(*payload.path);
                // The count goes before the components, so the hasher input shows where the path
                // ends when more data follows, as in a named child of a path.
                hasher.write_u64(components.size());
                for (auto const& component : components)
                    hash_text(hasher, component);
            } else if constexpr (std::is_same_v<P, SourceLocation>) {
                hash_text(hasher, payload.file);
                hasher.write_u32(payload.line);
                hasher.write_u32(payload.column);
            } else if constexpr (std::is_same_v<P, NamedChildPayload>) {
                // The parent writes its own kind and payload here, so a child "b" of the name "a"
                // writes 8, 2, "a", 0xff, "b", 0xff, with the kinds as 64-bit numbers.
                payload.parent->hash(hasher);
                hash_text(hasher, payload.name.view());
            } else {
                hasher.write_u64(payload.size());
                hasher.write(std::as_bytes(std::span(payload)));
            }
        },
        m_payload);
}

std::string ElementId::display() const
{
    // Kinds are not marked in this text: integer 5 and name "5" both read "5", and every focus
    // handle reads "FocusHandle". Compare ids with ==, not by this form. A child "row" of the name
    // "list" reads "list-row".
    return std::visit(
        [&]<typename P>(P const& payload) -> std::string {
            if constexpr (std::is_same_v<P, ViewPayload>)
                return fmt::format("view-{}", slot_number(payload.entity));
            else if constexpr (std::is_same_v<P, FocusPayload>)
                return "FocusHandle";
            else if constexpr (std::is_same_v<P, std::uint64_t>)
                return fmt::format("{}", payload);
            else if constexpr (std::is_same_v<P, SharedString>)
                return payload.to_string();
            else if constexpr (std::is_same_v<P, Uuid>)
                return uuid_text(payload);
            else if constexpr (std::is_same_v<P, NamedIntegerPayload>)
                return fmt::format("{}-{}", payload.name.view(), payload.value);
            else if constexpr (std::is_same_v<P, PathPayload>)
                return payload.path->string();
            else if constexpr (std::is_same_v<P, SourceLocation>)
                return fmt::format("{}:{}:{}", payload.file, payload.line, payload.column);
            else if constexpr (std::is_same_v<P, NamedChildPayload>)
                return fmt::format("{}-{}", payload.parent->display(), payload.name.view());
            else
                return fmt::format("[{:x}]", fmt::join(payload, ", "));
        },
        m_payload);
}

std::string ElementId::debug() const
{
    // Here the kind is spelled out and names are quoted, so Integer(5) and Name("5") stay apart,
    // and a child nests its parent: NamedChild(Name("list"), "row"). Opaque bytes print in
    // decimal, where display uses hex.
    return std::visit(
        [&]<typename P>(P const& payload) -> std::string {
            if constexpr (std::is_same_v<P, ViewPayload>)
                return fmt::format("View({})", slot_debug("EntityId", payload.entity));
            else if constexpr (std::is_same_v<P, FocusPayload>)
                return fmt::format("FocusHandle({})", slot_debug("FocusId", payload.focus));
            else if constexpr (std::is_same_v<P, std::uint64_t>)
                return fmt::format("Integer({})", payload);
            else if constexpr (std::is_same_v<P, SharedString>)
                return fmt::format("Name({})", debug_quoted(payload.view()));
            else if constexpr (std::is_same_v<P, Uuid>)
                return fmt::format("Uuid({})", uuid_text(payload));
            else if constexpr (std::is_same_v<P, NamedIntegerPayload>)
                return fmt::format("NamedInteger({}, {})", debug_quoted(payload.name.view()), payload.value);
            else if constexpr (std::is_same_v<P, PathPayload>)
                return fmt::format("Path({})", debug_quoted(payload.path->string()));
            else if constexpr (std::is_same_v<P, SourceLocation>)
                return fmt::format("CodeLocation({}:{}:{})", payload.file, payload.line, payload.column);
            else if constexpr (std::is_same_v<P, NamedChildPayload>)
                return fmt::format("NamedChild({}, {})", payload.parent->debug(), debug_quoted(payload.name.view()));
            else
                return fmt::format("OpaqueId([{}])", fmt::join(payload, ", "));
        },
        m_payload);
}

}
