#include "components/data_display/avatar.h"

#include <memory>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "components/primitives/icon.h"
#include "components/primitives/image.h"
#include "components/theme/theme.h"
#include "framework/element/view.h"
#include "framework/elements/text.h"

namespace ulvo_ivra_component::data_display::avatar {

using ivra::AbsoluteLength;
using ivra::Length;
using ivra::StyleRefinement;
using ivra::elements::div::div;
using ivra::elements::div::Div;

namespace {

// The first grapheme cluster of a word.
icu::UnicodeString first_cluster(icu::UnicodeString const& word)
{
    UErrorCode status = U_ZERO_ERROR;
    // The root locale keeps the result the same whatever language the system is set to.
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a break iterator the first code point has to do; a combining accent after it is then
    // dropped, but a surrogate pair stays whole.
    if (U_FAILURE(status) || !breaks)
        return word.tempSubString(0, word.moveIndex32(0, 1));
    breaks->setText(word);
    // The first boundary after 0 ends the cluster: an "e" followed by a combining acute gives 2,
    // so both units are kept.
    std::int32_t end = breaks->following(0);
    if (end == icu::BreakIterator::DONE)
        end = word.length();
    return word.tempSubString(0, end);
}

struct Box {
    float side;
    float text_px;
};

// The side is in rem and the text size in pixels at 16 to the rem. Sizes above 4 get the largest
// box, which keeps the index inside the table.
Box box_of(std::uint8_t size)
{
    Box const boxes[] = { { 1.25f, 11 }, { 1.5f, 11 }, { 2, 12 }, { 2.5f, 14 }, { 3.5f, 16 } };
    return boxes[std::min<std::uint8_t>(size, 4)];
}

}

std::string initials(std::string_view name)
{
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), std::int32_t(name.size())));
    std::vector<icu::UnicodeString> words;
    // Positions count UTF-16 units, so the loops step with moveIndex32 to pass over whole code
    // points.
    std::int32_t i = 0, n = text.length();
    while (i < n) {
        while (i < n && u_isUWhiteSpace(text.char32At(i)))
            i = text.moveIndex32(i, 1);
        std::int32_t start = i;
        while (i < n && !u_isUWhiteSpace(text.char32At(i)))
            i = text.moveIndex32(i, 1);
        // After trailing white space start equals n, and no empty word is added.
        if (i > start)
            words.push_back(text.tempSubString(start, i - start));
    }
    if (words.empty())
        return {};
    icu::UnicodeString letters = first_cluster(words.front());
    // A lone word gives one letter, not the same one twice: "north sea port" becomes "NP", "north"
    // just "N".
    if (words.size() > 1)
        letters += first_cluster(words.back());
    std::string out;
    // Upper-casing can lengthen the text: a word starting with "ß" yields "SS".
    letters.toUpper(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

std::size_t tint(std::string_view name)
{
    std::uint32_t h = 0;
    // Bytes are read as unsigned so that non-ASCII names hash alike whether or not char is signed,
    // and the 32-bit sum wraps by definition. "ab" gives 97 * 31 + 98 = 3105, and 3105 % 8 = 1.
    // Another multiplier would recolour existing names.
    for (unsigned char byte : name)
        h = h * 31 + byte;
    return h % 8;
}

Div Avatar::render(ivra::Window& window, ivra::App& app) &&
{
    auto const& theme = app.global<theme::Theme>();
    auto const& palette = theme.palette;
    Box box = box_of(m_size);
    ivra::Hsla color = palette.categorical[tint(m_name.view())];
    // 9999 pixels is far beyond half of the side, which rounds the box into a circle. The square's
    // radius is 6 pixels at 16 to the rem, times the theme's scale.
    auto radius = m_square ? AbsoluteLength::rems(6.0f / 16 * theme.radius_scale) : AbsoluteLength::pixels(9999);
    auto corners = ivra::Corners<std::optional<AbsoluteLength>>::all(radius);
    ivra::Hsla ring = m_ring_color.value_or(palette.bg);
    bool ringed = m_ring;

    auto face = div().text_color(color).style([&](StyleRefinement& s) {
        s.display = ivra::Display::Flex;
        s.justify_content = ivra::JustifyContent::Center;
        s.align_items = ivra::AlignItems::Center;
        s.size = { Length::fraction(1), Length::fraction(1) };
        s.extras().corner_radii = corners;
        s.background = ivra::Background::solid_color(color.opacity(0.16f));
        s.text().font_size = AbsoluteLength::rems(box.text_px / 16 * theme.text_scale);
        s.text().font_weight = 600.0f;
        if (ringed) {
            s.extras().border_widths = ivra::Edges<std::optional<AbsoluteLength>>::all(AbsoluteLength::pixels(2));
            s.extras().border_color = ring;
        }
    });
    // What shows without a picture, and in place of one that fails to load.
    std::uint16_t icon = m_icon;
    ivra::Hsla muted = palette.fg_muted;
    std::string letters = initials(m_name.view());
    // Captures by value, because the picture keeps this as its fallback and may call it after the
    // locals here are gone.
    auto stand_in = [icon, muted, letters]() {
        if (icon != NO_ICON)
            return ivra::into_element(primitives::icon::Icon(primitives::icon::IconKind(icon)).color(muted));
        return ivra::ElementBox::make(ivra::elements::text::Text { ivra::SharedString(letters) });
    };
    if (m_picture) {
        auto picture = primitives::image::Image(ivra::ElementId::named_child(m_id, ivra::SharedString::from_static("picture")))
                           .source(std::move(*m_picture))
                           .fit(ivra::ObjectFit::Cover)
                           .fallback(stand_in)
                           .style([&](StyleRefinement& s) {
                               s.position = ivra::Position::Relative;
                               s.size = { Length::fraction(1), Length::fraction(1) };
                               s.extras().corner_radii = corners;
                           });
        face = Div(std::move(face).child(std::move(picture).render(window, app)));
    } else if (icon != NO_ICON || !letters.empty()) {
        face = Div(std::move(face).child(stand_in()));
    }

    auto outer = div().id(m_id).child(std::move(face)).style([&](StyleRefinement& s) {
        // Gives the absolutely placed dot its anchor; the zero grow and shrink below keep the side
        // fixed in a crowded row.
        s.position = ivra::Position::Relative;
        s.flex_grow = 0;
        s.flex_shrink = 0;
        s.size = { Length::rems(box.side), Length::rems(box.side) };
    });
    // Any status from 4 up draws no dot, so the index below stays within 0 to 3.
    if (m_status < NO_STATUS) {
        ivra::Hsla const dots[] = { palette.success, palette.warning, palette.danger, palette.fg_subtle };
        ivra::Hsla dot = dots[m_status];
        ivra::Hsla edge = palette.bg;
        outer = Div(std::move(outer).child(div().style([&](StyleRefinement& s) {
            s.position = ivra::Position::Absolute;
            s.extras().inset.right = Length::pixels(0);
            s.extras().inset.bottom = Length::pixels(0);
            // The dot grows with the avatar: at size 2 the side is 2 rem and the dot 0.56 rem.
            s.size = { Length::rems(0.28f * box.side), Length::rems(0.28f * box.side) };
            s.extras().corner_radii = ivra::Corners<std::optional<AbsoluteLength>>::all(AbsoluteLength::pixels(9999));
            s.background = ivra::Background::solid_color(dot);
            s.extras().border_widths = ivra::Edges<std::optional<AbsoluteLength>>::all(AbsoluteLength::pixels(2));
            s.extras().border_color = edge;
        })));
    }
    return outer;
}

}
