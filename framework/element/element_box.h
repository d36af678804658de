#pragma once

#include <cstddef>
#include <optional>

#include "framework/arena/arena.h"
#include "framework/core/type_id.h"
#include "framework/layout/layout_engine.h"
#include "framework/value/geometry.h"

namespace ivra {

class App;
class Window;

// Width and height, each definite, min-content or max-content.
using AvailableSize = Size<AvailableSpace>;

// The element inside a wrapper, with its type's identity, for callers that downcast.
struct AnyElement {
    TypeId type;
    void* element;

    template<typename E>
    E* downcast() const
    {
        return type == type_id<E>() ? static_cast<E*>(element) : nullptr;
    }
};

// How far past the union of the layout boxes of its subtree a quiet element may draw, on either
// side of each axis.
struct QuietReach {
    Pixels x;
    Pixels y;
};

// The operations of one element kind, in a fixed order behind the destructor, size and alignment.
struct ElementTable {
    void (*destroy)(void*);
    std::size_t size;
    std::size_t align;
    AnyElement (*as_any)(void*);
    LayoutId (*request_layout)(void*, Window&, App&);
    void (*prepaint)(void*, Window&, App&);
    void (*paint)(void*, Window&, App&);
    Size<Pixels> (*measure)(void*, AvailableSize const&, Window&, App&);
    std::optional<Bounds<Pixels>> (*quiet_extent)(void*, Window&);
    std::optional<QuietReach> (*quiet_reach)(void*, Window&);
};

// The handle of an element placed in the frame's element arena: a share of the arena's liveness
// flag, the wrapper's address and the kind's table. Moved, never copied; dropping it leaves the
// element in the arena until the arena is cleared.
class ElementBox {
public:
    // Places an element in the thread's current element arena (element.h), moved there once.
    template<typename E>
    static ElementBox make(E&& element);

    ElementBox(ElementBox&&) noexcept = default;
    ElementBox& operator=(ElementBox&&) noexcept = default;
    ElementBox(ElementBox const&) = delete;
    ElementBox& operator=(ElementBox const&) = delete;

    AnyElement as_any() const { return m_table->as_any(checked()); }
    LayoutId request_layout(Window& window, App& app) { return m_table->request_layout(checked(), window, app); }
    void prepaint(Window& window, App& app) { m_table->prepaint(checked(), window, app); }
    void paint(Window& window, App& app) { m_table->paint(checked(), window, app); }
    Size<Pixels> measure(AvailableSize const& available, Window& window, App& app)
    {
        return m_table->measure(checked(), available, window, app);
    }

    // Where the element would draw when its prepaint and paint only draw; nothing otherwise.
    std::optional<Bounds<Pixels>> quiet_extent(Window& window) { return m_table->quiet_extent(checked(), window); }
    // How far past its subtree's layout boxes the element would draw when it only draws.
    std::optional<QuietReach> quiet_reach(Window& window) { return m_table->quiet_reach(checked(), window); }

    // Lays the element out as a root in `available` and prepaints it with its origin at `origin`.
    void prepaint_as_root(Point<Pixels> origin, AvailableSize const& available, Window& window, App& app);

    LiveFlag const& live() const { return m_live; }
    ElementTable const& table() const { return *m_table; }

private:
    ElementBox(LiveFlag live, void* wrapper, ElementTable const* table)
        : m_live(std::move(live))
        , m_wrapper(wrapper)
        , m_table(table)
    {
    }
    void* checked() const
    {
        m_live.check();
        return m_wrapper;
    }

    LiveFlag m_live;
    void* m_wrapper;
    ElementTable const* m_table;
};

}
