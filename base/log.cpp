/*
 * Filters, formats and writes log records for the whole process. set_logger installs one logger
 * and filter, once; record then checks level, target and message text against that filter before
 * it calls the logger. The filter's highest level is copied into an atomic, which lets calls above
 * it be turned away without looking at the directives.
 */
#include "base/log.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <regex>
#include <unistd.h>

namespace base::log {

namespace detail {
// Until a logger is set nothing is written, so nothing is formatted either.
std::atomic<int> g_max_level { 0 };
}

namespace {

// Serialises installation only; writing a record doesn't take it.
std::mutex g_install_mutex;
std::atomic<Logger*> g_logger { nullptr };
// Never destroyed: a detached thread (the relay of a worker's error output among them) may still
// write a record while the static destructors run at exit.
std::unique_ptr<Logger>& g_logger_owner = *new std::unique_ptr<Logger>;
Filter& g_filter = *new Filter;

// Changes ASCII letters only, whatever the locale.
std::string lower(std::string_view text)
{
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// A directive's level: a level name, or "off" (0).
std::optional<int> parse_directive_level(std::string_view text)
{
    // "off" is handled here because Level has no member for 0. The text isn't trimmed for this
    // comparison, so callers trim it first.
    if (lower(text) == "off")
        return 0;
    if (auto level = parse_level(text))
        return static_cast<int>(*level);
    return std::nullopt;
}

}

std::string_view level_name(Level level)
{
    switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
    }
    // Reached only by a value cast from outside the enum.
    return "INFO";
}

std::optional<Level> parse_level(std::string_view text)
{
    // " Warn " is accepted, "warning" is not.
    auto name = lower(trim(text));
    if (name == "error")
        return Level::Error;
    if (name == "warn")
        return Level::Warn;
    if (name == "info")
        return Level::Info;
    if (name == "debug")
        return Level::Debug;
    if (name == "trace")
        return Level::Trace;
    return std::nullopt;
}

struct Filter::Pattern {
    std::regex regex;
};

Filter Filter::parse(std::string_view directives)
{
    Filter filter;
    // The first slash ends the directives and later ones belong to the pattern: "info/a/b"
    // searches for "a/b".
    if (auto slash = directives.find('/'); slash != std::string_view::npos) {
        try {
            filter.m_pattern = std::make_shared<Pattern const>(Pattern { std::regex(std::string(directives.substr(slash + 1))) });
        } catch (std::regex_error const&) {
            // An unusable pattern filters nothing rather than silencing the log.
        }
        directives = directives.substr(0, slash);
    }
    bool any = false;
    while (!directives.empty()) {
        auto comma = directives.find(',');
        auto part = trim(directives.substr(0, comma));
        // The rest is cut before the part is looked at, so each continue below still moves the
        // loop forward.
        directives = comma == std::string_view::npos ? std::string_view {} : directives.substr(comma + 1);
        if (part.empty())
            continue;
        auto eq = part.find('=');
        if (eq == std::string_view::npos) {
            if (auto level = parse_directive_level(part)) {
                filter.m_directives.push_back({ "", *level });
            } else {
                // A bare word that is no level names a target to let through at every level.
                filter.m_directives.push_back({ std::string(part), static_cast<int>(Level::Trace) });
            }
            any = true;
            continue;
        }
        auto target = trim(part.substr(0, eq));
        auto level = parse_directive_level(trim(part.substr(eq + 1)));
        // A directive with an unknown level is dropped without setting any, so "net=loud" alone
        // ends up at the Error default below.
        if (!level)
            continue;
        filter.m_directives.push_back({ std::string(target), *level });
        any = true;
    }
    // Also covers empty text and text with only a pattern, such as "/timeout".
    if (!any)
        filter.m_directives.push_back({ "", static_cast<int>(Level::Error) });
    // Longest prefix wins, so keep the most specific first.
    std::stable_sort(filter.m_directives.begin(), filter.m_directives.end(),
        [](Directive const& a, Directive const& b) { return a.target.size() > b.target.size(); });
    // Starts from 0, so a filter of only "off" directives keeps the maximum at 0.
    for (auto const& directive : filter.m_directives)
        filter.m_max_level = std::max(filter.m_max_level, directive.level);
    return filter;
}

Filter Filter::from_env(char const* variable)
{
    char const* value = std::getenv(variable);
    return parse(value ? value : "info");
}

bool Filter::enabled(Level level, std::string_view target) const
{
    // The first match decides, even when it refuses. With "info,net=debug", target "net::http"
    // gets debug and "disk" gets info. The prefix is compared by characters, so "network" falls
    // under "net" too. Of two directives for the same target, the earlier one wins, as the sort is
    // stable.
    for (auto const& directive : m_directives) {
        if (target.starts_with(directive.target))
            return static_cast<int>(level) <= directive.level;
    }
    // Without a bare level, targets that match no prefix are silent: "net=debug" shows nothing
    // from "disk".
    return false;
}

bool Filter::matches(std::string_view message) const
{
    if (!m_pattern)
        return true;
    // Finds the pattern anywhere in the message; it need not match the whole.
    return std::regex_search(message.begin(), message.end(), m_pattern->regex);
}

namespace {

std::string_view colour_code(Level level)
{
    switch (level) {
    case Level::Error: return "\x1b[31m";
    case Level::Warn: return "\x1b[33m";
    case Level::Info: return "\x1b[32m";
    case Level::Debug: return "\x1b[34m";
    case Level::Trace: return "\x1b[36m";
    }
    return "";
}

}

Style style_from_env(char const* variable)
{
    char const* value = std::getenv(variable);
    // Case doesn't matter, but surrounding spaces do; an unset or unknown value gives Auto.
    auto text = lower(value ? value : "");
    if (text == "always")
        return Style::Always;
    if (text == "never")
        return Style::Never;
    return Style::Auto;
}

bool colour_for(Style style, int fd)
{
    switch (style) {
    case Style::Always: return true;
    case Style::Never: return false;
    case Style::Auto: return ::isatty(fd) == 1;
    }
    return false;
}

std::string format_record(Level level, std::string_view target, std::string_view message, long long unix_seconds,
    bool colour)
{
    std::time_t seconds = static_cast<std::time_t>(unix_seconds);
    std::tm utc {};
    // The reentrant form fills the local tm, as several threads may format at once.
    gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);

