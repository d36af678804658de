/*
 * Maps between row or column indices, engine offsets in twips, and the positions where tiles draw
 * once each index is cut to whole pixels at some scale. parse_geometry joins the size runs and
 * hidden runs of an axis into one run list and builds a SheetAxis from it. An axis without
 * negative sizes keeps running sums and finds its run by binary search; the others walk the runs,
 * and both ways have to agree. Pixel sums depend on the scale, so those of the last scale used are
 * cached behind a mutex. Arithmetic stays in Wide until the result is saturated to 32 bits.
 */
#include "lok/sheet/axis.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <mutex>

#include <fmt/format.h>

#include "base/cast.h"
#include "lok/sheet/json_access.h"
#include "lok/sheet/tokens.h"

namespace ulvo_lok::sheet {

namespace {

// Offsets are summed over up to 2^32 indices of up to 2^31 twips, past the reach of 64 bits when
// the runs are odd; the wide sums keep every step exact and the results saturate at the end.
using Wide = __int128;

constexpr std::int32_t i32_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();

// The whole pixels the tiles give one index: truncated, but never less than one when shown.
std::int64_t pixels(std::int32_t size, double scale)
{
    // Zero is hidden and must stay zero, so it is tested before the rounding up below. At scale
    // 0.1 a size of 255 gives 25.5 and so 25 pixels, while a size of 5 gives 0.5 and so 1.
    if (size == 0)
        return 0;
    auto width = base::saturating_cast<std::int32_t>(static_cast<double>(size) * scale);
    return width == 0 ? 1 : width;
}

// The twip position at which the tiles draw a pixel offset.
Wide rendered(Wide pixel_offset, double scale)
{
    double twips = std::round(static_cast<double>(pixel_offset) / scale);
    // Pixel 0 at scale 0 is 0 / 0. Without this test the NaN would fail the range check below and
    // come out as i64_max.
    if (std::isnan(twips))
        return 0;
    // Converting a double outside the 64-bit range is undefined, so it is caught first. The upper
    // bound is exclusive because 2^63 itself no longer fits.
    if (!(twips >= -0x1p63 && twips < 0x1p63))
        return i64_max;
    return static_cast<std::int64_t>(twips);
}

// Gives i32_max for an offset outside 32 bits on either side, but keeps the wide type so that
// callers can go on subtracting without overflow.
Wide fit_engine_offset(Wide offset)
{
    return offset < std::numeric_limits<std::int32_t>::min() || offset > i32_max ? Wide { i32_max } : offset;
}

std::int32_t saturate(Wide value)
{
    return value < std::numeric_limits<std::int32_t>::min() || value > i32_max ? i32_max : static_cast<std::int32_t>(value);
}

// The number of indices of a run that starts at `first`; runs whose last does not rise cover none.
Wide run_count(AxisRun run, std::uint64_t first)
{
    // A run is known by its last index, inclusive: from first 5, a last of 9 covers five indices,
    // a last of 4 none, and a last of 2 gives -2, which becomes 0. The signed wide type lets that
    // negative show instead of wrapping.
    Wide count = Wide { run.last } + 1 - Wide { first };
    return count < 0 ? 0 : count;
}

// E(n), P(n) and s(n): the engine offset, pixel offset and size of index n.
struct Spot {
    Wide engine;
    Wide pixel;
    std::int32_t size;
};

// The definition: a walk over the runs from the start. An index past the end gives the totals.
Spot walk_to(std::vector<AxisRun> const& runs, std::uint64_t n, double scale)
{
    // The size stays 0 unless a run holds n, and to_rendered_at reads that 0 as nothing to
    // stretch.
    Spot spot { 0, 0, 0 };
    std::uint64_t first = 0;
    for (auto run : runs) {
        Wide count = run_count(run, first);
        if (n >= first && Wide { n } < Wide { first } + count) {
            Wide within = Wide { n } - Wide { first };
            spot.engine += run.size * within;
            spot.pixel += pixels(run.size, scale) * within;
            spot.size = run.size;
            return spot;
        }
        spot.engine += run.size * count;
        spot.pixel += pixels(run.size, scale) * count;
        // Widened before adding, since a last index of 2^32 - 1 would wrap to 0 in 32 bits.
        first = std::uint64_t { run.last } + 1;
    }
    return spot;
}

// The offset maps linearly within its index, from where the tiles start it to where they start
// the next one.
std::int32_t to_rendered_at(std::int32_t offset, Spot at, double scale)
{
    Wide start = rendered(at.pixel, scale);
    // Only an axis with nothing shown before its end gets here without a size; it has nothing to
    // stretch, so the offset sits at the index's start.
    if (at.size == 0)
        return saturate(start);
    Wide next = rendered(at.pixel + pixels(at.size, scale), scale);
    Wide engine = fit_engine_offset(at.engine);
    // Multiplies before dividing to keep the fraction. With sizes of 255 at scale 0.1, index 1
    // starts at engine offset 255 and is drawn from 250 to 500, so offset 355 gives 250 + 100 *
    // 250 / 255 = 348.
    return saturate(start + ((offset - engine) * (next - start)) / at.size);
}

std::int32_t from_rendered_at(std::int32_t offset, Spot at, double scale)
{
    Wide engine = fit_engine_offset(at.engine);
    Wide start = rendered(at.pixel, scale);
    Wide span = rendered(at.pixel + pixels(at.size, scale), scale) - start;
    // Two pixel edges can round to the same twip: at scale 1.5 a size of 1 is one pixel, and
    // pixels 1 and 2 both land on twip 1. The span is a divisor below, so it must not be 0.
    if (span < 1)
        span = 1;
    // The inverse of to_rendered_at, but both truncate, so a round trip can lose a twip: in the
    // example there, 348 gives 255 + 98 * 255 / 250 = 354, not 355.
    return saturate(engine + ((offset - start) * at.size) / span);
}

// The pixel under a rendered offset.
Wide pixel_under(std::int32_t offset, double scale)
{
    // A negative offset looks up pixel 0. from_rendered still passes the unclamped offset on, so
    // positions before the start extend the first shown index backwards.
    double product = static_cast<double>(offset < 0 ? 0 : offset) * scale;
    if (std::isnan(product))
        return 0;
    if (product >= 0x1p63 || product < -0x1p63)
        return i64_max;
    return static_cast<std::int64_t>(product);
}

// Handed out as a shared pointer to const, so a caller can keep reading its sums after another
// thread has put a different scale in the cache.
struct PixelSums {
    double scale;
    // The pixel offset after each run.
    std::vector<Wide> end;
};

}

// Without negative sizes the sums never fall, so the run holding an offset is found by binary
// search instead of a walk.
struct SheetAxis::Sums {
    // The first index of each run, one past the last of the run before. It has to be filled before
    // pixels_at, which counts each run's indices from it.
    std::vector<std::uint64_t> first;
    // Whether every run's first index follows the one before: only then is `first` sorted.
    bool rising = true;
    // The engine offset after each run. It does not fall, because sizes and counts are not
    // negative here, and the binary search in holder relies on that.
    std::vector<Wide> engine_end;
    // Guards last_pixels, which const queries replace; the other fields are filled in the
    // SheetAxis constructor and just read afterwards.
    std::mutex lock;
    std::shared_ptr<PixelSums const> last_pixels;

