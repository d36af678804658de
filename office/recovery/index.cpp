/*
 * Keeps the index of recovery slots in memory and on disk across runs. At start-up `load_index_in`
 * learns how the last run ended, has `Reader` parse the JSON, sorts the entries into `kept` and
 * `refused`, deletes slot folders that no entry protects, and then writes this run's session lock.
 * While the program runs, each save turns the whole `Recovery` state into text through
 * `index_entries` and `index_text`, between a `begin_index_write` and its `end_index_write`, so
 * that one write is under way at a time. A clean quit takes the lock away with `mark_clean_quit`.
 * Names read from the index pass a check before they become paths, and the deletions here go
 * through `remove_inside`.
 */
#include "office/recovery/index.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/log.h"
#include "base/utf8.h"
#include "files/crash/marker.h"
#include "platform/random.h"
#include "platform/storage/file_io.h"
#include "platform/storage/folders.h"
#include "platform/storage/remove_tree.h"
#include "platform/storage/temp_file.h"

namespace ulvo_office::recover {

namespace fs = std::filesystem;
using base::Error;

fs::path recovery_dir(fs::path const& data_dir) { return data_dir / "recovery"; }
fs::path index_path(fs::path const& data_dir) { return recovery_dir(data_dir) / "index.json"; }
// Joins without any check of its own. Appending an absolute path with `/` replaces the left side,
// and ".." would climb out, so a slot read from the index must have passed `valid_slot_name`
// first.
fs::path slot_dir(fs::path const& data_dir, std::string_view slot) { return recovery_dir(data_dir) / std::string(slot); }

namespace {

void put_string(std::string& out, std::string_view raw)
{
    // `read_string` refuses text that is not valid UTF-8, and one refused string fails the whole
    // index, so bad bytes are replaced here before they reach the file.
    auto text = base::is_valid_utf8(raw) ? std::string(raw) : base::from_utf8_lossy(raw);
    out += '"';
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // The cast matters where `char` is signed: a UTF-8 byte such as 0xC3 would be negative
            // there, compare below 0x20 and be escaped as if it were a control character.
            if (static_cast<unsigned char>(c) < 0x20)
                out += fmt::format("\\u{:04x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
            else
                out += c;
        }
    }
    out += '"';
}

// A reader of exactly what the index may hold; its messages name the line and column.
class Reader {
public:
    // Only a view is kept, so the text must outlive the reader. The entries it returns own their
    // strings.
    explicit Reader(std::string_view text)
        : m_text(text)
    {
    }

    // Reads one array that must fill the whole text. The first error ends the reading and no
    // partial list is returned, so one malformed entry loses the others too. "[]" gives an empty
    // list; empty text is an error.
    base::Result<std::vector<Kept>> read()
    {
        skip_space();
        if (peek() != '[')
            return fail(peek() == 0 ? "EOF while parsing a value" : "invalid type: expected a sequence");
        ++m_at;
        std::vector<Kept> entries;
        skip_space();
        if (peek() == ']') {
            ++m_at;
        } else {
            // A comma promises another entry, so a trailing comma before `]` fails in
            // `read_entry`.
            for (;;) {
                skip_space();
                auto entry = read_entry();
                if (!entry)
                    return std::unexpected(entry.error());
                entries.push_back(std::move(*entry));
                skip_space();
                if (peek() == ',') {
                    ++m_at;
                    continue;
                }
                if (peek() == ']') {
                    ++m_at;
                    break;
                }
                return fail(peek() == 0 ? "EOF while parsing a list" : "expected `,` or `]`");
            }
        }
        skip_space();
        // Compares the position with the size instead of asking `peek`, which could not tell a
        // stray NUL byte at this point from the end of the text.
        if (m_at != m_text.size())
            return fail("trailing characters");
        return entries;
    }

private:
    // Gives NUL at the end, so callers can test the next character without a bounds check. A real
    // NUL in the text looks the same, but no rule of this grammar accepts one, so it can only end
    // in an error.
    char peek() const { return m_at < m_text.size() ? m_text[m_at] : '\0'; }

    void skip_space()
    {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' || m_text[m_at] == '\n' || m_text[m_at] == '\r'))
            ++m_at;
    }

