#include "framework/platform/gles/gles_renderer.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <malloc.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/library_pages.h"
#include "base/log.h"
#include "framework/core/kept_files.h"
#include "framework/platform/gles/shaders.h"

namespace ivra::platform::gles {

namespace {

// Four pixels at a time in plain vector operations, which every processor's baseline has: a byte
// shuffle would need instructions the baseline lacks. A frame's read-back went through this one
// pixel at a time, a third of the window thread's time while scrolling.
using PixelWords = std::uint32_t __attribute__((vector_size(16)));

template<typename Words>
Words red_and_blue_swapped(Words words)
{
    if constexpr (std::endian::native == std::endian::little)
        return (words & 0xff00ff00u) | ((words >> 16) & 0xffu) | ((words & 0xffu) << 16);
    else
        return (words & 0x00ff00ffu) | ((words >> 16) & 0xff00u) | ((words & 0xff00u) << 16);
}

template<typename Words>
void swap_rows_as_bgra(std::uint8_t* upper, std::uint8_t* lower, std::size_t at)
{
    Words above;
    Words below;
    std::memcpy(&above, upper + at, sizeof above);
    std::memcpy(&below, lower + at, sizeof below);
    above = red_and_blue_swapped(above);
    below = red_and_blue_swapped(below);
    std::memcpy(upper + at, &below, sizeof below);
    std::memcpy(lower + at, &above, sizeof above);
}

// GL counts rows from the bottom and gives RGBA: the rows are turned over and reordered where
// they lie, so a window's read-back holds its pixels once. The middle row of an odd count is its
// own partner.
void turn_over_as_bgra(std::uint8_t* pixels, std::size_t row_bytes, std::int32_t rows)
{
    for (std::int32_t top = 0, bottom = rows - 1; top <= bottom; ++top, --bottom) {
        auto* upper = pixels + std::size_t(top) * row_bytes;
        auto* lower = pixels + std::size_t(bottom) * row_bytes;
        std::size_t at = 0;
        for (; at + sizeof(PixelWords) <= row_bytes; at += sizeof(PixelWords))
            swap_rows_as_bgra<PixelWords>(upper, lower, at);
        for (; at < row_bytes; at += sizeof(std::uint32_t))
            swap_rows_as_bgra<std::uint32_t>(upper, lower, at);
    }
}

constexpr std::string_view LOG_TARGET = "ivra::platform::gles";

base::Error egl_error(std::string_view what)
{
    return base::Error::other(fmt::format("{} failed (EGL error 0x{:x})", what, eglGetError()));
}

bool has_extension(EGLDisplay display, std::string_view name)
{
    char const* all = eglQueryString(display, EGL_EXTENSIONS);
    for (std::string_view rest = all ? all : ""; !rest.empty();) {
        auto end = rest.find(' ');
        if (rest.substr(0, end) == name)
            return true;
        rest = end == std::string_view::npos ? std::string_view {} : rest.substr(end + 1);
    }
    return false;
}

PFNEGLSWAPBUFFERSWITHDAMAGEKHRPROC swap_with_damage_of(EGLDisplay display)
{
    for (auto [extension, entry] : { std::pair { "EGL_KHR_swap_buffers_with_damage", "eglSwapBuffersWithDamageKHR" },
             std::pair { "EGL_EXT_swap_buffers_with_damage", "eglSwapBuffersWithDamageEXT" } })
        if (has_extension(display, extension))
            return reinterpret_cast<PFNEGLSWAPBUFFERSWITHDAMAGEKHRPROC>(eglGetProcAddress(entry));
    return nullptr;
}

// A shader's whole text: its stage and variant, the shared prelude and its own body.
std::string shader_text(GLenum kind, char const* body, bool plain)
{
    return fmt::format("#version 300 es\n{}{}{}{}", kind == GL_VERTEX_SHADER ? "#define VERTEX_SHADER\n" : "", plain ? "#define PLAIN\n" : "", shaders::PRELUDE, body);
}

base::Result<unsigned> compile(GLenum kind, std::string const& text)
{
    auto shader = glCreateShader(kind);
    char const* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok)
        return shader;
    char log[2048] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    glDeleteShader(shader);
    return base::Error::other(fmt::format("a shader does not compile: {}", log));
}

base::Result<unsigned> link(std::string const& vertex, std::string const& fragment, bool keep_binary)
{
    auto vs = TRY(compile(GL_VERTEX_SHADER, vertex));
    auto fs = compile(GL_FRAGMENT_SHADER, fragment);
    if (!fs) {
        glDeleteShader(vs);
        return fs.error();
    }
    auto program = glCreateProgram();
    if (keep_binary)
        glProgramParameteri(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    glAttachShader(program, vs);
    glAttachShader(program, *fs);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(*fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        glDeleteProgram(program);
        return base::Error::other(fmt::format("a shader program does not link: {}", log));
    }
    return program;
}

// Where the driver can hand out what it linked: the folder the programs are kept in, and what
// names this driver in their keys.
struct ProgramStore {
    std::filesystem::path folder;
    std::string driver;
};

std::optional<ProgramStore> program_store()
{
    GLint formats = 0;
    glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
    auto folder = kept_files::folder("gl-programs");
    if (formats <= 0 || !folder)
        return std::nullopt;
    auto text = [](GLenum name) {
        auto const* value = reinterpret_cast<char const*>(glGetString(name));
        return std::string(value ? value : "");
    };
    return ProgramStore { std::move(*folder),
        fmt::format("{}\n{}\n{}\n{}", text(GL_VENDOR), text(GL_RENDERER), text(GL_VERSION), text(GL_SHADING_LANGUAGE_VERSION)) };
}

// The program the driver linked on an earlier start, when it still takes it; else compiled and
// linked here, and kept for the next start.
base::Result<unsigned> linked_program(char const* vertex_body, char const* fragment_body, bool plain, std::optional<ProgramStore> const& store)
{
    auto vertex = shader_text(GL_VERTEX_SHADER, vertex_body, false);
    auto fragment = shader_text(GL_FRAGMENT_SHADER, fragment_body, plain);
    if (!store)
        return link(vertex, fragment, false);
    std::string_view const parts[] = { store->driver, vertex, fragment };
    auto key = kept_files::key(parts);
    if (auto kept = kept_files::load(store->folder, key)) {
        auto program = glCreateProgram();
        glProgramBinary(program, kept->format, kept->bytes.data(), GLsizei(kept->bytes.size()));
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (ok)
            return program;
        glDeleteProgram(program);
        // A format the driver does not know is an error of the context as well, which a later
        // read-back would take for its own where the programs are linked in the renderer's context.
        for (int flags = 0; flags < 8 && glGetError() != GL_NO_ERROR; ++flags) {
        }
        kept_files::forget(store->folder, key);
        LOG_INFO(LOG_TARGET, "gles: the driver no longer takes a kept shader program; it is built again");
    }
    auto program = TRY(link(vertex, fragment, true));
    GLint length = 0;
    glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
    if (length > 0) {
        kept_files::Binary binary;
        binary.bytes.resize(std::size_t(length));
        GLsizei written = 0;
        GLenum format = 0;
        glGetProgramBinary(program, length, &written, &format, binary.bytes.data());
        binary.bytes.resize(std::size_t(std::max(written, 0)));
        binary.format = format;
        kept_files::store(store->folder, key, binary);
    }
    return program;
}

// What a context draws a linked program with: vertex arrays are the one kind of object that
// contexts do not share, so they are made by the context that draws. A plain variant draws from
// the vertex array and buffer of its pipeline.
GlesRenderer::Pipeline pipeline_for(unsigned program, GlesRenderer::Pipeline const* variant_of = nullptr)
{
    GlesRenderer::Pipeline pipeline;
    pipeline.program = program;
    pipeline.viewport = glGetUniformLocation(program, "u_viewport");
    pipeline.atlas_size = glGetUniformLocation(program, "u_atlas_size");
    pipeline.atlas = glGetUniformLocation(program, "u_atlas");
    pipeline.subpixel = glGetUniformLocation(program, "u_subpixel");
    pipeline.color = glGetUniformLocation(program, "u_color");
    pipeline.part = glGetUniformLocation(program, "u_part");
    if (variant_of) {
        pipeline.vao = variant_of->vao;
        pipeline.buffer = variant_of->buffer;
        return pipeline;
    }
    glGenVertexArrays(1, &pipeline.vao);
    glGenBuffers(1, &pipeline.buffer);
    return pipeline;
}

bool on_whole_pixels(DeviceBounds const& bounds)
{
    return bounds.origin.x == std::floor(bounds.origin.x) && bounds.origin.y == std::floor(bounds.origin.y)
        && bounds.size.width == std::floor(bounds.size.width) && bounds.size.height == std::floor(bounds.size.height);
}

bool square(Corners<float> const& radii)
{
    return radii.top_left == 0 && radii.top_right == 0 && radii.bottom_right == 0 && radii.bottom_left == 0;
}

// Whether the plain variant of the quad program draws `quad` as the full one does: a solid fill
// without a border or a rounded corner is its colour at every pixel it covers.
bool plain(Quad const& quad)
{
    auto const& widths = quad.border_widths;
    return quad.background.tag != BackgroundTag::LinearGradient && square(quad.corner_radii) && !(widths.top > 0) && !(widths.right > 0)
        && !(widths.bottom > 0) && !(widths.left > 0);
}

// A document's tiles and most pictures are drawn this way, where the plain variant reads each
// pixel's texel without filtering.
bool plain(PolychromeSprite const& sprite)
{
    return sprite.grayscale == 0 && square(sprite.corner_radii) && on_whole_pixels(sprite.bounds)
        && sprite.bounds.size.width == float(sprite.tile.bounds.width) && sprite.bounds.size.height == float(sprite.tile.bounds.height);
}

// From this many device pixels on, a quad is worth a draw of its own: a plain one by the plain
// variant even inside a batch that needs the full one, and a filled one with a border or rounded
// corners as its band by the full variant and its interior by the plain one. A rounded window's
// fill and its frame cover the whole window, shaded in full at every frame of a resize.
constexpr float LARGE_QUAD = 128.0f * 128.0f;

bool large(Quad const& quad)
{
    return quad.bounds.size.width * quad.bounds.size.height >= LARGE_QUAD;
}

// How a quad of a batch that needs the full variant is drawn.
enum class QuadDraw { WithTheBatch,
    Plain,
    BandAndInterior };

QuadDraw quad_draw(Quad const& quad)
{
    if (!large(quad))
        return QuadDraw::WithTheBatch;
    if (plain(quad))
        return QuadDraw::Plain;
    if (quad.background.tag != BackgroundTag::LinearGradient && !quad.background.is_transparent())
        return QuadDraw::BandAndInterior;
    return QuadDraw::WithTheBatch;
}

template<typename T>
bool all_plain(std::vector<T> const& records, PrimitiveBatch const& batch)
{
    for (auto index = batch.start; index < batch.end && index < records.size(); ++index)
        if (!plain(records[index]))
            return false;
    return true;
}

enum class Attr { Float,
    Uint,
    Int };

// One per-instance attribute read straight out of a record at `offset`, for records starting at `first`.
void instance_attribute(GLuint location, GLint components, Attr type, std::size_t stride, std::size_t first, std::size_t offset)
{
    auto const* pointer = reinterpret_cast<void const*>(first * stride + offset);
    glEnableVertexAttribArray(location);
    if (type == Attr::Float)
        glVertexAttribPointer(location, components, GL_FLOAT, GL_FALSE, GLsizei(stride), pointer);
    else
        glVertexAttribIPointer(location, components, type == Attr::Uint ? GL_UNSIGNED_INT : GL_INT, GLsizei(stride), pointer);
    glVertexAttribDivisor(location, 1);
}

template<typename T>
void upload(unsigned buffer, std::vector<T> const& records)
{
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(records.size() * sizeof(T)), records.data(), GL_STREAM_DRAW);
}

}

