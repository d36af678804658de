#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/text/decode.h"

// Reading delimited text files: which files count as text, the guess of their separator and
// encoding, and the preview that decodes and splits them. Below the program's window, so the
// engine worker can split text the same way.
namespace base::text {

// The numbers travel unchanged to the engine's text open.
enum class TextEncoding : std::uint8_t {
    Utf8,
    Utf16,
    Gb18030,
    Big5,
    ShiftJis,
    EucKr,
    Windows1252,
    Windows1251,
    Latin1,
};
inline constexpr std::uint8_t LAST_TEXT_ENCODING = 8;

enum class ColumnKind : std::uint8_t {
    Standard,
    Text,
    DateMdy,
    DateDmy,
    DateYmd,
    Skip,
};

// "UTF-8" ... "ISO-8859-1", as the encoding choice shows it.
std::string_view encoding_label(TextEncoding encoding);
// Utf8 ... Latin1, as the log names it.
std::string_view encoding_name(TextEncoding encoding);

// Whether the path's extension, in any case of its ASCII letters, is csv, tsv, tab or txt.
bool is_text_file(std::filesystem::path const& path);

// Larger files are refused before they are read: the bytes are held whole while the user picks.
inline constexpr std::uint64_t MAX_IMPORT_BYTES = std::uint64_t(512) << 20;

// The whole file, refused when it is not a regular file or holds more than MAX_IMPORT_BYTES.
base::Result<std::shared_ptr<std::string const>> read_import_bytes(std::filesystem::path const& path);

// Tab for a .tsv or .tab file; otherwise the most frequent of ",", ";", "|" and tab in the first
// line, ties going in that order (a comma for an empty file or first line).
char32_t detect_separator(std::string_view bytes, std::filesystem::path const& path);

// UTF-16 with a byte-order mark, else UTF-8 when the bytes are valid UTF-8, else GB18030 for a
// Chinese interface and Windows-1252 for any other.
TextEncoding detect_encoding(std::string_view bytes, bool chinese);

// Preview rows are the first rows of the file, each field at most this many characters.
inline constexpr std::size_t PREVIEW_ROWS = 8;
inline constexpr std::size_t PREVIEW_CELL_CHARS = 200;

struct Preview {
    std::vector<std::vector<std::string>> rows;
    // One per column of the widest row anywhere in the file.
    std::vector<ColumnKind> column_kinds;
    bool broken = false;
};

// Decodes and splits the bytes; a column whose values would lose a leading zero, a plus sign or
// digits as numbers is made text. A failed decode gives no rows and broken.
Preview parse_preview(TextEncoding encoding, char32_t separator, std::optional<char32_t> quote, std::string_view bytes);

// The codec that reads a text encoding: UTF-16 is big-endian only with a leading FE FF.
Codec codec_of(TextEncoding encoding, std::string_view bytes);

}
