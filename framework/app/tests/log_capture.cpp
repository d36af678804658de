#include "framework/app/tests/log_capture.h"

#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "base/log.h"

namespace ivra::testing {

namespace {

std::mutex g_mutex;
std::vector<std::string> g_records;

class MemoryLogger final : public base::log::Logger {
public:
    void write(base::log::Level level, std::string_view target, std::string_view message) override
    {
        std::lock_guard lock(g_mutex);
        g_records.push_back(fmt::format("{} {}: {}", base::log::level_name(level), target, message));
    }
};

}

bool capture_logs()
{
    static bool const installed = base::log::set_logger(std::make_unique<MemoryLogger>(), base::log::Filter::parse("trace")).has_value();
    return installed;
}

std::vector<std::string> take_logs()
{
    std::lock_guard lock(g_mutex);
    return std::exchange(g_records, {});
}

}
