/*
 * Opens the office engine's shared library at run time and wraps the C function tables it hands
 * out in Office and Document. lok_load creates the Office, and load_document on it gives a
 * Document together with its view id. Both classes hold a plain pointer and have no destructor of
 * their own, so the engine objects end only through release() and destroy(), after which the other
 * methods must not be called. Text goes in as NUL-terminated copies from c_string and comes back
 * through take_engine_string, which frees the engine's buffer.
 */
#include "lok/worker/ffi.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>

#define LOK_USE_UNSTABLE_API
#include <LibreOfficeKit/LibreOfficeKit.h>

#include "base/fatal.h"
#include "base/log.h"
#include "base/utf8.h"
#include "base/wipe.h"

namespace ulvo_lok::ffi {

namespace {

constexpr char const* TARGET = "ulvo_lok::ffi";

std::string last_dl_error()
{
    // dlerror() also clears the pending message, so it is called once and its text copied straight
    // away.
    char const* text = ::dlerror();
    return text ? std::string(text) : std::string("dlopen failed");
}

// The ::dlerror() before the lookup drops any earlier message, so the text read after a null
// result belongs to this dlsym. A null address counts as not found.
base::Result<void*> lib_symbol(void* library, std::string_view name)
{
    if (name.find('\0') != std::string_view::npos)
        return base::Error::other("bad symbol");
    std::string symbol(name);
    ::dlerror();
    void* found = ::dlsym(library, symbol.c_str());
    if (!found)
        return base::Error::not_found(last_dl_error());
    return found;
}

using Hook = LibreOfficeKit* (*)(char const* install_path, char const* user_profile_url);

}

base::Result<std::string> c_string(std::string_view text)
{
    // The engine reads up to the first NUL, so a text with one inside would arrive cut short.
    if (text.find('\0') != std::string_view::npos)
        return base::Error::invalid_input("the string holds a NUL");
    return std::string(text);
}

// A null pointer gives nullopt while an empty engine string gives an empty text, and callers tell
// failure from emptiness by that. The buffer must be one that free() may release.
std::optional<std::string> take_engine_string(char* text)
{
    if (!text)
        return std::nullopt;
    auto copy = base::from_utf8_lossy(text);
    std::free(text);
    return copy;
}

base::Result<Office> lok_load(std::string_view install_path, std::string_view profile_url)
{
    std::error_code error;
    // canonical() resolves links and relative parts and fails when the path does not exist, so a
    // wrong install path ends here before anything is mapped.
    auto canonical = std::filesystem::canonical(std::filesystem::path(install_path), error);
    if (error)
        return base::Error::from_errno(error.value());
    auto install = base::from_utf8_lossy(canonical.native());
    auto install_c = TRY(c_string(install));
    auto profile_c = TRY(c_string(profile_url));
    // Built from the native path bytes, not from the lossy text, since dlopen must find the exact
    // file name.
    auto library_path = (canonical / "libmergedlo.so").native();
    if (library_path.find('\0') != std::string::npos)
        return base::Error::invalid_input("the path holds a NUL");

    void* library = ::dlopen(library_path.c_str(), RTLD_GLOBAL | RTLD_LAZY);
    if (!library)
        return base::Error::other(fmt::format("dlopen {}: {}", base::from_utf8_lossy(library_path), last_dl_error()));
    // Two entry points are tried in turn; if both lookups fail, the error returned is that of the
    // second one.
    auto hook = lib_symbol(library, "libreofficekit_hook_2");
    if (!hook)
        hook = lib_symbol(library, "libreofficekit_hook");
    if (!hook)
        return hook.error();

    auto* kit = reinterpret_cast<Hook>(*hook)(install_c.c_str(), profile_c.c_str());
    if (!kit)
        return base::Error::other(fmt::format("lok hook failed for {}", install));
    kit->pClass->setOptionalFeatures(kit, OPTIONAL_FEATURES);
    LOG_INFO(TARGET, "lok: hooked {}", install);
    return Office(kit, library);
}

void Office::release()
{
    // The null set below makes a second call do nothing. Only this object forgets the pointer: a
    // copied Office would still hold it.
    if (!m_kit)
        return;
    m_kit->pClass->destroy(m_kit);
    m_kit = nullptr;
    LOG_INFO(TARGET, "lok: destroyed");
}

void Office::register_callback(EngineCallback callback, void* data)
{
    m_kit->pClass->registerCallback(m_kit, callback, data);
}

void Office::register_any_input_callback(AnyInputCallback callback, void* data)
{
    m_kit->pClass->registerAnyInputCallback(m_kit, callback, data);
}

void Office::run_loop(PollCallback poll, WakeCallback wake, void* data)
{
    m_kit->pClass->runLoop(m_kit, poll, wake, data);
}

bool Office::join_threads()
{
    return m_kit->pClass->joinThreads(m_kit) != 0;
}

std::string Office::version_info()
{
    return take_engine_string(m_kit->pClass->getVersionInfo(m_kit)).value_or(std::string());
}

base::Result<void> Office::set_option(std::string_view name, std::string_view value)
{
    auto name_c = TRY(c_string(name));
    auto value_c = TRY(c_string(value));
    m_kit->pClass->setOption(m_kit, name_c.c_str(), value_c.c_str());
    return {};
}

// Nothing is returned, so a NUL in either text is fatal rather than an error: callers must rule it
// out first. The engine sees nullopt as a null pointer, and an empty password as an empty string.
void Office::set_document_password(std::string_view url, std::optional<std::string_view> password)
{
    auto url_c = c_string(url);
    if (!url_c)
        base::fatal("a url without NUL");
    std::optional<std::string> password_c;
    if (password) {
        auto checked = c_string(*password);
        if (!checked)
            base::fatal("no NUL");
        password_c = std::move(*checked);
    }
    m_kit->pClass->setDocumentPassword(m_kit, url_c->c_str(), password_c ? password_c->c_str() : nullptr);
    // Only after the call, because the engine reads the password through this buffer.
    if (password_c)
        base::wipe(*password_c);
}

base::Result<Office::Loaded> Office::load_document(std::string_view url, std::string_view options)
{
    auto url_c = TRY(c_string(url));
    auto options_c = TRY(c_string(options));
    auto* document = m_kit->pClass->documentLoadWithOptions(m_kit, url_c.c_str(), options_c.c_str());
    if (!document) {
        // The error text belongs to the kit and goes back through freeError, after it is copied.
        // With no text the fixed message stays.
        char* error = m_kit->pClass->getError(m_kit);
        std::string text = "unknown LOK error";
        if (error) {
            text = base::from_utf8_lossy(error);
            m_kit->pClass->freeError(error);
        }
        return base::Error::other(std::move(text));
    }
    Document loaded(document);
    auto view = loaded.view();
    LOG_INFO(TARGET, "lok: loaded into view {}", view);
    return Loaded { loaded, view };
}

void Document::destroy()
{
    // Guards against a second destroy through the same object; copies of a Document keep their own
    // pointer.
    if (!m_document)
        return;
    m_document->pClass->destroy(m_document);
    m_document = nullptr;
}

void Document::register_callback(EngineCallback callback, void* data)
{
    m_document->pClass->registerCallback(m_document, callback, data);
}

void Document::set_view(std::int32_t view)
{
    m_document->pClass->setView(m_document, view);
}

std::int32_t Document::view()
{
    return m_document->pClass->getView(m_document);
}

}

