/*
 * Pins down how an import is guessed, previewed and read from disk. Table-driven tests pass names
 * or bytes to the guessing functions and to parse_preview, then compare separators, encodings,
 * rows or column kinds. The quoting cases also go through Python's csv module, fed from a
 * temporary directory, so python3 has to be on the path. Only the last test has read_import_bytes
 * open real paths.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/testing/files.h"
#include "base/text/import.h"
#include "base/utf8.h"

namespace base::text {
namespace {

using namespace std::literals;
using base::testing::TempDir;
using Rows = std::vector<std::vector<std::string>>;

TEST(ImportGuess, SeparatorFromTheExtensionOrTheFirstLine)
{
    struct Case {
        std::string_view bytes;
        std::string_view name;
        char32_t separator;
    };
    // A .tsv or .tab name decides by itself, so commas in DATA.TSV still give a tab. Otherwise the
    // first line is counted: three bars beat two tabs. One comma against one semicolon gives the
    // comma, and two tabs against two bars the tab. With no candidate in that line the comma is
    // the answer, even if the second line has semicolons.
    for (auto const& c : std::initializer_list<Case> {
             { "name;age;city\n1;2;3\n", "a.csv", U';' },
             { "a,b;c\n", "a.csv", U',' },
             { "a\tb\tc||\n", "a.txt", U'\t' },
             { "a|b|c|d\te\tf\n", "a.txt", U'|' },
             { "x;y\t\t\n", "a.csv", U'\t' },
             { "a,b,c\n", "DATA.TSV", U'\t' },
             { "a,b\n", "x.Tab", U'\t' },
             { "", "a.csv", U',' },
             { "\na;b;c\n", "a.csv", U',' },
             { "plain words\n", "a.csv", U',' },
             { "a;b;c", "a.csv", U';' },
             { "a,b\nc;d;e;f\n", "a.csv", U',' },
         }) {
        EXPECT_EQ(detect_separator(c.bytes, c.name), c.separator) << c.bytes << " as " << c.name;
    }
}

TEST(ImportGuess, EncodingFromTheByteOrderMarkTheBytesAndTheInterfaceLanguage)
{
    struct Case {
        std::string_view bytes;
        bool chinese;
        TextEncoding encoding;
    };
    // The sv suffix keeps the zero bytes at which a plain C string would end. The language flag
    // decides only between readings of bytes with neither a byte-order mark nor valid UTF-8, here
    // Windows-1252 or GB18030. ED A0 80 is shaped like UTF-8 but encodes the surrogate U+D800, so
    // it counts as invalid.
    for (auto const& c : std::initializer_list<Case> {
             { "\xFF\xFE\x61\0,\0b\0"sv,
                 false, TextEncoding::Utf16 },
             { "\xFE\xFF\0a\0,\0b"sv, true, TextEncoding::Utf16 },
             { "caf\xC3\xA9,1\n"sv, false, TextEncoding::Utf8 },
             { ""sv, false, TextEncoding::Utf8 },
             { "caf\xE9,1\n"sv, false, TextEncoding::Windows1252 },
             { "caf\xE9,1\n"sv, true, TextEncoding::Gb18030 },
             { "\xED\xA0\x80"sv, false, TextEncoding::Windows1252 },
         }) {
        EXPECT_EQ(detect_encoding(c.bytes, c.chinese), c.encoding) << c.bytes;
    }
}

TEST(ImportGuess, TextFilesByTheirExtensionInAnyCase)
{
    for (auto name : { "a.csv", "b.TSV", "c.Tab", "d.txt", "/x/y.CsV" })
        EXPECT_TRUE(is_text_file(name)) << name;
    // What follows the last dot counts, and there must be a dot: a bare csv has no extension, and
    // .csv.gz ends in gz.
    for (auto name : { "a.ods", "csv", "a.csv.xlsx", "a.", "a.c\xE9v", ".csv.gz", "/x/y" })
        EXPECT_FALSE(is_text_file(name)) << name;
}

TEST(ImportPreview, SplitsRowsAndFieldsAsTheQuotingRulesSay)
{
    struct Case {
        std::string_view bytes;
        char32_t separator;
        std::optional<char32_t> quote;
        Rows rows;
        // Python's csv module reads it the same way (it drops an empty line and keeps the spaces
        // before a quote as the field's start).
        bool python = true;
    };
    std::optional<char32_t> const dq = U'"';
    // Blanks before an opening quote vanish, but text after the closing quote joins the field and
    // blanks before an unquoted field stay. When the blank is itself the separator it splits
    // instead, hence the empty middle field. After a closing quote a further quote is literal, as
    // in xy"z, and a quote left open runs to the end of the input.
    std::vector<Case> const cases {
        { "a,\"b,c\nd\",e\n", U',', dq, { { "a", "b,c\nd", "e" } } },
        { "\"say \"\"hi\"\"\",x", U',', dq, { { "say \"hi\"", "x" } } },
        { "a,b\r\nc,d\r\n", U',', dq, { { "a", "b" }, { "c", "d" } } },
        { "a\rb\r\rc", U',', dq, { { "a" }, { "b" }, { "" }, { "c" } } },
        { "a,\"open\nto the end", U',', dq, { { "a", "open\nto the end" } } },
        { "a,  \"q,r\" ,  s", U',', dq, { { "a", "q,r ", "  s" } }, false },
        { "a  \"b c\"", U' ', dq, { { "a", "", "b c" } } },
        { "a,b\n", U',', dq, { { "a", "b" } } },
        { "a\n\nb\n", U',', dq, { { "a" }, { "" }, { "b" } }, false },
        { "\"x\"y\"z,1", U',', dq, { { "xy\"z", "1" } } },
        { "a,\"b\",c", U',', std::nullopt, { { "a", "\"b\"", "c" } } },
        { "'a;b';c", U';', U'\'', { { "a;b", "c" } } },
        { "a,", U',', dq, { { "a", "" } } },
        { "", U',', dq, {} },
    };
    // Hex keeps separators, quotes and line ends inside the data from being taken for the layout
    // of the case file or of the output.
    auto hex = [](std::string_view s) {
        std::string out;
        // Through unsigned char, since a negative char would be formatted with a minus sign.
        for (unsigned char ch : s)
            out += fmt::format("{:02x}", ch);
        return out;
    };
    TempDir dir;
    std::ofstream inputs(dir / "cases");
    std::string expected;
    for (auto const& c : cases) {
        auto preview = parse_preview(TextEncoding::Utf8, c.separator, c.quote, c.bytes);
        EXPECT_FALSE(preview.broken);
        EXPECT_EQ(preview.rows, c.rows) << c.bytes;
        if (!c.python)
            continue;
        // The script splits each line at white space and needs three tokens, so a dash, which hex
        // never produces, stands for empty input or for no quoting.
        inputs << (c.bytes.empty() ? "-" : hex(c.bytes)) << " " << hex(std::string(1, char(c.separator))) << " " << (c.quote ? hex(std::string(1, char(*c.quote))) : "-") << "\n";
        std::vector<std::string> rows;
        for (auto const& row : c.rows) {
            std::vector<std::string> fields;
            for (auto const& field : row)
                fields.push_back(hex(field));
            rows.push_back(fmt::format("{}", fmt::join(fields, ",")));
        }
        // The dot ends each case, so that input without rows still prints something; a,b comes out
        // as 61,62 and a dot.
        expected += fmt::format("{}.\n", fmt::join(rows, ";"));
    }
    // Closing flushes the cases to the file before Python opens it.
    inputs.close();
    auto script = "import csv, io, sys\n"
                  "for line in open(sys.argv[1]):\n"
                  "    data, sep, quote = line.split()\n"
                  "    q = bytes.fromhex(quote).decode() if quote != '-' else None\n"
                  "    opts = dict(quotechar=q) if q else dict(quoting=csv.QUOTE_NONE)\n"
                  "    rows = csv.reader(io.StringIO((bytes.fromhex(data) if data != '-' else b'').decode(), newline=''), delimiter=bytes.fromhex(sep).decode(), **opts)\n"
                  "    print(';'.join(','.join(f.encode().hex() for f in r) for r in rows) + '.')\n";
    std::ofstream(dir / "oracle.py") << script;
    FILE* pipe = ::popen(fmt::format("python3 '{}' '{}'", (dir / "oracle.py").native(), (dir / "cases").native()).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string got;
    char buffer[4096];
    while (auto n = std::fread(buffer, 1, sizeof buffer, pipe))
        got.append(buffer, n);
    // popen succeeds as long as the shell starts; a missing python3 or an exception in the script
    // shows only in this exit status.
    ASSERT_EQ(::pclose(pipe), 0);
    EXPECT_EQ(got, expected) << "Python's csv module reads these cases otherwise";
}

TEST(ImportPreview, DecodesFirstAndOnlyABadDecodeIsBroken)
{
    auto utf16 = parse_preview(TextEncoding::Utf16, U',', U'"', "\xFF\xFE\x61\0,\0\xE9\0\n\0"sv);
    EXPECT_EQ(utf16.rows, (Rows { { "a", "\xC3\xA9" } })) << "the byte-order mark is not part of the first field";
    auto big = parse_preview(TextEncoding::Utf16, U',', U'"', "\xFE\xFF\0a\0,\0b"sv);
    EXPECT_EQ(big.rows, (Rows { { "a", "b" } }));

    auto latin = "caf\xE9,1\n"sv;
    EXPECT_EQ(parse_preview(TextEncoding::Windows1252, U',', U'"', latin).rows, (Rows { { "caf\xC3\xA9", "1" } }));
    // In GB18030 E9 is a lead byte and the comma cannot be its second byte, so decoding fails;
    // Windows-1252 and Latin-1 read E9 as a whole character.
    auto broken = parse_preview(TextEncoding::Gb18030, U',', U'"', latin);
    EXPECT_TRUE(broken.broken);
    EXPECT_TRUE(broken.rows.empty());
    EXPECT_TRUE(broken.column_kinds.empty());
    EXPECT_TRUE(parse_preview(TextEncoding::Utf8, U',', U'"', latin).broken);
    EXPECT_FALSE(parse_preview(TextEncoding::Latin1, U',', U'"', latin).broken);
}

TEST(ImportPreview, KeepsEightRowsOfTwoHundredCharactersButScansEveryRowForKinds)
{
    std::string file;
    for (int row = 0; row < 10000; ++row) {
        file += fmt::format("{},x{}", row, std::string(row == 0 ? 300 : 1, 'y'));
        // Far beyond the eight rows kept, this row adds four fields. It alone makes the result six
        // columns wide, and its 007 makes the last one Text.
        if (row == 8999)
            file += ",a,b,c,007";
        file += "\n";
    }
    auto preview = parse_preview(TextEncoding::Utf8, U',', U'"', file);
    ASSERT_EQ(preview.rows.size(), 8u);
    EXPECT_EQ(preview.rows[0][1].size(), 200u);
    EXPECT_EQ(preview.rows[7], (std::vector<std::string> { "7", "xy" }));
    using K = ColumnKind;
    EXPECT_EQ(preview.column_kinds, (std::vector<K> { K::Standard, K::Standard, K::Standard, K::Standard, K::Standard, K::Text }));
}

// A cut byte count would split a character in two and leave text no engine or screen can read.
TEST(ImportPreview, CutsAFieldAtTwoHundredCodePointsNeverInsideOne)
{
    struct Case {
        std::string_view character;
        TextEncoding encoding;
        std::string file;
    };
    auto repeat = [](std::string_view piece, int times) {
        std::string out;
        for (int i = 0; i < times; ++i)
            out += piece;
        return out;
    };
    // The limit counts code points of the decoded text, whatever the input encoding: 200 of U+4E2D
    // take 600 bytes of UTF-8, from GB18030 input too. In UTF-16 the last character is a surrogate
    // pair, D83D DE00, and still counts once.
    for (auto const& c : std::initializer_list<Case> {
             { "\u00e9", TextEncoding::Utf8, "a," + repeat("\u00e9", 201) + "\n" },
             { "\u4e2d", TextEncoding::Utf8, "a," + repeat("\u4e2d", 300) + "\n" },
             { "\U0001F600", TextEncoding::Utf8, "a," + repeat("\U0001F600", 250) + "\n" },
             { "\u4e2d", TextEncoding::Gb18030, "a," + repeat("\xd6\xd0", 300) + "\n" },
             { "\U0001F600", TextEncoding::Utf16, "\xff\xfe\x61\0,\0"s + repeat("\x3d\xd8\x00\xde"sv, 250) + "\n\0"s },
         }) {
        auto preview = parse_preview(c.encoding, U',', U'"', c.file);
        ASSERT_EQ(preview.rows.size(), 1u) << c.character;
        ASSERT_EQ(preview.rows[0].size(), 2u) << c.character;
        auto const& cut = preview.rows[0][1];
        EXPECT_TRUE(is_valid_utf8(cut));
        EXPECT_EQ(cut, repeat(c.character, 200)) << c.character;
    }
    // Exactly two hundred stays whole.
    EXPECT_EQ(parse_preview(TextEncoding::Utf8, U',', U'"', repeat("\u00e9", 200)).rows[0][0], repeat("\u00e9", 200));
}

TEST(ImportPreview, MakesTextOfNumbersThatWouldLoseTheirZeroSignOrDigits)
{
    struct Case {
        std::string_view field;
        ColumnKind kind;
    };
    auto const T = ColumnKind::Text, S = ColumnKind::Standard;
    // Text is chosen where reading a number would change what was typed: leading zeros, a plus
    // sign, or 17 digits, more than a double can always hold. Blanks and quotes around the number
    // do not hide it. A lone 0, 0.5 and a bare sign stay Standard, and so does 007a, which is no
    // number.
    for (auto const& c : std::initializer_list<Case> {
             { "007", T },
             { "+1", T },
             { "12345678901234567", T },
             { " 0012 ", T },
             { "\"00\"", T },
             { "-007", T },
             { "-7", S },
             { "0", S },
             { "123456789012345", S },
             { "-", S },
             { "+", S },
             { "0.5", S },
             { "007a", S },
             { "0 07", S },
             { "--1", S },
             { "", S },
         }) {
        // The x in front makes the field under test the second column, so an empty one still
        // yields a column to check.
        auto preview = parse_preview(TextEncoding::Utf8, U',', U'"', fmt::format("x,{}\n", c.field));
        ASSERT_EQ(preview.column_kinds.size(), 2u);
        EXPECT_EQ(preview.column_kinds[1], c.kind) << c.field;
    }
}

TEST(ImportRead, RefusesWhatIsNoFileOrTooLargeBeforeReadingIt)
{
    TempDir dir;
    auto small = dir.path() / "a.csv";
    std::ofstream(small) << "a,b\n";
    auto read = read_import_bytes(small);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(**read, "a,b\n");

    // Sparse, so it takes no disk.
    auto large = dir.path() / "large.csv";
    int fd = ::open(large.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t(MAX_IMPORT_BYTES + 1)), 0);
    ::close(fd);
    auto refused = read_import_bytes(large);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "the file is too large to import");

    auto fifo = dir.path() / "pipe.csv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A plain blocking open of a FIFO for reading waits for a writer, and none comes here, so a
    // reader that did so would hang the test.
    auto pipe = read_import_bytes(fifo);
    ASSERT_FALSE(pipe) << "a FIFO is refused, never waited on";
    EXPECT_EQ(pipe.error().text(), "not a file");

    auto missing = read_import_bytes(dir.path() / "gone.csv");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), base::ErrorKind::NotFound);
}

}
}
