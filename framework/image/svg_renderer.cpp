#include "framework/image/svg_renderer.h"

#include <cairo.h>
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <librsvg/rsvg.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include <fmt/format.h>

#include "base/cast.h"
#include "base/log.h"
#include "base/unique_fd.h"
#include "framework/core/asset_source.h"
#include "framework/core/kept_files.h"

namespace ivra {

namespace {

constexpr char const* LOG_TARGET = "ivra::svg_renderer";

// librsvg, with the cairo and Pango it draws through, is opened at the first SVG: a window that
// draws none, as a document's does, never maps them (thirteen libraries, 3.4 MiB of the document
// window's resident pages, and their binding at start).
struct Rsvg {
    decltype(&rsvg_handle_new_from_stream_sync) new_from_stream_sync;
    decltype(&rsvg_handle_set_dpi) set_dpi;
    decltype(&rsvg_handle_get_intrinsic_size_in_pixels) get_intrinsic_size_in_pixels;
    decltype(&rsvg_handle_get_intrinsic_dimensions) get_intrinsic_dimensions;
    decltype(&rsvg_handle_render_document) render_document;
    decltype(&cairo_image_surface_create_for_data) image_surface_create_for_data;
    decltype(&cairo_surface_status) surface_status;
    decltype(&cairo_surface_flush) surface_flush;
    decltype(&cairo_surface_destroy) surface_destroy;
    decltype(&cairo_create) create;
    decltype(&cairo_scale) scale;
    decltype(&cairo_destroy) destroy;
    decltype(&pango_cairo_font_map_new_for_font_type) font_map_new_for_font_type;
    decltype(&pango_cairo_font_map_set_default) font_map_set_default;
    decltype(&pango_fc_font_map_set_config) fc_font_map_set_config;
};

base::Result<Rsvg const*> rsvg()
{
    static base::Result<Rsvg> const loaded = []() -> base::Result<Rsvg> {
        // Its own dependencies bring cairo and Pango; the library stays for the process.
        void* library = ::dlopen("librsvg-2.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            char const* reason = ::dlerror();
            return base::Error::other(fmt::format("librsvg cannot be loaded: {}", reason ? reason : "unknown"));
        }
        Rsvg functions {};
        bool found = true;
        auto bind = [&](auto& function, char const* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(library, name));
            found = found && function != nullptr;
        };
        bind(functions.new_from_stream_sync, "rsvg_handle_new_from_stream_sync");
        bind(functions.set_dpi, "rsvg_handle_set_dpi");
        bind(functions.get_intrinsic_size_in_pixels, "rsvg_handle_get_intrinsic_size_in_pixels");
        bind(functions.get_intrinsic_dimensions, "rsvg_handle_get_intrinsic_dimensions");
        bind(functions.render_document, "rsvg_handle_render_document");
        bind(functions.image_surface_create_for_data, "cairo_image_surface_create_for_data");
        bind(functions.surface_status, "cairo_surface_status");
        bind(functions.surface_flush, "cairo_surface_flush");
        bind(functions.surface_destroy, "cairo_surface_destroy");
        bind(functions.create, "cairo_create");
        bind(functions.scale, "cairo_scale");
        bind(functions.destroy, "cairo_destroy");
        bind(functions.font_map_new_for_font_type, "pango_cairo_font_map_new_for_font_type");
        bind(functions.font_map_set_default, "pango_cairo_font_map_set_default");
        bind(functions.fc_font_map_set_config, "pango_fc_font_map_set_config");
        if (!found)
            return base::Error::other("librsvg lacks a function it should have");
        return functions;
    }();
    if (!loaded)
        return loaded.error();
    return &*loaded;
}

struct Unref {
    void operator()(void* object) const { g_object_unref(object); }
};
struct DestroySurface {
    Rsvg const* library;
    void operator()(cairo_surface_t* surface) const { library->surface_destroy(surface); }
};
struct DestroyCairo {
    Rsvg const* library;
    void operator()(cairo_t* cr) const { library->destroy(cr); }
};
using Handle = std::unique_ptr<RsvgHandle, Unref>;
using Surface = std::unique_ptr<cairo_surface_t, DestroySurface>;
using Cairo = std::unique_ptr<cairo_t, DestroyCairo>;

base::Error from_gerror(GError* error, std::string_view context)
{
    std::string message = error && error->message ? error->message : "unknown error";
    if (error)
        g_error_free(error);
    return base::Error::invalid_data(fmt::format("{}: {}", context, message));
}

// A parsed document and its natural size in pixels.
struct Parsed {
    Handle handle;
    double width;
    double height;
};

base::Result<Parsed> parse(Rsvg const& library, std::span<std::uint8_t const> bytes)
{
    if (bytes.size() > SvgRenderer::MAX_DOCUMENT_BYTES)
        return base::Error::invalid_data(fmt::format("an SVG of {} bytes is over the {} byte limit", bytes.size(), SvgRenderer::MAX_DOCUMENT_BYTES));
    // No base file: librsvg then refuses every reference to another file or URL.
    GInputStream* stream = g_memory_input_stream_new_from_data(bytes.data(), gssize(bytes.size()), nullptr);
    GError* error = nullptr;
    Handle handle(library.new_from_stream_sync(stream, nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &error));
    g_object_unref(stream);
    if (!handle)
        return from_gerror(error, "parsing SVG");
    library.set_dpi(handle.get(), 96);
    double width = 0, height = 0;
    if (!library.get_intrinsic_size_in_pixels(handle.get(), &width, &height)) {
        gboolean has_width = false, has_height = false, has_viewbox = false;
        RsvgLength w {}, h {};
        RsvgRectangle viewbox {};
        library.get_intrinsic_dimensions(handle.get(), &has_width, &w, &has_height, &h, &has_viewbox, &viewbox);
        if (!has_viewbox)
            return base::Error::invalid_data("an SVG without a size or a view box");
        width = viewbox.width;
        height = viewbox.height;
    }
    if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height))
        return base::Error::invalid_data(fmt::format("an SVG of invalid size {}x{}", width, height));
    return Parsed { std::move(handle), width, height };
}

