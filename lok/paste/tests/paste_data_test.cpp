/*
 * Tests the base64 decoder by itself and then the paste check built on it, using tiny pictures
 * kept as base64 constants. Those constants pass through the decoder under test to become bytes,
 * so a fault there shows up in the picture tests as well. Expected errors are compared in full
 * where the text is set by the paste code, and by a prefix or a phrase where a decoder's own
 * wording follows.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lok/paste/image_check.h"
#include "lok/paste/paste_data.h"

using namespace ulvo_lok::paste;

namespace {

// A 1x1 PNG, a 1x1 GIF, and a PNG whose header claims 60000x60000 (its CRC is right, the data
// behind it is missing).
constexpr std::string_view PNG_1X1 = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==";
constexpr std::string_view GIF_1X1 = "R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";
constexpr std::string_view PNG_HUGE = "iVBORw0KGgoAAAANSUhEUgAA6mAAAOpgCAYAAACA0nVCAAAAC0lEQVR4nGNgAAIAAAUAAXpeqz8AAAAASUVORK5CYII=";

std::vector<std::uint8_t> bytes_of(std::string_view text)
{
    return { text.begin(), text.end() };
}

std::vector<std::uint8_t> base64(std::string_view text)
{
    return decode_base64(text).value();
}

std::string error_of(std::string_view type, std::vector<std::uint8_t> const& data)
{
    auto checked = check_paste(type, data);
    if (checked)
        return "";
    // The image and base64 steps fail as InvalidData, so this also checks that check_paste gives
    // each failure its own kind.
    EXPECT_EQ(checked.error().kind(), base::ErrorKind::InvalidInput);
    return checked.error().message();
}

}

TEST(Base64, DecodesOnlyStrictPaddedText)
{
    EXPECT_EQ(decode_base64("").value(), std::vector<std::uint8_t> {});
    EXPECT_EQ(decode_base64("TWFu").value(), bytes_of("Man"));
    EXPECT_EQ(decode_base64("TWE=").value(), bytes_of("Ma"));
    EXPECT_EQ(decode_base64("TQ==").value(), bytes_of("M"));
    // The two characters past the letters and digits are 62 and 63; the four values make 24 bits,
    // read as fb, ff and bf.
    EXPECT_EQ(decode_base64("+/+/").value(), (std::vector<std::uint8_t> { 0xfb, 0xff, 0xbf }));
    // "TWF" and "TQ=" fail by length, "TR==" and "TWF=" by stray bits before the padding. "T===",
    // "====" and "TQ==TQ==" have a "=" too early, and the rest hold characters outside the
    // standard alphabet, among them the "-" and "_" of the URL variant.
    for (std::string_view bad : { "TWF", "TQ=", "TR==", "TWF=", "T===", "====", "TW-u", "TW_u", "TW u", "TQ==TQ==" })
        EXPECT_FALSE(decode_base64(bad)) << bad;
}

TEST(PasteData, ChecksFlavourTextAndImages)
{
    auto png = base64(PNG_1X1);
    auto broken_png = png;
    // The signature and header remain, so the failure comes from the missing end.
    broken_png.resize(broken_png.size() - 20);
    auto html_with = [](std::string_view image) { return bytes_of(fmt::format("<p>a</p><img src=\"data:image/png;base64,{}\">", image)); };
    std::string png_missing_one(PNG_1X1);
    // With one character gone the length is no longer a multiple of 4, so the payload fails before
    // any image decoding.
    png_missing_one.erase(10, 1);
    struct Case {
        std::string_view type;
        std::vector<std::uint8_t> data;
        std::string_view error;
    };
    // Flavours must match exactly, so neither upper case nor a missing charset passes. A GIF
    // labelled as PNG inside HTML is accepted, because the format is told from the bytes, while
    // the "image/png" flavour takes a PNG only. The unquoted source ends at a space and the one in
    // the style at ")". The bmp payload is good base64 for the two bytes "BM" and fails only at
    // the image step.
    for (auto const& [type, data, error] : std::initializer_list<Case> {
             { "text/plain;charset=utf-8", bytes_of("a\tb\n1\t2\n"), "" },
             { "text/plain", bytes_of("a"), "unsupported paste flavor" },
             { "TEXT/HTML", bytes_of("<b>a</b>"), "unsupported paste flavor" },
             { "image/gif", base64(GIF_1X1), "unsupported paste flavor" },
             { "text/html", {}, "an empty paste" },
             { "text/plain;charset=utf-8", bytes_of("a\xff"), "the text is not UTF-8" },
             { "image/png", png, "" },
             { "image/png", base64(GIF_1X1), "the png does not decode: not a png signature" },
             { "text/html", html_with(PNG_1X1), "" },
             { "text/html", html_with(GIF_1X1), "" },
             { "text/html", bytes_of(fmt::format("<img src='data:image/png;base64,{}'>\n<img src=data:image/gif;base64,{} >", PNG_1X1, GIF_1X1)), "" },
             { "text/html", bytes_of(fmt::format("<div style=\"background:url(data:image/png;base64,{})\">", PNG_1X1)), "" },
             { "text/html", bytes_of("<img src=\"data:image/svg+xml,<svg/>\">"), "an inline image is not base64" },
             { "text/html", bytes_of("<img src=\"data:image/bmp;base64,Qk0=\">"), "an inline image does not decode: not a png, jpeg, webp or gif image" },
         }) {
        EXPECT_EQ(error_of(type, data), error) << type;
    }
    EXPECT_TRUE(error_of("image/png", broken_png).starts_with("the png does not decode: ")) << error_of("image/png", broken_png);
    EXPECT_TRUE(error_of("text/html", html_with(png_missing_one)).starts_with("an inline image is bad base64: ")) << error_of("text/html", html_with(png_missing_one));
    // A later inline image's payload is the one read for an image written without base64.
    auto svg_then_png = bytes_of(fmt::format("<img src=\"data:image/svg+xml,x\"><img src=\"data:image/png;base64,{}\">", PNG_1X1));
    EXPECT_EQ(error_of("text/html", svg_then_png), "");
}

TEST(PasteImages, RefusesAHugeHeaderBeforeAllocating)
{
    auto huge = base64(PNG_HUGE);
    auto checked = check_png(huge);
    ASSERT_FALSE(checked);
    // The missing pixel data would make this picture fail in any case; the phrase about the limit
    // shows that the header alone stopped it.
    EXPECT_NE(checked.error().message().find("exceeds user limit"), std::string::npos) << checked.error().message();
    // The same picture inside HTML must be refused by the inline image check too.
    auto html = error_of("text/html", bytes_of(fmt::format("<img src=\"data:image/png;base64,{}\">", PNG_HUGE)));
    EXPECT_NE(html.find("an inline image does not decode: "), std::string::npos) << html;
}
