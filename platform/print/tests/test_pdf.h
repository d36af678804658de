#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "platform/print/matrix.h"

// Small PDFs made in the tests, and what the tests read back from the sheets: the library itself
// for the objects, and qpdf, pdfinfo and pdftoppm as independent oracles.
namespace ulvo_platform::print::testing {

using Object = QPDFObjectHandle;
using Rgb = std::array<int, 3>;

// One colour per page index, far apart so a probe cannot mistake one for another.
Rgb page_colour(std::size_t index);
inline constexpr Rgb WHITE { 255, 255, 255 };
inline constexpr Rgb BLACK { 0, 0, 0 };

// A document built object by object.
class TestPdf {
public:
    TestPdf();
    QPDF& document() { return *m_document; }
    // A page filled with the colour of its index, with a black square in its top-left corner before
    // any turn.
    Object add_page(double width, double height, std::string const& extra = "");
    // A page from its dictionary text and content; added to the page tree.
    Object add_raw_page(std::string const& dict, std::string const& content);
    Object object(std::string const& text);
    Object stream(std::string const& dict, std::string const& data);
    void write(std::filesystem::path const& path);

private:
    std::unique_ptr<QPDF> m_document;
    std::size_t m_pages { 0 };
};

// A document read back.
struct ReadPdf {
    explicit ReadPdf(std::string const& bytes);
    std::unique_ptr<QPDF> document;
    std::vector<Object> pages;
    // The decompressed content of a page or form.
    static std::string content(Object stream_or_page);
    // "P0", "P2"... in the order a sheet draws them.
    static std::vector<std::string> drawn(Object page);

private:
    std::string m_bytes;
};

// Runs a command; its standard output, or none when it failed.
std::optional<std::string> run(std::string const& command);
// `qpdf --check` passes.
bool qpdf_checks(std::filesystem::path const& pdf);
// pdfinfo's page count and the size of each page in points.
struct Info {
    int pages { 0 };
    std::vector<std::pair<double, double>> sizes;
};
Info pdf_info(std::filesystem::path const& pdf);

// A page rendered by pdftoppm at 20 dots per inch.
class Raster {
public:
    static Raster render(std::filesystem::path const& pdf, int page);
    int width() const { return m_width; }
    int height() const { return m_height; }
    // The colour at a point given in points from the top-left corner.
    Rgb at_points(double x, double y) const;

private:
    int m_width { 0 };
    int m_height { 0 };
    std::vector<unsigned char> m_pixels;
};

// Near enough for anti-aliased edges and colour rounding.
bool close(Rgb a, Rgb b);

}