base::Result<SvgPixmap> render(Rsvg const& library, Parsed const& parsed, SvgRenderer::SizeRequest request)
{
    double width, height;
    if (auto const* fit = std::get_if<SvgRenderer::FitWidth>(&request)) {
        double scale = double(fit->width) / parsed.width;
        width = parsed.width * scale;
        height = parsed.height * scale;
    } else {
        double factor = std::get<SvgRenderer::Scale>(request).factor;
        width = parsed.width * factor;
        height = parsed.height * factor;
    }
    double const max = SvgRenderer::MAX_SIZE;
    if (width > max)
        LOG_WARN(LOG_TARGET, "Attempted to render pixmap where width ({}) > MAX_SIZE ({})", width, SvgRenderer::MAX_SIZE);
    if (height > max)
        LOG_WARN(LOG_TARGET, "Attempted to render pixmap where height ({}) > MAX_SIZE ({})", height, SvgRenderer::MAX_SIZE);
    double shrink = std::min({ max / width, max / height, 1.0 });
    if (std::isfinite(shrink) && shrink > 0) {
        width *= shrink;
        height *= shrink;
    }
    auto w = base::saturating_cast<std::uint32_t>(std::max(0.0, width));
    auto h = base::saturating_cast<std::uint32_t>(std::max(0.0, height));
    if (w == 0 || h == 0 || w > SvgRenderer::MAX_SIZE || h > SvgRenderer::MAX_SIZE)
        return base::Error::invalid_data(fmt::format("can't render an SVG at {}x{}", width, height));

    SvgPixmap pixmap { w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4) };
    Surface surface(library.image_surface_create_for_data(pixmap.bgra.data(), CAIRO_FORMAT_ARGB32, int(w), int(h), int(w * 4)), DestroySurface { &library });
    if (library.surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return base::Error::other("cairo could not make a surface");
    Cairo cr(library.create(surface.get()), DestroyCairo { &library });
    library.scale(cr.get(), width / parsed.width, height / parsed.height);
    RsvgRectangle viewport { 0, 0, parsed.width, parsed.height };
    GError* error = nullptr;
    if (!library.render_document(parsed.handle.get(), cr.get(), &viewport, &error))
        return from_gerror(error, "rendering SVG");
    cr.reset();
    library.surface_flush(surface.get());
    return pixmap;
}

// The generation of the renderer whose fonts this thread's default Pango font map is over.
thread_local std::uint64_t t_fonts_in_use = 0;

}

// The only fonts text in an SVG may use: the App's two bundled ones, never the system's. librsvg
// sets text through Pango, whose font map each thread keeps for itself, so every thread that
// renders gets a map over this configuration.
struct SvgRenderer::Fonts {
    std::once_flag built;
    FcConfig* config = nullptr;
    // Tells renderers apart on a thread even when one is made where another was freed.
    std::uint64_t generation = next_generation();
    // Set by the first use: only a renderer that has drawn has opened the library.
    Rsvg const* library = nullptr;
    // Fontconfig and Pango open fonts by path: each font lives in a memory file named through
    // /proc for as long as the renderer does.
    std::vector<base::UniqueFd> files;

