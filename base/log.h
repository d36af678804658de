#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/error.h"

// The logging facade every module writes through. Targets are module paths kept as strings
// ("ulvo_lok::client"); any text is accepted, since the worker relay forwards the targets it reads.
namespace base::log {

enum class Level { Error = 1,
    Warn,
    Info,
    Debug,
    Trace };

// "ERROR", "WARN", ...
std::string_view level_name(Level level);
std::optional<Level> parse_level(std::string_view text);

// Comma-separated directives: a bare level for every target, or "target=level" for targets that
// begin with the prefix; "off" silences. A trailing "/regex" keeps only matching messages.
class Filter {
public:
    static Filter parse(std::string_view directives);
    // From the variable's value, or "info" when it is unset.
    static Filter from_env(char const* variable = "ULVO_LOG");

    bool enabled(Level level, std::string_view target) const;
    bool matches(std::string_view message) const;
    // The most detailed level any directive lets through; 0 when everything is off.
    int max_level() const { return m_max_level; }

private:
    struct Directive {
        std::string target;
        int level;
    };
    // The message pattern; kept out of this header, which most files include.
    struct Pattern;
    std::vector<Directive> m_directives;
    int m_max_level { 0 };
    std::shared_ptr<Pattern const> m_pattern;
};

// One record line: "[2026-12-16T07:55:00Z INFO  target] message", continuation lines indented by 4,
// ending with a newline. With colour the level name is wrapped in terminal colour codes.
std::string format_record(Level level, std::string_view target, std::string_view message, long long unix_seconds,
    bool colour = false);

// The colour switch ULVO_LOG_STYLE: "always" forces colour codes, "never" and "auto" (the default)
// colour only a terminal.
enum class Style { Auto,
    Always,
    Never };
Style style_from_env(char const* variable = "ULVO_LOG_STYLE");
// Whether records written to the descriptor get colour under the style.
bool colour_for(Style style, int fd);

class Logger {
public:
    virtual ~Logger() = default;
    virtual void write(Level level, std::string_view target, std::string_view message) = 0;
};

// A logger that writes each record to a file descriptor in one write under a lock.
class FdLogger final : public Logger {
public:
    FdLogger(int fd, Filter filter, bool colour = false);
    void write(Level level, std::string_view target, std::string_view message) override;
    Filter const& filter() const { return m_filter; }

private:
    int m_fd;
    Filter m_filter;
    bool m_colour;
    std::mutex m_mutex;
};

// Installs the process logger with its filter; fails with "a logger is already set" the second time.
Result<void> set_logger(std::unique_ptr<Logger> logger, Filter filter);
bool has_logger();

// True when a record of this level and target would be written. Cheap when the level is above
// every directive.
bool enabled(Level level, std::string_view target);
void record(Level level, std::string_view target, std::string_view message);

namespace detail {
extern std::atomic<int> g_max_level;
}

}

#define ULVO_LOG(level, target, ...)                                                                    \
    do {                                                                                                \
        if (static_cast<int>(level) <= ::base::log::detail::g_max_level.load(std::memory_order_relaxed) \
            && ::base::log::enabled(level, target))                                                     \
            ::base::log::record(level, target, ::fmt::format(__VA_ARGS__));                             \
    } while (0)

#define LOG_ERROR(target, ...) ULVO_LOG(::base::log::Level::Error, target, __VA_ARGS__)
#define LOG_WARN(target, ...) ULVO_LOG(::base::log::Level::Warn, target, __VA_ARGS__)
#define LOG_INFO(target, ...) ULVO_LOG(::base::log::Level::Info, target, __VA_ARGS__)
#define LOG_DEBUG(target, ...) ULVO_LOG(::base::log::Level::Debug, target, __VA_ARGS__)
#define LOG_TRACE(target, ...) ULVO_LOG(::base::log::Level::Trace, target, __VA_ARGS__)
