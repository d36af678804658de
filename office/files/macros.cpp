#include "office/files/macros.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/unique_fd.h"
#include "base/utf8.h"

namespace ulvo_office::files {

namespace {

using Bytes = std::span<std::uint8_t const>;

// An open file read at offsets, so that each check reads only the parts it needs.
class File {
public:
    static base::Result<File> open(std::filesystem::path const& path)
    {
        // Without waiting: a FIFO would hold the check until somebody wrote to it.
        base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (!fd)
            return base::Error::from_errno(errno, fmt::format("cannot open {}", path.string()));
        struct stat info { };
        if (::fstat(fd.get(), &info) != 0)
            return base::Error::from_errno(errno, fmt::format("cannot read {}", path.string()));
        if (!S_ISREG(info.st_mode))
            return base::Error::invalid_input(fmt::format("{} is not a file", path.string()));
        return File(std::move(fd), static_cast<std::uint64_t>(info.st_size));
    }

    std::uint64_t size() const { return m_size; }
    int fd() const { return m_fd.get(); }

    // Fills `out` from `offset`; the caller has checked that the range lies inside the file, so a
    // short read means the file shrank under us.
    base::Result<void> read(std::uint64_t offset, std::span<std::uint8_t> out) const
    {
        std::size_t done = 0;
        while (done < out.size()) {
            auto got = ::pread(m_fd.get(), out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return base::Error::from_errno(errno, "cannot read the file");
            if (got == 0)
                return base::Error::unexpected_eof("the file ended while it was read");
            done += static_cast<std::size_t>(got);
        }
        return {};
    }

    base::Result<std::vector<std::uint8_t>> read(std::uint64_t offset, std::size_t length) const
    {
        std::vector<std::uint8_t> bytes(length);
        TRY(read(offset, bytes));
        return bytes;
    }

private:
    File(base::UniqueFd fd, std::uint64_t size)
        : m_fd(std::move(fd))
        , m_size(size)
    {
    }

    base::UniqueFd m_fd;
    std::uint64_t m_size;
};

std::uint16_t le16(Bytes bytes, std::size_t at) { return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8); }

std::uint32_t le32(Bytes bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(le16(bytes, at)) | static_cast<std::uint32_t>(le16(bytes, at + 2)) << 16;
}

std::uint64_t le64(Bytes bytes, std::size_t at)
{
    return static_cast<std::uint64_t>(le32(bytes, at)) | static_cast<std::uint64_t>(le32(bytes, at + 4)) << 32;
}

bool starts_with(Bytes bytes, std::string_view prefix)
{
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// Part names in a package are compared without regard to ASCII case, so the macro part may be
// spelled in any case.
bool ends_with_ascii_nocase(Bytes bytes, std::string_view suffix)
{
    if (bytes.size() < suffix.size())
        return false;
    auto tail = bytes.subspan(bytes.size() - suffix.size());
    return std::ranges::equal(tail, suffix, [](std::uint8_t a, char b) {
        auto lower = [](unsigned c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        return lower(a) == lower(static_cast<unsigned char>(b));
    });
}

base::Error damaged_zip() { return base::Error::invalid_data("a damaged zip directory"); }

// The end record may be followed by a comment of up to 65 535 bytes; it is never further back.
constexpr std::uint64_t end_record_size = 22;
constexpr std::uint64_t end_record_reach = 65535 + end_record_size;
constexpr std::uint64_t locator_size = 20;
constexpr std::uint64_t zip64_record_size = 56;

struct DirectoryPlace {
    std::uint64_t entries;
    std::uint64_t offset;
};

// A window over the file that the directory walk reads through, so that a directory of any length
// is read in pieces and a directory inside the tail already read costs no second read.
class Window {
public:
    Window(File const& file, std::uint64_t start, std::vector<std::uint8_t> bytes)
        : m_file(file)
        , m_start(start)
        , m_bytes(std::move(bytes))
    {
    }

    // `length` bytes from `offset`, which the caller has checked lie inside the file.
    base::Result<Bytes> at(std::uint64_t offset, std::size_t length)
    {
        if (offset < m_start || offset + length > m_start + m_bytes.size()) {
            auto span = std::min<std::uint64_t>(std::max<std::size_t>(length, piece), m_file.size() - offset);
            m_bytes = TRY(m_file.read(offset, static_cast<std::size_t>(span)));
            m_start = offset;
        }
        return Bytes(m_bytes).subspan(static_cast<std::size_t>(offset - m_start), length);
    }

private:
    static constexpr std::size_t piece = 256 * 1024;
    File const& m_file;
    std::uint64_t m_start;
    std::vector<std::uint8_t> m_bytes;
};

// A saturated field in the end record means the real value is in the ZIP64 end record, which the
// locator just before the end record points to.
base::Result<DirectoryPlace> zip64_place(File const& file, std::uint64_t end_record, DirectoryPlace plain)
{
    if (end_record < locator_size)
        return plain;
    std::array<std::uint8_t, locator_size> locator {};
    TRY(file.read(end_record - locator_size, locator));
    // Without a locator the saturated values are the real ones (a package of exactly 65 535 parts).
    if (le32(locator, 0) != 0x07064B50)
        return plain;
    auto record_offset = le64(locator, 8);
    if (record_offset > file.size() || file.size() - record_offset < zip64_record_size)
        return damaged_zip();
    std::array<std::uint8_t, zip64_record_size> record {};
    TRY(file.read(record_offset, record));
    if (le32(record, 0) != 0x06064B50)
        return damaged_zip();
    return DirectoryPlace { le64(record, 32), le64(record, 48) };
}

bool is_macro_part(Bytes name) { return ends_with_ascii_nocase(name, "vbaProject.bin") || starts_with(name, "Basic/"); }

base::Result<bool> zip_check(File const& file)
{
    auto size = file.size();
    if (size < end_record_size)
        return damaged_zip();
    auto tail_start = size - std::min(size, end_record_reach);
    auto tail = TRY(file.read(tail_start, static_cast<std::size_t>(size - tail_start)));

    // The last signature in the tail, found by its first byte through memrchr: a tail without one,
    // or with a long comment after it, was compared at every one of its 64 Ki places in turn.
    std::optional<std::size_t> found;
    for (std::size_t before = tail.size() - end_record_size + 1; before > 0;) {
        auto const* hit = static_cast<std::uint8_t const*>(::memrchr(tail.data(), 0x50, before));
        if (!hit)
            break;
        auto at = static_cast<std::size_t>(hit - tail.data());
        if (le32(tail, at) == 0x06054B50) {
            found = at;
            break;
        }
        before = at;
    }
    if (!found)
        return damaged_zip();
    DirectoryPlace place { le16(tail, *found + 10), le32(tail, *found + 16) };
    if (place.entries == 0xFFFF || place.offset == 0xFFFFFFFF)
        place = TRY(zip64_place(file, tail_start + *found, place));

    Window window(file, tail_start, std::move(tail));
    bool macros = false;
    auto position = place.offset;
    for (std::uint64_t entry = 0; entry < place.entries; ++entry) {
        if (position > size || size - position < 34)
            return damaged_zip();
        auto head = TRY(window.at(position, 34));
        if (le32(head, 0) != 0x02014B50)
            return damaged_zip();
        std::uint64_t name_length = le16(head, 28);
        std::uint64_t extra_length = le16(head, 30);
        std::uint64_t comment_length = le16(head, 32);
        if (size - position < 46 + name_length)
            return damaged_zip();
        auto name = TRY(window.at(position + 46, static_cast<std::size_t>(name_length)));
        macros = macros || is_macro_part(name);
        position += 46 + name_length + extra_length + comment_length;
    }
    return macros;
}

// A scan of every 128-byte directory slot after the header rather than a walk of the sector
// chains: a damaged or unusual chain cannot hide the project stream, and the scan has no state to
// get wrong. The file is read in pieces, so its size costs time but not memory.
base::Result<bool> compound_check(File const& file)
{
    constexpr std::uint64_t header = 512;
    constexpr std::size_t slot = 128;
    constexpr std::size_t piece_slots = 8192;
    // "_VBA_PROJECT" in UTF-16LE; its name size counts the two-byte terminator.
    constexpr std::string_view needle { "_\0V\0B\0A\0_\0P\0R\0O\0J\0E\0C\0T\0", 24 };

    auto size = file.size();
    if (size < header + slot)
        return false;
    auto slots = (size - header) / slot;
    std::vector<std::uint8_t> piece;
    for (std::uint64_t first = 0; first < slots; first += piece_slots) {
        auto count = static_cast<std::size_t>(std::min<std::uint64_t>(piece_slots, slots - first));
        piece.resize(count * slot);
        TRY(file.read(header + first * slot, piece));
        for (std::size_t k = 0; k < count; ++k) {
            auto entry = Bytes(piece).subspan(k * slot, slot);
            if (starts_with(entry, needle) && le16(entry, 64) == 26 && entry[66] == 2)
                return true;
        }
    }
    return false;
}

constexpr char const* basic_namespace = "http://openoffice.org/2004/office";
// Deeper nesting than any office document uses is refused before the parser's own stack grows.
constexpr int max_depth = 256;

struct XmlScan {
    xmlParserCtxtPtr parser = nullptr;
    int depth = 0;
    bool macros = false;
    std::optional<std::string> error;
};

void start_element(void* context, xmlChar const* local, xmlChar const*, xmlChar const* uri, int, xmlChar const**, int, int, xmlChar const**)
{
    auto& scan = *static_cast<XmlScan*>(context);
    if (++scan.depth > max_depth) {
        scan.error = fmt::format("elements nested deeper than {}", max_depth);
        xmlStopParser(scan.parser);
        return;
    }
    if (uri && std::strcmp(reinterpret_cast<char const*>(uri), basic_namespace) == 0
        && std::strcmp(reinterpret_cast<char const*>(local), "library-embedded") == 0) {
        scan.macros = true;
        xmlStopParser(scan.parser);
    }
}

void end_element(void* context, xmlChar const*, xmlChar const*, xmlChar const*) { --static_cast<XmlScan*>(context)->depth; }

void keep_xml_error(void* context, xmlErrorPtr error)
{
    auto& scan = *static_cast<XmlScan*>(context);
    if (scan.error || !error || error->level < XML_ERR_ERROR || error->code == XML_ERR_USER_STOP)
        return;
    // An element whose prefix is bound nowhere has no namespace, so it is no marker; the scan goes
    // on as through any other element.
    if (error->code == XML_NS_ERR_UNDEFINED_NAMESPACE)
        return;
    std::string text = error->message ? error->message : "an XML error";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    scan.error = fmt::format("line {}: {}", error->line, base::from_utf8_lossy(text));
}

struct ParserFree {
    // A document type's entities are kept in a document of the parser's own even without a tree,
    // which freeing the parser leaves behind.
    void operator()(xmlParserCtxtPtr parser) const
    {
        if (parser->myDoc)
            xmlFreeDoc(parser->myDoc);
        xmlFreeParserCtxt(parser);
    }
};

base::Error xml_error(std::string reason)
{
    return base::Error::invalid_data("a malformed XML document").with_cause(base::Error::invalid_data(std::move(reason)));
}

// A push parser that builds nothing: elements arrive in document order, so the scan stops at the
// first marker and never sees what follows it. With no entity or DTD handlers a document type's
// declarations are read and dropped, an entity reference is never expanded (an entity bomb ends
// as an undeclared entity), and nothing outside the file is ever loaded.
base::Result<bool> xml_check(File const& file, std::uint64_t start)
{
    static std::once_flag init;
    std::call_once(init, [] { xmlInitParser(); });

    xmlSAXHandler handler {};
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = start_element;
    handler.endElementNs = end_element;
    handler.serror = keep_xml_error;

    XmlScan scan;
    std::unique_ptr<xmlParserCtxt, ParserFree> parser(xmlCreatePushParserCtxt(&handler, &scan, nullptr, 0, nullptr));
    if (!parser)
        return base::Error::other("the XML parser could not start");
    xmlCtxtUseOptions(parser.get(), XML_PARSE_NONET);
    scan.parser = parser.get();

    std::vector<std::uint8_t> piece(64 * 1024);
    for (auto offset = start; !scan.macros && !scan.error;) {
        auto count = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), file.size() - offset));
        TRY(file.read(offset, std::span(piece).first(count)));
        offset += count;
        bool const last = offset == file.size();
        auto failed = xmlParseChunk(parser.get(), reinterpret_cast<char const*>(piece.data()), static_cast<int>(count), last);
        if (scan.macros)
            return true;
        if (failed && !scan.error)
            scan.error = "the XML parser failed";
        if (last)
            break;
    }
    if (scan.error)
        return xml_error(*scan.error);
    return scan.macros;
}

// Where the markup starts after a byte-order mark and blank lines, or none when the file is not
// markup at all.
base::Result<std::optional<std::uint64_t>> markup_start(File const& file)
{
    std::array<std::uint8_t, 4096> piece {};
    std::uint64_t offset = 0;
    bool first = true;
    while (offset < file.size()) {
        auto count = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), file.size() - offset));
        TRY(file.read(offset, std::span(piece).first(count)));
        std::size_t at = 0;
        if (first && count >= 3 && piece[0] == 0xEF && piece[1] == 0xBB && piece[2] == 0xBF)
            at = 3;
        first = false;
        for (; at < count; ++at) {
            auto c = piece[at];
            if (c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20)
                continue;
            if (c != '<')
                return std::optional<std::uint64_t> {};
            return std::optional<std::uint64_t> { offset + at };
        }
        offset += count;
    }
    return std::optional<std::uint64_t> {};
}