struct GlesRenderer::Egl {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
    bool offscreen = true;
    // The swap that tells the window system which parts of the frame changed, where it has one.
    PFNEGLSWAPBUFFERSWITHDAMAGEKHRPROC swap_with_damage = nullptr;
    // The pipelines linked in this context, which every renderer drawing through it uses.
    std::optional<std::array<GlesRenderer::Pipeline, GlesRenderer::PIPELINES + 2>> linked;

    ~Egl()
    {
        if (display == EGL_NO_DISPLAY)
            return;
        if (eglGetCurrentContext() == context)
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (surface != EGL_NO_SURFACE)
            eglDestroySurface(display, surface);
        if (context != EGL_NO_CONTEXT)
            eglDestroyContext(display, context);
        // The display is shared with every other renderer of the process and stays initialised.
    }
};

namespace {

base::Result<EGLDisplay> initialised_display(EGLenum platform, void* native, EGLAttrib const* attributes)
{
    auto display = eglGetPlatformDisplay(platform, native, attributes);
    if (display == EGL_NO_DISPLAY)
        return egl_error("eglGetPlatformDisplay");
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor))
        return egl_error("eglInitialize");
    if (!eglBindAPI(EGL_OPENGL_ES_API))
        return egl_error("eglBindAPI");
    return display;
}

