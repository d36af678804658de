/*
 * Reads and writes the desktop clipboard through one Selection that the process shares under a
 * lock. A write checks the content, turns it into an offer of one or more forms, takes the
 * selection and then keeps a copy. A read asks who owns the selection and answers from that copy
 * when it is this process. Otherwise the owner's list of forms decides what is fetched, and text
 * is brought to UTF-8 and images to 8-bit RGBA PNG on the way in. The copy counts only while the
 * selection is ours, so both are used under the same lock.
 */
#include "platform/clipboard/clipboard.h"

#include <algorithm>

#include "base/log.h"
#include "base/named_mutex.h"
#include "base/utf8.h"
#include "platform/clipboard/png_image.h"
#include "platform/clipboard/selection.h"

namespace ulvo_platform::clipboard {

namespace {

constexpr char const* LOG_TARGET = "ulvo_platform::clipboard";

struct State {
    std::unique_ptr<Selection> selection;
    // What this process last put on the clipboard, read back without a trip through the server.
    ClipboardContent ours;
};

base::NamedMutex<State>& state()
{
    static base::NamedMutex<State> state("the clipboard lock");
    return state;
}

// A failed connection leaves the pointer null, so the next call tries again. The pointer returned
// belongs to the state and is for use while its lock is held.
base::Result<Selection*> opened(State& state)
{
    if (!state.selection) {
        auto connected = Selection::connect();
        if (!connected)
            return connected.error().context("the system clipboard opens");
        state.selection = std::move(*connected);
    }
    return state.selection.get();
}

std::span<std::uint8_t const> bytes_of(std::string_view text)
{
    return { reinterpret_cast<std::uint8_t const*>(text.data()), text.size() };
}

// The text in Latin-1, when every character has a place there.
std::optional<std::string> to_latin1(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            out += char(byte);
            continue;
        }
        // Only U+0080 to U+00FF fit, which UTF-8 writes as C2 or C3 and one more byte.
        if ((byte != 0xC2 && byte != 0xC3) || at + 1 >= text.size())
            return std::nullopt;
        auto next = static_cast<unsigned char>(text[++at]);
        if ((next & 0xC0) != 0x80)
            return std::nullopt;
        // The lead byte gives the top two bits and the next byte the low six: C3 A9 becomes 0x03
        // << 6 | 0x29, which is 0xE9, the é of Latin-1.
        out += char((byte & 0x03) << 6 | (next & 0x3F));
    }
    return out;
}

std::string from_latin1(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    // The cast goes through unsigned char because, where char is signed, 0xE9 would otherwise
    // widen to a huge value instead of U+00E9.
    for (auto byte : bytes)
        base::append_utf8(out, char32_t(static_cast<unsigned char>(byte)));
    return out;
}

// Text as it came when it is valid UTF-8, which spares a copy of what may be megabytes.
std::string utf8_text(std::string bytes)
{
    if (base::is_valid_utf8(bytes))
        return bytes;
    return base::from_utf8_lossy(bytes);
}