    Error fail(std::string_view what) const
    {
        std::size_t line = 1, column = 0;
        for (std::size_t i = 0; i < m_at && i < m_text.size(); ++i) {
            if (m_text[i] == '\n') {
                ++line;
                column = 0;
            } else {
                ++column;
            }
        }
        return Error::invalid_data(fmt::format("{} at line {} column {}", what, line, column));
    }

    // What a value found where another was expected is, for the error.
    std::string found() const
    {
        switch (peek()) {
        case '"': return "string";
        case '{': return "map";
        case '[': return "sequence";
        case 't':
        case 'f': return "boolean";
        case 'n': return "null";
        default: return "number";
        }
    }

    // Starts on the opening quote and ends just past the closing one. Raw bytes are copied
    // unchecked, and the finished string is checked for valid UTF-8 once at the end.
    base::Result<std::string> read_string()
    {
        if (peek() != '"')
            return fail(fmt::format("invalid type: {}, expected a string", found()));
        ++m_at;
        std::string out;
        for (;;) {
            if (m_at >= m_text.size())
                return fail("EOF while parsing a string");
            char c = m_text[m_at++];
            if (c == '"')
                break;
            if (static_cast<unsigned char>(c) < 0x20)
                return fail("control character found while parsing a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_at >= m_text.size())
                return fail("EOF while parsing a string");
            char e = m_text[m_at++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                auto unit = TRY(read_hex4());
                std::uint32_t code = unit;
                if (unit >= 0xD800 && unit < 0xDC00) {
                    if (m_text.substr(m_at, 2) != "\\u")
                        return fail("unexpected end of hex escape");
                    m_at += 2;
                    auto low = TRY(read_hex4());
                    if (low < 0xDC00 || low >= 0xE000)
                        return fail("lone leading surrogate in hex escape");
                    code = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                } else if (unit >= 0xDC00 && unit < 0xE000) {
                    return fail("lone trailing surrogate in hex escape");
                }
                append_utf8(out, code);
                break;
            }
            default: return fail("invalid escape");
            }
        }
        if (!base::is_valid_utf8(out))
            return fail("invalid unicode code point");
        return out;
    }

    base::Result<std::uint32_t> read_hex4()
    {
        if (m_at + 4 > m_text.size())
            return fail("EOF while parsing a string");
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            char c = m_text[m_at++];
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return fail("invalid escape");
        }
        return value;
    }

