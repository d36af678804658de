#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace ivra::elements {

template<typename Signature>
class FunctionRef;

// A call into a callable that the caller keeps alive for as long as the reference is used: the
// steps an element hands to its interaction record, which runs them before it returns. Unlike an
// owning function wrapper it never moves the callable, stores it or frees it.
template<typename R, typename... Args>
class FunctionRef<R(Args...)> {
public:
    template<typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> && std::is_invocable_r_v<R, F&, Args...>)
        FunctionRef(F&& callable)
    noexcept
        : m_callable(const_cast<void*>(static_cast<void const*>(std::addressof(callable))))
        , m_call([](void* callable, Args... args) -> R { return (*static_cast<std::remove_reference_t<F>*>(callable))(std::forward<Args>(args)...); })
    {
    }

    R operator()(Args... args) const { return m_call(m_callable, std::forward<Args>(args)...); }

private:
    using Call = R (*)(void*, Args...);
    void* m_callable;
    Call m_call;
};

}
