/*
 * Turns one line of UTF-8 text into positioned glyphs with HarfBuzz, using ICU for character
 * properties and bidirectional order. The text is cut into clusters, a face is chosen for each,
 * and neighbours that agree in font, direction and script are joined into items. The items are
 * then put in visual order and shaped one after another with a single pen that runs left to right.
 * Byte offsets into the whole line are kept throughout, so each glyph can be traced back to its
 * text.
 */
#include <algorithm>

#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>

#include "framework/text/fontconfig_text_system.h"
#include "framework/text/utf8_chars.h"

namespace ivra::platform {

namespace {

struct BufferHolder {
    hb_buffer_t* buffer { hb_buffer_create() };
    ~BufferHolder() { hb_buffer_destroy(buffer); }
};

// Hands out the same buffer on every call in a thread, emptied. Glyph arrays read from it are lost
// at the next call, so they have to be copied out first; direction, script and language are
// cleared too and must be set anew.
hb_buffer_t* thread_buffer()
{
    thread_local BufferHolder holder;
    hb_buffer_clear_contents(holder.buffer);
    return holder.buffer;
}

bool is_regional_indicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

// Characters that belong to the cluster before them, so that a base and its marks, an emoji and
// its modifiers, and joined emoji are drawn from one face.
bool continues_cluster(char32_t c, char32_t previous)
{
    // The zero width joiner binds on both sides, so whatever follows it stays in the cluster;
    // U+20E3 is the enclosing keycap.
    if (previous == 0x200D || c == 0x200D || c == 0x20E3)
        return true;
    // Variation selectors, skin tone modifiers and the tag characters used in some flags.
    if ((c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F))
        return true;
    auto category = u_charType(c);
    return category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_COMBINING_SPACING_MARK;
}

// Spaces, punctuation and digits belong to no one script, so they don't split an item.
bool is_weak_script(hb_script_t script)
{
    return script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN;
}

// A cheap byte test first, then a look at each character, because lead bytes this high also occur
// in Chinese, Japanese or emoji text that runs left to right.
bool may_be_rtl(std::string_view text)
{
    // Right-to-left scripts all lie above U+0590, which takes a lead byte of 0xD6 or more.
    if (std::none_of(text.begin(), text.end(), [](char byte) { return static_cast<unsigned char>(byte) >= 0xD6; }))
        return false;
    for (std::size_t i = 0; i < text.size();) {
        auto [c, len] = text::decode_char(text, i);
        switch (u_charDirection(c)) {
        case U_RIGHT_TO_LEFT:
        case U_RIGHT_TO_LEFT_ARABIC:
        case U_RIGHT_TO_LEFT_EMBEDDING:
        case U_RIGHT_TO_LEFT_OVERRIDE:
        case U_RIGHT_TO_LEFT_ISOLATE:
            return true;
        default:
            break;
        }
        i += len;
    }
    return false;
}

// The bidirectional embedding level of every byte; empty when the whole line runs left to right.
std::vector<UBiDiLevel> byte_levels(std::string_view text)
{
    if (!may_be_rtl(text))
        return {};
    // ICU takes UTF-16, so the text is converted and each unit remembers the byte its character
    // starts at.
    std::vector<UChar> units;
    std::vector<std::size_t> unit_bytes;
    for (std::size_t i = 0; i < text.size();) {
        auto [c, len] = text::decode_char(text, i);
        if (c > 0xFFFF) {
            // The surrogate pair: U+1F600 gives 0xD7C0 + 0x7D = 0xD83D and 0xDC00 | 0x200 =
            // 0xDE00.
            units.push_back(static_cast<UChar>(0xD7C0 + (c >> 10)));
            units.push_back(static_cast<UChar>(0xDC00 | (c & 0x3FF)));
            unit_bytes.push_back(i);
            unit_bytes.push_back(i);
        } else {
            units.push_back(static_cast<UChar>(c));
            unit_bytes.push_back(i);
        }
        i += len;
    }
    UErrorCode status = U_ZERO_ERROR;
    UBiDi* bidi = ubidi_openSized(static_cast<int32_t>(units.size()), 0, &status);
    // The base direction comes from the first strong character, left to right if there is none.
    // ICU calls do nothing once `status` holds a failure, so it is checked only afterwards; the
    // levels then stay 0.
    ubidi_setPara(bidi, units.data(), static_cast<int32_t>(units.size()), UBIDI_DEFAULT_LTR, nullptr, &status);
    UBiDiLevel const* levels = U_SUCCESS(status) ? ubidi_getLevels(bidi, &status) : nullptr;
    std::vector<UBiDiLevel> result(text.size(), 0);
    if (levels && U_SUCCESS(status)) {
        for (std::size_t u = 0; u < units.size(); ++u) {
            // The first half of a surrogate pair covers no bytes, as both halves start at the same
            // one; the second half fills in the whole character.
            std::size_t end = u + 1 < units.size() ? unit_bytes[u + 1] : text.size();
            for (std::size_t b = unit_bytes[u]; b < end; ++b)
                result[b] = levels[u];
        }
    }
    // The levels belong to `bidi`, so it is closed only after they have been copied.
    ubidi_close(bidi);
    return result;
}

}

LineLayout FontconfigTextSystem::layout_line(std::string_view text, Pixels font_size, std::span<FontRun const> runs)
{
    struct Item {
        std::size_t start;
        std::size_t end;
        FontId font_id;
        std::shared_ptr<FontFace const> face;
        std::vector<hb_feature_t> features;
        UBiDiLevel level;
        hb_script_t script;
    };

    LineLayout layout;
    layout.font_size = font_size;
    layout.len = text.size();

    std::vector<UBiDiLevel> levels = byte_levels(text);
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    std::vector<Item> items;
    bool has_extents = false;
    std::size_t run_start = 0;
    for (FontRun const& run : runs) {
        std::size_t run_end = std::min(text.size(), run_start + run.len);
        auto primary = entry(run.font_id);
        std::size_t i = run_start;
        // Moved on before the check below, so that a run whose font isn't found yields no glyphs
        // but leaves the following runs at their right bytes.
        run_start = run_end;
        if (!primary)
            continue;
        // A line's extents are those of its first face even when it has no glyphs, so an empty
        // line is as tall as a line of text; faces that glyphs come from widen them below.
        if (!has_extents) {
            float scale = font_size.value / float(primary->face->units_per_em());
            layout.ascent = Pixels(primary->face->ascender() * scale);
            layout.descent = Pixels(primary->face->descender() * scale);
            has_extents = true;
        }
        while (i < run_end) {
            std::size_t start = i;
            auto [first, first_len] = text::decode_char(text, i);
            i += first_len;
            bool emoji = u_hasBinaryProperty(first, UCHAR_EMOJI_PRESENTATION);
            char32_t previous = first;
            int regional = is_regional_indicator(first) ? 1 : 0;
            while (i < run_end) {
                auto [c, len] = text::decode_char(text, i);
                // Two regional indicators make one flag. A third finds the count at 2 and starts a
                // new cluster, so four in a row become two flags.
                bool pair = is_regional_indicator(c) && regional == 1;
                if (!pair && !continues_cluster(c, previous))
                    break;
                // U+FE0F asks for the emoji form and U+FE0E for the text form, overriding the
                // character's default.
                if (c == 0xFE0F)
                    emoji = true;
                if (c == 0xFE0E)
                    emoji = false;
                regional += pair ? 1 : 0;
                previous = c;
                i += len;
            }

            std::shared_ptr<FontFace const> face = primary->face;
            bool primary_has = face->has_char(first);
            // An emoji prefers a colour face, but the run's own face is kept if it is in colour
            // and has the character. If no colour face is found, the run's face is still used when
            // it has the character, and only then some other one.
            if (emoji && !(face->is_color() && primary_has)) {
                auto colour = face_for_char(first, true);
                if (colour)
                    face = colour;
                else if (!primary_has)
                    face = face_for_char(first, false);
            } else if (!primary_has) {
                face = face_for_char(first, false);
            }
            // With no face for the character the run's own face is used, and HarfBuzz puts its
            // missing-glyph shape there.
            if (!face)
                face = primary->face;
            FontId font_id = face == primary->face ? run.font_id : id_for(face, {});

            hb_script_t script = hb_unicode_script(unicode, first);
            UBiDiLevel level = levels.empty() ? 0 : levels[start];
            if (!items.empty()) {
                Item& last = items.back();
                bool scripts_agree = is_weak_script(script) || is_weak_script(last.script) || script == last.script;
                // An item that began with weak characters takes on the first real script it meets,
                // so "(abc" is shaped whole as Latin; a Cyrillic letter after it starts a new
                // item.
                if (last.end == start && last.font_id == font_id && last.level == level && scripts_agree) {
                    last.end = i;
                    if (is_weak_script(last.script))
                        last.script = script;
                    continue;
                }
            }
            // The run's features go only with its own face. The comparison has to come before
            // `face` is moved from on the next line.
            std::vector<hb_feature_t> features = face == primary->face ? primary->features : std::vector<hb_feature_t> {};
            items.push_back({ start, i, font_id, std::move(face), std::move(features), level, script });
        }
    }

    std::vector<std::int32_t> order(items.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = static_cast<std::int32_t>(k);
    if (!levels.empty() && !items.empty()) {
        std::vector<UBiDiLevel> item_levels;
        for (Item const& item : items)
            item_levels.push_back(item.level);
        // Fills `order` with the logical index for each visual place: levels 0, 1, 1, 0 give 0, 2,
        // 1, 3.
        ubidi_reorderVisual(item_levels.data(), static_cast<std::int32_t>(item_levels.size()), order.data());
    }

    float pen = 0;
    for (std::int32_t logical : order) {
        Item const& item = items[logical];
        hb_buffer_t* buffer = thread_buffer();
        // HarfBuzz gets the whole line with the item marked in it, so that letters join properly
        // across item edges and cluster values count from the start of the line.
        hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), static_cast<unsigned>(item.start), static_cast<int>(item.end - item.start));
        hb_buffer_set_direction(buffer, item.level & 1 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_set_script(buffer, item.script);
        hb_buffer_set_language(buffer, hb_language_get_default());
        hb_shape(item.face->hb_font(), buffer, item.features.data(), static_cast<unsigned>(item.features.size()));

        unsigned count = 0;
        hb_glyph_info_t const* infos = hb_buffer_get_glyph_infos(buffer, &count);
        hb_glyph_position_t const* positions = hb_buffer_get_glyph_positions(buffer, &count);
        // Each face has its own units per em: at size 16 with 1000 units, an advance of 500 is 8
        // pixels.
        float scale = font_size.value / float(item.face->units_per_em());
        if (layout.runs.empty() || layout.runs.back().font_id != item.font_id)
            layout.runs.push_back({ item.font_id, {} });
        auto& glyphs = layout.runs.back().glyphs;
        glyphs.reserve(glyphs.size() + count);
        for (unsigned g = 0; g < count; ++g) {
            // HarfBuzz's y points up and the layout's down, hence the minus. Offsets shift just
            // this glyph; only advances move the pen.
            glyphs.push_back({ GlyphId { infos[g].codepoint },
                { Pixels(pen + float(positions[g].x_offset) * scale), Pixels(-float(positions[g].y_offset) * scale) },
                infos[g].cluster, item.face->is_color() });
            pen += float(positions[g].x_advance) * scale;
        }
        layout.ascent = max(layout.ascent, Pixels(item.face->ascender() * scale));
        layout.descent = max(layout.descent, Pixels(item.face->descender() * scale));
    }
    layout.width = Pixels(pen);
    return layout;
}

}
