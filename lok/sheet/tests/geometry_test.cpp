#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lok/sheet/axis.h"
#include "lok/sheet/tests/reader_expect.h"

namespace ulvo_lok::sheet {
namespace {

using testing::fails_with;

// A reply whose columns are a plain default, so each case speaks about the rows.
std::string rows_reply(std::string_view sizes, std::string_view hidden)
{
    return fmt::format(R"({{"commandName":".uno:SheetGeometryData","rows":{{"sizes":"{}","hidden":"{}"}},"columns":{{"sizes":"1280:1023","hidden":"0:1023"}}}})", sizes, hidden);
}

TEST(ParseGeometry, ReadsBothAxesAndMergesEqualNeighbours)
{
    struct Case {
        std::string sizes;
        std::string hidden;
        std::vector<AxisRun> rows;
    };
    for (auto const& [sizes, hidden, rows] : std::vector<Case> {
             { "256:1023", "0:1023", { { 1023, 256 } } },
             { "256:1023 ", " 0:1023\\n\\t", { { 1023, 256 } } },
             { "+256:10", "0:10", { { 10, 256 } } },
             { "256:1023", "0:4 6 1023", { { 4, 256 }, { 6, 0 }, { 1023, 256 } } },
             { "256:4 256:9", "0:9", { { 9, 256 } } },
             { "256:4 300:9", "0:2 7 9", { { 2, 256 }, { 7, 0 }, { 9, 300 } } },
             { "256:4 0:6 256:9", "0:9", { { 4, 256 }, { 6, 0 }, { 9, 256 } } },
             { "256:4 300:9", "1:4 9", { { 4, 0 }, { 9, 300 } } },
             // A flag other than 0 hides; each later run is 1 minus the one before, so from -3 the
             // flags go 4, -3 and never come back to shown.
             { "256:9", "-3:2 5 9", { { 9, 0 } } },
             // Any Unicode white space separates (here a no-break space and an ideographic space).
             { "256:4\u00a0300:9", "0:4\u30009", { { 4, 256 }, { 9, 0 } } },
         }) {
        auto geometry = parse_geometry(rows_reply(sizes, hidden));
        ASSERT_TRUE(geometry) << sizes << " / " << hidden << ": " << geometry.error().text();
        EXPECT_EQ(geometry->rows.runs(), rows) << sizes << " / " << hidden;
        EXPECT_EQ(geometry->columns.runs(), (std::vector<AxisRun> { { 1023, 1280 } }));
    }
}

TEST(ParseGeometry, ReportsTheFirstFaultOfTheRowsThenTheColumns)
{
    struct Case {
        std::string reply;
        std::string error;
    };
    for (auto const& [reply, error] : std::vector<Case> {
             { rows_reply("256:-10", "0:10"), "a bad geometry run: 256:-10" },
             { rows_reply("256", "0:10"), "a bad geometry run: 256" },
             { rows_reply("2147483648:10", "0:10"), "a bad geometry run: 2147483648:10" },
             { rows_reply("256:4294967296", "0:10"), "a bad geometry run: 256:4294967296" },
             { rows_reply("256: 10", "0:10"), "a bad geometry run: 256:" },
             { rows_reply("", "0:5"), "geometry runs disagree past index 0" },
             { rows_reply("256:1023", "0:1022"), "geometry runs disagree past index 1023" },
             { rows_reply("256:1023", "0:1023 1030"), "geometry runs disagree past index 1024" },
             { rows_reply("256:1023", ""), "a bad flag run: " },
             { rows_reply("256:1023", "  "), "a bad flag run:   " },
             { rows_reply("256:1023", "0:4 1:6"), "a bad flag run: 1:6" },
             { rows_reply("256:1023", "1023"), "a bad flag run: 1023" },
             { rows_reply("256:1023", "x:1023"), "a bad flag run: x:1023" },
             // The sizes are read first, so their fault wins over the missing hidden text.
             { R"({"rows":{"sizes":"bad"}})", "a bad geometry run: bad" },
             { R"({"rows":{"sizes":"256:5"}})", "no rows hidden in the geometry" },
             { R"({"rows":{"sizes":5,"hidden":"0:5"}})", "no rows sizes in the geometry" },
             { R"({"columns":{"sizes":"256:5","hidden":"0:5"}})", "no rows sizes in the geometry" },
             { R"([1,2])", "no rows sizes in the geometry" },
             { R"({"rows":{"sizes":"256:5","hidden":"0:5"},"columns":{"sizes":"256:5","hidden":true}})", "no columns hidden in the geometry" },
             { R"({"rows":{"sizes":"256:5","hidden":"0:5"}})", "no columns sizes in the geometry" },
         })
        EXPECT_TRUE(fails_with(parse_geometry(reply), error)) << reply;
}

TEST(ParseGeometry, QuotesTheJsonReadersMessage)
{
    for (std::string_view reply : { "", "{\"rows\":", "{} {}" })
        EXPECT_TRUE(fails_with(parse_geometry(reply), "bad sheet geometry: " + testing::reader_message(reply))) << reply;
}

std::string read_fixture(std::string_view name)
{
    std::ifstream file(fmt::format("{}/lok/sheet/tests/fixtures/{}", ULVO_SOURCE_DIR, name));
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// sheet-metadata-geometry.json is the engine's own answer for sheet-metadata.fods: rows of 256,
// 720 and 144 twips with rows 3 and 4 hidden, columns of 1440, 720 and 1440 twips with column C
// hidden. The gridlines are the grey pixel rows and columns of the engine's tiles of that sheet at
// each zoom (a tile of 256 pixels spans 3840 twips at zoom 1); each sits on the last pixel of the
// index before it.
TEST(ParseGeometry, PredictsTheGridlinesOfTheEnginesTiles)
{
    auto geometry = parse_geometry(read_fixture("sheet-metadata-geometry.json"));
    ASSERT_TRUE(geometry) << geometry.error().text();
    EXPECT_EQ(geometry->rows.runs(), (std::vector<AxisRun> { { 0, 256 }, { 1, 720 }, { 2, 144 }, { 4, 0 }, { 5, 720 }, { 1048575, 256 } }));
    EXPECT_EQ(geometry->columns.runs(), (std::vector<AxisRun> { { 0, 1440 }, { 1, 720 }, { 2, 0 }, { 3, 1440 }, { 16383, 1280 } }));

    struct Case {
        double zoom;
        SheetAxis const& axis;
        std::vector<std::int32_t> sizes;
        std::vector<int> gridlines;
    };
    std::vector<std::int32_t> rows { 256, 720, 144, 0, 0, 720, 256, 256, 256 };
    std::vector<std::int32_t> columns { 1440, 720, 0, 1440, 1280, 1280 };
    for (auto const& [zoom, axis, sizes, gridlines] : std::vector<Case> {
             { 0.5, geometry->rows, rows, { 7, 31, 35, 59, 67, 75, 83 } },
             { 1.0, geometry->rows, rows, { 16, 64, 73, 121, 138, 155, 172 } },
             { 1.5, geometry->rows, rows, { 24, 96, 110, 182, 207, 232, 257 } },
             { 0.5, geometry->columns, columns, { 47, 71, 119, 161, 203 } },
             { 1.0, geometry->columns, columns, { 95, 143, 239, 324, 409 } },
             { 1.5, geometry->columns, columns, { 143, 215, 359, 487 } },
         }) {
        double scale = zoom * 256.0 / 3840.0;
        std::vector<int> predicted;
        std::int32_t engine = 0;
        for (auto size : sizes) {
            engine += size;
            int pixel = static_cast<int>(std::lround(axis.to_rendered(engine, scale) * scale)) - 1;
            if (size > 0 && pixel < 512)
                predicted.push_back(pixel);
        }
        predicted.resize(std::min(predicted.size(), gridlines.size()));
        EXPECT_EQ(predicted, gridlines) << zoom;
    }
}

}
}