    ~Fonts()
    {
        // Pango keeps a thread's default font map, and through it this configuration and all it
        // matched, until the thread ends; the main thread's would be held until exit.
        if (t_fonts_in_use == generation && library) {
            library->font_map_set_default(nullptr);
            t_fonts_in_use = 0;
        }
        if (config)
            FcConfigDestroy(config);
    }

    void build(AssetSource const& assets)
    {
        config = FcConfigCreate();
        for (char const* path : { "fonts/ibm-plex-sans/IBMPlexSans-Regular.ttf", "fonts/lilex/Lilex-Regular.ttf" }) {
            auto loaded = assets.load(path);
            if (!loaded) {
                LOG_WARN(LOG_TARGET, "Failed to load bundled font {}: {}", path, loaded.error());
                continue;
            }
            if (!*loaded) {
                LOG_WARN(LOG_TARGET, "Bundled font not found: {}", path);
                continue;
            }
            base::UniqueFd fd(::memfd_create("ulvo-svg-font", MFD_CLOEXEC));
            auto bytes = (*loaded)->bytes();
            std::size_t written = 0;
            while (fd && written < bytes.size()) {
                auto n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
                if (n <= 0)
                    break;
                written += std::size_t(n);
            }
            if (!fd || written != bytes.size()) {
                LOG_WARN(LOG_TARGET, "Failed to load bundled font {}: {}", path, "it could not be kept in memory");
                continue;
            }
            auto name = fmt::format("/proc/self/fd/{}", fd.get());
            FcConfigAppFontAddFile(config, reinterpret_cast<FcChar8 const*>(name.c_str()));
            files.push_back(std::move(fd));
        }
        // Generic families name the bundled fonts; with no other font known, every other name falls
        // back to one of them too.
        static constexpr char const* ALIASES = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <alias binding="same"><family>sans-serif</family><prefer><family>IBM Plex Sans</family></prefer></alias>
  <alias binding="same"><family>serif</family><prefer><family>IBM Plex Sans</family></prefer></alias>
  <alias binding="same"><family>cursive</family><prefer><family>IBM Plex Sans</family></prefer></alias>
  <alias binding="same"><family>fantasy</family><prefer><family>IBM Plex Sans</family></prefer></alias>
  <alias binding="same"><family>monospace</family><prefer><family>Lilex</family></prefer></alias>
</fontconfig>)";
        FcConfigParseAndLoadFromMemory(config, reinterpret_cast<FcChar8 const*>(ALIASES), FcFalse);
    }

    // Makes this configuration the calling thread's fonts for librsvg.
    void use_on_this_thread() const
    {
        if (t_fonts_in_use == generation)
            return;
        PangoFontMap* map = library->font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
        library->fc_font_map_set_config(reinterpret_cast<PangoFcFontMap*>(map), config);
        library->font_map_set_default(reinterpret_cast<PangoCairoFontMap*>(map));
        g_object_unref(map);
        t_fonts_in_use = generation;
    }

    static std::uint64_t next_generation()
    {
        static std::atomic<std::uint64_t> next { 1 };
        return next.fetch_add(1);
    }
};

namespace {

// Only a document that may hold text needs fonts; a false alarm costs only the fonts' set-up.
bool may_hold_text(std::span<std::uint8_t const> bytes)
{
    std::string_view text(reinterpret_cast<char const*>(bytes.data()), bytes.size());
    return text.find("text") != std::string_view::npos;
}

}

SvgRenderer::SvgRenderer(std::shared_ptr<AssetSource const> assets)
    : m_assets(std::move(assets))
    , m_fonts(std::make_shared<Fonts>())
{
}

SvgRenderer::~SvgRenderer() = default;

base::Result<SvgPixmap> SvgRenderer::render_pixmap(std::span<std::uint8_t const> bytes, SizeRequest request) const
{
    auto library = TRY(rsvg());
    if (bytes.size() <= MAX_DOCUMENT_BYTES && may_hold_text(bytes)) {
        std::call_once(m_fonts->built, [&] {
            m_fonts->library = library;
            m_fonts->build(*m_assets);
        });
        m_fonts->use_on_this_thread();
    }
    auto parsed = TRY(parse(*library, bytes));
    return render(*library, parsed, request);
}