base::Result<EGLContext> create_context(EGLDisplay display, EGLConfig config, EGLContext shared = EGL_NO_CONTEXT)
{
    EGLint const attributes[] = { EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE };
    auto context = eglCreateContext(display, config, shared, attributes);
    if (context == EGL_NO_CONTEXT)
        return egl_error("eglCreateContext");
    return context;
}

base::Result<EGLConfig> config_for_visual(EGLDisplay display, std::uint32_t visual)
{
    EGLint const wanted[] = {
        EGL_SURFACE_TYPE,
        EGL_WINDOW_BIT,
        EGL_RENDERABLE_TYPE,
        EGL_OPENGL_ES3_BIT,
        EGL_RED_SIZE,
        8,
        EGL_GREEN_SIZE,
        8,
        EGL_BLUE_SIZE,
        8,
        EGL_NONE,
    };
    EGLint count = 0;
    eglChooseConfig(display, wanted, nullptr, 0, &count);
    std::vector<EGLConfig> configs(std::size_t(std::max(count, 0)));
    eglChooseConfig(display, wanted, configs.data(), count, &count);
    for (auto config : configs) {
        EGLint id = 0;
        eglGetConfigAttrib(display, config, EGL_NATIVE_VISUAL_ID, &id);
        if (visual == 0 || std::uint32_t(id) == visual)
            return config;
    }
    return base::Error::not_found("no EGL config renders OpenGL ES 3 to this X visual");
}

base::Result<EGLDisplay> xcb_display(void* connection, int screen)
{
    EGLAttrib const attributes[] = { EGL_PLATFORM_XCB_SCREEN_EXT, screen, EGL_NONE };
    return initialised_display(EGL_PLATFORM_XCB_EXT, connection, attributes);
}

xcb_screen_t* nth_screen(xcb_connection_t* connection, int screen)
{
    auto iterator = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screen && iterator.rem; ++i)
        xcb_screen_next(&iterator);
    return iterator.data;
}

}

base::Result<std::uint32_t> GlesRenderer::xcb_visual_for(void* connection, int screen)
{
    auto display = TRY(xcb_display(connection, screen));
    auto* root = nth_screen(static_cast<xcb_connection_t*>(connection), screen);
    // The root visual when a config draws to it, so the window needs no colormap of its own.
    if (auto config = config_for_visual(display, root->root_visual))
        return root->root_visual;
    auto config = TRY(config_for_visual(display, 0));
    EGLint id = 0;
    eglGetConfigAttrib(display, config, EGL_NATIVE_VISUAL_ID, &id);
    return std::uint32_t(id);
}

GlesRenderer::GlesRenderer(std::shared_ptr<Egl> egl, DeviceSize size, std::shared_ptr<GlesAtlas> atlas)
    : m_egl(std::move(egl))
    , m_size(size)
    , m_atlas(atlas ? std::move(atlas) : std::make_shared<GlesAtlas>())
{
}

GlesRenderer::~GlesRenderer()
{
    if (make_current()) {
        // The pipelines go with the last renderer of their context.
        if (m_egl.use_count() == 1) {
            for (auto* pipeline : pipelines()) {
                glDeleteProgram(pipeline->program);
                glDeleteVertexArrays(1, &pipeline->vao);
                glDeleteBuffers(1, &pipeline->buffer);
            }
            glDeleteProgram(m_plain_quads.program);
            glDeleteProgram(m_plain_poly_sprites.program);
        }
        for (auto& [index, texture] : m_textures)
            glDeleteTextures(1, &texture.texture);
        glDeleteBuffers(1, &m_subpixel_buffer);
        glDeleteFramebuffers(1, &m_framebuffer);
        glDeleteTextures(1, &m_color_buffer);
    }
}

base::Result<std::unique_ptr<GlesRenderer>> GlesRenderer::create_offscreen(DeviceSize size, std::shared_ptr<GlesAtlas> atlas)
{
    auto egl = std::make_unique<Egl>();
    egl->display = TRY(initialised_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr));
    EGLint const wanted[] = { EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE };
    EGLint count = 0;
    if (!eglChooseConfig(egl->display, wanted, &egl->config, 1, &count) || count == 0)
        return base::Error::not_found("no EGL config renders OpenGL ES 3 offscreen");
    egl->context = TRY(create_context(egl->display, egl->config));
    egl->offscreen = true;
    auto renderer = std::unique_ptr<GlesRenderer>(new GlesRenderer(std::move(egl), size, std::move(atlas)));
    TRY(renderer->initialise());
    return renderer;
}

base::Result<std::unique_ptr<GlesRenderer>> GlesRenderer::create_for_images(DeviceSize size, std::shared_ptr<GlesAtlas> atlas)
{
    // The windows of a thread that take their frames as images draw through one context, each into
    // a framebuffer of its own: its programs, and the code the platform GL makes of each for the
    // states it first draws in (on llvmpipe some 40 ms of a new window's first frame), serve every
    // window after the first, which builds them no second time.
    thread_local std::weak_ptr<Egl> images;
    std::unique_ptr<GlesRenderer> renderer;
    if (auto shared = images.lock()) {
        renderer = std::unique_ptr<GlesRenderer>(new GlesRenderer(std::move(shared), size, std::move(atlas)));
        TRY(renderer->initialise());
    } else {
        renderer = TRY(create_offscreen(size, std::move(atlas)));
        images = renderer->m_egl;
    }
    // The framebuffer is the renderer's own and keeps its pixels from one frame to the next.
    renderer->m_keeps_pixels = true;
    renderer->prepare_partial_clear();
    return renderer;
}

bool GlesRenderer::xcb_draws_in_software(void* connection, int screen)
{
    auto display = xcb_display(connection, screen);
    if (!display)
        return false;
    using DriverName = char const* (*)(EGLDisplay);
    auto name_of = reinterpret_cast<DriverName>(eglGetProcAddress("eglGetDisplayDriverName"));
    char const* name = name_of ? name_of(*display) : nullptr;
    return name && (std::string_view(name) == "swrast" || std::string_view(name) == "kms_swrast");
}

