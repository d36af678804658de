#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "base/fatal.h"

namespace base {

// A mutex around a value that knows its own name. A holder that leaves by an exception poisons it,
// and every later lock stops the program with the name ("the worker lock"), as no state behind
// a half-finished update can be trusted.
template<typename T>
class NamedMutex {
public:
    class Guard {
    public:
        Guard(Guard const&) = delete;
        Guard& operator=(Guard const&) = delete;
        Guard(Guard&& other) noexcept
            : m_owner(std::exchange(other.m_owner, nullptr))
            , m_exceptions(other.m_exceptions)
        {
        }
        ~Guard()
        {
            if (!m_owner)
                return;
            if (std::uncaught_exceptions() > m_exceptions)
                m_owner->m_poisoned = true;
            m_owner->m_mutex.unlock();
        }

        T& operator*() const { return m_owner->m_value; }
        T* operator->() const { return &m_owner->m_value; }

        // For condition variables that wait on this lock.
        std::mutex& raw_mutex() const { return m_owner->m_mutex; }

    private:
        friend class NamedMutex;
        explicit Guard(NamedMutex* owner)
            : m_owner(owner)
            , m_exceptions(std::uncaught_exceptions())
        {
        }
        NamedMutex* m_owner;
        int m_exceptions;
    };

    template<typename... Args>
    explicit NamedMutex(std::string_view name, Args&&... args)
        : m_name(name)
        , m_value(std::forward<Args>(args)...)
    {
    }

    Guard lock()
    {
        m_mutex.lock();
        if (m_poisoned) {
            m_mutex.unlock();
            fatal(m_name);
        }
        return Guard(this);
    }

    // The lock when no one holds it; never from a thread that holds it already.
    std::optional<Guard> try_lock()
    {
        if (!m_mutex.try_lock())
            return std::nullopt;
        if (m_poisoned) {
            m_mutex.unlock();
            fatal(m_name);
        }
        return Guard(this);
    }

    std::string_view name() const { return m_name; }

private:
    std::string_view m_name;
    std::mutex m_mutex;
    bool m_poisoned { false };
    T m_value;
};

}