base::Result<bool> text_check(File const& file)
{
    // The reader starts at the first "<": an XML declaration after blank lines would otherwise be
    // refused as misplaced.
    auto start = TRY(markup_start(file));
    if (!start)
        return false;
    return xml_check(file, *start);
}

std::string lower_extension(std::filesystem::path const& path)
{
    auto extension = path.extension().string();
    if (extension.size() <= 1 || !base::is_valid_utf8(extension))
        return {};
    extension.erase(0, 1);
    for (auto& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return extension;
}

}

base::Result<bool> detect_macros(DocumentProfile const& profile, std::filesystem::path const& path)
{
    if (!profile.macro_extensions)
        return false;
    auto extension = lower_extension(path);
    if (std::ranges::find(*profile.macro_extensions, extension) != profile.macro_extensions->end())
        return true;

    auto file = TRY(File::open(path));
    std::array<std::uint8_t, 8> magic {};
    auto known = static_cast<std::size_t>(std::min<std::uint64_t>(magic.size(), file.size()));
    TRY(file.read(0, std::span(magic).first(known)));
    auto head = Bytes(magic).first(known);
    if (starts_with(head, "PK\x03\x04"))
        return zip_check(file);
    if (starts_with(head, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        return compound_check(file);
    return text_check(file);
}

}
