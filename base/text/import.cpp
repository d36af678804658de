/*
 * Loads a delimited text file whole, guesses its separator and encoding from name and bytes, and
 * builds a preview of it. parse_preview drives the main path: decode hands runs of characters to a
 * FieldReader, which calls the PreviewCollector for characters, field ends and row ends. The
 * collector stores cells for the first rows but checks the number shape of fields through the
 * whole text, so a late row can still change a column's kind. The guesses are separate functions
 * whose results the caller passes in, so another choice can be previewed from the same bytes.
 */
#include "base/text/import.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/text/fields.h"
#include "base/unique_fd.h"
#include "base/utf8.h"

namespace base::text {

namespace {

// Indexed by the number of the TextEncoding, so the order here and in NAMES must follow the enum.
// An entry left out at the end would compile and give an empty name.
constexpr std::array<std::string_view, LAST_TEXT_ENCODING + 1> LABELS {
    "UTF-8", "UTF-16", "GB18030", "Big5", "Shift_JIS", "EUC-KR", "Windows-1252", "Windows-1251", "ISO-8859-1"
};
constexpr std::array<std::string_view, LAST_TEXT_ENCODING + 1> NAMES {
    "Utf8", "Utf16", "Gb18030", "Big5", "ShiftJis", "EucKr", "Windows1252", "Windows1251", "Latin1"
};

// The extension without its dot, ASCII letters lowered: "A.TSV" gives "tsv". Empty for no
// extension, a bare dot or a name that is not valid UTF-8; a file named just ".csv" has no
// extension to std::filesystem.
std::string lower_extension(std::filesystem::path const& path)
{
    auto ext = path.extension().string();
    if (ext.size() < 2 || !is_valid_utf8(ext))
        return {};
    ext.erase(0, 1);
    // Going byte by byte is sound in UTF-8, where the bytes of a longer sequence are all 0x80 or
    // more.
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return ext;
}

bool is_white_space(char32_t c)
{
    // Unicode's White_Space property.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A)
        || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Follows one field's content for the kind scan: white space, at most one sign, digits, white
// space, and nothing else.
struct NumberShape {
    // Phases move forward until the field ends, and Other is final.
    enum class Phase : std::uint8_t { Leading,
        Sign,
        Digits,
        Trailing,
        Other };
    Phase phase = Phase::Leading;
    char32_t sign = 0;
    char32_t first = 0;
    std::uint64_t digits = 0;

    // "-5 " goes through Sign and Digits to Trailing. "1.5" and "- 5" end in Other, as neither a
    // point nor a space after the sign is accepted.
    void take(char32_t c)
    {
        bool digit = c >= U'0' && c <= U'9';
        switch (phase) {
        case Phase::Leading:
            if (is_white_space(c))
                return;
            if (c == U'+' || c == U'-') {
                sign = c;
                phase = Phase::Sign;
                return;
            }
            // What is neither white space nor a sign has to be the first digit, the same test as
            // after a sign.
            [[fallthrough]];
        case Phase::Sign:
            if (!digit) {
                phase = Phase::Other;
                return;
            }
            first = c;
            digits = 1;
            phase = Phase::Digits;
            return;
        case Phase::Digits:
            if (digit)
                ++digits;
            else
                phase = is_white_space(c) ? Phase::Trailing : Phase::Other;
            return;
        case Phase::Trailing:
            if (!is_white_space(c))
                phase = Phase::Other;
            return;
        case Phase::Other: return;
        }
    }

    // A number the engine would read and change: a plus sign, a leading zero, or more digits than
    // a double holds.
    bool wants_text() const
    {
        if (phase != Phase::Digits && phase != Phase::Trailing)
            return false;
        // "007", "+5" and a 16-digit number want text; "0", "-5" and a 15-digit number without a
        // leading zero do not.
        return sign == U'+' || (digits > 1 && (digits > 15 || first == U'0'));
    }
};

// The handler FieldReader calls. It writes straight into the Preview it was given, which must
// outlive it.
class PreviewCollector {
public:
    explicit PreviewCollector(Preview& preview)
        : p_(preview)
    {
    }

    void character(char32_t c)
    {
        if (shape_.phase != NumberShape::Phase::Other)
            shape_.take(c);
        // Bounds what is stored however long a field or file is. The limit counts characters, so a
        // cell may take more bytes than that. The shape above still sees the characters past it.
        if (row_ < PREVIEW_ROWS && chars_ < PREVIEW_CELL_CHARS) {
            append_utf8(field_, c);
            ++chars_;
        }
    }

    void field_end()
    {
        // Done ahead of the row limit, so a wider row later in the file still adds its columns.
        if (column_ >= p_.column_kinds.size())
            p_.column_kinds.resize(column_ + 1, ColumnKind::Standard);
        // One such field settles the whole column; later fields do not set it back.
        if (shape_.wants_text())
            p_.column_kinds[column_] = ColumnKind::Text;
        if (row_ < PREVIEW_ROWS) {
            // The row is opened by its first field. FieldReader ends a field before each row end,
            // so no row is left without one.
            if (column_ == 0)
                p_.rows.emplace_back();
            p_.rows.back().push_back(std::move(field_));
            // A moved-from string has unspecified content; clearing makes it fit for the next
            // field.
            field_.clear();
        }
        shape_ = {};
        chars_ = 0;
        ++column_;
    }

    void row_end()
    {
        column_ = 0;
        ++row_;
    }

private:
    Preview& p_;
    NumberShape shape_;
    std::string field_;
    std::size_t chars_ = 0;
    std::size_t column_ = 0;
    std::size_t row_ = 0;
};

}

std::string_view encoding_label(TextEncoding encoding) { return LABELS.at(std::size_t(encoding)); }

std::string_view encoding_name(TextEncoding encoding) { return NAMES.at(std::size_t(encoding)); }

bool is_text_file(std::filesystem::path const& path)
{
    auto ext = lower_extension(path);
    return ext == "csv" || ext == "tsv" || ext == "tab" || ext == "txt";
}

base::Result<std::shared_ptr<std::string const>> read_import_bytes(std::filesystem::path const& path)
{
    // Non-blocking, so a FIFO cannot hold the read; it is refused below as no regular file.
    base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        return base::Error::from_errno(errno);
    struct stat st { };
    if (::fstat(fd.get(), &st) != 0)
        return base::Error::from_errno(errno);
    // Opening a directory for reading succeeds, so it is caught here along with FIFOs and devices.
    if (!S_ISREG(st.st_mode))
        return base::Error::invalid_input("not a file");
    if (std::uint64_t(st.st_size) > MAX_IMPORT_BYTES)
        return base::Error::invalid_input("the file is too large to import");
    auto bytes = std::make_shared<std::string>();
    bytes->resize(std::size_t(st.st_size));
    std::size_t done = 0;
    // read may return less than asked for, so it goes on from where it stopped, and a call
    // interrupted by a signal is repeated.
    while (done < bytes->size()) {
        auto n = ::read(fd.get(), bytes->data() + done, bytes->size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return base::Error::from_errno(errno);
        if (n == 0)
            break;
        done += std::size_t(n);
    }
    // A file that grew while it was read is taken as it was measured; one that shrank, as it is.
    bytes->resize(done);
    return std::shared_ptr<std::string const>(std::move(bytes));
}

char32_t detect_separator(std::string_view bytes, std::filesystem::path const& path)
{
    // For these extensions the name decides and the content is not looked at.
    auto ext = lower_extension(path);
    if (ext == "tsv" || ext == "tab")
        return U'\t';
    // Without a line feed, find gives npos and the whole text counts as the line.
    auto line = bytes.substr(0, bytes.find('\n'));
    std::size_t bars = 0, tabs = 0, semicolons = 0, commas = 0;
    for (char c : line) {
        bars += c == '|';
        tabs += c == '\t';
        semicolons += c == ';';
        commas += c == ',';
    }
    if (commas >= semicolons && commas >= tabs && commas >= bars)
        return U',';
    if (semicolons >= tabs && semicolons >= bars)
        return U';';
    if (bars > tabs)
        return U'|';
    return U'\t';
}

TextEncoding detect_encoding(std::string_view bytes, bool chinese)
{
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"))
        return TextEncoding::Utf16;
    if (is_valid_utf8(bytes))
        return TextEncoding::Utf8;
    // A fallback, not a finding: the bytes are not tried against it, so a GB18030 guess may still
    // come out broken in parse_preview.
    return chinese ? TextEncoding::Gb18030 : TextEncoding::Windows1252;
}

Codec codec_of(TextEncoding encoding, std::string_view bytes)
{
    switch (encoding) {
    case TextEncoding::Utf8: return Codec::Utf8;
    // The codec matches the order of the mark, so the decoder recognises the mark and drops it.
    // Bytes without one are read as little-endian.
    case TextEncoding::Utf16: return bytes.starts_with("\xFE\xFF") ? Codec::Utf16Be : Codec::Utf16Le;
    case TextEncoding::Gb18030: return Codec::Gb18030;
    case TextEncoding::Big5: return Codec::Big5;
    case TextEncoding::ShiftJis: return Codec::ShiftJis;
    case TextEncoding::EucKr: return Codec::EucKr;
    case TextEncoding::Windows1252: return Codec::Windows1252;
    case TextEncoding::Windows1251: return Codec::Windows1251;
    case TextEncoding::Latin1: return Codec::Latin1;
    }
    return Codec::Latin1;
}

Preview parse_preview(TextEncoding encoding, char32_t separator, std::optional<char32_t> quote, std::string_view bytes)
{
    Preview preview;
    PreviewCollector collector(preview);
    FieldReader<PreviewCollector> reader(collector, separator, quote);
    std::span<std::uint8_t const> raw(reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size());
    // Rows collected before the failure are already in preview, so an empty one is returned in its
    // place.
    if (!decode(codec_of(encoding, bytes), raw, [&](std::u32string_view run) { reader.push(run); }))
        return { .rows = {}, .column_kinds = {}, .broken = true };
    // Ends a last row that has no line break after it. It has to run before preview is returned,
    // or that row's last field would be lost.
    reader.finish();
    return preview;
}

}