    // Holds one scale at a time, so callers that alternate between two scales rebuild the sums
    // over all runs each time. Comparing bits also lets a NaN scale match itself, which == would
    // not.
    std::shared_ptr<PixelSums const> pixels_at(std::vector<AxisRun> const& runs, double scale)
    {
        std::lock_guard guard(lock);
        // Compared bit for bit: 0.0 and -0.0 divide differently.
        if (last_pixels && std::bit_cast<std::uint64_t>(last_pixels->scale) == std::bit_cast<std::uint64_t>(scale))
            return last_pixels;
        auto sums = std::make_shared<PixelSums>();
        sums->scale = scale;
        sums->end.reserve(runs.size());
        Wide total = 0;
        for (std::size_t j = 0; j < runs.size(); ++j) {
            total += pixels(runs[j].size, scale) * run_count(runs[j], first[j]);
            sums->end.push_back(total);
        }
        last_pixels = std::move(sums);
        return last_pixels;
    }

    // The first run whose sum passes the value and that has a width; runs without one hold nothing.
    template<typename Width>
    std::size_t holder(std::vector<Wide> const& ends, Wide value, Width width) const
    {
        // upper_bound, not lower_bound: an offset equal to a run's end belongs to the next run.
        // With ends 1000 and 1500, the value 1000 gives run 1.
        auto j = static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), value) - ends.begin());
        while (j < ends.size() && width(j) <= 0)
            ++j;
        return j;
    }
};