    // Encodes in one to four bytes by size: 0xE9 becomes C3 A9, 0x20AC becomes E2 82 AC, 0x1F600
    // becomes F0 9F 98 80. Surrogate values must not arrive here; `read_string` has already paired
    // or refused them.
    static void append_utf8(std::string& out, std::uint32_t code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // Matches only the first letters. Something like "truex" is still refused, because the caller
    // then wants a comma or the closing bracket. Nothing is consumed on failure, so the error
    // points at the value's start.
    base::Result<bool> read_bool()
    {
        if (m_text.substr(m_at, 4) == "true") {
            m_at += 4;
            return true;
        }
        if (m_text.substr(m_at, 5) == "false") {
            m_at += 5;
            return false;
        }
        return fail(fmt::format("invalid type: {}, expected a boolean", found()));
    }

    // Any value, for the keys the index does not know.
    base::Result<void> skip_value(int depth = 0)
    {
        // Each nested value is one more call, so without a limit a deeply nested text could use up
        // the stack. The outermost value has depth 0; a value at depth 129 is refused.
        if (depth > 128)
            return fail("recursion limit exceeded");
        skip_space();
        char c = peek();
        if (c == '"') {
            TRY(read_string());
            return {};
        }
        if (c == '{' || c == '[') {
            char close = c == '{' ? '}' : ']';
            ++m_at;
            skip_space();
            if (peek() == close) {
                ++m_at;
                return {};
            }
            for (;;) {
                skip_space();
                // Objects and arrays share this loop; only an object has a key and a colon before
                // each value.
                if (c == '{') {
                    TRY(read_string());
                    skip_space();
                    if (peek() != ':')
                        return fail("expected `:`");
                    ++m_at;
                }
                TRY(skip_value(depth + 1));
                skip_space();
                if (peek() == ',') {
                    ++m_at;
                    continue;
                }
                if (peek() == close) {
                    ++m_at;
                    return {};
                }
                return fail("expected `,` or the end of the value");
            }
        }
        for (std::string_view word : { "true", "false", "null" })
            if (m_text.substr(m_at, word.size()) == word) {
                m_at += word.size();
                return {};
            }
        // The value is thrown away, so only its extent matters: any run of number characters is
        // taken, even "1.2.3". An empty run or a lone minus sign is refused, which also catches
        // words that are no JSON value.
        std::size_t start = m_at;
        if (peek() == '-')
            ++m_at;
        while (m_at < m_text.size() && std::string_view("0123456789.eE+-").find(m_text[m_at]) != std::string_view::npos)
            ++m_at;
        if (m_at == start || (m_at == start + 1 && m_text[start] == '-'))
            return fail(peek() == 0 ? "EOF while parsing a value" : "expected value");
        return {};
    }

    // An entry may be an object with named fields or an array with fields by position; the first
    // character decides, and both give the same `Kept`.
    base::Result<Kept> read_entry()
    {
        if (peek() == '{')
            return read_object();
        if (peek() == '[')
            return read_array();
        if (peek() == 0)
            return fail("EOF while parsing a value");
        return fail(fmt::format("invalid type: {}, expected struct Kept", found()));
    }

    // Fields may come in any order and unknown keys are skipped. The first four are required;
    // without "held" the entry reads as not held, and without "path" as having none.
    base::Result<Kept> read_object()
    {
        ++m_at;
        Kept kept;
        bool seen[6] = {};
        // The position in this list is the field's number in the switch below and in `seen`, and
        // the required fields are the first four. A new field needs its case and both array sizes
        // changed, and belongs after the required ones if older indexes are to stay readable.
        static constexpr std::string_view names[6] = { "slot", "name", "format", "sealed", "held", "path" };
        skip_space();
        if (peek() == '}') {
            ++m_at;
        } else {
            for (;;) {
                skip_space();
                auto key = TRY(read_string());
                skip_space();
                if (peek() != ':')
                    return fail("expected `:`");
                ++m_at;
                skip_space();
                int field = -1;
                for (int i = 0; i < 6; ++i)
                    if (key == names[i])
                        field = i;
                // Checked before the value is read, so a second "slot" can't silently replace the
                // first. Unknown keys may repeat.
                if (field >= 0 && seen[field])
                    return fail(fmt::format("duplicate field `{}`", names[field]));
                switch (field) {
                case 0: kept.slot = TRY(read_string()); break;
                case 1: kept.name = TRY(read_string()); break;
                case 2: kept.format = TRY(read_string()); break;
                case 3: kept.sealed = TRY(read_bool()); break;
                case 4: kept.held = TRY(read_bool()); break;
                case 5: {
                    // Only a place the user's file could be: anything else names no file.
                    fs::path file(TRY(read_string()));
                    if (file.is_absolute())
                        kept.path = std::move(file);
                    break;
                }
                default: TRY(skip_value()); break;
                }
                // Set even when a path was dropped for not being absolute, so a second "path" is
                // still a duplicate.
                if (field >= 0)
                    seen[field] = true;
                skip_space();
                if (peek() == ',') {
                    ++m_at;
                    continue;
                }
                if (peek() == '}') {
                    ++m_at;
                    break;
                }
                return fail(peek() == 0 ? "EOF while parsing an object" : "expected `,` or `}`");
            }
        }
        for (int i = 0; i < 4; ++i)
            if (!seen[i])
                return fail(fmt::format("missing field `{}`", names[i]));
        return kept;
    }

    // The values stand for slot, name, format, sealed and optionally held, in that order. The path
    // has no position here, so entries in this form never have one.
    base::Result<Kept> read_array()
    {
        ++m_at;
        Kept kept;
        std::size_t count = 0;
        skip_space();
        if (peek() == ']') {
            ++m_at;
        } else {
            for (;;) {
                skip_space();
                switch (count) {
                case 0: kept.slot = TRY(read_string()); break;
                case 1: kept.name = TRY(read_string()); break;
                case 2: kept.format = TRY(read_string()); break;
                case 3: kept.sealed = TRY(read_bool()); break;
                case 4: kept.held = TRY(read_bool()); break;
                // Values past the fifth are still parsed, so that the length error can give the
                // true count: six values report "invalid length 6".
                default: TRY(skip_value()); break;
                }
                ++count;
                skip_space();
                if (peek() == ',') {
                    ++m_at;
                    continue;
                }
                if (peek() == ']') {
                    ++m_at;
                    break;
                }
                return fail(peek() == 0 ? "EOF while parsing a list" : "expected `,` or `]`");
            }
        }
        if (count < 4 || count > 5)
            return fail(fmt::format("invalid length {}, expected struct Kept with 5 elements", count));
        return kept;
    }

    std::string_view m_text;
    // The next unread byte. It never goes past the end of `m_text`: each step forward follows a
    // check that the bytes are there. The `substr` calls depend on this, since they throw when the
    // start lies beyond the end.
    std::size_t m_at { 0 };
};

// Looks through each place in the state that can hold a slot name, including released ones, whose
// folders are still to be deleted. A new list of slots in `Recovery` must be added here, or a
// fresh slot could share a folder with one of its entries.
bool names_in_use(Recovery const& recovery, std::string_view name)
{
    for (auto const& [tab, slot] : recovery.slots)
        if (slot.slot == name)
            return true;
    for (auto const* list : { &recovery.kept, &recovery.holding, &recovery.refused })
        for (auto const& kept : *list)
            if (kept.slot == name)
                return true;
    for (auto const& pending : recovery.pending)
        if (pending.kept.slot == name)
            return true;
    return std::ranges::find(recovery.released, name) != recovery.released.end();
}

// Private to this user; an existing folder that another earlier version left open is closed.
base::Result<void> private_folder(fs::path const& folder)
{
    TRY(ulvo_platform::storage::create_dirs(folder));
    // `lstat` does not follow links, so a link standing in the folder's place is refused as no
    // folder, even when it leads to one.
    struct stat st { };
    if (::lstat(folder.c_str(), &st) != 0)
        return Error::from_errno(errno, fmt::format("{}", base::from_utf8_lossy(folder.native())));
    if (!S_ISDIR(st.st_mode))
        return Error::invalid_data(fmt::format("{} is not a folder", base::from_utf8_lossy(folder.native())));
    // A folder of mode 0755 becomes 0700 here. The change is tried only on a folder this user
    // owns; another user's is left as it is.
    if ((st.st_mode & 0777) != 0700 && st.st_uid == ::geteuid() && ::chmod(folder.c_str(), 0700) != 0)
        return Error::from_errno(errno);
    return {};
}

bool is_not_found(Error const& error) { return error.kind() == base::ErrorKind::NotFound; }

}

