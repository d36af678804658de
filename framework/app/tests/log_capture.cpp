#include "framework/app/tests/log_capture.h"

#include <memory>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "base/log.h"

namespace ivra::testing {

namespace {

struct Records {
    std::mutex mutex;
    std::vector<std::string> lines;
};

// Never destroyed: work a test left on a background thread (a document view's last hold on the
// engine, shutting the worker down) may still log while the test program exits, after its
// statics are gone.
Records& records()
{
    static auto* kept = new Records;
    return *kept;
}

class MemoryLogger final : public base::log::Logger {
public:
    void write(base::log::Level level, std::string_view target, std::string_view message) override
    {
        auto& kept = records();
        std::lock_guard lock(kept.mutex);
        kept.lines.push_back(fmt::format("{} {}: {}", base::log::level_name(level), target, message));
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
    auto& kept = records();
    std::lock_guard lock(kept.mutex);
    return std::exchange(kept.lines, {});
}

}
