#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace ulvo_lok::sheet {

// One stretch of equal rows or columns: every index up to `last` (from the index after the
// previous run's last) is `size` twips; a hidden index is 0.
struct AxisRun {
    std::uint32_t last;
    std::int32_t size;

    bool operator==(AxisRun const&) const = default;
};

// The rows or the columns of one sheet, as the engine lays them out in twips and as its tiles
// draw them in whole pixels per index. The tiles drift from the twip positions at any zoom that
// is not an exact multiple; the conversions map between the two. `scale` is pixels per twip.
//
// A long run list (a sheet of wrapped rows has thousands) is searched through sums of the runs
// kept beside them: engine offsets built with the axis, pixel offsets built for the last scale
// asked for. Copies share them; the runs never change after construction.
class SheetAxis {
public:
    SheetAxis() = default;
    explicit SheetAxis(std::vector<AxisRun> runs);

    std::vector<AxisRun> const& runs() const { return m_runs; }

    std::uint32_t len() const;
    // The index whose span holds an engine offset; hidden indices hold none.
    std::uint32_t index_at(std::int32_t offset) const;
    // Where an index starts: the sizes of the indices before it (an index past the end counts
    // nothing more), clamped to 2147483647. A binary search over the sums, not a walk.
    std::int32_t offset(std::uint32_t index) const;
    // Engine twips to the twips at which the tiles draw them, and back.
    std::int32_t to_rendered(std::int32_t offset, double scale) const;
    std::int32_t from_rendered(std::int32_t offset, double scale) const;

    bool operator==(SheetAxis const& other) const { return m_runs == other.m_runs; }

    struct Sums;

private:
    std::vector<AxisRun> m_runs;
    std::shared_ptr<Sums> m_sums;
};

struct SheetGeometry {
    SheetAxis rows;
    SheetAxis columns;

    bool operator==(SheetGeometry const&) const = default;
};

// Reads the engine's sheet geometry reply (sizes and hidden runs of both axes).
base::Result<SheetGeometry> parse_geometry(std::string_view reply);

}
