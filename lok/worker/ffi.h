#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

struct _LibreOfficeKit;
struct _LibreOfficeKitDocument;

// The engine is reached only through the kit's function tables of a library opened at run time;
// nothing here links it.
namespace ulvo_lok::ffi {

using PollCallback = int (*)(void* data, int timeout_us);
using WakeCallback = void (*)(void* data);
using AnyInputCallback = bool (*)(void* data);
using EngineCallback = void (*)(int type, char const* payload, void* data);

// The optional engine features the worker asks for: password questions through the office
// callback, the part number in tile invalidations, and no tiled annotations.
inline constexpr unsigned long long OPTIONAL_FEATURES = 13;

class Document;

// One clipboard item: its type and its bytes.
struct Flavour {
    std::string type;
    std::vector<std::uint8_t> bytes;

    bool operator==(Flavour const&) const = default;
};

struct SlideLayer {
    std::string json;
    std::optional<std::vector<std::uint8_t>> bitmap;
};

struct SlideRender {
    std::uint32_t width;
    std::uint32_t height;
    std::vector<SlideLayer> layers;
};

// Text flavours come back from the engine with trailing NUL bytes; they are not part of the text.
std::vector<Flavour> trim_text_flavours(std::vector<Flavour> flavours);

// The loaded engine instance. One per process; the library stays mapped until the process ends.
class Office {
public:
    Office(_LibreOfficeKit* kit, void* library)
        : m_kit(kit)
        , m_library(library)
    {
    }

    _LibreOfficeKit* kit() const { return m_kit; }
    // The engine library's handle, for the few engine symbols reached by name.
    void* library() const { return m_library; }

    // Destroys the instance (once) and logs it.
    void release();
    void register_callback(EngineCallback callback, void* data);
    void register_any_input_callback(AnyInputCallback callback, void* data);
    // The engine of this build needs a data pointer here: with none its loop never polls.
    void run_loop(PollCallback poll, WakeCallback wake, void* data);
    // True when the engine reports its threads joined.
    bool join_threads();
    std::string version_info();
    base::Result<void> set_option(std::string_view name, std::string_view value);
    void set_document_password(std::string_view url, std::optional<std::string_view> password);
    struct Loaded;
    base::Result<Loaded> load_document(std::string_view url, std::string_view options);

private:
    _LibreOfficeKit* m_kit;
    void* m_library;
};

// One engine document; the worker's document table owns it and destroys it explicitly.
class Document {
public:
    explicit Document(_LibreOfficeKitDocument* document)
        : m_document(document)
    {
    }

    _LibreOfficeKitDocument* raw() const { return m_document; }

    void destroy();
    void register_callback(EngineCallback callback, void* data);
    void set_view(std::int32_t view);
    std::int32_t view();

    base::Result<void> save_as(std::string_view url, std::string_view format, std::string_view filter_options);
    std::string part_page_rectangles();
    base::Result<std::string> part_name(std::int32_t part);
    base::Result<std::string> part_info(std::int32_t part);
    base::Result<void> post_uno_command(std::string_view command, std::optional<std::string_view> arguments, bool notify);
    base::Result<std::string> text_selection();
    base::Result<std::string> command_values(std::string_view query);
    base::Result<void> ext_text_input(std::int32_t type, std::string_view text);
    base::Result<std::vector<Flavour>> clipboard(std::vector<std::string> const& types);
    base::Result<void> set_clipboard(std::string_view type, std::span<std::uint8_t const> bytes);
    base::Result<void> complete_function(std::string_view name);
    base::Result<std::string> a11y_focused_paragraph();
    base::Result<SlideRender> render_slide(std::string_view hash, std::int32_t slide, std::uint32_t width,
        std::uint32_t height, std::uint64_t byte_cap);

    // Opening, probing and sizing (ffi_documents.cpp).
    std::int32_t type();
    // 0 nothing selected, 1 text, 3 anything larger (cells, an object).
    std::int32_t selection_type();
    void set_client_zoom(std::int32_t tile_pixels, std::int32_t tile_twips);
    void set_accessibility_state(std::int32_t view, bool enabled);
    // Paints a square tile of `twips` at the document's origin into `pixels` (BGRA).
    void paint_origin_tile(std::span<std::uint8_t> pixels, std::int32_t side, std::int32_t twips);

private:
    _LibreOfficeKitDocument* m_document;
};

struct Office::Loaded {
    Document document;
    std::int32_t view;
};

// Opens the engine library of the installation and creates the engine instance with the profile.
base::Result<Office> lok_load(std::string_view install_path, std::string_view profile_url);

// A NUL-terminated copy for the duration of an engine call; a text holding a 0 byte cannot be
// passed on.
base::Result<std::string> c_string(std::string_view text);

// Takes over an engine-allocated string: copies it (invalid UTF-8 replaced) and frees it.
std::optional<std::string> take_engine_string(char* text);

}