base::Result<std::optional<SvgMask>> SvgRenderer::render_alpha_mask(RenderSvgParams const& params, std::optional<std::span<std::uint8_t const>> bytes) const
{
    if (params.width <= 0 || params.height <= 0)
        return base::Error::invalid_input("can't render at a zero size");
    std::optional<AssetBytes> asset;
    if (!bytes) {
        asset = TRY(m_assets->load(params.path));
        if (!asset)
            return std::nullopt;
        bytes = asset->bytes();
    }
    // A mask is kept for the next start under the bytes and size that made it: a start whose icons
    // were all drawn before never opens librsvg, cairo and Pango, which otherwise hold 6 MiB of the
    // first screen's resident pages. The entry's format is the mask's width.
    auto folder = kept_files::folder("svg-masks");
    std::string key;
    if (folder) {
        auto size = fmt::format("{}x{}", params.width, params.height);
        std::string_view const parts[] = { "alpha mask 1", { reinterpret_cast<char const*>(bytes->data()), bytes->size() }, size };
        key = kept_files::key(parts);
        if (auto kept = kept_files::load(*folder, key)) {
            auto width = kept->format;
            if (width > 0 && width <= MAX_SIZE && kept->bytes.size() % width == 0 && kept->bytes.size() / width <= MAX_SIZE)
                return SvgMask { width, std::uint32_t(kept->bytes.size() / width), std::move(kept->bytes) };
            kept_files::forget(*folder, key);
        }
    }
    auto pixmap = TRY(render_pixmap(*bytes, FitWidth { std::uint32_t(params.width) }));
    SvgMask mask { pixmap.width, pixmap.height, std::vector<std::uint8_t>(std::size_t(pixmap.width) * pixmap.height) };
    for (std::size_t i = 0; i < mask.alpha.size(); ++i)
        mask.alpha[i] = pixmap.bgra[i * 4 + 3];
    if (folder)
        kept_files::store(*folder, key, { mask.width, mask.alpha });
    return mask;
}

base::Result<std::shared_ptr<DecodedImage const>> SvgRenderer::render_single_frame(std::span<std::uint8_t const> bytes, float scale) const
{
    auto pixmap = TRY(render_pixmap(bytes, Scale { 2 * scale }));
    unpremultiply_bgra(pixmap.bgra);
    auto image = std::make_shared<DecodedImage>();
    image->id = next_image_id();
    image->scale_factor = 2;
    image->frames.push_back(ImageFrame { std::move(pixmap.bgra), pixmap.width, pixmap.height, 0, 0, FrameDelay { 0, 1 } });
    return image;
}

bool SvgRenderer::note_missing(std::string_view path) const
{
    std::lock_guard lock(m_missing_mutex);
    return m_missing.emplace(path).second;
}

bool SvgRenderer::is_missing(std::string_view path) const
{
    std::lock_guard lock(m_missing_mutex);
    return m_missing.contains(std::string(path));
}

void unpremultiply_bgra(std::span<std::uint8_t> pixels)
{
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        unsigned alpha = pixels[i + 3];
        if (alpha == 0 || alpha == 255)
            continue;
        for (std::size_t c = 0; c < 3; ++c)
            pixels[i + c] = std::uint8_t(std::min(255u, pixels[i + c] * 255u / alpha));
    }
}

}

namespace ivra {

std::array<float, 4> gamma_correction_ratios(float gamma)
{
    static constexpr float TABLE[13][4] = {
        { 0.0000f, 0.0000f, 0.0000f, 0.0000f },
        { 0.0166f, -0.0807f, 0.2227f, -0.0751f },
        { 0.0350f, -0.1760f, 0.4325f, -0.1370f },
        { 0.0543f, -0.2821f, 0.6302f, -0.1876f },
        { 0.0739f, -0.3963f, 0.8167f, -0.2287f },
        { 0.0933f, -0.5161f, 0.9926f, -0.2616f },
        { 0.1121f, -0.6395f, 1.1588f, -0.2877f },
        { 0.1300f, -0.7649f, 1.3159f, -0.3080f },
        { 0.1469f, -0.8911f, 1.4644f, -0.3234f },
        { 0.1627f, -1.0170f, 1.6051f, -0.3347f },
        { 0.1773f, -1.1420f, 1.7385f, -0.3426f },
        { 0.1908f, -1.2652f, 1.8650f, -0.3476f },
        { 0.2031f, -1.3864f, 1.9851f, -0.3501f },
    };
    // Clamped before rounding, so a huge or NaN gamma cannot overflow the conversion.
    float tenths = gamma * 10;
    tenths = std::isnan(tenths) ? 0.0f : std::clamp(tenths, 0.0f, 22.0f);
    long row = std::clamp(std::lround(tenths), 10L, 22L) - 10;
    auto const& b = TABLE[row];
    // The base values are for 8-bit coverage; these factors are 65536 ÷ 65025 and 256 ÷ 255.
    return { b[0] / 4 * 4.031434f, b[1] / 4 * 4.015686f, b[2] / 4 * 4.031434f, b[3] / 4 * 4.015686f };
}

}
