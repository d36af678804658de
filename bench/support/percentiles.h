#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench {

// The value at fraction `p` of the sorted samples (0.5 the median, 0.95 the 95th percentile), the
// nearest rank; 0 for no samples.
inline double percentile(std::vector<double> samples, double p)
{
    if (samples.empty())
        return 0;
    std::ranges::sort(samples);
    return samples[std::min(samples.size() - 1, std::size_t(p * double(samples.size() - 1) + 0.5))];
}

inline double median(std::vector<double> samples) { return percentile(std::move(samples), 0.5); }

// The median and the 95th percentile of `samples` as the counters NAME_median and NAME_p95; none
// for no samples.
inline void percentiles(benchmark::State& state, std::string const& name, std::vector<double> samples)
{
    if (samples.empty())
        return;
    std::ranges::sort(samples);
    state.counters[name + "_median"] = samples[samples.size() / 2];
    state.counters[name + "_p95"] = samples[std::min(samples.size() - 1, samples.size() * 95 / 100)];
}

}
