/*
 * Registers the embedded fonts in a font stack that knows no others, then checks that each family,
 * weight and style resolves to the right file. To prove that the right bytes are used, the text is
 * shaped twice, once by the stack and once by the hb-shape command on a copy of the embedded file,
 * and the glyphs must agree. The hb-shape program therefore has to be installed.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "components/assets/assets.h"
#include "components/assets/fonts.h"
#include "framework/app/tests/app_fixture.h"
#include "framework/app/tests/log_capture.h"
#include "framework/text/font_face.h"
#include "framework/text/fontconfig_text_system.h"
#include "framework/text/text_system.h"

namespace ulvo_ivra_component::assets {
namespace {

using ivra::platform::FontconfigTextSystem;

// A font stack that sees no installed font: fontconfig reads a configuration that names no font
// folder, so only the registered files can answer.
std::shared_ptr<FontconfigTextSystem> blind_font_stack()
{
    std::string dir = ::testing::TempDir() + "blind-fontconfig/";
    std::filesystem::create_directories(dir);
    // The unnamed stream closes at the end of this statement, so the configuration is fully
    // written before the font stack is created.
    std::ofstream(dir + "fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig><cachedir>" << dir << "cache</cachedir></fontconfig>\n";
    // The variable is set only around create() and removed again, so font setups made later in the
    // process do not pick up this configuration.
    setenv("FONTCONFIG_FILE", (dir + "fonts.conf").c_str(), 1);
    auto stack = FontconfigTextSystem::create();
    unsetenv("FONTCONFIG_FILE");
    return stack;
}

ivra::Font font(char const* family, float weight = 400, ivra::FontStyle style = ivra::FontStyle::Normal)
{
    ivra::Font f;
    f.family = family;
    f.weight = weight;
    f.style = style;
    return f;
}

// Positions are compared exactly, without a tolerance, which works because both sides are
// expressed in font units.
struct Glyph {
    std::uint32_t id;
    float x;
    friend bool operator==(Glyph const&, Glyph const&) = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages; glyph 36 at
// 1200 prints as 36@1200.
void PrintTo(Glyph const& g, std::ostream* out)
{
    *out << g.id << "@" << g.x;
}

// The glyphs of the text shaped at one pixel per font unit.
std::vector<Glyph> shaped(FontconfigTextSystem& stack, ivra::FontId id, std::string_view text)
{
    // Setting the font size to the units per em makes one unit one pixel: with 1000 units per em,
    // an advance of 600 units becomes 600 pixels. These are the units hb-shape reports by default.
    auto upem = static_cast<float>(stack.font_metrics(id).units_per_em);
    ivra::FontRun run { text.size(), id };
    auto line = stack.layout_line(text, ivra::px(upem), std::span<ivra::FontRun const>(&run, 1));
    std::vector<Glyph> glyphs;
    for (auto const& r : line.runs)
        for (auto const& glyph : r.glyphs)
            glyphs.push_back({ glyph.id.value, glyph.position.x.value });
    return glyphs;
}

// What hb-shape makes of the embedded file's bytes, written out for it.
std::vector<Glyph> hb_shape(std::string const& path, std::string_view text)
{
    auto bytes = Assets::load(path);
    EXPECT_TRUE(bytes) << path;
    if (!bytes)
        return {};
    // A name of this process's own: hb-shape maps the file, and another run of this test rewriting
    // the same name under it would end it with a bus error.
    std::string file = ::testing::TempDir() + std::to_string(::getpid()) + "-" + std::filesystem::path(path).filename().string();
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<char const*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    // The shell receives the file name and the text in single quotes, so neither may contain a
    // single quote.
    std::string command = "hb-shape --output-format=json --no-glyph-names '" + file + "' '" + std::string(text) + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buffer[4096];
    while (auto n = fread(buffer, 1, sizeof buffer, pipe.get()))
        out.append(buffer, n);
    // Closing the pipe waits for hb-shape to exit, so the file is removed only once the command is
    // done with it.
    pipe.reset();
    std::filesystem::remove(file);
    std::vector<Glyph> glyphs;
    // The output holds advances, not positions, so the pen adds them up. Advances of 700 and 600
    // with no offsets place the first three glyphs at 0, 700 and 1300; dx shifts a glyph without
    // moving the pen.
    float pen = 0;
    for (auto const& g : nlohmann::json::parse(out)) {
        glyphs.push_back({ g["g"].get<std::uint32_t>(), pen + g["dx"].get<float>() });
        pen += g["ax"].get<float>();
    }
    return glyphs;
}

TEST(RegisterFonts, MakesTheEmbeddedFamiliesResolveFromTheirOwnBytesAndShapeAsHbShapeDoes)
{
    auto stack = blind_font_stack();
    // The app gets the same stack that the checks below query, so fonts registered through the app
    // show up in it.
    ivra::testing::AppFixture fx(stack);
    // Messages logged up to here are taken and dropped, so the later comparison sees only what the
    // registration writes.
    ASSERT_TRUE(ivra::testing::capture_logs());
    (void)ivra::testing::take_logs();
    // If a family resolved already, the later checks could be met by an installed font instead of
    // the embedded one.
    for (auto family : { "Inter", "JetBrains Mono", "IBM Plex Sans" })
        ASSERT_FALSE(stack->font_id(font(family)).has_value()) << family << " resolves before the fonts are registered";

    ASSERT_TRUE(fx.update([](ivra::App& app) { return register_fonts(app); }).has_value());
    // Seven is four Inter files, two of JetBrains Mono and one of IBM Plex Sans; the licence texts
    // are not counted.
    EXPECT_EQ(ivra::testing::take_logs(), std::vector<std::string> { "INFO ulvo_ivra_component::assets: assets: registering 7 fonts" });

    struct Case {
        ivra::Font font;
        char const* file;
    };
    // Pairs such as "AV" and "To" are often kerned and "ffi" is often a ligature, so the
    // comparison covers more than plain advances.
    std::string_view text = "Hello, Ulvo! AV To 0123 ffi";
    for (auto const& c : std::initializer_list<Case> {
             { font("Inter"), "fonts/Inter-Regular.ttf" },
             { font("Inter", 500), "fonts/Inter-Medium.ttf" },
             { font("Inter", 600), "fonts/Inter-SemiBold.ttf" },
             { font("Inter", 400, ivra::FontStyle::Italic), "fonts/Inter-Italic.ttf" },
             { font("JetBrains Mono"), "fonts/JetBrainsMono-Regular.ttf" },
             { font("JetBrains Mono", 500), "fonts/JetBrainsMono-Medium.ttf" },
             { font("IBM Plex Sans"), "fonts/ibm-plex-sans/IBMPlexSans-Regular.ttf" },
         }) {
        auto id = stack->font_id(c.font);
        ASSERT_TRUE(id.has_value()) << c.file;
        auto face = stack->face(*id);
        EXPECT_EQ(face->path(), "") << c.file << " comes from memory";
        EXPECT_EQ(face->weight(), c.font.weight) << c.file;
        EXPECT_EQ(face->is_italic(), c.font.style == ivra::FontStyle::Italic) << c.file;
        auto expected = hb_shape(c.file, text);
        ASSERT_FALSE(expected.empty()) << c.file;
        EXPECT_EQ(shaped(*stack, *id, text), expected) << c.file;
    }
}

}
}
