/*
 * Builds small PDFs in memory with qpdf, reads finished ones back, and asks command-line tools for
 * a second opinion on them. TestPdf counts the pages it adds, and that count picks the fill colour
 * by which a rendered page is later recognised. The tool helpers go through run, which yields
 * output only when the command succeeds, and they turn a failure into an empty result instead of
 * throwing.
 */
#include "platform/print/tests/test_pdf.h"

#include <cstdio>
#include <fmt/format.h>
#include <fstream>
#include <sstream>

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "base/testing/files.h"

namespace ulvo_platform::print::testing {

namespace fs = std::filesystem;

// The palette repeats after seven entries: index 7 is red again like index 0, so colours tell at
// most seven pages apart.
Rgb page_colour(std::size_t index)
{
    static constexpr Rgb colours[] = {
        { 255, 0, 0 },
        { 0, 160, 0 },
        { 0, 0, 255 },
        { 255, 200, 0 },
        { 160, 0, 160 },
        { 0, 200, 200 },
        { 255, 128, 128 },
    };
    return colours[index % std::size(colours)];
}

TestPdf::TestPdf()
    : m_document(std::make_unique<QPDF>())
{
    m_document->emptyPDF();
}

Object TestPdf::add_page(double width, double height, std::string const& extra)
{
    // PDF colour components run from 0 to 1, so 160 becomes 160 / 255.0 = 0.627. The square is
    // drawn after the fill, or it would be covered; with the origin at the bottom left, height -
    // 20 puts it at the top.
    auto [r, g, b] = page_colour(m_pages);
    auto content = fmt::format("{} {} {} rg 0 0 {} {} re f 0 0 0 rg 0 {} 20 20 re f", r / 255.0, g / 255.0, b / 255.0,
        width, height, height - 20);
    return add_raw_page(fmt::format("<< /Type /Page /MediaBox [0 0 {} {}] {} >>", width, height, extra), content);
}

Object TestPdf::add_raw_page(std::string const& dict, std::string const& content)
{
    auto page = m_document->makeIndirectObject(Object::parse(m_document.get(), dict));
    if (!content.empty())
        page.replaceKey("/Contents", m_document->newStream(content));
    // False appends the page at the end, which keeps m_pages equal to the index of the next page.
    // Raw pages count as well.
    QPDFPageDocumentHelper(*m_document).addPage(QPDFPageObjectHelper(page), false);
    ++m_pages;
    return page;
}

Object TestPdf::object(std::string const& text)
{
    return m_document->makeIndirectObject(Object::parse(m_document.get(), text));
}

Object TestPdf::stream(std::string const& dict, std::string const& data)
{
    auto stream = m_document->newStream(data);
    auto parsed = Object::parse(m_document.get(), dict);
    // Copying key by key keeps the entries the stream's own dictionary already has, unless the
    // given text names them too.
    for (auto const& key : parsed.getKeys())
        stream.getDict().replaceKey(key, parsed.getKey(key));
    return stream;
}

void TestPdf::write(fs::path const& path)
{
    QPDFWriter writer(*m_document, path.c_str());
    writer.write();
}

ReadPdf::ReadPdf(std::string const& bytes)
    : document(std::make_unique<QPDF>())
    , m_bytes(bytes)
{
    // The library reads from this buffer later without copying it, so it must be the member and
    // not the caller's string.
    document->processMemoryFile("sheets", m_bytes.data(), m_bytes.size());
    pages = document->getAllPages();
}

std::string ReadPdf::content(Object object)
{
    // A form is a stream itself, while a page holds one stream or an array of them, which are
    // joined here with nothing in between.
    std::vector<Object> streams { object };
    if (!object.isStream()) {
        auto contents = object.getKey("/Contents");
        streams = contents.isArray() ? contents.getArrayAsVector() : std::vector<Object> { contents };
    }
    std::string text;
    for (auto& stream : streams) {
        auto data = stream.getStreamData(qpdf_dl_generalized);
        text.append(reinterpret_cast<char const*>(data->getBuffer()), data->getSize());
    }
    return text;
}

std::vector<std::string> ReadPdf::drawn(Object page)
{
    std::vector<std::string> names;
    std::istringstream lines(content(page));
    for (std::string line; std::getline(lines, line);) {
        // Expects at most one drawing per line: in "q /P0 Do Q" the slash is found at 1 and " Do"
        // at 5, which leaves "P0".
        auto slash = line.find(" /");
        auto end = line.find(" Do");
        if (slash != std::string::npos && end != std::string::npos)
            names.push_back(line.substr(slash + 2, end - slash - 2));
    }
    return names;
}

std::optional<std::string> run(std::string const& command)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string out;
    char buffer[4096];
    // The output is read to its end before pclose, so a command that writes a lot is not cut off.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    if (::pclose(pipe) != 0)
        return std::nullopt;
    return out;
}

bool qpdf_checks(fs::path const& pdf) { return run(fmt::format("qpdf --check '{}' >/dev/null 2>&1", pdf.string())).has_value(); }

Info pdf_info(fs::path const& pdf)
{
    Info info;
    // Naming a page range makes pdfinfo print one size line per page, such as "Page 1 size: 595 x
    // 842 pts". On failure the result keeps 0 pages and no sizes.
    auto out = run(fmt::format("pdfinfo -f 1 -l 100000 '{}' 2>/dev/null", pdf.string()));
    if (!out)
        return info;
    std::istringstream lines(*out);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("Pages:"))
            info.pages = std::stoi(line.substr(6));
        auto size = line.find(" size:");
        if (line.starts_with("Page ") && size != std::string::npos) {
            double w = 0, h = 0;
            std::sscanf(line.c_str() + size + 6, " %lf x %lf", &w, &h);
            info.sizes.emplace_back(w, h);
        }
    }
    return info;
}

Raster Raster::render(fs::path const& pdf, int page)
{
    auto prefix = pdf.parent_path() / fmt::format("{}-raster-{}", pdf.stem().string(), page);
    Raster raster;
    // With -singlefile the tool writes just the prefix and ".ppm", with no page number added. A
    // failed run returns a raster of width 0, on which every probe falls outside.
    if (!run(fmt::format("pdftoppm -r 20 -f {0} -l {0} -singlefile '{1}' '{2}'", page, pdf.string(), prefix.string())))
        return raster;
    std::ifstream in(prefix.string() + ".ppm", std::ios::binary);
    std::string magic;
    int maximum = 0;
    in >> magic >> raster.m_width >> raster.m_height >> maximum;
    // Skips the single whitespace byte after the header; without this each pixel value would be
    // shifted by one.
    in.get();
    raster.m_pixels.resize(static_cast<std::size_t>(raster.m_width) * raster.m_height * 3);
    in.read(reinterpret_cast<char*>(raster.m_pixels.data()), static_cast<std::streamsize>(raster.m_pixels.size()));
    return raster;
}

Rgb Raster::at_points(double x, double y) const
{
    // At 20 dots per inch a point is 20 / 72 of a pixel, so (72, 72) is pixel (20, 20). Rows are
    // stored from the top, so y needs no flip.
    int px = static_cast<int>(x * 20 / 72);
    int py = static_cast<int>(y * 20 / 72);
    if (px < 0 || py < 0 || px >= m_width || py >= m_height)
        return { -1, -1, -1 };
    auto const* pixel = &m_pixels[(static_cast<std::size_t>(py) * m_width + px) * 3];
    return { pixel[0], pixel[1], pixel[2] };
}

bool close(Rgb a, Rgb b)
{
    // Each channel may be off by 24, well below the 128 that separates the first and the last
    // palette colour.
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > 24)
            return false;
    return true;
}

}
