/*
 * Rewrites a PDF into the sheets to be printed. Each chosen page becomes a form XObject, lay_out
 * computes a matrix that places it on a sheet, and new page objects draw the forms at those
 * matrices. The new page tree then replaces the old one in the document's catalog, and the writer
 * drops what is no longer reachable. Page sizes and paper choice come from the same box reading as
 * the layout, so the paper offered in the dialog agrees with what is drawn later. The finished
 * bytes go into an in-memory file for the portal.
 */
#include "platform/print/sheets.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <map>
#include <sys/mman.h>
#include <unistd.h>

#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDFWriter.hh>

#include "platform/print/annotations.h"
#include "platform/storage/file_io.h"

namespace ulvo_platform::print::linux::sheets {

using base::Error;
using base::Result;
using pdf::Object;

namespace {

// Counts the page itself, so an attribute may come from up to 63 ancestors above it.
constexpr int MAX_TREE_DEPTH = 64;

Error invalid(std::string message) { return Error::invalid_data(std::move(message)); }

// An attribute a page takes from the nearest ancestor that has it.
Result<std::optional<Object>> inherited(Object page, std::string const& key)
{
    Object node = page;
    for (int searched = 1;; ++searched) {
        if (node.hasKey(key))
            return node.getKey(key);
        // The top of the tree was reached without the key. That is no error here; the caller
        // decides, as a missing crop box is fine but a missing media box is not.
        if (!node.hasKey("/Parent"))
            return std::nullopt;
        // Also ends a page tree whose parents go round in a loop.
        if (searched == MAX_TREE_DEPTH)
            return invalid("the page tree is deeper than 64");
        node = TRY(pdf::dictionary(node.getKey("/Parent")));
    }
}

struct Box {
    double x0, y0, x1, y1;
};

// PDF lets a box name any two opposite corners, so they are sorted: [612 792 0 0] becomes 0, 0,
// 612, 792. Later code relies on x0 <= x1 and y0 <= y1.
Result<Box> read_box(Object object)
{
    auto values = TRY(pdf::numbers(object));
    if (values.size() != 4)
        return invalid(fmt::format("a page box has {} numbers", values.size()));
    return Box { std::min(values[0], values[2]), std::min(values[1], values[3]), std::max(values[0], values[2]),
        std::max(values[1], values[3]) };
}

Result<std::unique_ptr<QPDF>> load(std::filesystem::path const& path)
{
    // qpdf reports failures by throwing, so work on a document runs inside pdf::guarded and comes
    // back as a Result.
    return pdf::guarded([&]() -> Result<std::unique_ptr<QPDF>> {
        auto document = std::make_unique<QPDF>();
        // Damage the library repairs is reported to nobody: the result prints or it does not.
        document->setSuppressWarnings(true);
        document->processFile(path.c_str());
        return document;
    });
}

std::string compress(std::string const& bytes)
{
    std::string out;
    Pl_String sink("compressed", nullptr, out);
    Pl_Flate flate("flate", &sink, Pl_Flate::a_deflate);
    flate.write(reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size());
    // Deflate holds back data until it is finished; without this call the end of the stream would
    // be missing.
    flate.finish();
    return out;
}

Object compressed_stream(QPDF& document, std::string const& bytes, Object dict)
{
    auto stream = document.newStream();
    stream.replaceStreamData(compress(bytes), Object::newName("/FlateDecode"), Object::newNull());
    // The keys are merged one by one because replaceStreamData has already put /Filter into the
    // stream's own dictionary, which a wholesale replacement would lose.
    for (auto const& key : dict.getKeys())
        stream.getDict().replaceKey(key, dict.getKey(key));
    return document.makeIndirectObject(stream);
}

// Six decimals in plain notation, as PDF numbers have no exponent form; trailing zeros are
// trimmed, so 0.500000 is written as 0.5.
Object real(double value) { return Object::newReal(value, 6, true); }

// The page's content, resources and printable annotations as one form XObject.
Result<Object> page_form(QPDF& document, Object page)
{
    // The page's drawing is wrapped in q and Q so that a transform or colour it leaves set does
    // not reach the annotations drawn after it.
    std::string content = "q\n";
    if (page.hasKey("/Contents")) {
        auto contents = page.getKey("/Contents");
        std::vector<Object> streams;
        if (contents.isArray())
            streams = contents.getArrayAsVector();
        else
            streams.push_back(contents);
        for (auto const& item : streams) {
            auto stream = TRY(pdf::stream(item));
            // The pieces are decoded since they are joined here and compressed again as a single
            // stream.
            auto data = stream.getStreamData(qpdf_dl_generalized);
            content.append(reinterpret_cast<char const*>(data->getBuffer()), data->getSize());
            // Keeps the last token of one piece from running into the first of the next, or into
            // the closing Q.
            content += '\n';
        }
    }
    content += "Q\n";

    // Resource dictionaries are often shared between pages, and qpdf handles refer to the same
    // object. The copies, here and for /XObject, keep additions for this page out of the others.
    auto resources = Object::newDictionary();
    if (auto found = TRY(inherited(page, "/Resources")))
        resources = TRY(pdf::dictionary(*found)).shallowCopy();
    auto xobjects = Object::newDictionary();
    if (resources.hasKey("/XObject"))
        xobjects = TRY(pdf::dictionary(resources.getKey("/XObject"))).shallowCopy();

    auto box = TRY(read_page_box(page));
    if (page.hasKey("/Annots"))
        TRY(flatten_annotations(page, box.rotation, content, xobjects));
    resources.replaceKey("/XObject", xobjects);

    auto dict = Object::newDictionary();
    dict.replaceKey("/Type", Object::newName("/XObject"));
    dict.replaceKey("/Subtype", Object::newName("/Form"));
    // A form is clipped to its /BBox, so content outside the visible page box does not spill into
    // a neighbouring cell. The box is in the page's own units; page_matrix applies the unit and
    // the rotation later.
    dict.replaceKey("/BBox", Object::newArray({ real(box.x0), real(box.y0), real(box.x1), real(box.y1) }));
    dict.replaceKey("/Resources", resources);
    if (auto group = TRY(inherited(page, "/Group")))
        dict.replaceKey("/Group", *group);
    return compressed_stream(document, content, dict);
}

// Gives 0-based indices in printing order, repeats included: ranges (2, 3) and (0, 0) give 2, 3,
// 0. The count must not be 0, as count - 1 would wrap; build checks that before calling.
std::vector<std::uint32_t> chosen_pages(std::size_t count, PrintPlan const& plan)
{
    std::vector<std::uint32_t> pages;
    if (!plan.ranges) {
        for (std::uint32_t i = 0; i < count; ++i)
            pages.push_back(i);
        return pages;
    }
    std::uint64_t last_index = count - 1;
    for (auto [first, last] : *plan.ranges) {
        if (first > last_index)
            continue;
        // The end is cut to the last page, which is also how an open range ending in TO_LAST_PAGE
        // works. A range that starts beyond the document adds nothing.
        for (std::uint64_t i = first; i <= std::min<std::uint64_t>(last, last_index); ++i)
            pages.push_back(static_cast<std::uint32_t>(i));
    }
    return pages;
}

// Counts what sheet_order will keep without building anything, so the two must agree. Sheets are
// numbered from 1: of 5 sheets, 2 are even and 3 are odd.
std::uint64_t sheets_kept(std::uint64_t sheets, PageSet set)
{
    switch (set) {
    case PageSet::All: return sheets;
    case PageSet::Even: return sheets / 2;
    case PageSet::Odd: return (sheets + 1) / 2;
    }
    return sheets;
}

// Filters by page set, then reverses, then makes the copies, so a reversed job has each collated
// copy reversed. Three sheets in two copies give 0 1 2 0 1 2 when collated and 0 0 1 1 2 2
// otherwise.
std::vector<std::size_t> sheet_order(std::size_t sheets, PrintPlan const& plan)
{
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < sheets; ++i) {
        // The page set goes by finished sheets and not by document pages: index 1 is the second
        // sheet and therefore even.
        bool even = (i + 1) % 2 == 0;
        if (plan.page_set == PageSet::All || (plan.page_set == PageSet::Even) == even)
            kept.push_back(i);
    }
    if (plan.reverse)
        std::reverse(kept.begin(), kept.end());
    std::vector<std::size_t> order;
    order.reserve(kept.size() * plan.copies);
    if (plan.collate) {
        for (std::uint32_t copy = 0; copy < plan.copies; ++copy)
            order.insert(order.end(), kept.begin(), kept.end());
    } else {
        for (auto sheet : kept)
            order.insert(order.end(), plan.copies, sheet);
    }
    return order;
}

Result<std::string> write(QPDF& document)
{
    return pdf::guarded([&]() -> Result<std::string> {
        std::string bytes;
        Pl_String sink("print sheets", nullptr, bytes);
        QPDFWriter writer(document);
        writer.setOutputPipeline(&sink);
        writer.write();
        return bytes;
    });
}

Result<std::string> build(QPDF& document, PrintPlan const& plan)
{
    auto const& pages = document.getAllPages();
    if (pages.empty())
        return invalid("the document has no pages");
    auto chosen = chosen_pages(pages.size(), plan);
    if (chosen.empty())
        return invalid("none of the chosen pages are in the document");
    // Rounds up, so 7 pages at 4 per sheet need 2 sheets. number_up must be at least 1 because it
    // divides.
    std::uint64_t sheets = (chosen.size() + plan.number_up - 1) / plan.number_up;
    // Worked out before any page is converted, so an oversized job fails early: 200 sheets in 999
    // copies would make 199800.
    std::uint64_t total = sheets_kept(sheets, plan.page_set) * plan.copies;
    if (total > MAX_SHEETS)
        return Error::invalid_input(fmt::format("the print job has {} sheets, more than 100000", total));

    // A page is converted once however often it was chosen; its placements share the form.
    std::map<std::uint32_t, Object> forms;
    for (auto index : chosen)
        if (!forms.contains(index))
            forms.emplace(index, TRY(page_form(document, pages[index])));
    // Runs parallel to chosen, not to the document's pages, which is how lay_out pairs the two
    // lists.
    std::vector<PageBox> boxes;
    for (auto index : chosen)
        boxes.push_back(TRY(read_page_box(pages[index])));
    auto laid_out = TRY(lay_out(chosen, boxes, plan));

    // The new tree root is made empty first because the sheets need it as their /Parent; its
    // entries are filled in once the order is known.
    auto root = document.makeIndirectObject(Object::newDictionary());
    std::vector<Object> sheet_dicts;
    for (auto const& placements : laid_out) {
        std::string content;
        auto xobjects = Object::newDictionary();
        for (auto const& placement : placements) {
            // Named after the page index, so a page placed twice on one sheet needs a single
            // resource entry.
            auto name = fmt::format("P{}", placement.page);
            content += draw_line(placement.matrix, name);
            xobjects.replaceKey("/" + name, forms.at(placement.page));
        }
        auto dict = Object::newDictionary();
        dict.replaceKey("/Type", Object::newName("/Page"));
        dict.replaceKey("/Parent", root);
        dict.replaceKey("/MediaBox",
            Object::newArray({ Object::newInteger(0), Object::newInteger(0), real(plan.sheet_width), real(plan.sheet_height) }));
        auto resources = Object::newDictionary();
        resources.replaceKey("/XObject", xobjects);
        dict.replaceKey("/Resources", resources);
        dict.replaceKey("/Contents", compressed_stream(document, content, Object::newDictionary()));
        if (plan.turned)
            dict.replaceKey("/Rotate", Object::newInteger(180));
        sheet_dicts.push_back(dict);
    }

    auto order = sheet_order(sheet_dicts.size(), plan);
    // Reached when, for example, a single sheet is asked for its even pages. The total is then 0
    // and passes the limit above.
    if (order.empty())
        return invalid("the chosen page set leaves no sheet to print");
    std::vector<Object> kids;
    kids.reserve(order.size());
    for (auto sheet : order)
        kids.push_back(document.makeIndirectObject(sheet_dicts[sheet].shallowCopy()));
    root.replaceKey("/Type", Object::newName("/Pages"));
    root.replaceKey("/Kids", Object::newArray(kids));
    root.replaceKey("/Count", Object::newInteger(static_cast<long long>(kids.size())));

    auto trailer = document.getTrailer();
    auto catalog_ref = TRY(pdf::required(trailer, "/Root"));
    if (!catalog_ref.isIndirect())
        return pdf::type_error("Reference", catalog_ref);
    auto catalog = TRY(pdf::dictionary(catalog_ref));
    // The handle refers to the document's own catalog, so this change is what the writer sees.
    catalog.replaceKey("/Pages", root);
    // The structure tree of a tagged PDF (the engine writes one) names every old page; a printout
    // has no tags, and keeping it would carry the old pages into the result.
    for (auto key : { "/Outlines", "/OpenAction", "/AcroForm", "/PageLabels", "/StructTreeRoot", "/MarkInfo" })
        catalog.removeKey(key);
    // The writer keeps only what the trailer still reaches, which leaves out the old pages.
    return write(document);
}

}