base::Result<std::unique_ptr<GlesRenderer>> GlesRenderer::create_for_xcb_window(void* connection, int screen, std::uint32_t window, DeviceSize size, std::shared_ptr<GlesAtlas> atlas)
{
    auto egl = std::make_unique<Egl>();
    egl->display = TRY(xcb_display(connection, screen));
    auto visual = TRY(xcb_visual_for(connection, screen));
    egl->config = TRY(config_for_visual(egl->display, visual));
    egl->context = TRY(create_context(egl->display, egl->config));
    xcb_window_t native = window;
    egl->surface = eglCreatePlatformWindowSurface(egl->display, egl->config, &native, nullptr);
    if (egl->surface == EGL_NO_SURFACE)
        return egl_error("eglCreatePlatformWindowSurface");
    egl->offscreen = false;
    egl->swap_with_damage = swap_with_damage_of(egl->display);
    // Kept pixels let a frame draw only what changed; where the config cannot keep them every
    // frame is drawn whole.
    EGLint surface_type = 0;
    eglGetConfigAttrib(egl->display, egl->config, EGL_SURFACE_TYPE, &surface_type);
    EGLint behaviour = 0;
    bool keeps_pixels = (surface_type & EGL_SWAP_BEHAVIOR_PRESERVED_BIT) && eglSurfaceAttrib(egl->display, egl->surface, EGL_SWAP_BEHAVIOR, EGL_BUFFER_PRESERVED)
        && eglQuerySurface(egl->display, egl->surface, EGL_SWAP_BEHAVIOR, &behaviour) && behaviour == EGL_BUFFER_PRESERVED;
    auto renderer = std::unique_ptr<GlesRenderer>(new GlesRenderer(std::move(egl), size, std::move(atlas)));
    TRY(renderer->initialise());
    renderer->m_keeps_pixels = keeps_pixels;
    if (keeps_pixels)
        renderer->prepare_partial_clear();
    // Frames are paced by the window's frame clock, not by blocking in the swap.
    eglSwapInterval(renderer->m_egl->display, 0);
    return renderer;
}

base::Result<std::unique_ptr<GlesRenderer>> GlesRenderer::create_for_wayland_window(void* display, void* window, DeviceSize size, std::shared_ptr<GlesAtlas> atlas)
{
    auto egl = std::make_unique<Egl>();
    egl->display = TRY(initialised_display(EGL_PLATFORM_WAYLAND_KHR, display, nullptr));
    // Alpha, so the shadow the window draws around itself blends with what lies behind it.
    EGLint const wanted[] = {
        EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT,
        EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_NONE
    };
    EGLint count = 0;
    if (!eglChooseConfig(egl->display, wanted, &egl->config, 1, &count) || count == 0)
        return base::Error::not_found("no EGL config renders OpenGL ES 3 to a Wayland surface");
    egl->context = TRY(create_context(egl->display, egl->config));
    egl->surface = eglCreatePlatformWindowSurface(egl->display, egl->config, window, nullptr);
    if (egl->surface == EGL_NO_SURFACE)
        return egl_error("eglCreatePlatformWindowSurface");
    egl->offscreen = false;
    auto renderer = std::unique_ptr<GlesRenderer>(new GlesRenderer(std::move(egl), size, std::move(atlas)));
    TRY(renderer->initialise());
    // The compositor's frame callbacks pace the frames; a swap must never wait for one.
    eglSwapInterval(renderer->m_egl->display, 0);
    return renderer;
}

base::Result<void> GlesRenderer::make_current()
{
    if (eglGetCurrentContext() == m_egl->context && eglGetCurrentSurface(EGL_DRAW) == m_egl->surface)
        return {};
    if (!eglMakeCurrent(m_egl->display, m_egl->surface, m_egl->surface, m_egl->context))
        return egl_error("eglMakeCurrent");
    return {};
}

std::size_t GlesRenderer::release_compiler_pages()
{
    // llvmpipe's compiler, LLVM with the solver it links, and the driver, most of which is the GL
    // state tracker's shader compiler and the parts of the pipeline the first frames set up: a frame
    // that draws as the last ones did runs only the jitted code and a small part of the driver.
    constexpr std::string_view LIBRARIES[] = { "libLLVM-15.so", "libz3.so", "swrast_dri.so" };
    auto bytes = base::release_library_pages(LIBRARIES);
    if (bytes != 0)
        LOG_INFO(LOG_TARGET, "gles: the pages of the shader compiler and the driver ({} MiB of code) went back to the page cache", bytes >> 20);
    return bytes;
}

