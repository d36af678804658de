/*
 * Runs a program with --version and decides whether it is a Git that is new enough. require builds
 * on probe_version, which captures the output under a time limit and lets parse_version read the
 * numbers.
 */
#include "platform/git/git.h"

#include <charconv>
#include <chrono>

#include "platform/process.h"

namespace ulvo_platform::git {

namespace {

// A program that never answers must not hold the settings window's check for ever.
constexpr std::chrono::seconds RUN_LIMIT { 10 };

// The leading run of digits as a number; none without a digit or past 32 bits.
std::optional<std::uint32_t> number_at(std::string_view& text)
{
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    // On failure the caller's text is left as it was; on success the digits are cut off its front.
    if (digits == 0)
        return std::nullopt;
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + digits, value);
    if (error != std::errc())
        return std::nullopt;
    text.remove_prefix(digits);
    return value;
}

}

std::optional<GitVersion> parse_version(std::string_view text)
{
    constexpr std::string_view PREFIX = "git version ";
    if (!text.starts_with(PREFIX))
        return std::nullopt;
    text.remove_prefix(PREFIX.size());
    auto major = number_at(text);
    // The check for empty text must come before the separator is removed, as "git version 2" has
    // nothing left to remove.
    if (!major || text.empty())
        return std::nullopt;
    // Whatever separates the two numbers is skipped unread.
    text.remove_prefix(1);
    auto minor = number_at(text);
    if (!minor)
        return std::nullopt;
    // What follows the second number is ignored, so "git version 2.39.5" gives 2 and 39.
    return GitVersion { *major, *minor };
}

base::Result<Probe> probe_version(std::string const& program)
{
    auto ran = TRY(process::capture({ program, "--version" }, RUN_LIMIT));
    if (ran.status != 0)
        return base::Error::other(fmt::format("{} --version failed ({}): {}", program, ran.status, process::trimmed_text(ran.err)));
    auto text = process::trimmed_text(ran.out);
    auto version = parse_version(text);
    if (!version)
        return base::Error::other(fmt::format("{} is no Git: {}", program, text));
    // The version holds plain numbers and no view into text, so text can be moved away.
    return Probe { std::move(text), *version };
}

base::Result<std::string> require(std::string const& program)
{
    auto probe = TRY(probe_version(program));
    // Compared as numbers, so 2.9 is older than 2.40, and 3.0 passes whatever its minor number.
    if (probe.version.major < 2 || (probe.version.major == 2 && probe.version.minor < 40))
        return base::Error(base::ErrorKind::Unsupported, fmt::format("{} at {} is older than 2.40", probe.text, program));
    return probe.text;
}

}