// Maps the page's own coordinates to the page as shown, in points, with its lower left corner at
// 0, 0. A 612 x 792 box at the origin turned by 90 sends (0, 0) to (0, 612) and (612, 792) to
// (792, 0), so it is shown 792 wide and 612 high.
Matrix PageBox::page_matrix() const
{
    double u = user_unit;
    switch (rotation) {
    case 90: return { 0, -u, u, 0, -u * y0, u * x0 + width() };
    case 180: return { -u, 0, 0, -u, u * x0 + width(), u * y0 + height() };
    case 270: return { 0, u, -u, 0, u * y0 + height(), -u * x0 };
    default: return { u, 0, 0, u, -u * x0, -u * y0 };
    }
}

// Gathers the visible box, unit and rotation of a page. A success guarantees a box with positive
// sides, a positive unit and a rotation of 0, 90, 180 or 270, which page_matrix and the divisions
// in lay_out depend on.
Result<PageBox> read_page_box(Object page)
{
    auto media = TRY(inherited(page, "/MediaBox"));
    if (!media)
        return invalid("a page has no media box");
    auto box = TRY(read_box(*media));
    if (auto crop = TRY(inherited(page, "/CropBox"))) {
        auto cut = TRY(read_box(*crop));
        // A crop box may reach beyond the media box, so the visible part is the overlap. Boxes
        // that do not meet come out with crossed edges and fail the next check.
        box = { std::max(box.x0, cut.x0), std::max(box.y0, cut.y0), std::min(box.x1, cut.x1), std::min(box.y1, cut.y1) };
    }
    if (box.x0 >= box.x1 || box.y0 >= box.y1)
        return invalid("a page's crop box lies outside its media box");

    double unit = 1;
    // The unit is read from the page alone, as PDF does not let it be inherited.
    if (page.hasKey("/UserUnit"))
        unit = TRY(pdf::number(page.getKey("/UserUnit")));
    std::int64_t rotation = 0;
    if (auto turn = TRY(inherited(page, "/Rotate"))) {
        if (!turn->isInteger())
            return pdf::type_error("Integer", *turn);
        // Brings any turn into 0 to 359: 450 becomes 90, and -90 stays negative after the
        // remainder and becomes 270.
        rotation = turn->getIntValue() % 360;
        if (rotation < 0)
            rotation += 360;
    }
    // Written as a negated comparison so that a unit that is not a number fails as well.
    if (!(unit > 0) || rotation % 90 != 0)
        return invalid(fmt::format("a page has a unit of {} or a turn of {}", shortest(unit), rotation));
    return PageBox { box.x0, box.y0, box.x1, box.y1, unit, rotation };
}

