#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <exception>

#include "base/fatal.h"
#include "framework/layout/stack_guard.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace ivra {

namespace {

// The lowest usable address of the stack the thread runs on now; 0 until it is looked up.
thread_local std::uintptr_t t_stack_low = 0;
thread_local bool t_stack_unknown = false;

struct Switch {
    std::function<void()> const* body;
    std::exception_ptr failure;
    ucontext_t caller;
    void* fake_stack = nullptr;
    void const* caller_bottom = nullptr;
    std::size_t caller_size = 0;
#if defined(__SANITIZE_THREAD__)
    void* caller_fiber = nullptr;
#endif
};

thread_local Switch* t_switch = nullptr;

void trampoline()
{
    Switch* s = t_switch;
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_finish_switch_fiber(nullptr, &s->caller_bottom, &s->caller_size);
#endif
    try {
        (*s->body)();
    } catch (...) {
        s->failure = std::current_exception();
    }
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_start_switch_fiber(nullptr, s->caller_bottom, s->caller_size);
#endif
#if defined(__SANITIZE_THREAD__)
    __tsan_switch_to_fiber(s->caller_fiber, 0);
#endif
    // Resume the caller without returning: ThreadSanitizer counts a return as leaving a function,
    // and after the switch above that would pop a frame off the caller's stack record, which then
    // runs short and crashes its next report.
    setcontext(&s->caller);
}

void run_on_segment(std::size_t size, std::function<void()> const& body)
{
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* memory = mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED)
        base::fatal("a stack segment for layout can be mapped");
    // A guard page below the segment turns an overflow into a fault instead of silent damage.
    mprotect(memory, page, PROT_NONE);
    char* bottom = static_cast<char*>(memory) + page;

    Switch s { &body, nullptr, {} };
    ucontext_t callee;
    getcontext(&callee);
    callee.uc_stack.ss_sp = bottom;
    callee.uc_stack.ss_size = size;
    callee.uc_link = &s.caller;
    makecontext(&callee, trampoline, 0);

    Switch* outer_switch = t_switch;
    std::uintptr_t outer_low = t_stack_low;
    bool outer_unknown = t_stack_unknown;
    t_switch = &s;
    t_stack_low = reinterpret_cast<std::uintptr_t>(bottom);
    t_stack_unknown = false;
#if defined(__SANITIZE_THREAD__)
    s.caller_fiber = __tsan_get_current_fiber();
    void* fiber = __tsan_create_fiber(0);
    __tsan_switch_to_fiber(fiber, 0);
#endif
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_start_switch_fiber(&s.fake_stack, bottom, size);
#endif
    swapcontext(&s.caller, &callee);
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_finish_switch_fiber(s.fake_stack, nullptr, nullptr);
#endif
#if defined(__SANITIZE_THREAD__)
    __tsan_destroy_fiber(fiber);
#endif
    t_switch = outer_switch;
    t_stack_low = outer_low;
    t_stack_unknown = outer_unknown;
    munmap(memory, size + page);
    if (s.failure)
        std::rethrow_exception(s.failure);
}

}

std::optional<std::size_t> remaining_stack()
{
    if (!t_stack_low && !t_stack_unknown) {
        pthread_attr_t attr;
        void* address = nullptr;
        std::size_t size = 0, guard = 0;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            if (pthread_attr_getstack(&attr, &address, &size) == 0 && address)
                t_stack_low = reinterpret_cast<std::uintptr_t>(address);
            if (pthread_attr_getguardsize(&attr, &guard) == 0)
                t_stack_low += guard;
            pthread_attr_destroy(&attr);
        }
        t_stack_unknown = t_stack_low == 0;
    }
    if (t_stack_unknown)
        return std::nullopt;
    // The frame address is on the real stack even where a sanitizer keeps locals elsewhere.
    auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    return here > t_stack_low ? here - t_stack_low : 0;
}

void with_stack(std::size_t needed, std::size_t segment_size, std::function<void()> const& body)
{
    auto left = remaining_stack();
    if (left && *left >= needed) {
        body();
        return;
    }
    run_on_segment(segment_size, body);
}

}