// One entry comes out as
// `{"slot":"4321-7-0a3f","name":"a.odt","format":"odt","sealed":false,"held":true}`, with "path"
// last when there is one; no entries give "[]". The keys must match the names in `read_object`,
// where an unknown key is skipped without an error.
std::string index_text(std::vector<Kept> const& entries)
{
    std::string out;
    out.reserve(128);
    out += '[';
    bool first = true;
    for (auto const& kept : entries) {
        if (!first)
            out += ',';
        first = false;
        out += "{\"slot\":";
        put_string(out, kept.slot);
        out += ",\"name\":";
        put_string(out, kept.name);
        out += ",\"format\":";
        put_string(out, kept.format);
        out += ",\"sealed\":";
        out += kept.sealed ? "true" : "false";
        out += ",\"held\":";
        out += kept.held ? "true" : "false";
        if (kept.path && base::is_valid_utf8(kept.path->native())) {
            out += ",\"path\":";
            put_string(out, kept.path->native());
        }
        out += '}';
    }
    out += ']';
    return out;
}

base::Result<std::vector<Kept>> parse_index(std::string_view text)
{
    return Reader(text).read();
}

std::vector<Kept> index_entries(Recovery const& recovery)
{
    std::vector<Kept> entries;
    // The values fill `Kept` by position, so their order must follow its declaration. Two strings
    // swapped there would still compile. Released slots are in none of the lists written here, so
    // a closed tab's entry goes with the next write.
    for (auto const& [tab, slot] : recovery.slots)
        entries.push_back({ slot.slot, slot.name, slot.format, slot.sealed, slot.held, slot.path });
    auto held = [](Kept kept) {
        kept.held = true;
        return kept;
    };
    for (auto const& kept : recovery.kept)
        entries.push_back(held(kept));
    for (auto const& pending : recovery.pending)
        entries.push_back(held(pending.kept));
    for (auto const& kept : recovery.holding)
        entries.push_back(held(kept));
    // Their own `held` flag stays. Loading refuses them by their names before it looks at the
    // flag, so they last through a clean end either way.
    for (auto const& kept : recovery.refused)
        entries.push_back(kept);
    return entries;
}

