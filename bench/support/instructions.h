#pragma once

// Instruction counts for a loaded machine, where times scatter: run a benchmark under
// `valgrind --tool=callgrind --collect-atstart=no`, and only what runs inside `counted` is
// counted, one dump per part named by `dump_part` (callgrind.out.PID.N, its "summary:" line the
// total). Outside valgrind these cost nothing.
#include <valgrind/callgrind.h>

#include <utility>

namespace bench_support {

inline bool under_valgrind()
{
    return RUNNING_ON_VALGRIND != 0;
}

template<typename F>
decltype(auto) counted(F&& step)
{
    CALLGRIND_TOGGLE_COLLECT;
    struct Stop {
        ~Stop() { CALLGRIND_TOGGLE_COLLECT; }
    } stop;
    return std::forward<F>(step)();
}

inline void dump_part(char const* name)
{
    CALLGRIND_DUMP_STATS_AT(name);
}

}
