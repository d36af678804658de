/*
 * Builds a diagnostics report as text and scrubs it on request. log_sources finds the app's log
 * and fixes how many bytes of it may be taken; report opens the file later by its path, so the log
 * can have grown or vanished between the two calls. tail_of cuts the tail at a line start, and its
 * bytes become valid UTF-8 before any scrubbing. redact handles paths one line at a time and then
 * names over the whole text, while redact_paths walks a line by characters and asks starts_path
 * only where a token can begin.
 */
#include "platform/diagnostics/diagnostics.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/unique_fd.h"
#include "base/utf8.h"
#include "platform/storage/folders.h"

namespace ulvo_platform::diagnostics {

namespace fs = std::filesystem;

namespace {

#if defined(__x86_64__)
// Chosen by the compiler's target macros, so it names what the binary was built for: an x86 build
// on a 64-bit machine still reports x86.
constexpr std::string_view ARCH = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view ARCH = "aarch64";
#elif defined(__i386__)
constexpr std::string_view ARCH = "x86";
#elif defined(__arm__)
constexpr std::string_view ARCH = "arm";
#elif defined(__riscv) && __riscv_xlen == 64
constexpr std::string_view ARCH = "riscv64";
#else
constexpr std::string_view ARCH = "unknown";
#endif

constexpr std::string_view PATH_TOKEN = "<path>";
constexpr std::string_view USER_TOKEN = "<user>";

// A decoded character and the number of bytes it takes up. The size is at least 1, so loops that
// step by it move forward.
struct Char {
    char32_t code;
    std::size_t size;
};

// The character at a byte offset; a byte that starts no valid sequence counts as one character.
Char char_at(std::string_view text, std::size_t at)
{
    auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80)
        return { lead, 1 };
    // A continuation byte (80 to BF) cannot lead a sequence and gets size 0, which the next check
    // turns into a single replacement character.
    std::size_t size = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3
        : lead >= 0xC0                                 ? 2
                                                       : 0;
    if (size == 0 || at + size > text.size() || !base::is_valid_utf8(text.substr(at, size)))
        return { 0xFFFD, 1 };
    // The shift leaves the lead byte's payload bits, and each further byte adds six. For C2 A0, C2
    // & 1F is 2, and 2 << 6 | 20 hex gives A0, the no-break space that is_space knows.
    char32_t code = lead & (0x7F >> size);
    for (std::size_t i = 1; i < size; ++i)
        code = code << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    return { code, size };
}

bool is_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A)
        || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool opens_token(char32_t c)
{
    // A slash inside a word starts nothing: in "and/or" the character before it is "d", which is
    // not in this set.
    return is_space(c) || c == '"' || c == '\'' || c == '(' || c == '[' || c == '=' || c == ':' || c == '<';
}

bool is_ascii_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_scheme_char(char c)
{
    return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-';
}

// Whether a path starts at this byte offset, given what follows it.
bool starts_path(std::string_view line, std::size_t at)
{
    char c = line[at];
    auto rest = line.substr(at + 1);
    // A slash on its own, as in "a / b" or at the end of the line, is left as text.
    if (c == '/' || c == '\\')
        return !rest.empty() && !is_space(char_at(rest, 0).code);
    if (c == '~')
        return rest.starts_with('/');
    if (is_ascii_letter(c) && rest.size() >= 2 && rest[0] == ':' && (rest[1] == '/' || rest[1] == '\\'))
        return true;
    std::size_t scheme = 0;
    while (at + scheme < line.size() && is_scheme_char(line[at + scheme]))
        ++scheme;
    return scheme >= 2 && line.substr(at + scheme).starts_with("://");
}

// Where a path that starts at `at` ends, by what came before it.
std::size_t path_end(std::string_view line, std::size_t at, char32_t before)
{
    auto end = line.size();
    // The line feed stays out of the path, so lines remain separate after the replacement.
    if (end > 0 && line[end - 1] == '\n')
        --end;
    // Inside double quotes a backslash hides the character after it, so an escaped quote does not
    // end the path.
    if (before == '"') {
        for (auto i = at; i < end; ++i) {
            if (line[i] == '\\')
                ++i;
            else if (line[i] == '"')
                return i;
        }
        return end;
    }
    // Single quotes know no escapes; without a closing one, find gives npos and min falls back to
    // the end of the line.
    if (before == '\'')
        return std::min(line.find('\'', at), end);
    // An unquoted path may contain spaces, so its end cannot be told and the rest of the line goes
    // with it: "opening /home/ada/a.ods failed" becomes "opening <path>".
    return end;
}

std::string_view trim_space(std::string_view text)
{
    std::size_t first = 0;
    while (first < text.size()) {
        auto c = char_at(text, first);
        if (!is_space(c.code))
            break;
        first += c.size;
    }
    // last moves only past characters that are not spaces, so inner spaces stay: "  Ada  " gives
    // first 2 and last 5, which is "Ada".
    std::size_t last = first;
    for (std::size_t at = first; at < text.size();) {
        auto c = char_at(text, at);
        at += c.size;
        if (!is_space(c.code))
            last = at;
    }
    return text.substr(first, last - first);
}

// Replaces in one pass from left to right, matching case and also inside longer words. The name
// must not be empty, or the search would find it at the same place for ever.
void replace_all(std::string& text, std::string_view name, std::string_view with)
{
    std::string out;
    std::size_t from = 0;
    for (auto at = text.find(name); at != std::string::npos; at = text.find(name, from)) {
        out.append(text, from, at - from);
        out += with;
        from = at + name.size();
    }
    // A match moves from forward by at least one byte, so 0 means that nothing was found and the
    // text can stay as it is.
    if (from == 0)
        return;
    out.append(text, from);
    text = std::move(out);
}