namespace ulvo_lok::ffi {

// Only types starting with "text/" are cut, since a zero at the end of an image may be data. The
// bytes 61 00 00 become 61, a NUL between other bytes stays, and a flavour of nothing but NULs is
// kept with no bytes.
std::vector<Flavour> trim_text_flavours(std::vector<Flavour> flavours)
{
    for (auto& flavour : flavours) {
        if (flavour.type.size() < 5 || !flavour.type.starts_with("text/"))
            continue;
        while (!flavour.bytes.empty() && flavour.bytes.back() == 0)
            flavour.bytes.pop_back();
    }
    return flavours;
}

base::Result<void> Document::save_as(std::string_view url, std::string_view format, std::string_view filter_options)
{
    auto url_c = TRY(c_string(url));
    auto format_c = TRY(c_string(format));
    auto options_c = TRY(c_string(filter_options));
    if (!m_document->pClass->saveAs(m_document, url_c.c_str(), format_c.c_str(), options_c.c_str()))
        return base::Error::other(fmt::format("saveAs failed for {}", url));
    return {};
}

std::string Document::part_page_rectangles()
{
    return take_engine_string(m_document->pClass->getPartPageRectangles(m_document)).value_or(std::string());
}

base::Result<std::string> Document::part_name(std::int32_t part)
{
    auto name = take_engine_string(m_document->pClass->getPartName(m_document, part));
    if (!name)
        return base::Error::other(fmt::format("part {} has no name", part));
    return *name;
}

base::Result<std::string> Document::part_info(std::int32_t part)
{
    auto info = take_engine_string(m_document->pClass->getPartInfo(m_document, part));
    if (!info)
        return base::Error::other(fmt::format("part {} has no info", part));
    return *info;
}

// Without arguments the engine gets a null pointer, which differs from an empty argument text.
// Both copies live until the method returns, past the engine call.
base::Result<void> Document::post_uno_command(std::string_view command, std::optional<std::string_view> arguments, bool notify)
{
    auto command_c = TRY(c_string(command));
    std::optional<std::string> arguments_c;
    if (arguments)
        arguments_c = TRY(c_string(*arguments));
    m_document->pClass->postUnoCommand(m_document, command_c.c_str(), arguments_c ? arguments_c->c_str() : nullptr, notify);
    return {};
}

base::Result<std::string> Document::text_selection()
{
    char* used_type = nullptr;
    auto text = take_engine_string(m_document->pClass->getTextSelection(m_document, "text/plain;charset=utf-8", &used_type));
    // The engine allocates the type it chose as well, so it is freed though unused. Starting from
    // null keeps the free harmless when none was set.
    std::free(used_type);
    if (!text)
        return base::Error::other("the kernel gave no selection text");
    return *text;
}

base::Result<std::string> Document::command_values(std::string_view query)
{
    auto query_c = TRY(c_string(query));
    auto values = take_engine_string(m_document->pClass->getCommandValues(m_document, query_c.c_str()));
    if (!values)
        return base::Error::other(fmt::format("no values for {}", query));
    return *values;
}

base::Result<void> Document::ext_text_input(std::int32_t type, std::string_view text)
{
    auto text_c = TRY(c_string(text));
    m_document->pClass->postWindowExtTextInputEvent(m_document, 0, type, text_c.c_str());
    return {};
}

base::Result<std::vector<Flavour>> Document::clipboard(std::vector<std::string> const& types)
{
    std::vector<std::string> owned;
    // All strings are stored before any pointer is taken: growing `owned` moves them, and pointers
    // into short ones would dangle.
    for (auto const& type : types)
        owned.push_back(TRY(c_string(type)));
    std::vector<char const*> wanted;
    for (auto const& type : owned)
        wanted.push_back(type.c_str());
    // The type list carries no count, so a null entry has to end it.
    wanted.push_back(nullptr);

    std::size_t count = 0;
    char** out_types = nullptr;
    std::size_t* out_sizes = nullptr;
    char** out_data = nullptr;
    if (!m_document->pClass->getClipboard(m_document, wanted.data(), &count, &out_types, &out_sizes, &out_data))
        return base::Error::other("getClipboard failed");
    std::vector<Flavour> flavours;
    for (std::size_t i = 0; i < count; ++i) {
        // Items without bytes are left out of the result, so its indexes need not match the
        // requested types; their buffers are freed below all the same.
        if (out_sizes[i] != 0 && out_data[i]) {
            auto const* bytes = reinterpret_cast<std::uint8_t const*>(out_data[i]);
            flavours.push_back({ base::from_utf8_lossy(out_types[i] ? out_types[i] : ""), { bytes, bytes + out_sizes[i] } });
        }
        std::free(out_types[i]);
        std::free(out_data[i]);
    }
    std::free(out_types);
    std::free(out_sizes);
    std::free(out_data);
    return flavours;
}

base::Result<void> Document::set_clipboard(std::string_view type, std::span<std::uint8_t const> bytes)
{
    auto type_c = TRY(c_string(type));
    char const* types[] = { type_c.c_str() };
    std::size_t sizes[] = { bytes.size() };
    char const* data[] = { reinterpret_cast<char const*>(bytes.data()) };
    if (!m_document->pClass->setClipboard(m_document, 1, types, sizes, data))
        return base::Error::other("setClipboard failed");
    return {};
}

base::Result<void> Document::complete_function(std::string_view name)
{
    auto name_c = TRY(c_string(name));
    m_document->pClass->completeFunction(m_document, name_c.c_str());
    return {};
}

base::Result<std::string> Document::a11y_focused_paragraph()
{
    auto paragraph = take_engine_string(m_document->pClass->getA11yFocusedParagraph(m_document));
    if (!paragraph)
        return base::Error::other("no focused paragraph");
    return *paragraph;
}

base::Result<SlideRender> Document::render_slide(std::string_view hash, std::int32_t slide, std::uint32_t width,
    std::uint32_t height, std::uint64_t byte_cap)
{
    // This engine's renderer takes neither the slide hash nor a scale.
    (void)TRY(c_string(hash));
    // The engine may change both numbers, so everything below sizes from what it wrote back, not
    // from the request.
    unsigned out_width = width;
    unsigned out_height = height;
    if (!m_document->pClass->createSlideRenderer(m_document, slide, &out_width, &out_height, true, true))
        return base::Error::other(fmt::format("no slide renderer for slide {}", slide));

    SlideRender render { out_width, out_height, {} };
    // Four bytes a pixel: a 1280 by 720 render takes 3686400 bytes. The cast comes first so the
    // product is computed in std::size_t.
    auto layer_size = std::size_t(render.width) * render.height * 4;
    std::uint64_t total = 0;
    for (;;) {
        // A fresh zeroed buffer each round, because a bitmap layer moves its buffer into the
        // result.
        std::vector<std::uint8_t> buffer(layer_size);
        bool is_bitmap = false;
        char* json_out = nullptr;
        bool done = m_document->pClass->renderNextSlideLayer(m_document, buffer.data(), &is_bitmap, &json_out);
        if (done) {
            std::free(json_out);
            break;
        }
        auto json = take_engine_string(json_out);
        if (!json)
            break;
        // The bitmap counts only when the layer has one, although the buffer is always allocated.
        // With a cap of 5000000, a first 1280 by 720 bitmap with short JSON passes, and a second
        // one brings the total over 7 million and fails the render.
        total += json->size() + (is_bitmap ? buffer.size() : 0);
        if (total > byte_cap) {
            // Cleanup is due on this way out too, since the renderer was created.
            m_document->pClass->postSlideshowCleanup(m_document);
            return base::Error::other(fmt::format("slide {}'s layers pass {} bytes", slide, byte_cap));
        }
        render.layers.push_back({ std::move(*json), is_bitmap ? std::optional(std::move(buffer)) : std::nullopt });
    }
    m_document->pClass->postSlideshowCleanup(m_document);
    return render;
}

}