base::Result<void> GlesRenderer::initialise()
{
    TRY(make_current());
    if (m_egl->linked) {
        auto pipeline = pipelines();
        for (std::size_t i = 0; i < PIPELINES; ++i)
            *pipeline[i] = (*m_egl->linked)[i];
        m_plain_quads = (*m_egl->linked)[PIPELINES];
        m_plain_poly_sprites = (*m_egl->linked)[PIPELINES + 1];
        glGenBuffers(1, &m_subpixel_buffer);
        return {};
    }
    // The programs are linked in a context of their own that shares them with the renderer's and
    // goes once they are: what the platform GL's compiler builds for itself stays with the context
    // that compiled (on llvmpipe 6-7 MiB, most of it Mesa's built-in functions), and each context
    // makes its own state for a program when it first draws with it. Where no context can be
    // current without a surface, the renderer's own links them.
    auto compiler = create_context(m_egl->display, m_egl->config, m_egl->context);
    bool apart = compiler && eglMakeCurrent(m_egl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, *compiler);
    std::array<std::pair<char const*, char const*>, PIPELINES> const sources { {
        { shaders::QUAD_VERTEX, shaders::QUAD_FRAGMENT },
        { shaders::SHADOW_VERTEX, shaders::SHADOW_FRAGMENT },
        { shaders::UNDERLINE_VERTEX, shaders::UNDERLINE_FRAGMENT },
        { shaders::MONO_SPRITE_VERTEX, shaders::MONO_SPRITE_FRAGMENT },
        { shaders::POLY_SPRITE_VERTEX, shaders::POLY_SPRITE_FRAGMENT },
        { shaders::PATH_VERTEX, shaders::PATH_FRAGMENT },
    } };
    // After the pipelines, the plain variants of the quads' and the pictures' programs.
    std::array<unsigned, PIPELINES + 2> programs {};
    base::Result<void> linked;
    auto store = program_store();
    for (std::size_t i = 0; i < programs.size() && linked; ++i) {
        auto [vertex, fragment] = i < PIPELINES ? sources[i] : sources[i == PIPELINES ? 0 : 4];
        if (auto program = linked_program(vertex, fragment, i >= PIPELINES, store))
            programs[i] = *program;
        else
            linked = program.error();
    }
    if (compiler) {
        if (apart)
            eglMakeCurrent(m_egl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(m_egl->display, *compiler);
        // The compiler's memory lies among what the process keeps; it goes back to the system.
        ::malloc_trim(0);
    }
    TRY(make_current());
    if (!linked) {
        for (auto program : programs)
            glDeleteProgram(program);
        return linked;
    }
    auto pipeline = pipelines();
    for (std::size_t i = 0; i < PIPELINES; ++i)
        *pipeline[i] = pipeline_for(programs[i]);
    m_plain_quads = pipeline_for(programs[PIPELINES], &m_quads);
    m_plain_poly_sprites = pipeline_for(programs[PIPELINES + 1], &m_poly_sprites);
    auto& kept = m_egl->linked.emplace();
    for (std::size_t i = 0; i < PIPELINES; ++i)
        kept[i] = *pipeline[i];
    kept[PIPELINES] = m_plain_quads;
    kept[PIPELINES + 1] = m_plain_poly_sprites;
    glGenBuffers(1, &m_subpixel_buffer);
    LOG_DEBUG(LOG_TARGET, "gles: renderer on {}", reinterpret_cast<char const*>(glGetString(GL_RENDERER)));
    return {};
}

void GlesRenderer::prepare_partial_clear()
{
    // The platform GL clears a part of the frame by drawing a rectangle with a program of its own,
    // which it builds the first time: on llvmpipe 5-9 ms of the first frame that draws only a part
    // of the window, the one that shows a document's first tiles. Built here while the window starts.
    if (!make_current())
        return;
    ensure_framebuffer();
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

void GlesRenderer::resize(DeviceSize size)
{
    m_size = size;
}

void GlesRenderer::ensure_framebuffer()
{
    if (!m_egl->offscreen)
        return;
    if (m_framebuffer && m_framebuffer_size == m_size) {
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        return;
    }
    if (!m_framebuffer)
        glGenFramebuffers(1, &m_framebuffer);
    // Storage of a texture cannot change size: a new size takes a new one.
    if (m_color_buffer)
        glDeleteTextures(1, &m_color_buffer);
    glGenTextures(1, &m_color_buffer);
    glBindTexture(GL_TEXTURE_2D, m_color_buffer);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, std::max(m_size.width, 1), std::max(m_size.height, 1));
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_color_buffer, 0);
    m_framebuffer_size = m_size;
}

