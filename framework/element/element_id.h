#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "framework/core/entity_id.h"
#include "framework/core/focus_handle.h"
#include "framework/value/shared_string.h"

namespace ivra {

using ivra_shared_string::SharedString;

class SipHasher13;

// The identity an element carries from one frame to the next. Ten kinds, whose order is fixed:
// the kind's index is written into every hash.
class ElementId {
public:
    enum class Kind : std::uint8_t { View,
        Integer,
        Name,
        Uuid,
        FocusHandle,
        NamedInteger,
        Path,
        CodeLocation,
        NamedChild,
        OpaqueId };

    using Uuid = std::array<std::uint8_t, 16>;
    using Opaque = std::array<std::uint8_t, 20>;
    // A place in the source, fixed when the program was built.
    struct SourceLocation {
        std::string_view file;
        std::uint32_t line;
        std::uint32_t column;
    };

    // The integer id 0, so that ids can fill an array before they are assigned.
    ElementId()
        : m_payload(std::uint64_t(0))
    {
    }

    static ElementId view(EntityId entity) { return ElementId(ViewPayload { entity }); }
    static ElementId integer(std::uint64_t value) { return ElementId(value); }
    static ElementId name(SharedString name) { return ElementId(std::move(name)); }
    static ElementId uuid(Uuid bytes) { return ElementId(bytes); }
    static ElementId focus_handle(FocusId focus) { return ElementId(FocusPayload { focus }); }
    static ElementId named_integer(SharedString name, std::uint64_t value) { return ElementId(NamedIntegerPayload { std::move(name), value }); }
    static ElementId path(std::filesystem::path path);
    static ElementId code_location(SourceLocation location) { return ElementId(location); }
    static ElementId named_child(ElementId parent, SharedString name);
    static ElementId opaque(Opaque bytes) { return ElementId(bytes); }

    Kind kind() const { return static_cast<Kind>(m_payload.index()); }

    // Writes the kind as a 64-bit number, then the payload; equal ids write equal bytes.
    void hash(SipHasher13& hasher) const;
    // The readable form that components derive the ids of their parts from.
    std::string display() const;
    // The diagnostic form: the kind's name and the payload.
    std::string debug() const;

    friend bool operator==(ElementId const& a, ElementId const& b);

private:
    struct ViewPayload {
        EntityId entity;
    };
    struct FocusPayload {
        FocusId focus;
    };
    struct NamedIntegerPayload {
        SharedString name;
        std::uint64_t value;
    };
    struct PathPayload {
        std::shared_ptr<std::filesystem::path const> path;
    };
    struct NamedChildPayload {
        std::shared_ptr<ElementId const> parent;
        SharedString name;
    };
    using Payload = std::variant<ViewPayload, std::uint64_t, SharedString, Uuid, FocusPayload, NamedIntegerPayload, PathPayload,
        SourceLocation, NamedChildPayload, Opaque>;

    template<typename P>
    explicit ElementId(P payload)
        : m_payload(std::move(payload))
    {
    }

    Payload m_payload;
};

}