// Accepts "4321-7" and "4321-7-0a3f". Refuses "4321-7-", where the last run is empty, and
// "4321-7-0A", where the capital letter stops the run before the end. No accepted name can hold a
// slash or a dot, so it stays a single folder name.
bool valid_slot_name(std::string_view slot)
{
    // Moves `at` over the longest run of accepted characters and tells whether there was at least
    // one.
    auto digits = [&](std::size_t& at, auto accept) {
        std::size_t start = at;
        while (at < slot.size() && accept(slot[at]))
            ++at;
        return at > start;
    };
    auto decimal = [](char c) { return c >= '0' && c <= '9'; };
    auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    std::size_t at = 0;
    // The order counts: the end is tested before `slot[at++]` reads the hyphen and steps over it.
    if (!digits(at, decimal) || at >= slot.size() || slot[at++] != '-' || !digits(at, decimal))
        return false;
    if (at == slot.size())
        return true;
    if (slot[at++] != '-' || !digits(at, hex))
        return false;
    return at == slot.size();
}

// "a/b/report.odt" gives "report.odt" and "docs/" gives none. NUL bytes go before the test for "."
// and "..", so a name can't turn into one of them after it was tested.
std::optional<std::string> one_component(std::string_view name)
{
    if (auto slash = name.rfind('/'); slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    std::string cut;
    for (char c : name)
        if (c != '\0')
            cut += c;
    if (cut.empty() || cut == "." || cut == "..")
        return std::nullopt;
    return cut;
}

// Process 4321, tab 7 and random bytes 0a 3f give "4321-7-0a3f", a form `valid_slot_name` accepts.
// After 64 taken names it gives up with an error. The name is not reserved: until the caller
// records it in the state or makes the folder, another call could return it again.
base::Result<std::string> new_slot_name(Recovery const& recovery, std::uint32_t pid, std::uint64_t tab)
{
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::array<std::uint8_t, 2> bytes {};
        TRY(ulvo_platform::fill_random(bytes));
        auto name = fmt::format("{}-{}-{:02x}{:02x}", pid, tab, bytes[0], bytes[1]);
        if (names_in_use(recovery, name))
            continue;
        std::error_code error;
        // The disk is asked as well, since a folder may be there that no entry names, such as one
        // left after a crash. Only a clear "not found" will do: a dangling link counts as taken,
        // and so does a status that could not be read.
        auto status = fs::symlink_status(slot_dir(recovery.data_dir, name), error);
        if (status.type() != fs::file_type::not_found)
            continue;
        return name;
    }
    return Error::other("no free recovery slot name");
}