SheetAxis::SheetAxis(std::vector<AxisRun> runs)
    : m_runs(std::move(runs))
{
    bool negative = std::ranges::any_of(m_runs, [](AxisRun run) { return run.size < 0; });
    // Leaving m_sums null is what sends the queries to their walks: with a negative size the sums
    // could fall and a binary search would not hold.
    if (m_runs.empty() || negative)
        return;
    m_sums = std::make_shared<Sums>();
    m_sums->first.reserve(m_runs.size());
    m_sums->engine_end.reserve(m_runs.size());
    std::uint64_t first = 0;
    Wide total = 0;
    for (auto run : m_runs) {
        // A run whose last lies below its own start makes the next run start lower: lasts of 9, 4
        // and 20 give firsts 0, 10 and 5. offset then has to walk, while searches on the sums
        // still work.
        if (!m_sums->first.empty() && first < m_sums->first.back())
            m_sums->rising = false;
        m_sums->first.push_back(first);
        total += run.size * run_count(run, first);
        m_sums->engine_end.push_back(total);
        first = std::uint64_t { run.last } + 1;
    }
}

std::uint32_t SheetAxis::len() const
{
    if (m_runs.empty())
        return 0;
    return m_runs.back().last + 1;
}

std::uint32_t SheetAxis::index_at(std::int32_t offset) const
{
    Wide p = offset < 0 ? 0 : offset;
    std::uint32_t length = len();
    // An offset at or past the total gives the last index, and an axis without runs gives 0.
    std::uint32_t past_end = length == 0 ? 0 : length - 1;
    if (m_sums) {
        auto j = m_sums->holder(m_sums->engine_end, p, [&](std::size_t k) { return m_runs[k].size; });
        if (j == m_runs.size())
            return past_end;
        Wide start = j == 0 ? 0 : m_sums->engine_end[j - 1];
        // With runs of 500 up to index 2 and 1000 up to index 9, the ends are 1500 and 8500.
        // Offset 3700 falls in the second run, (3700 - 1500) / 1000 = 2 indices past its first, 3,
        // so the result is 5.
        return static_cast<std::uint32_t>(m_sums->first[j] + static_cast<std::uint64_t>((p - start) / m_runs[j].size));
    }

    Wide start = 0;
    std::uint64_t first = 0;
    for (auto run : m_runs) {
        Wide count = run_count(run, first);
        Wide end = start + run.size * count;
        // The size test keeps zero out of the division and passes over negative runs, which move
        // the start back for the runs after them.
        if (run.size > 0 && end > p)
            return static_cast<std::uint32_t>(first + static_cast<std::uint64_t>((p - start) / run.size));
        start = end;
        first = std::uint64_t { run.last } + 1;
    }
    return past_end;
}

std::int32_t SheetAxis::offset(std::uint32_t index) const
{
    if (m_runs.empty())
        return 0;
    // The scale passed to the walk does not matter, since just the engine offset is read.
    if (!m_sums || !m_sums->rising)
        return saturate(walk_to(m_runs, index, 1.0).engine);
    auto const& first = m_sums->first;
    // first[0] is 0, so upper_bound returns at least the second position and the - 1 cannot wrap.
    // Where a run covers nothing and shares its first index with the next, this picks the later
    // one.
    auto j = static_cast<std::size_t>(std::upper_bound(first.begin(), first.end(), std::uint64_t { index }) - first.begin()) - 1;
    // With rising firsts, just the final run can end before the index, so this means past the end
    // and gives the total.
    if (index > m_runs[j].last)
        return saturate(m_sums->engine_end.back());
    Wide start = j == 0 ? 0 : m_sums->engine_end[j - 1];
    return saturate(start + Wide { m_runs[j].size } * (Wide { index } - Wide { first[j] }));
}

