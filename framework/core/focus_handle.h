#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "framework/core/ref_count_table.h"

namespace ivra {

// A focus handle's identity: a slot index and version in the focus-handle table (slot 0 is unused).
using FocusId = EntityId;
using FocusHandleTable = RefCountTable;

inline std::shared_ptr<FocusHandleTable> make_focus_handle_table()
{
    return std::make_shared<FocusHandleTable>(RefCountTable::Options { .track_dropped = false, .skip_slot_zero = true });
}

// A counted reference to a focusable node. The slot outlives the last handle until the next flush,
// which frees slots nobody holds any more.
class FocusHandle {
public:
    static FocusHandle create(std::shared_ptr<FocusHandleTable> const& table)
    {
        return FocusHandle(table->insert(), table);
    }
    // A further handle for a live id; none once its last handle was dropped or its slot reused.
    static std::optional<FocusHandle> for_id(FocusId id, std::shared_ptr<FocusHandleTable> const& table)
    {
        if (!table || !table->try_increment(id))
            return std::nullopt;
        return FocusHandle(id, table);
    }

    FocusHandle(FocusHandle const& other)
        : m_id(other.m_id)
        , m_table(other.m_table)
        , m_tab_index(other.m_tab_index)
        , m_tab_stop(other.m_tab_stop)
    {
        if (auto table = m_table.lock())
            table->increment(m_id);
    }
    FocusHandle(FocusHandle&& other) noexcept = default;
    FocusHandle& operator=(FocusHandle other) noexcept
    {
        release();
        m_id = other.m_id;
        m_table = std::move(other.m_table);
        m_tab_index = other.m_tab_index;
        m_tab_stop = other.m_tab_stop;
        return *this;
    }
    ~FocusHandle() { release(); }

    FocusId id() const { return m_id; }

    // Where Tab and Shift+Tab visit this handle; only tab stops are visited.
    FocusHandle&& tab_index(std::int64_t index) &&
    {
        m_tab_index = index;
        return std::move(*this);
    }
    FocusHandle&& tab_stop(bool stop) &&
    {
        m_tab_stop = stop;
        return std::move(*this);
    }
    std::int64_t tab_index() const& { return m_tab_index; }
    bool is_tab_stop() const { return m_tab_stop; }
    bool operator==(FocusHandle const& other) const { return m_id == other.m_id; }

private:
    FocusHandle(FocusId id, std::weak_ptr<FocusHandleTable> table)
        : m_id(id)
        , m_table(std::move(table))
    {
    }
    void release()
    {
        if (auto table = m_table.lock())
            table->release(m_id);
        m_table.reset();
    }

    FocusId m_id;
    std::weak_ptr<FocusHandleTable> m_table;
    std::int64_t m_tab_index { 0 };
    bool m_tab_stop { false };
};

}