void GlesRenderer::sync_atlas()
{
    m_atlas->for_each_texture([&](GlesAtlas::Texture const& texture) {
        auto& uploaded = m_textures[texture.id.index];
        // A texture of one tile that holds none has no pixels to send.
        auto pixels = texture.bytes();
        if ((uploaded.texture && uploaded.generation == texture.generation) || pixels.empty())
            return;
        bool fresh = !uploaded.texture || uploaded.size != texture.size;
        if (!uploaded.texture)
            glGenTextures(1, &uploaded.texture);
        glBindTexture(GL_TEXTURE_2D, uploaded.texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        bool mono = texture.bytes_per_pixel == 1;
        if (fresh) {
            glTexImage2D(GL_TEXTURE_2D, 0, mono ? GL_R8 : GL_RGBA8, texture.size.width, texture.size.height, 0,
                mono ? GL_RED : GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        } else if (auto area = GlesAtlas::changed_since(texture, uploaded.generation)) {
            // Only what changed since this renderer's last upload: a new tile is a small part of
            // its texture, and software GL copies every texel it is handed.
            // Rows of the whole width follow each other as they are in memory.
            bool whole_rows = area->width == texture.size.width;
            if (!whole_rows)
                glPixelStorei(GL_UNPACK_ROW_LENGTH, texture.size.width);
            auto offset = (std::size_t(area->y) * std::size_t(texture.size.width) + std::size_t(area->x)) * texture.bytes_per_pixel;
            glTexSubImage2D(GL_TEXTURE_2D, 0, area->x, area->y, area->width, area->height,
                mono ? GL_RED : GL_RGBA, GL_UNSIGNED_BYTE, pixels.data() + offset);
            if (!whole_rows)
                glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        }
        uploaded.generation = texture.generation;
        uploaded.size = texture.size;
    });
}

base::Result<void> GlesRenderer::draw(Scene const& scene)
{
    TRY(render(scene));
    return present();
}

base::Result<std::span<PixelRect const>> GlesRenderer::render_changes(Scene const& scene)
{
    m_whole_frame[0] = { 0, 0, m_size.width, m_size.height };
    if (!m_keeps_pixels) {
        TRY(render_areas(scene, m_whole_frame));
        return std::span<PixelRect const>(m_whole_frame);
    }
    if (m_clear != m_drawn_clear) {
        m_drawn_clear = m_clear;
        forget_frame();
    }
    auto areas = m_damage.next(scene, m_size);
    if (areas.empty())
        return areas;
    // Before the frame draws: the atlas may change while it does, and a frame kept under the state
    // after the change would answer for pixels it did not draw.
    auto atlas = atlas_state();
    std::swap(m_kept, m_kept_before);
    if (m_damage.back_to_the_frame_before() && restores(m_kept, areas, atlas)) {
        if (auto restored = restore(m_kept); !restored) {
            forget_frame();
            return restored.error();
        }
        return areas;
    }
    if (auto rendered = render_areas(scene, areas); !rendered) {
        forget_frame();
        return rendered.error();
    }
    if (auto kept = keep(m_kept, areas, atlas); !kept) {
        forget_frame();
        return kept.error();
    }
    return areas;
}

std::uint64_t GlesRenderer::atlas_state() const
{
    // Generations only grow, and a texture's pixels that move elsewhere come with a new one.
    std::uint64_t state = 14695981039346656037ull;
    auto mix = [&](std::uint64_t value) { state = (state ^ value) * 1099511628211ull; };
    m_atlas->for_each_texture([&](GlesAtlas::Texture const& texture) {
        mix(texture.id.index);
        mix(texture.generation);
        mix(std::uint64_t(texture.size.width) << 32 | std::uint32_t(texture.size.height));
        mix(reinterpret_cast<std::uintptr_t>(texture.bytes().data()));
    });
    return state;
}

base::Result<void> GlesRenderer::keep(KeptFrame& kept, std::span<PixelRect const> areas, std::uint64_t atlas_state)
{
    kept.valid = false;
    std::int64_t pixels = 0;
    for (auto const& area : areas)
        pixels += std::int64_t(area.width) * std::int64_t(area.height);
    if (pixels > KEPT_PIXELS)
        return {};
    kept.rects.assign(areas.begin(), areas.end());
    kept.pixels.resize(std::size_t(pixels) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    std::size_t at = 0;
    for (auto const& area : areas) {
        glReadPixels(area.x, m_size.height - area.y - area.height, area.width, area.height, GL_RGBA, GL_UNSIGNED_BYTE, kept.pixels.data() + at);
        at += std::size_t(area.width) * std::size_t(area.height) * 4;
    }
    if (auto error = glGetError(); error != GL_NO_ERROR)
        return base::Error::other(fmt::format("reading the frame's changes back failed (GL error 0x{:x})", error));
    kept.size = m_size;
    kept.clear = m_clear;
    kept.atlas_state = atlas_state;
    kept.valid = true;
    return {};
}

bool GlesRenderer::restores(KeptFrame const& kept, std::span<PixelRect const> areas, std::uint64_t atlas_state) const
{
    if (!kept.valid || kept.size != m_size || kept.clear != m_clear || kept.atlas_state != atlas_state)
        return false;
    // The same primitives draw the same pixels everywhere; those kept must cover every change.
    auto inside = [](PixelRect const& inner, PixelRect const& outer) {
        return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width && inner.y + inner.height <= outer.y + outer.height;
    };
    return std::ranges::all_of(areas, [&](PixelRect const& area) {
        return std::ranges::any_of(kept.rects, [&](PixelRect const& rect) { return inside(area, rect); });
    });
}

base::Result<void> GlesRenderer::restore(KeptFrame const& kept)
{
    TRY(make_current());
    ensure_framebuffer();
    // Copying into the texture runs on this thread: no drawing is queued for the platform GL's
    // threads.
    glBindTexture(GL_TEXTURE_2D, m_color_buffer);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    std::size_t at = 0;
    for (auto const& rect : kept.rects) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, rect.x, m_size.height - rect.y - rect.height, rect.width, rect.height, GL_RGBA, GL_UNSIGNED_BYTE, kept.pixels.data() + at);
        at += std::size_t(rect.width) * std::size_t(rect.height) * 4;
    }
    if (auto error = glGetError(); error != GL_NO_ERROR)
        return base::Error::other(fmt::format("putting kept pixels back failed (GL error 0x{:x})", error));
    return {};
}

std::optional<std::pair<PixelRect, std::size_t>> GlesRenderer::kept_around(PixelRect area) const
{
    if (!m_kept.valid || m_kept.size != m_size)
        return std::nullopt;
    std::size_t at = 0;
    for (auto const& rect : m_kept.rects) {
        if (area.x >= rect.x && area.y >= rect.y && area.x + area.width <= rect.x + rect.width && area.y + area.height <= rect.y + rect.height)
            return std::pair { rect, at };
        at += std::size_t(rect.width) * std::size_t(rect.height) * 4;
    }
    return std::nullopt;
}

base::Result<void> GlesRenderer::read_area(PixelRect area, std::span<std::uint8_t> bgra)
{
    if (!m_egl->offscreen)
        return base::Error::invalid_input("only an offscreen renderer reads its pixels back");
    TRY(make_current());
    ensure_framebuffer();
    auto row_bytes = std::size_t(area.width) * 4;
    if (bgra.size() < row_bytes * std::size_t(area.height))
        return base::Error::invalid_input(fmt::format("{} bytes hold no {} x {} area", bgra.size(), area.width, area.height));
    if (auto kept = kept_around(area)) {
        // Rows from the bottom, as GL would give them.
        auto [rect, offset] = *kept;
        auto kept_row_bytes = std::size_t(rect.width) * 4;
        auto column = std::size_t(area.x - rect.x) * 4;
        for (std::int32_t row = 0; row < area.height; ++row) {
            auto kept_row = std::size_t(rect.y + rect.height - (area.y + area.height) + row);
            std::memcpy(bgra.data() + std::size_t(row) * row_bytes, m_kept.pixels.data() + offset + kept_row * kept_row_bytes + column, row_bytes);
        }
        turn_over_as_bgra(bgra.data(), row_bytes, area.height);
        return {};
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(area.x, m_size.height - area.y - area.height, area.width, area.height, GL_RGBA, GL_UNSIGNED_BYTE, bgra.data());
    turn_over_as_bgra(bgra.data(), row_bytes, area.height);
    return {};
}

base::Result<void> GlesRenderer::read_area(PixelRect area, std::vector<std::uint8_t>& bgra)
{
    bgra.resize(std::size_t(area.width) * 4 * std::size_t(area.height));
    return read_area(area, std::span(bgra));
}

base::Result<void> GlesRenderer::present()
{
    if (!m_egl->offscreen && !eglSwapBuffers(m_egl->display, m_egl->surface))
        return egl_error("eglSwapBuffers");
    return {};
}

base::Result<void> GlesRenderer::present(std::span<PixelRect const> changed)
{
    std::array<EGLint, 4 * FrameDamage::MAX_RECTS> rects;
    if (m_egl->offscreen || !m_egl->swap_with_damage || changed.empty() || changed.size() > FrameDamage::MAX_RECTS)
        return present();
    for (std::size_t i = 0; i < changed.size(); ++i) {
        auto const& area = changed[i];
        // EGL counts rows from the bottom.
        rects[4 * i] = area.x;
        rects[4 * i + 1] = m_size.height - area.y - area.height;
        rects[4 * i + 2] = area.width;
        rects[4 * i + 3] = area.height;
    }
    if (!m_egl->swap_with_damage(m_egl->display, m_egl->surface, rects.data(), EGLint(changed.size())))
        return egl_error("eglSwapBuffersWithDamage");
    return {};
}

base::Result<void> GlesRenderer::render(Scene const& scene)
{
    // The whole frame changes under what was kept.
    m_kept.valid = false;
    m_kept_before.valid = false;
    m_whole_frame[0] = { 0, 0, m_size.width, m_size.height };
    return render_areas(scene, m_whole_frame);
}

base::Result<void> GlesRenderer::render_areas(Scene const& scene, std::span<PixelRect const> areas)
{
    TRY(make_current());
    ensure_framebuffer();
    sync_atlas();
    glViewport(0, 0, m_size.width, m_size.height);
    glDisable(GL_DEPTH_TEST);
    glClearColor(m_clear[0], m_clear[1], m_clear[2], m_clear[3]);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    upload(m_shadows.buffer, scene.shadows());
    upload(m_quads.buffer, scene.quads());
    upload(m_underlines.buffer, scene.underlines());
    upload(m_mono_sprites.buffer, scene.monochrome_sprites());
    upload(m_poly_sprites.buffer, scene.polychrome_sprites());
    upload(m_subpixel_buffer, scene.subpixel_sprites());
    // Each area is cleared and drawn on its own: a pixel two of them share is drawn over from the
    // clear again, so it comes out as in a whole frame.
    for (auto const& area : areas) {
        if (area != PixelRect { 0, 0, m_size.width, m_size.height }) {
            glEnable(GL_SCISSOR_TEST);
            // GL counts rows from the bottom.
            glScissor(area.x, m_size.height - area.y - area.height, area.width, area.height);
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
        glClear(GL_COLOR_BUFFER_BIT);
        auto batches = scene.batches();
        while (auto batch = batches.next())
            draw_batch(scene, *batch);
    }
    glBindVertexArray(0);
    return {};
}

void GlesRenderer::draw_batch(Scene const& scene, PrimitiveBatch const& batch)
{
    auto count = GLsizei(batch.end - batch.start);
    if (count <= 0)
        return;
    auto begin = [&](Pipeline const& pipeline) {
        glUseProgram(pipeline.program);
        glUniform2f(pipeline.viewport, float(m_size.width), float(m_size.height));
        glBindVertexArray(pipeline.vao);
        glBindBuffer(GL_ARRAY_BUFFER, pipeline.buffer);
    };
    auto bind_texture = [&](Pipeline const& pipeline) {
        if (!batch.texture_id)
            return false;
        auto found = m_textures.find(batch.texture_id->index);
        if (found == m_textures.end())
            return false;
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, found->second.texture);
        glUniform1i(pipeline.atlas, 0);
        glUniform2f(pipeline.atlas_size, float(found->second.size.width), float(found->second.size.height));
        return true;
    };
    auto first = batch.start;
    switch (batch.kind) {
    case PrimitiveKind::Shadow: {
        begin(m_shadows);
        constexpr auto stride = sizeof(Shadow);
        instance_attribute(0, 1, Attr::Float, stride, first, offsetof(Shadow, blur_radius));
        instance_attribute(1, 4, Attr::Float, stride, first, offsetof(Shadow, bounds));
        instance_attribute(2, 4, Attr::Float, stride, first, offsetof(Shadow, corner_radii));
        instance_attribute(3, 4, Attr::Float, stride, first, offsetof(Shadow, content_mask));
        instance_attribute(4, 4, Attr::Float, stride, first, offsetof(Shadow, color));
        instance_attribute(5, 4, Attr::Float, stride, first, offsetof(Shadow, element_bounds));
        instance_attribute(6, 4, Attr::Float, stride, first, offsetof(Shadow, element_corner_radii));
        instance_attribute(7, 1, Attr::Uint, stride, first, offsetof(Shadow, inset));
        break;
    }
    case PrimitiveKind::Quad: {
        auto const& quads = scene.quads();
        auto end = std::min(batch.end, quads.size());
        auto start = std::min(batch.start, end);
        bool whole = all_plain(quads, batch)
            || std::all_of(quads.begin() + std::ptrdiff_t(start), quads.begin() + std::ptrdiff_t(end), [](Quad const& q) { return quad_draw(q) == QuadDraw::WithTheBatch; });
        if (!whole) {
            // In order: the runs of quads drawn with the batch as batches of their own, each large
            // plain quad by the plain variant, and each large filled one in its two parts.
            auto run = batch;
            for (auto index = start; index < end;) {
                auto how = quad_draw(quads[index]);
                auto next = index + 1;
                if (how == QuadDraw::WithTheBatch)
                    while (next < end && quad_draw(quads[next]) == QuadDraw::WithTheBatch)
                        ++next;
                run.start = index;
                run.end = next;
                if (how == QuadDraw::BandAndInterior) {
                    draw_quads(m_quads, index, 1, 1);
                    draw_quads(m_plain_quads, index, 1, 2);
                } else if (how == QuadDraw::Plain) {
                    draw_quads(m_plain_quads, index, 1, 0);
                } else {
                    draw_batch(scene, run);
                }
                index = next;
            }
            return;
        }
        draw_quads(all_plain(quads, batch) ? m_plain_quads : m_quads, first, count, 0);
        return;
    }
    case PrimitiveKind::Underline: {
        begin(m_underlines);
        constexpr auto stride = sizeof(Underline);
        instance_attribute(0, 4, Attr::Float, stride, first, offsetof(Underline, bounds));
        instance_attribute(1, 4, Attr::Float, stride, first, offsetof(Underline, content_mask));
        instance_attribute(2, 4, Attr::Float, stride, first, offsetof(Underline, color));
        instance_attribute(3, 1, Attr::Float, stride, first, offsetof(Underline, thickness));
        instance_attribute(4, 1, Attr::Uint, stride, first, offsetof(Underline, wavy));
        break;
    }
    case PrimitiveKind::MonochromeSprite:
    case PrimitiveKind::SubpixelSprite: {
        static_assert(sizeof(MonochromeSprite) == sizeof(SubpixelSprite), "both sprite kinds share one pipeline");
        bool subpixel = batch.kind == PrimitiveKind::SubpixelSprite;
        begin(m_mono_sprites);
        if (subpixel)
            glBindBuffer(GL_ARRAY_BUFFER, m_subpixel_buffer);
        if (!bind_texture(m_mono_sprites))
            return;
        glUniform1i(m_mono_sprites.subpixel, subpixel ? 1 : 0);
        constexpr auto stride = sizeof(MonochromeSprite);
        instance_attribute(0, 4, Attr::Float, stride, first, offsetof(MonochromeSprite, bounds));
        instance_attribute(1, 4, Attr::Float, stride, first, offsetof(MonochromeSprite, content_mask));
        instance_attribute(2, 4, Attr::Float, stride, first, offsetof(MonochromeSprite, color));
        instance_attribute(3, 4, Attr::Int, stride, first, offsetof(MonochromeSprite, tile) + offsetof(AtlasTile, bounds));
        instance_attribute(4, 4, Attr::Float, stride, first, offsetof(MonochromeSprite, transformation));
        instance_attribute(5, 2, Attr::Float, stride, first, offsetof(MonochromeSprite, transformation) + offsetof(TransformationMatrix, translation));
        break;
    }
    case PrimitiveKind::PolychromeSprite: {
        auto const& pipeline = all_plain(scene.polychrome_sprites(), batch) ? m_plain_poly_sprites : m_poly_sprites;
        begin(pipeline);
        if (!bind_texture(pipeline))
            return;
        constexpr auto stride = sizeof(PolychromeSprite);
        instance_attribute(0, 1, Attr::Uint, stride, first, offsetof(PolychromeSprite, grayscale));
        instance_attribute(1, 1, Attr::Float, stride, first, offsetof(PolychromeSprite, opacity));
        instance_attribute(2, 4, Attr::Float, stride, first, offsetof(PolychromeSprite, bounds));
        instance_attribute(3, 4, Attr::Float, stride, first, offsetof(PolychromeSprite, content_mask));
        instance_attribute(4, 4, Attr::Float, stride, first, offsetof(PolychromeSprite, corner_radii));
        instance_attribute(5, 4, Attr::Int, stride, first, offsetof(PolychromeSprite, tile) + offsetof(AtlasTile, bounds));
        break;
    }
    case PrimitiveKind::Path:
        draw_paths(scene, batch);
        return;
    case PrimitiveKind::Surface:
        // External surfaces have no source on this platform; their place stays empty.
        return;
    }
    // A shadow is eight rectangles around the hole its element leaves (the shadow vertex shader).
    if (batch.kind == PrimitiveKind::Shadow)
        glDrawArraysInstanced(GL_TRIANGLES, 0, 48, count);
    else
        glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, count);
}

void GlesRenderer::draw_quads(Pipeline const& pipeline, std::size_t first, std::size_t count, int part)
{
    glUseProgram(pipeline.program);
    glUniform2f(pipeline.viewport, float(m_size.width), float(m_size.height));
    glUniform1i(pipeline.part, part);
    glBindVertexArray(pipeline.vao);
    glBindBuffer(GL_ARRAY_BUFFER, pipeline.buffer);
    constexpr auto stride = sizeof(Quad);
    constexpr auto bg = offsetof(Quad, background);
    instance_attribute(0, 4, Attr::Float, stride, first, offsetof(Quad, bounds));
    instance_attribute(1, 4, Attr::Float, stride, first, offsetof(Quad, content_mask));
    instance_attribute(2, 2, Attr::Uint, stride, first, bg + offsetof(Background, tag));
    instance_attribute(3, 4, Attr::Float, stride, first, bg + offsetof(Background, solid));
    instance_attribute(4, 1, Attr::Float, stride, first, bg + offsetof(Background, gradient_angle_or_pattern_height));
    instance_attribute(5, 4, Attr::Float, stride, first, bg + offsetof(Background, colors));
    instance_attribute(6, 1, Attr::Float, stride, first, bg + offsetof(Background, colors) + offsetof(LinearColorStop, percentage));
    instance_attribute(7, 4, Attr::Float, stride, first, bg + offsetof(Background, colors) + sizeof(LinearColorStop));
    instance_attribute(8, 1, Attr::Float, stride, first, bg + offsetof(Background, colors) + sizeof(LinearColorStop) + offsetof(LinearColorStop, percentage));
    instance_attribute(9, 4, Attr::Float, stride, first, offsetof(Quad, border_color));
    instance_attribute(10, 4, Attr::Float, stride, first, offsetof(Quad, corner_radii));
    instance_attribute(11, 4, Attr::Float, stride, first, offsetof(Quad, border_widths));
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, part == 1 ? 10 : 4, GLsizei(count));
}

