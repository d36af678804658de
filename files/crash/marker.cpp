/*
 * Keeps a small lock file that tells how the previous run ended. Writing stores "open" and a
 * process id, removing deletes the file, and reading turns what is left into a LastRun: no file
 * means a clean end, another process's id means a crash. The last run has to be read before the
 * lock is written, since writing replaces the old contents.
 */
#include "files/crash/marker.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "base/log.h"
#include "base/utf8.h"
#include "platform/storage/file_io.h"
#include "platform/storage/folders.h"
#include "platform/storage/temp_file.h"

namespace ulvo_files::crash {

namespace fs = std::filesystem;
using base::Error;

namespace {

constexpr char const* TARGET = "ulvo_files::crash";
constexpr char const* MARKER = "session.lock";

// Takes decimal digits with an optional leading plus, so "+42" gives 42, and returns nothing for
// other text or a value above 32 bits.
std::optional<std::uint32_t> read_u32(std::string_view word)
{
    if (word.starts_with('+'))
        word.remove_prefix(1);
    // Ten digits at most keep the 64-bit sum below from overflowing. Leading zeros count towards
    // the ten.
    if (word.empty() || word.size() > 10)
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : word) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > 0xFFFFFFFFull)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// The first two words, split at Unicode white space.
std::vector<std::string_view> first_words(std::string_view text)
{
    // Needs a non-empty rest, and sets length only when it returns true.
    auto is_space = [](std::string_view rest, std::size_t& length) {
        static constexpr std::string_view multi[] = { "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
            "\xE2\x81\x9F", "\xE3\x80\x80" };
        unsigned char c = static_cast<unsigned char>(rest[0]);
        if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
            length = 1;
            return true;
        }
        for (auto m : multi)
            if (rest.starts_with(m)) {
                length = m.size();
                return true;
            }
        // U+2000 to U+200A
        if (rest.size() >= 3 && c == 0xE2 && static_cast<unsigned char>(rest[1]) == 0x80 && static_cast<unsigned char>(rest[2]) <= 0x8A) {
            length = 3;
            return true;
        }
        return false;
    };
    std::vector<std::string_view> words;
    std::size_t i = 0, start = std::string_view::npos;
    // Stops at two words, so text after them is ignored: "open 12 more" reads like "open 12".
    while (i < text.size() && words.size() < 2) {
        std::size_t length;
        if (is_space(text.substr(i), length)) {
            if (start != std::string_view::npos) {
                words.push_back(text.substr(start, i - start));
                start = std::string_view::npos;
            }
            i += length;
            continue;
        }
        if (start == std::string_view::npos)
            start = i;
        // Stepping by bytes cannot find a space inside a character, because the caller has checked
        // the UTF-8 and each pattern starts with a lead byte.
        ++i;
    }
    // A word that runs to the end of the text has no space to close it.
    if (start != std::string_view::npos && words.size() < 2)
        words.push_back(text.substr(start));
    return words;
}

}

std::string_view last_run_name(LastRun run)
{
    switch (run) {
    case LastRun::Clean: return "Clean";
    case LastRun::Crashed: return "Crashed";
    case LastRun::Discarded: return "Discarded";
    }
    return "Crashed";
}

base::Result<LastRun> read_session_lock(fs::path const& folder)
{
    auto read = ulvo_platform::storage::read_file(folder / MARKER);
    if (!read)
        return read.error();
    if (!*read)
        return LastRun::Clean;
    auto const& text = **read;
    // Bytes that are not UTF-8 come back as an error, not as a crash.
    if (!base::is_valid_utf8(text))
        return Error::invalid_data("stream did not contain valid UTF-8");

    auto words = first_words(text);
    if (!words.empty() && words[0] == "discarded")
        return LastRun::Discarded;
    if (words.size() == 2 && words[0] == "open") {
        // A lock with this process's own id was written by the current session, so it says nothing
        // of a crash.
        if (auto pid = read_u32(words[1]))
            return *pid == static_cast<std::uint32_t>(::getpid()) ? LastRun::Clean : LastRun::Crashed;
    }
    // An empty file, an unknown first word or an id that is no number ends here.
    LOG_WARN(TARGET, "recovery: the session lock is unreadable; treated as a crash");
    return LastRun::Crashed;
}

base::Result<fs::path> write_session_lock(fs::path const& folder, std::uint32_t pid)
{
    TRY(ulvo_platform::storage::create_dirs(folder));
    auto path = folder / MARKER;
    TRY(ulvo_platform::storage::replace_file(path, fmt::format("open {}", pid)));
    return path;
}

base::Result<void> remove_session_lock(fs::path const& marker)
{
    // A missing file counts as removed, so a second call succeeds too.
    if (::unlink(marker.c_str()) == 0 || errno == ENOENT)
        return {};
    return Error::from_errno(errno);
}

}