// May return fewer bytes than asked for, and 0 at the end of the file; a read interrupted by a
// signal is tried again.
base::Result<std::size_t> read_at(int fd, char* into, std::size_t size, std::uint64_t offset)
{
    for (;;) {
        auto n = ::pread(fd, into, size, off_t(offset));
        if (n >= 0)
            return std::size_t(n);
        if (errno != EINTR)
            return base::Error::from_errno(errno);
    }
}

// The source's tail from its first whole line on.
base::Result<std::string> tail_of(LogSource const& source)
{
    base::UniqueFd fd(::open(source.path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return base::Error::from_errno(errno);
    struct stat info { };
    if (::fstat(fd.get(), &info) != 0)
        return base::Error::from_errno(errno);
    auto size = std::uint64_t(info.st_size);
    auto start = size > source.limit ? size - source.limit : 0;
    std::optional<char> before;
    // The byte just before the tail tells whether the tail begins at a line start. A tail that
    // covers the whole file has no such byte and loses nothing.
    if (start > 0) {
        char byte = 0;
        if (TRY(read_at(fd.get(), &byte, 1, start - 1)) == 0)
            return base::Error::unexpected_eof("the log ends before its tail");
        before = byte;
    }
    std::string tail;
    tail.resize(std::size_t(size - start));
    std::size_t got = 0;
    for (;;) {
        // The buffer grows once full and reading goes on until the end of the file, so lines
        // appended after the fstat come along and a file that shrank gives what is left.
        if (got == tail.size())
            tail.resize(tail.size() + 65536);
        auto n = TRY(read_at(fd.get(), tail.data() + got, tail.size() - got, start + got));
        if (n == 0)
            break;
        got += n;
    }
    tail.resize(got);
    // The tail starts inside a line, so that line is dropped up to its line feed; without a line
    // feed nothing remains.
    if (before && *before != '\n') {
        auto line_end = tail.find('\n');
        tail.erase(0, line_end == std::string::npos ? tail.size() : line_end + 1);
    }
    return tail;
}

}

base::Result<std::vector<LogSource>> log_sources(AppKind kind)
{
    auto folder = storage::app_dir(kind);
    if (!folder)
        return base::Error::other(folder.error().text());
    auto log = *folder / "ulvo.log";
    struct stat info { };
    if (::stat(log.c_str(), &info) != 0) {
        // An app that has not logged yet is no failure, so a missing file gives an empty list.
        // Other errors are returned with the path in front.
        if (errno == ENOENT)
            return std::vector<LogSource> {};
        auto error = base::Error::from_errno(errno);
        return base::Error(error.kind(), fmt::format("{}: {}", log.string(), error.text()));
    }
    return std::vector<LogSource> { { log, std::min<std::uint64_t>(std::uint64_t(info.st_size), TAIL_LIMIT) } };
}

base::Result<std::string> report(AppKind kind, std::vector<LogSource> const& sources, std::optional<std::vector<std::string>> const& names)
{
    auto text = fmt::format("{} {} diagnostics\nsystem: linux {}\n", display_name(kind), ULVO_VERSION, ARCH);
    for (auto const& source : sources) {
        // One log that cannot be read fails the whole report.
        auto tail = TRY(tail_of(source));
        text += fmt::format("\n===== {} =====\n", base::from_utf8_lossy(source.path.filename().string()));
        text += base::from_utf8_lossy(tail);
    }
    // An empty list still scrubs paths; only an absent one leaves the text untouched.
    if (names)
        return redact(*names, text);
    return text;
}

std::string redact(std::vector<std::string> const& names, std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        auto end = text.find('\n', at);
        // Each piece keeps its line feed, and a last line without one runs to the end of the text.
        end = end == std::string_view::npos ? text.size() : end + 1;
        out += redact_paths(text.substr(at, end - at));
        at = end;
    }
    std::vector<std::string_view> kept;
    for (auto const& name : names)
        if (auto trimmed = trim_space(name); !trimmed.empty())
            kept.push_back(trimmed);
    // With "Ada" replaced first, "Ada Lovelace" would become "<user> Lovelace" and the longer name
    // would no longer match.
    std::stable_sort(kept.begin(), kept.end(), [](auto a, auto b) { return a.size() > b.size(); });
    for (auto name : kept)
        replace_all(out, name, USER_TOKEN);
    return out;
}

std::string redact_paths(std::string_view line)
{
    std::string out;
    out.reserve(line.size());
    char32_t before = 0;
    bool may_start = true;
    for (std::size_t at = 0; at < line.size();) {
        if (may_start && starts_path(line, at)) {
            out += PATH_TOKEN;
            at = path_end(line, at, before);
            // Steps back over continuation bytes to the last character of the path, so that what
            // follows is judged by the real text and not by the token put in its place.
            auto last = at - 1;
            while (last > 0 && (static_cast<unsigned char>(line[last]) & 0xC0) == 0x80)
                --last;
            before = char_at(line, last).code;
            may_start = opens_token(before);
            continue;
        }
        auto c = char_at(line, at);
        out.append(line.substr(at, c.size));
        at += c.size;
        before = c.code;
        may_start = opens_token(c.code);
    }
    return out;
}

}