std::int32_t SheetAxis::to_rendered(std::int32_t offset, double scale) const
{
    if (m_runs.empty())
        return offset;
    if (!m_sums) {
        // The largest 64-bit index lies past every 32-bit last, so the walk returns the totals.
        auto whole = walk_to(m_runs, std::numeric_limits<std::uint64_t>::max(), scale);
        Wide end = fit_engine_offset(whole.engine);
        if (offset >= end)
            return saturate(rendered(whole.pixel, scale) + (offset - end));
        return to_rendered_at(offset, walk_to(m_runs, index_at(offset), scale), scale);
    }

    auto sums = m_sums->pixels_at(m_runs, scale);
    Wide end = fit_engine_offset(m_sums->engine_end.back());
    // Past the end there is no index to stretch, so the distance beyond it is carried over
    // unchanged.
    if (offset >= end)
        return saturate(rendered(sums->end.back(), scale) + (offset - end));
    Wide p = offset < 0 ? 0 : offset;
    auto j = m_sums->holder(m_sums->engine_end, p, [&](std::size_t k) { return m_runs[k].size; });
    // Gets here when the total is 0, as with everything hidden, and the offset is negative: no run
    // has a width to hold it.
    if (j == m_runs.size())
        return to_rendered_at(offset, walk_to(m_runs, index_at(offset), scale), scale);
    Wide engine_start = j == 0 ? 0 : m_sums->engine_end[j - 1];
    Wide pixel_start = j == 0 ? 0 : sums->end[j - 1];
    Wide within = (p - engine_start) / m_runs[j].size;
    // The same Spot that walk_to would give for this index, built from the sums before the run
    // plus the whole indices passed within it.
    Spot at { engine_start + m_runs[j].size * within, pixel_start + pixels(m_runs[j].size, scale) * within, m_runs[j].size };
    return to_rendered_at(offset, at, scale);
}

std::int32_t SheetAxis::from_rendered(std::int32_t offset, double scale) const
{
    // The run is chosen by pixel and not by engine offset, because the given position is one that
    // the tiles draw.
    Wide q = pixel_under(offset, scale);
    if (m_runs.empty())
        return offset;
    if (!m_sums) {
        Wide pixel_start = 0;
        Wide engine_start = 0;
        std::uint64_t first = 0;
        for (auto run : m_runs) {
            Wide count = run_count(run, first);
            std::int64_t width = pixels(run.size, scale);
            if (width > 0 && pixel_start + width * count > q) {
                Wide within = (q - pixel_start) / width;
                return from_rendered_at(offset, { engine_start + run.size * within, pixel_start + width * within, run.size }, scale);
            }
            pixel_start += width * count;
            engine_start += run.size * count;
            first = std::uint64_t { run.last } + 1;
        }
        // Mirrors the end case of to_rendered: the distance past the last drawn position is added
        // to the engine total.
        return saturate(fit_engine_offset(engine_start) + (offset - rendered(pixel_start, scale)));
    }

    auto sums = m_sums->pixels_at(m_runs, scale);
    auto j = m_sums->holder(sums->end, q, [&](std::size_t k) { return pixels(m_runs[k].size, scale); });
    if (j == m_runs.size())
        return saturate(fit_engine_offset(m_sums->engine_end.back()) + (offset - rendered(sums->end.back(), scale)));
    Wide engine_start = j == 0 ? 0 : m_sums->engine_end[j - 1];
    Wide pixel_start = j == 0 ? 0 : sums->end[j - 1];
    std::int64_t width = pixels(m_runs[j].size, scale);
    Wide within = (q - pixel_start) / width;
    return from_rendered_at(offset, { engine_start + m_runs[j].size * within, pixel_start + width * within, m_runs[j].size }, scale);
}

