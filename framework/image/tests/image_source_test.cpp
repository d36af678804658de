// The image loads: where the bytes come from, how they are told apart and decoded, and the errors
// with their texts. Pictures are made at test time by ImageMagick and img2webp.
#include <array>
#include <cstdlib>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/testing/files.h"
#include "framework/app/tests/app_fixture.h"
#include "framework/core/asset_source.h"
#include "framework/image/http_client.h"
#include "framework/image/image_source.h"
#include "framework/image/svg_renderer.h"

namespace ivra {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A path that can't be opened gives an empty vector and no error, because the iterator of a failed
// stream is at its end from the start. A missing picture therefore shows up as a failed decode
// further on.
Bytes read_bytes(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// An HTTP peer that answers every request with one reply.
class Answering final : public HttpClient {
public:
    Answering(std::uint16_t status, std::string body)
        : m_status(status)
        , m_body(std::move(body))
    {
    }
    Task<base::Result<HttpResponse>> get(std::string, std::string, bool) const override
    {
        // The body is copied and not moved, since get is const and one peer may be asked again.
        // The request's address is ignored, so an address in an error text comes from the loader
        // and not from the reply.
        co_return HttpResponse { m_status, Bytes(m_body.begin(), m_body.end()) };
    }

private:
    std::uint16_t m_status;
    std::string m_body;
};

// Googletest builds a new fixture for each test, so every test makes its own pictures in its own
// folder. The member initialisers run before the constructor body, in the order they are declared:
// assets needs dir, and svg needs assets.
class ImageLoads : public ::testing::Test {
protected:
    ImageLoads()
    {
        std::filesystem::create_directories(dir / "assets");
        // One opaque corner pixel on a half transparent canvas tells channel order and alpha
        // handling apart. Colour type 6 makes the PNG keep red, green, blue and alpha instead of a
        // smaller form ImageMagick might pick.
        run("-size 3x2 xc:'rgba(10,20,30,0.5)' -fill 'rgb(200,100,50)' -draw 'point 0,0' -define png:color-type=6 pixel.png");
        base::testing::write_file(dir / "assets/square.svg",
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="6"><rect width="10" height="6" fill="#ff0000"/></svg>)");
        run("-size 8x8 xc:red red.png");
        run("-size 8x8 xc:blue blue.png");
        // Each -d applies to the picture after it: red stays for 150 ms, blue for 40 ms. The check
        // is an EXPECT because googletest's ASSERT macros can't be used in a constructor.
        EXPECT_EQ(std::system(fmt::format("cd '{}' && img2webp -loop 0 -lossless -d 150 red.png -d 40 blue.png -o anim.webp >/dev/null 2>&1",
                      dir.path().string())
                                  .c_str()),
            0);
    }

    void run(std::string const& arguments)
    {
        // The cd lets the arguments name their output files relative to the test's own folder. A
        // failing ASSERT here leaves only run, and the constructor goes on with the next picture.
        auto command = fmt::format("cd '{}' && /usr/bin/convert {}", dir.path().string(), arguments);
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // Blocks on the background executor until the load is finished, with the app borrowed for that
    // whole time. Unless a client is passed, NoHttpClient stands in, so a load by address fails
    // without touching the network.
    ImageLoadResult load(ImageResource resource, std::shared_ptr<HttpClient const> http = std::make_shared<NoHttpClient const>())
    {
        auto app = fx.cell->borrow();
        return app->background_executor().block(load_image(std::move(resource), std::move(http), assets, svg));
    }
    // Starts after the point where load would look at the bytes: the caller states the format, and
    // the bytes may contradict it.
    ImageLoadResult decode(ImageFormat format, Bytes bytes)
    {
        auto app = fx.cell->borrow();
        auto encoded = std::make_shared<EncodedImage const>(EncodedImage { format, std::move(bytes), 1 });
        return app->background_executor().block(decode_encoded_image(encoded, svg));
    }
    ImageResource path(std::string_view name) { return ImageResource::path(SharedString((dir / name).string())); }

    base::testing::TempDir dir;
    testing::AppFixture fx;
    std::shared_ptr<AssetSource const> assets = std::make_shared<FolderAssets const>(dir / "assets");
    std::shared_ptr<SvgRenderer const> svg = std::make_shared<SvgRenderer const>(assets);
};

TEST_F(ImageLoads, ReadsFilesAndAssetsIntoBgraFramesWithTheirScale)
{
    auto png = load(path("pixel.png"));
    ASSERT_TRUE(png) << png.error().debug_text();
    auto const& image = **png;
    EXPECT_EQ(image.scale_factor, 1.0f);
    ASSERT_EQ(image.frames.size(), 1u);
    auto const& frame = image.frames[0];
    EXPECT_EQ(frame.width, 3u);
    EXPECT_EQ(frame.height, 2u);
    EXPECT_EQ(frame.delay, (FrameDelay { 0, 1 }));
    // The drawn rgb(200,100,50) comes back as 50, 100, 200, 255: blue first, alpha last.
    EXPECT_EQ((std::array { frame.bgra[0], frame.bgra[1], frame.bgra[2], frame.bgra[3] }), (std::array<std::uint8_t, 4> { 50, 100, 200, 255 }));
    // The canvas colour keeps its full values although its alpha is one half. Multiplied by alpha
    // they would be about 15, 10 and 5.
    EXPECT_EQ((std::array { frame.bgra[4], frame.bgra[5], frame.bgra[6] }), (std::array<std::uint8_t, 3> { 30, 20, 10 }));
    // Half of 255 is 127.5, so 127 and 128 are both right.
    EXPECT_NEAR(frame.bgra[7], 128, 1);

    // No raster signature: the bytes are an SVG, drawn at twice its natural size.
    for (auto resource : { ImageResource::embedded("square.svg"), ImageResource::path(SharedString((dir / "assets/square.svg").string())) }) {
        auto drawn = load(resource);
        ASSERT_TRUE(drawn) << drawn.error().debug_text();
        EXPECT_EQ((*drawn)->scale_factor, 2.0f);
        EXPECT_EQ(frame_size(**drawn, 0), (std::pair<std::uint32_t, std::uint32_t> { 20, 12 }));
        EXPECT_EQ((*drawn)->frames[0].bgra[2], 255);
        EXPECT_NE((*drawn)->id, image.id);
    }

    // The same file loaded twice gets two ids: an id belongs to a load and not to a path.
    auto again = load(path("pixel.png"));
    ASSERT_TRUE(again);
    EXPECT_NE((*again)->id, image.id);
}

TEST_F(ImageLoads, KeepsEveryFrameOfAnAnimationByPathAndTheFirstWhenEncoded)
{
    auto by_path = load(path("anim.webp"));
    ASSERT_TRUE(by_path) << by_path.error().debug_text();
    ASSERT_EQ((*by_path)->frames.size(), 2u);
    EXPECT_EQ(frame_delay(**by_path, 0), std::chrono::milliseconds(150));
    EXPECT_EQ(frame_delay(**by_path, 1), std::chrono::milliseconds(40));
    // Index 2 is past the last frame. The accessors answer with a delay of 100 ms and a size of
    // zero instead of reading beyond the vector.
    EXPECT_EQ(frame_delay(**by_path, 2), std::chrono::milliseconds(100));
    EXPECT_EQ(frame_size(**by_path, 2), (std::pair<std::uint32_t, std::uint32_t> { 0, 0 }));

    // The same file that gave two frames by path gives one here, so the two entry points must not
    // be swapped for animations.
    auto encoded = decode(ImageFormat::Webp, read_bytes(dir / "anim.webp"));
    ASSERT_TRUE(encoded) << encoded.error().debug_text();
    EXPECT_EQ((*encoded)->frames.size(), 1u);

    auto svg_bytes = read_bytes(dir / "assets/square.svg");
    auto declared_svg = decode(ImageFormat::Svg, svg_bytes);
    ASSERT_TRUE(declared_svg);
    EXPECT_EQ((*declared_svg)->scale_factor, 2.0f);
}

TEST_F(ImageLoads, NamesEachFailure)
{
    auto huge = Bytes { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 1, 0x86, 0xa0, 0, 1, 0x86, 0xa0, 8, 6, 0, 0, 0 };
    base::testing::write_file(dir / "huge.png", std::string(huge.begin(), huge.end()));
    // Twelve bytes still hold the PNG signature, so the file is taken for a raster image and fails
    // when its decoder is made, not as an SVG.
    base::testing::write_file(dir / "cut.png", std::string(huge.begin(), huge.begin() + 12));
    base::testing::write_file(dir / "notes.txt", "plain words");
    auto png = read_bytes(dir / "pixel.png");

    // The text only has to occur somewhere in the error's debug text. That allows a mere beginning
    // such as "Svg(" where the rest is the parser's wording.
    struct Case {
        std::string name;
        ImageLoadResult result;
        ImageLoadError::Kind kind;
        std::string text;
    };
    std::vector<Case> cases;
    cases.push_back({ "missing file", load(path("none.png")), ImageLoadError::Kind::Io, "No such file or directory" });
    cases.push_back({ "missing asset", load(ImageResource::embedded("icons/none.png")), ImageLoadError::Kind::Asset, "Asset(\"Embedded resource not found: icons/none.png\")" });
    cases.push_back({ "no client", load(ImageResource::uri("https://example.org/a.png")), ImageLoadError::Kind::Other,
        "Other(loading image asset from https://example.org/a.png: No HttpClient available)" });
    // Only the first line of the body is quoted, without its trailing spaces: "Not found  \r\nmore
    // text" becomes "Not found".
    cases.push_back({ "not found", load(ImageResource::uri("https://example.org/a.png"), std::make_shared<Answering const>(404, "Not found  \r\nmore text")),
        ImageLoadError::Kind::BadStatus, "BadStatus { uri: \"https://example.org/a.png\", status: 404, body: \"Not found\" }" });
    cases.push_back({ "cut header", load(path("cut.png")), ImageLoadError::Kind::Other, "Other(creating image decoder: " });
    cases.push_back({ "no image at all", load(path("notes.txt")), ImageLoadError::Kind::Svg, "Svg(" });
    // The stated format decides which decoder is made. Valid PNG bytes declared as JPEG fail and
    // are not recognised anew.
    cases.push_back({ "declared wrongly", decode(ImageFormat::Jpeg, png), ImageLoadError::Kind::Other, "Other(creating image decoder: " });
    // A declared SVG that can't be drawn is reported as Other, while undeclared bytes that end up
    // at the SVG renderer, as in the case of notes.txt, are reported as Svg.
    cases.push_back({ "declared svg", decode(ImageFormat::Svg, png), ImageLoadError::Kind::Other, "Other(" });
    for (auto const& c : cases) {
        ASSERT_FALSE(c.result) << c.name;
        EXPECT_EQ(c.result.error().kind, c.kind) << c.name;
        EXPECT_NE(c.result.error().debug_text().find(c.text), std::string::npos) << c.name << ": " << c.result.error().debug_text();
    }
}

TEST(FrameDelay, SplitsAFractionOfMillisecondsIntoADuration)
{
    EXPECT_EQ(to_duration({ 0, 1 }), std::chrono::nanoseconds(0));
    EXPECT_EQ(to_duration({ 100, 1 }), std::chrono::milliseconds(100));
    // 1000/3 ms is 333.33… ms, and what is left below a nanosecond is dropped. The next check, 7/2
    // ms, shows that the half millisecond survives as 3500 µs.
    EXPECT_EQ(to_duration({ 1000, 3 }), std::chrono::nanoseconds(333'333'333));
    EXPECT_EQ(to_duration({ 7, 2 }), std::chrono::microseconds(3500));
}

}
}