    std::string line;
    // The 40 covers the fixed parts: 31 for brackets, stamp, padded level, spaces and newline, and
    // 9 for the colour codes. Only indented continuation lines can need more.
    line.reserve(message.size() + target.size() + 40);
    line += '[';
    line += stamp;
    line += ' ';
    if (colour)
        line += colour_code(level);
    // Padded to five characters so that targets line up after "INFO" and "ERROR" alike.
    line += fmt::format("{:<5}", level_name(level));
    if (colour)
        line += "\x1b[0m";
    if (!target.empty()) {
        line += ' ';
        line += target;
    }
    line += "] ";
    // A message that itself ends in a newline gives a last line of four spaces.
    for (char c : message) {
        line += c;
        if (c == '\n')
            line += "    ";
    }
    line += '\n';
    return line;
}

FdLogger::FdLogger(int fd, Filter filter, bool colour)
    : m_fd(fd)
    , m_filter(std::move(filter))
    , m_colour(colour)
{
}

void FdLogger::write(Level level, std::string_view target, std::string_view message)
{
    // Formatted before the lock is taken, so threads wait only for each other's output.
    auto line = format_record(level, target, message, static_cast<long long>(std::time(nullptr)), m_colour);
    std::lock_guard lock(m_mutex);
    std::string_view rest = line;
    // A short write continues with the remainder under the same lock, so records from this logger
    // don't mix. An interrupted call is retried; on another failure the rest of the record is
    // dropped.
    while (!rest.empty()) {
        auto n = ::write(m_fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

Result<void> set_logger(std::unique_ptr<Logger> logger, Filter filter)
{
    std::lock_guard lock(g_install_mutex);
    // On failure the installed logger stays, and the one passed in is destroyed with the
    // parameter.
    if (g_logger.load())
        return Error::other("a logger is already set");
    g_filter = std::move(filter);
    g_logger_owner = std::move(logger);
    // Stored after the filter and the owner: a record call that loads this pointer then finds the
    // filter complete.
    g_logger.store(g_logger_owner.get());
    detail::g_max_level.store(g_filter.max_level(), std::memory_order_relaxed);
    return {};
}

bool has_logger()
{
    return g_logger.load() != nullptr;
}

bool enabled(Level level, std::string_view target)
{
    if (static_cast<int>(level) > detail::g_max_level.load(std::memory_order_relaxed))
        return false;
    return g_filter.enabled(level, target);
}

void record(Level level, std::string_view target, std::string_view message)
{
    // Loaded once, so the pointer tested is the one called.
    auto* logger = g_logger.load();
    // The level is checked again because record can be called without the macros. The pattern
    // comes last, as a regex search costs the most.
    if (!logger || !enabled(level, target) || !g_filter.matches(message))
        return;
    logger->write(level, target, message);
}

}