namespace {

base::Result<std::string> axis_text(Json const& reply, std::string_view axis, std::string_view key)
{
    auto const* object = find_member(reply, axis);
    // A missing axis and a missing key end in the same error, which names both.
    auto const* text = object ? find_member(*object, key) : nullptr;
    if (!text || !text->is_string())
        return base::Error::other(fmt::format("no {} {} in the geometry", axis, key));
    return text->get<std::string>();
}

base::Result<std::vector<AxisRun>> size_runs(std::string_view text)
{
    // Each token is a size, a colon and the last index it covers, so "1280:9" gives 1280 to every
    // index up to and including 9. Empty text gives no runs, which read_axis then rejects because
    // flag_runs returns at least one.
    std::vector<AxisRun> runs;
    for (auto token : split_white_space(text)) {
        auto colon = token.find(':');
        auto size = colon == std::string_view::npos ? std::nullopt : parse_i32(token.substr(0, colon));
        auto last = colon == std::string_view::npos ? std::nullopt : parse_u32(token.substr(colon + 1));
        if (!size || !last)
            return base::Error::other(fmt::format("a bad geometry run: {}", token));
        runs.push_back({ *last, *size });
    }
    return runs;
}

struct FlagRun {
    std::uint32_t last;
    bool hidden;
};

// The first token carries its flag; every later run flips it (1 - flag), so only the first flag
// is written out.
base::Result<std::vector<FlagRun>> flag_runs(std::string_view text)
{
    auto tokens = split_white_space(text);
    if (tokens.empty())
        return base::Error::other(fmt::format("a bad flag run: {}", text));
    auto bad = [](std::string_view token) { return base::Error::other(fmt::format("a bad flag run: {}", token)); };

    auto colon = tokens[0].find(':');
    if (colon == std::string_view::npos)
        return bad(tokens[0]);
    auto flag = parse_i32(tokens[0].substr(0, colon));
    auto first_last = parse_u32(tokens[0].substr(colon + 1));
    if (!flag || !first_last)
        return bad(tokens[0]);

    // Held in 64 bits so that 1 - current cannot overflow, whatever 32-bit flag was parsed.
    std::int64_t current = *flag;
    std::vector<FlagRun> runs { { *first_last, current != 0 } };
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        auto last = parse_u32(tokens[i]);
        if (!last)
            return bad(tokens[i]);
        // "0:4 6 9" reads as shown up to 4, hidden for 5 and 6, and shown again for 7 to 9.
        current = 1 - current;
        runs.push_back({ *last, current != 0 });
    }
    return runs;
}

base::Result<SheetAxis> read_axis(Json const& reply, std::string_view name)
{
    auto sizes = TRY(size_runs(TRY(axis_text(reply, name, "sizes"))));
    auto flags = TRY(flag_runs(TRY(axis_text(reply, name, "hidden"))));

    std::vector<AxisRun> merged;
    std::size_t s = 0;
    std::size_t f = 0;
    // Steps through both lists at once and cuts at whichever run ends first. Sizes "1280:9" with
    // flags "0:4 6 9" give 1280 up to 4, 0 up to 6 and 1280 up to 9.
    while (s < sizes.size() && f < flags.size()) {
        std::uint32_t end = std::min(sizes[s].last, flags[f].last);
        std::int32_t size = flags[f].hidden ? 0 : sizes[s].size;
        // Neighbours of equal size become one run, so hidden stretches whose stored sizes differ
        // still join into a single run of 0.
        if (!merged.empty() && merged.back().size == size)
            merged.back().last = end;
        else
            merged.push_back({ end, size });
        // At least one list moves on each turn, and both do when their runs end together, so the
        // loop ends.
        if (sizes[s].last == end)
            ++s;
        if (flags[f].last == end)
            ++f;
    }
    // Runs left over in one list mean that the two cover different lengths, and the error names
    // the first index that just one of them reaches.
    if (s < sizes.size() || f < flags.size()) {
        std::uint64_t next = merged.empty() ? 0 : std::uint64_t { merged.back().last } + 1;
        return base::Error::other(fmt::format("geometry runs disagree past index {}", next));
    }
    return SheetAxis(std::move(merged));
}

}

base::Result<SheetGeometry> parse_geometry(std::string_view reply)
{
    auto json = parse_json(reply);
    if (!json)
        return base::Error::other(fmt::format("bad sheet geometry: {}", json.error()));
    // Rows are read first, so when both axes are bad the error is about the rows.
    auto rows = TRY(read_axis(*json, "rows"));
    auto columns = TRY(read_axis(*json, "columns"));
    return SheetGeometry { std::move(rows), std::move(columns) };
}

}