// The roots are tried in order and the first one that contains the target decides: its walk or its
// deletion gives the result. When none does, nothing is deleted and the error is permission
// denied.
base::Result<void> remove_inside(fs::path const& target, std::initializer_list<fs::path> roots)
{
    auto shown = base::from_utf8_lossy(target.native());
    // The test below compares path text only, so a target with "." or ".." in it is refused before
    // it can look as if it were inside a root.
    if (!target.is_absolute() || target.lexically_normal() != target)
        return Error::permission_denied(fmt::format("{} is not a plain absolute path", shown));
    for (auto const& part : target)
        if (part == "." || part == "..")
            return Error::permission_denied(fmt::format("{} is not a plain absolute path", shown));
    for (auto const& root : roots) {
        if (root.empty())
            continue;
        auto base = root.lexically_normal();
        // With root "/d/recovery", the target "/d/recovery/12-1" gives "12-1" and passes. The root
        // itself gives "." and "/d/other" gives "../other"; both are skipped, so a root can never
        // delete itself.
        auto relative = target.lexically_relative(base);
        if (relative.empty() || relative == "." || *relative.begin() == "..")
            continue;
        // Every folder between the root and the entry must be a folder, not a link to one.
        auto walk = base;
        // The last part is left out of the walk, because it is the entry to delete and need not be
        // a folder. For "x/y" below the root only "x" is checked.
        auto last = std::prev(relative.end());
        for (auto part = relative.begin(); part != last; ++part) {
            walk /= *part;
            struct stat st { };
            if (::lstat(walk.c_str(), &st) != 0)
                return Error::from_errno(errno, fmt::format("{}", base::from_utf8_lossy(walk.native())));
            if (!S_ISDIR(st.st_mode))
                return Error::permission_denied(fmt::format("{} passes through a link", shown));
        }
        return ulvo_platform::storage::remove_tree(target);
    }
    return Error::permission_denied(fmt::format("{} lies outside the folders recovery may delete", shown));
}

base::Result<Recovery> load_index_in(fs::path const& given, std::uint32_t pid)
{
    // Deleting checks paths against the folder, so it is kept in its plain form.
    auto data_dir = given.lexically_normal();
    // A trailing slash survives `lexically_normal` and leaves an empty file name: "/d/data/"
    // becomes "/d/data" here.
    if (data_dir.filename().empty() && data_dir.has_parent_path())
        data_dir = data_dir.parent_path();
    // Read before this run writes its own lock further down, so that the answer is about the
    // previous run.
    auto ended = TRY(ulvo_files::crash::read_session_lock(data_dir));
    LOG_INFO(TARGET, "recovery: the last run ended {}", ulvo_files::crash::last_run_name(ended));

    std::vector<Kept> entries;
    auto read = ulvo_platform::storage::read_file(index_path(data_dir));
    // An index that can't be read or parsed ends the start-up here, before any folder is deleted
    // and before this run's lock is written, so the slot folders stay as they were.
    if (!read)
        return read.error();
    if (*read)
        entries = TRY(parse_index(**read));

    Recovery recovery;
    recovery.data_dir = data_dir;
    for (auto& entry : entries) {
        auto name = one_component(entry.name);
        if (!valid_slot_name(entry.slot) || !name) {
            LOG_ERROR(TARGET, "recovery: an index entry names no folder or file of ours and is not reopened: slot {:?}, name {:?}",
                base::from_utf8_lossy(entry.slot), base::from_utf8_lossy(entry.name));
            recovery.refused.push_back(std::move(entry));
            continue;
        }
        entry.name = std::move(*name);
        // After a crash each usable entry is kept; after any other end only the held ones. The
        // rest are dropped, and the clean-up below then takes their folders for strays.
        if (ended == ulvo_files::crash::LastRun::Crashed || entry.held)
            recovery.kept.push_back(std::move(entry));
    }

    // After a crash no folder is deleted, not even one without an entry.
    if (ended != ulvo_files::crash::LastRun::Crashed) {
        auto folder = recovery_dir(data_dir);
        // With nothing to protect, the whole recovery folder goes, the index file included. That
        // it was never there is no error.
        if (recovery.kept.empty() && recovery.refused.empty()) {
            if (auto removed = remove_inside(folder, { data_dir }); !removed && !is_not_found(removed.error()))
                return removed.error();
        } else {
            // Refused entries protect their folders too. The name is compared as the index gave
            // it, so refused entries must keep their slot unchanged.
            auto protected_name = [&](std::string const& name) {
                for (auto const* list : { &recovery.kept, &recovery.refused })
                    for (auto const& kept : *list)
                        if (kept.slot == name)
                            return true;
                return false;
            };
            std::error_code error;
            fs::directory_iterator it(folder, error);
            if (error && error != std::errc::no_such_file_or_directory)
                return Error::from_errno(error.value(), base::from_utf8_lossy(folder.native()));
            for (; !error && it != fs::directory_iterator(); it.increment(error)) {
                auto status = it->symlink_status(error);
                if (error)
                    break;
                // Links are not followed here, so a link is not a directory and stays, as do plain
                // files such as the index itself.
                if (status.type() != fs::file_type::directory || protected_name(it->path().filename().string()))
                    continue;
                if (auto removed = remove_inside(it->path(), { folder }); !removed && !is_not_found(removed.error()))
                    return removed.error();
            }
            // Also reached when the loop stopped on an error: a failed step or status ends up
            // here, and only "no such file" is let through.
            if (error && error != std::errc::no_such_file_or_directory)
                return Error::from_errno(error.value(), base::from_utf8_lossy(folder.native()));
        }
    }

    recovery.session_lock = TRY(ulvo_files::crash::write_session_lock(data_dir, pid));
    TRY(private_folder(data_dir));
    // The folder is not created at start-up, only closed if it is there; `store_index` makes it at
    // the first write.
    if (fs::exists(recovery_dir(data_dir)))
        TRY(private_folder(recovery_dir(data_dir)));
    return recovery;
}

