#pragma once

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "framework/core/type_id.h"
#include "framework/element/global_element_id.h"

namespace ivra {

// State is kept per element path and per state type, so two kinds of state of one element stay apart.
struct ElementStateKey {
    GlobalElementId id;
    TypeId type;
    friend bool operator==(ElementStateKey const&, ElementStateKey const&) = default;
};

struct ElementStateKeyHash {
    std::size_t operator()(ElementStateKey const& key) const noexcept { return key.id.hash_u64() ^ key.type.second; }
};

// A boxed state value that knows its type. The box outlives the value moved through a step, so a
// steady frame reuses it instead of allocating.
class AnyElementState {
public:
    virtual ~AnyElementState() = default;
    TypeId type() const { return m_type; }

protected:
    explicit AnyElementState(TypeId type)
        : m_type(type)
    {
    }

private:
    TypeId m_type;
};

template<typename S>
class ElementStateBox final : public AnyElementState {
public:
    explicit ElementStateBox(S value)
        : AnyElementState(type_id<S>())
        , value(std::move(value))
    {
    }
    // A box held while its value is made, so that a nested access for the same key finds it empty.
    explicit ElementStateBox(std::nullopt_t)
        : AnyElementState(type_id<S>())
    {
    }
    std::optional<S> value;
};

using ElementStateMap = std::unordered_map<ElementStateKey, std::unique_ptr<AnyElementState>, ElementStateKeyHash>;

// What a state step receives: no id was given, an id with no state yet, or the state itself.
template<typename S>
struct ElementStateInput {
    enum class Kind { Absent,
        Fresh,
        Existing };
    Kind kind;
    std::optional<S> state;
};

}
