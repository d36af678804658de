#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/log.h"

namespace ulvo_ipc::testing {

struct CapturedRecord {
    base::log::Level level;
    std::string target;
    std::string message;

    bool operator==(CapturedRecord const&) const = default;
};

// The process logger of a test program: keeps every record at every level.
class CaptureLogger final : public base::log::Logger {
public:
    // Installs the capture once per process; null when another logger was set first.
    static CaptureLogger* install()
    {
        static CaptureLogger* installed = [] {
            auto logger = std::make_unique<CaptureLogger>();
            auto* raw = logger.get();
            auto set = base::log::set_logger(std::move(logger), base::log::Filter::parse("trace"));
            return set ? raw : nullptr;
        }();
        return installed;
    }

    void write(base::log::Level level, std::string_view target, std::string_view message) override
    {
        std::lock_guard lock(m_mutex);
        m_records.push_back({ level, std::string(target), std::string(message) });
        m_changed.notify_all();
    }

    std::vector<CapturedRecord> take()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_records, {});
    }

    // Blocks until a record with this message has arrived.
    void wait_for(std::string const& message)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] {
            for (auto const& record : m_records)
                if (record.message == message)
                    return true;
            return false;
        });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<CapturedRecord> m_records;
};

}