// Sizes are those of the page as shown, in document order, so a rotated page already counts as
// landscape for choose_paper.
Result<std::vector<PageSize>> page_sizes(std::filesystem::path const& path)
{
    auto document = TRY(load(path));
    return pdf::guarded([&]() -> Result<std::vector<PageSize>> {
        std::vector<PageSize> sizes;
        for (auto const& page : document->getAllPages()) {
            auto box = TRY(read_page_box(page));
            sizes.emplace_back(box.shown_width(), box.shown_height());
        }
        return sizes;
    });
}

// Finds a sheet that takes every page upright or turned, using the longest long side and the
// longest short side. Pages of 612 x 792 and 842 x 595 give 842 and 612. The page with the largest
// area sets the orientation, here the second, so the paper is 842 x 612.
std::optional<PageSize> choose_paper(std::vector<PageSize> const& sizes)
{
    if (sizes.empty())
        return std::nullopt;
    double long_side = 0;
    double short_side = 0;
    std::size_t reference = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        auto [w, h] = sizes[i];
        long_side = std::max(long_side, std::max(w, h));
        short_side = std::max(short_side, std::min(w, h));
        // The strict comparison lets the first of several equally large pages decide.
        if (w * h > sizes[reference].first * sizes[reference].second)
            reference = i;
    }
    auto [w, h] = sizes[reference];
    bool landscape = h < w;
    // A square page has no orientation of its own, so one landscape page anywhere is enough to
    // turn the paper.
    if (w == h)
        landscape = std::any_of(sizes.begin(), sizes.end(), [](PageSize const& size) { return size.first > size.second; });
    if (landscape)
        return PageSize { long_side, short_side };
    return PageSize { short_side, long_side };
}