void GlesRenderer::draw_paths(Scene const& scene, PrimitiveBatch const& batch)
{
    glUseProgram(m_paths.program);
    glUniform2f(m_paths.viewport, float(m_size.width), float(m_size.height));
    glBindVertexArray(m_paths.vao);
    glBindBuffer(GL_ARRAY_BUFFER, m_paths.buffer);
    constexpr auto stride = GLsizei(sizeof(PathVertex));
    for (GLuint location = 0; location < 3; ++location)
        glEnableVertexAttribArray(location);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(PathVertex, xy_position)));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(PathVertex, st_position)));
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(PathVertex, content_mask)));
    auto const& paths = scene.paths();
    for (auto index = batch.start; index < batch.end && index < paths.size(); ++index) {
        auto const& path = paths[index];
        if (path.vertices.empty())
            continue;
        // Paths fill with one colour: a gradient's first stop.
        auto rgba = (path.color.tag == BackgroundTag::LinearGradient ? path.color.colors[0].color : path.color.solid).to_rgba();
        glUniform4f(m_paths.color, rgba.r * rgba.a, rgba.g * rgba.a, rgba.b * rgba.a, rgba.a);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(path.vertices.size() * sizeof(PathVertex)), path.vertices.data(), GL_STREAM_DRAW);
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(path.vertices.size()));
    }
}

void GlesRenderer::finish()
{
    if (make_current())
        glFinish();
}

base::Result<PixelBuffer> GlesRenderer::read_pixels()
{
    if (!m_egl->offscreen)
        return base::Error::invalid_input("only an offscreen renderer reads its pixels back");
    TRY(make_current());
    ensure_framebuffer();
    PixelBuffer buffer;
    buffer.size = m_size;
    auto row_bytes = std::size_t(m_size.width) * 4;
    std::vector<std::uint8_t> flipped(row_bytes * std::size_t(m_size.height));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, m_size.width, m_size.height, GL_RGBA, GL_UNSIGNED_BYTE, flipped.data());
    buffer.rgba.resize(flipped.size());
    // GL counts rows from the bottom.
    for (std::int32_t row = 0; row < m_size.height; ++row)
        std::memcpy(buffer.rgba.data() + std::size_t(row) * row_bytes, flipped.data() + std::size_t(m_size.height - 1 - row) * row_bytes, row_bytes);
    return buffer;
}

}
