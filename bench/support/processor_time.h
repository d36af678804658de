#pragma once

#include <ctime>
#include <utility>

namespace bench {

// The processor time of the calling thread in milliseconds: what it spent itself, without the time
// other programs held its core.
inline double thread_cpu_ms()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The calling thread's processor time for `work`, in milliseconds.
template<typename F>
double thread_cpu_ms_of(F&& work)
{
    double start = thread_cpu_ms();
    std::forward<F>(work)();
    return thread_cpu_ms() - start;
}

}
