#include "lok/view/clip.h"

#include <atomic>
#include <unistd.h>

#include "base/utf8.h"
#include "lok/client/clipboard_ops.h"
#include "platform/clipboard/clipboard.h"

namespace ulvo_lok::view::clip {

namespace {

namespace platform = ulvo_platform::clipboard;
using base::Result;
using client::Flavour;

constexpr std::string_view TEXT = "text/plain;charset=utf-8";
constexpr std::string_view HTML = "text/html";
constexpr std::string_view PNG = "image/png";

// Never goes back, so no two HTML copies of this process carry the same token.
std::atomic<std::uint64_t> COPY_SERIAL { 0 };

Flavour const* first_of(std::vector<Flavour> const& flavours, std::string_view type)
{
    for (auto const& flavour : flavours)
        if (flavour.type == type)
            return &flavour;
    return nullptr;
}

std::string text_of(Flavour const& flavour)
{
    return base::from_utf8_lossy({ reinterpret_cast<char const*>(flavour.bytes.data()), flavour.bytes.size() });
}

// The item the flavours make, none when they hold nothing the clipboard takes. A copied picture
// goes only where no text came with it: a text means cells, and their picture is only a preview.
std::optional<ClipboardContent> item_of(std::vector<Flavour> const& flavours)
{
    auto const* text = first_of(flavours, TEXT);
    if (!text) {
        if (auto const* png = first_of(flavours, PNG))
            return platform::Image { png->bytes };
    }
    auto plain = text ? text_of(*text) : std::string();
    if (auto const* html = first_of(flavours, HTML))
        return platform::Html { text_of(*html), std::move(plain) };
    if (text)
        return platform::Text { std::move(plain) };
    return std::nullopt;
}

base::Error clipboard_failure(base::Error const& error)
{
    return base::Error::other(error.text());
}

std::string mebibytes(std::size_t bytes)
{
    return fmt::format("{:.1f} MiB", double(bytes) / double(1 << 20));
}

// Said to the user, who may not know that the clipboard held that much.
base::Error refused(std::string_view size, std::size_t capacity)
{
    return base::Error::invalid_input(
        fmt::format("the paste is refused: the clipboard holds {}, more than the {} MiB one paste can carry", size, (capacity + (1 << 19)) >> 20));
}

template<typename Call>
auto locked(client::SharedClient const& client, Call&& call)
{
    auto guard = client->lock();
    return call(*guard);
}

}

Result<ClipboardContent> DesktopClipboard::read(std::size_t limit)
{
    return platform::read(limit);
}

Result<void> DesktopClipboard::write(ClipboardContent const& content)
{
    return platform::write(content);
}

Result<std::optional<std::string>> copy_to_clipboard(client::SharedClient const& client, client::LokDoc const& doc,
    bool cut, SystemClipboard& clipboard)
{
    auto flavours = TRY(locked(client, [&](client::LokClient& lok) { return doc.copy(lok); }));
    auto item = item_of(flavours);
    if (!item)
        return std::optional<std::string> {};
    std::optional<std::string> token;
    if (auto* html = std::get_if<platform::Html>(&*item)) {
        auto serial = COPY_SERIAL.fetch_add(1);
        token = fmt::format("{}-{}", ::getpid(), serial);
        html->html += fmt::format("{}{}-->", COPY_MARKER, *token);
    }
    if (auto written = clipboard.write(*item); !written)
        return clipboard_failure(written.error());
    if (cut)
        TRY(locked(client, [&](client::LokClient& lok) { return doc.cut(lok); }));
    return token;
}

std::optional<std::string_view> copy_token(std::string_view html)
{
    auto marker = html.find(COPY_MARKER);
    if (marker == std::string_view::npos)
        return std::nullopt;
    auto start = marker + COPY_MARKER.size();
    auto end = html.find("-->", start);
    if (end == std::string_view::npos)
        return std::nullopt;
    return html.substr(start, end - start);
}

Result<void> paste_from_clipboard(client::SharedClient const& client, client::LokDoc const& doc, SystemClipboard& clipboard)
{
    // The text type is the longest, so its room is the least: anything under it fits as any type.
    auto limit = client::paste_capacity(TEXT);
    auto content = clipboard.read(limit);
    if (!content)
        return clipboard_failure(content.error());
    auto as_bytes = [](std::string const& text) {
        return std::span(reinterpret_cast<std::uint8_t const*>(text.data()), text.size());
    };
    return std::visit(
        [&](auto const& item) -> Result<void> {
            using Item = std::decay_t<decltype(item)>;
            auto paste = [&](std::string_view type, std::span<std::uint8_t const> data) -> Result<void> {
                // A read may give more than it was asked for: this program's own copy, or a picture
                // made anew in the form the engine takes.
                if (data.size() > client::paste_capacity(type))
                    return refused(mebibytes(data.size()), client::paste_capacity(type));
                return locked(client, [&](client::LokClient& lok) { return doc.paste(lok, type, data); });
            };
            if constexpr (std::is_same_v<Item, platform::Empty>)
                return {};
            else if constexpr (std::is_same_v<Item, platform::TooLarge>)
                return refused("at least " + mebibytes(item.at_least), limit);
            else if constexpr (std::is_same_v<Item, platform::Text>)
                return paste(TEXT, as_bytes(item.text));
            else if constexpr (std::is_same_v<Item, platform::Html>)
                return paste(HTML, as_bytes(item.html));
            else
                return paste(PNG, item.png);
        },
        *content);
}

}