base::Result<Recovery> load_recovery_index(ulvo_platform::AppKind kind)
{
    auto data_dir = TRY(ulvo_platform::storage::app_dir(kind));
    return load_index_in(data_dir, static_cast<std::uint32_t>(::getpid()));
}

// Each `WriteNow` must be answered by one `end_index_write`, or every later request is only
// queued. The bytes are a snapshot of the state at this moment. Changes made during the write set
// `again`, and since that is a flag, three requests in that time lead to one more write.
WriteStart begin_index_write(Recovery& recovery)
{
    if (recovery.writing) {
        recovery.again = true;
        return WriteQueued {};
    }
    recovery.writing = true;
    return WriteNow { index_path(recovery.data_dir), index_text(index_entries(recovery)) };
}

// Clears `writing` first, so the caller can begin again at once when `again` is set; the repeat is
// left to the caller. A success forgets the last error, so the same failure is shown anew if it
// comes back later.
WriteEnd end_index_write(Recovery& recovery, base::Result<void> const& outcome)
{
    WriteEnd end;
    recovery.writing = false;
    if (outcome)
        recovery.index_error.reset();
    else
        end.notice = report_index_error(recovery, outcome.error().text());
    end.again = std::exchange(recovery.again, false);
    return end;
}

std::optional<std::string> report_index_error(Recovery& recovery, std::string text)
{
    LOG_ERROR(TARGET, "recovery: the index is not saved: {}", text);
    // An empty `index_error` equals no text, so the first failure is always returned. Two equal
    // failures in a row give one notice.
    if (recovery.index_error == text)
        return std::nullopt;
    recovery.index_error = text;
    return text;
}

// Needs nothing from `Recovery`, only the path and the finished bytes. The folder is made and
// closed to others before the file is put in it.
base::Result<void> store_index(fs::path const& path, std::string const& bytes)
{
    TRY(private_folder(path.parent_path()));
    return ulvo_platform::storage::replace_file(path, bytes);
}

// Goes around `writing` and `again`: nothing is queued, and the result is that of this very write.
base::Result<void> write_index_now(Recovery const& recovery)
{
    return store_index(index_path(recovery.data_dir), index_text(index_entries(recovery)));
}

// The lock is taken out of the state before it is removed, so a second call does nothing, even
// when the first removal failed.
void mark_clean_quit(Recovery& recovery)
{
    auto lock = std::exchange(recovery.session_lock, std::nullopt);
    if (!lock)
        return;
    if (auto removed = ulvo_files::crash::remove_session_lock(*lock); !removed)
        LOG_ERROR(TARGET, "recovery: the clean-quit mark failed: {}", removed.error().text());
}

std::string format_point_time(Time at)
{
    // Rounds down, also for times before the epoch, where a plain cast would round towards zero.
    auto seconds = std::chrono::floor<std::chrono::seconds>(at).time_since_epoch().count();
    std::time_t stamp = static_cast<std::time_t>(seconds);
    // `localtime_r` need not read the time zone settings itself, hence the `tzset` call before it.
    // A time it can't convert gives an empty string.
    std::tm local {};
    ::tzset();
    if (!::localtime_r(&stamp, &local))
        return {};
    char text[64];
    auto length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return std::string(text, length);
}

}