// HTML comes as UTF-8, or from some programs as UTF-16 with a byte order mark.
std::string html_text(std::string bytes)
{
    bool little = bytes.starts_with("\xFF\xFE");
    bool big = bytes.starts_with("\xFE\xFF");
    if (!little && !big)
        return utf8_text(std::move(bytes));
    std::string out;
    // The 16-bit unit at a byte offset, in the order the mark gave. It reads two bytes, so at + 1
    // must lie inside.
    auto unit = [&](std::size_t at) -> char32_t {
        auto a = static_cast<unsigned char>(bytes[at]);
        auto b = static_cast<unsigned char>(bytes[at + 1]);
        return little ? char32_t(b << 8 | a) : char32_t(a << 8 | b);
    };
    for (std::size_t at = 2; at + 1 < bytes.size(); at += 2) {
        auto code = unit(at);
        // A high surrogate and the low one after it make one character: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600. The size test keeps the look-ahead inside the bytes.
        if (code >= 0xD800 && code < 0xDC00 && at + 3 < bytes.size()) {
            auto low = unit(at + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                base::append_utf8(out, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
                at += 2;
                continue;
            }
        }
        // A surrogate without its partner is no character, so it becomes U+FFFD and reading goes
        // on with the next unit.
        base::append_utf8(out, code >= 0xD800 && code < 0xE000 ? char32_t(0xFFFD) : code);
    }
    // The mark takes two bytes, so an odd size means half a unit is left at the end.
    if (bytes.size() % 2)
        base::append_utf8(out, 0xFFFD);
    return out;
}

// Both UTF-8 forms share one buffer. The Latin-1 form is offered only when nothing would be lost:
// a text with a euro sign goes out without it.
void add_text(Offer& offer, std::string const& text)
{
    auto utf8 = std::make_shared<std::string const>(text);
    offer.emplace_back(Target::Utf8String, utf8);
    offer.emplace_back(Target::TextPlainUtf8, utf8);
    if (auto latin1 = to_latin1(text))
        offer.emplace_back(Target::String, std::make_shared<std::string const>(std::move(*latin1)));
}

Offer offer_of(ClipboardContent const& content)
{
    Offer offer;
    if (auto const* text = std::get_if<Text>(&content)) {
        add_text(offer, text->text);
    } else if (auto const* html = std::get_if<Html>(&content)) {
        offer.emplace_back(Target::Html, std::make_shared<std::string const>(html->html));
        if (!html->alternative.empty())
            add_text(offer, html->alternative);
    } else if (auto const* image = std::get_if<Image>(&content)) {
        offer.emplace_back(Target::Png, std::make_shared<std::string const>(image->png.begin(), image->png.end()));
    }
    return offer;
}

std::string_view kind_of(ClipboardContent const& content)
{
    if (std::holds_alternative<Html>(content))
        return "html";
    if (std::holds_alternative<Image>(content))
        return "png";
    return "text";
}

// Any PNG becomes the 8-bit RGBA PNG the rest of the program expects.
base::Result<ClipboardContent> image_of(std::span<std::uint8_t const> png)
{
    auto normal = rgba_png(png);
    if (!normal)
        return normal.error().context("the clipboard reads");
    return Image { std::move(*normal) };
}

template<typename T>
base::Result<T> reading(base::Result<T> result)
{
    if (!result)
        return result.error().context("the clipboard reads");
    return result;
}

bool offers(std::vector<Target> const& targets, Target target)
{
    return std::find(targets.begin(), targets.end(), target) != targets.end();
}

// TooLarge for a form the owner held more of than the read's limit.
std::optional<TooLarge> over(std::optional<Converted> const& form)
{
    if (form) {
        if (auto const* oversized = std::get_if<Oversized>(&*form))
            return TooLarge { oversized->at_least };
    }
    return std::nullopt;
}

// The bytes of a form read whole.
std::string taken(std::optional<Converted>&& form)
{
    // The caller rules out Oversized with over() first, as std::get would throw on it. A form that
    // never came gives an empty string.
    return form ? std::get<std::string>(std::move(*form)) : std::string();
}

// When the owner lists HTML or PNG but then refuses to convert it, the next form is tried. A form
// over the limit ends the read at once instead, so the caller learns of the size rather than
// getting a lesser form.
base::Result<ClipboardContent> read_other(Selection& selection, std::size_t limit)
{
    auto targets = TRY(reading(selection.targets()));
    if (!targets)
        return Empty {};
    std::optional<Target> text_target;
    for (auto target : { Target::Utf8String, Target::TextPlainUtf8, Target::String })
        if (!text_target && offers(*targets, target))
            text_target = target;
    // Called only where text is needed, so a PNG is read without fetching the text beside it. The
    // limit counts the bytes as the owner sent them, before Latin-1 grows into UTF-8.
    auto read_text = [&]() -> base::Result<std::optional<Converted>> {
        if (!text_target)
            return std::nullopt;
        auto form = TRY(reading(selection.convert(*text_target, limit)));
        if (auto* bytes = form ? std::get_if<std::string>(&*form) : nullptr)
            *form = *text_target == Target::String ? from_latin1(*bytes) : utf8_text(std::move(*bytes));
        return form;
    };
    if (offers(*targets, Target::Html)) {
        if (auto html = TRY(reading(selection.convert(Target::Html, limit)))) {
            if (auto large = over(html))
                return *large;
            auto alternative = TRY(read_text());
            if (auto large = over(alternative))
                return *large;
            return Html { html_text(taken(std::move(html))), taken(std::move(alternative)) };
        }
    }
    if (offers(*targets, Target::Png)) {
        if (auto png = TRY(reading(selection.convert(Target::Png, limit)))) {
            if (auto large = over(png))
                return *large;
            // The span points into the string from taken(), which lives until this whole
            // expression is done.
            return image_of(bytes_of(taken(std::move(png))));
        }
    }
    if (auto text = TRY(read_text())) {
        if (auto large = over(text))
            return *large;
        return Text { taken(std::move(text)) };
    }
    return Empty {};
}

// The size of the content's largest form, as a read would take it.
std::size_t largest_form(ClipboardContent const& content)
{
    if (auto const* text = std::get_if<Text>(&content))
        return text->text.size();
    // The parts are weighed one by one, not summed: 300 bytes of HTML with 100 of text count as
    // 300.
    if (auto const* html = std::get_if<Html>(&content))
        return std::max(html->html.size(), html->alternative.size());
    if (auto const* image = std::get_if<Image>(&content))
        return image->png.size();
    return 0;
}

class TextPort final : public base::TextClipboard {
public:
    base::Result<void> write_text(std::string const& text) override { return write(Text { text }); }

    // When HTML is on offer, the plain text comes as its alternative, so both places are looked
    // at. An image, or HTML with no alternative, gives no text.
    base::Result<std::optional<std::string>> read_text() override
    {
        auto content = TRY(read());
        if (auto const* text = std::get_if<Text>(&content))
            return text->text;
        if (auto const* html = std::get_if<Html>(&content); html && !html->alternative.empty())
            return html->alternative;
        return std::nullopt;
    }
};

}

