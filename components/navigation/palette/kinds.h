#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "components/primitives/icon_kind.h"
#include "framework/element/element.h"
#include "framework/element/element_id.h"
#include "framework/value/shared_string.h"

namespace ulvo_ivra_component::navigation::palette {

inline constexpr std::string_view LOG_TARGET = "ulvo_ivra_component::navigation::palette";
inline constexpr std::string_view KINDS_LOG_TARGET = "ulvo_ivra_component::navigation::palette::kinds";

using CloseFn = std::shared_ptr<std::function<void(ivra::Window&, ivra::App&)> const>;
using PickFn = std::shared_ptr<std::function<void(ivra::SharedString const&, ivra::Window&, ivra::App&)> const>;

template<typename F>
CloseFn close_callback(F&& f)
{
    return std::make_shared<std::function<void(ivra::Window&, ivra::App&)> const>(std::forward<F>(f));
}
template<typename F>
PickFn pick_callback(F&& f)
{
    return std::make_shared<std::function<void(ivra::SharedString const&, ivra::Window&, ivra::App&)> const>(std::forward<F>(f));
}

struct PaletteEntry {
    // Unique among the palette's entries: what a pick reports and the recent list holds.
    ivra::SharedString id;
    ivra::SharedString label;
    // A chord as the key tables write it ("secondary-shift-s").
    std::optional<ivra::SharedString> shortcut;
    std::optional<primitives::icon::IconKind> icon;

    friend bool operator==(PaletteEntry const&, PaletteEntry const&) = default;
};

struct PaletteGroup {
    ivra::SharedString title;
    std::vector<PaletteEntry> entries;
};

using ByteRanges = std::vector<std::pair<std::size_t, std::size_t>>;

// One row as the panel shows it. The label's matched bytes and the shortcut's chord are kept as
// data and become elements only for the rows the panel lays out, so a query over thousands of
// entries builds no element it will not draw.
struct PaletteRow {
    ivra::SharedString id;
    ivra::SharedString label;
    ByteRanges ranges;
    std::optional<ivra::SharedString> detail;
    std::optional<ivra::SharedString> shortcut;
    std::optional<primitives::icon::IconKind> icon;
};

struct PaletteSection {
    std::optional<ivra::SharedString> title;
    std::vector<PaletteRow> rows;
};

// The sections for a query: with text, the matching groups best first; without, the recent
// entries first and then every group. `palette` names the palette in the log line of a recent id
// that no entry has.
std::vector<PaletteSection> palette_sections(std::span<PaletteGroup const> groups, std::span<ivra::SharedString const> recent, std::string_view query,
    ivra::SharedString const& recent_title, ivra::ElementId const& palette);

// Lets the user run a command by typing part of its name; rebuilt by its host every frame while
// it is open.
class CommandPalette {
public:
    CommandPalette(ivra::ElementId id, CloseFn on_close);
    CommandPalette(CommandPalette&&) noexcept = default;
    // Safe onto itself, as `palette = std::move(palette).group(...)` in a host's loop is.
    CommandPalette& operator=(CommandPalette&& other) noexcept
    {
        if (this == &other)
            return *this;
        m_id = std::move(other.m_id);
        m_groups = std::move(other.m_groups);
        m_recent = std::move(other.m_recent);
        m_on_close = std::move(other.m_on_close);
        m_on_pick = std::move(other.m_on_pick);
        return *this;
    }

    CommandPalette&& group(ivra::SharedString title, std::vector<PaletteEntry> entries) &&
    {
        m_groups.push_back({ std::move(title), std::make_shared<std::vector<PaletteEntry> const>(std::move(entries)) });
        return std::move(*this);
    }
    // The same group from entries the host keeps between frames: handed over without a copy, and
    // known unchanged by their address, so a palette of thousands of entries costs a frame only
    // what its rows in view cost.
    CommandPalette&& group(ivra::SharedString title, std::shared_ptr<std::vector<PaletteEntry> const> entries) &&
    {
        m_groups.push_back({ std::move(title), entries ? std::move(entries) : std::make_shared<std::vector<PaletteEntry> const>() });
        return std::move(*this);
    }
    CommandPalette&& recent(std::vector<ivra::SharedString> ids) &&
    {
        m_recent = std::move(ids);
        return std::move(*this);
    }
    CommandPalette&& on_pick(PickFn callback) &&
    {
        m_on_pick = std::move(callback);
        return std::move(*this);
    }

    static PaletteRow row_from_entry(PaletteEntry const& entry, ByteRanges ranges);

    ivra::ElementBox render(ivra::Window& window, ivra::App& app) &&;

    struct SharedGroup {
        ivra::SharedString title;
        std::shared_ptr<std::vector<PaletteEntry> const> entries;
    };

private:
    ivra::ElementId m_id;
    std::vector<SharedGroup> m_groups;
    std::vector<ivra::SharedString> m_recent;
    CloseFn m_on_close;
    PickFn m_on_pick;
};

}