// Returns one list of placements for each sheet. pages and boxes must have the same length, and
// boxes[i] belongs to pages[i].
Result<std::vector<std::vector<Placement>>> lay_out(std::vector<std::uint32_t> const& pages,
    std::vector<PageBox> const& boxes, PrintPlan const& plan)
{
    double s = plan.scale;
    double sw = plan.sheet_width;
    double sh = plan.sheet_height;
    std::vector<std::vector<Placement>> sheets;
    if (plan.number_up <= 1) {
        for (std::size_t i = 0; i < pages.size(); ++i) {
            auto const& box = boxes[i];
            double w = box.shown_width() * s;
            double h = box.shown_height() * s;
            Matrix own;
            // Half a point of slack absorbs rounded paper sizes: a page 595.28 wide still goes on
            // paper 595 wide. The offset sh - h puts the page at the top left, since PDF measures
            // y from the bottom.
            if (w <= sw + 0.5 && h <= sh + 0.5)
                own = { s, 0, 0, s, 0, sh - h };
            else if (h <= sw + 0.5 && w <= sh + 0.5)
                own = { 0, s, -s, 0, h, sh - w };
            else
                return invalid(fmt::format("page {} at {:.0f}% is larger than the {:.0f} \u00d7 {:.0f} mm paper",
                    pages[i] + 1, s * 100, points_to_mm(sw), points_to_mm(sh)));
            // The order matters: page_matrix first brings the page upright to the origin, then own
            // scales and moves it on the sheet.
            sheets.push_back({ Placement { pages[i], box.page_matrix().then(own) } });
        }
        return sheets;
    }

    std::uint32_t n = plan.number_up;
    // The largest width and height over the whole job decide the grid, so mixed page sizes still
    // get the same cells on all sheets.
    double mw = 0;
    double mh = 0;
    for (auto const& box : boxes) {
        mw = std::max(mw, box.shown_width());
        mh = std::max(mh, box.shown_height());
    }
    // The scale at which a page of the largest width and height would fill one cell of the grid.
    auto fit = [&](std::uint32_t cols, std::uint32_t rows) { return std::min(sw / cols / mw, sh / rows / mh); };
    std::uint32_t cols = n;
    std::uint32_t rows = 1;
    double best = fit(n, 1);
    // Tries the grids with exactly n cells. For 4 pages of 612 x 792 on the same paper, 4 x 1 and
    // 1 x 4 reach 0.25 and 2 x 2 reaches 0.5, so it wins. A tie keeps the grid found first, which
    // favours a single row.
    for (std::uint32_t c = 1; c < n; ++c) {
        if (n % c != 0)
            continue;
        if (double candidate = fit(c, n / c); candidate > best) {
            best = candidate;
            cols = c;
            rows = n / c;
        }
    }
    double cw = sw / cols;
    double ch = sh / rows;
    for (std::size_t start = 0; start < pages.size(); start += n) {
        std::vector<Placement> sheet;
        for (std::size_t i = 0; i < n && start + i < pages.size(); ++i) {
            auto const& box = boxes[start + i];
            // Row 0 is at the top. With 3 columns and 2 rows, the fifth page (i = 4) goes to row
            // 1, column 1 when rows fill first, and to row 0, column 2 when columns do.
            std::uint32_t row = plan.layout.rows_first ? i / cols : i % rows;
            std::uint32_t col = plan.layout.rows_first ? i % cols : i / rows;
            // The other reading directions are mirror images of the cell just found, so the two
            // flips work with either filling order.
            if (plan.layout.right_to_left)
                col = cols - 1 - col;
            if (plan.layout.bottom_to_top)
                row = rows - 1 - row;
            double dw = box.shown_width();
            double dh = box.shown_height();
            // A page is fitted to its cell by its own size, keeping its proportions, and the
            // plan's scale multiplies that. At scale 1 a 612 x 792 page in a 306 x 396 cell gets
            // 0.5; spare room is split evenly to centre it.
            double a = s * std::min(cw / dw, ch / dh);
            Matrix own { a, 0, 0, a, col * cw + (cw - dw * a) / 2, sh - (row + 1) * ch + (ch - dh * a) / 2 };
            sheet.push_back({ pages[start + i], box.page_matrix().then(own) });
        }
        sheets.push_back(std::move(sheet));
    }
    return sheets;
}

Result<std::string> build_sheets(std::filesystem::path const& path, PrintPlan const& plan)
{
    // Reads the file afresh, not from what page_sizes loaded, so it must still be at the path when
    // the dialog has been answered.
    auto document = TRY(load(path));
    return pdf::guarded([&] { return build(*document, plan); });
}

// Returns a descriptor that the caller must close. The file has no name on disk and disappears
// with its last descriptor.
Result<int> print_file(std::string_view bytes)
{
    int fd = ::memfd_create("ulvo-print", MFD_CLOEXEC);
    if (fd < 0) {
        auto error = Error::from_errno(errno);
        return Error(error.kind(), fmt::format("no file for the print job: {}", error.message()));
    }
    auto written = storage::write_fd(fd, bytes);
    // Writing leaves the offset at the end, and a descriptor passed to another process shares that
    // offset; without the rewind a reader would start at the end of the data.
    if (written && ::lseek(fd, 0, SEEK_SET) == 0)
        return fd;
    // Taken before the close, which may overwrite errno.
    auto error = written ? Error::from_errno(errno) : written.error();
    ::close(fd);
    return error;
}

}