base::Result<ClipboardContent> read(std::size_t limit)
{
    auto guard = state().lock();
    auto* selection = TRY(opened(*guard));
    auto owner = TRY(reading(selection->owner()));
    if (owner == Owner::None)
        return Empty {};
    if (owner == Owner::Us) {
        // The limit holds for our own content too: with a limit of 200, 300 bytes of HTML give
        // TooLarge { 300 }.
        if (auto size = largest_form(guard->ours); size > limit)
            return TooLarge { size };
        // The copy holds the PNG as the caller gave it, checked but not converted, so it takes the
        // same conversion as one from another program.
        if (auto const* image = std::get_if<Image>(&guard->ours))
            return image_of(image->png);
        return guard->ours;
    }
    return read_other(*selection, limit);
}

base::Result<void> write(ClipboardContent const& content)
{
    if (std::holds_alternative<Empty>(content) || std::holds_alternative<TooLarge>(content))
        return base::Error::invalid_input("the clipboard takes text, html or an image");
    // The decoded pixels serve only as a check; the bytes are offered as they came.
    if (auto const* image = std::get_if<Image>(&content)) {
        if (auto decoded = decode_png(image->png); !decoded)
            return decoded.error().context("the copied png decodes");
    }
    auto guard = state().lock();
    auto* selection = TRY(opened(*guard));
    // When own() fails, TRY returns before the copy is replaced, so the copy never holds content
    // whose offer failed.
    TRY(selection->own(offer_of(content)));
    guard->ours = content;
    LOG_INFO(LOG_TARGET, "clipboard: wrote {}", kind_of(content));
    return {};
}

std::shared_ptr<base::TextClipboard> text_port()
{
    return std::make_shared<TextPort>();
}

}
