#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "base/error.h"
#include "framework/image/decoded_image.h"
#include "framework/value/shared_string.h"

namespace ivra {

using ivra_shared_string::SharedString;

class AssetSource;

// The key and size of an alpha mask: the asset path (or the name of bytes in memory) and the size
// in device pixels.
struct RenderSvgParams {
    SharedString path;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// A rendered mask: one alpha byte per pixel, row by row.
struct SvgMask {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> alpha;
};

// Pixels of a rendered SVG: B, G, R, A with premultiplied alpha, row by row.
struct SvgPixmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bgra;
};

// Turns SVG bytes into pixels: alpha masks at a device size for tinted icons, and full-colour images
// at twice their natural size. SVG comes from memory with no base file, so it loads no file and no
// URL it names; text in it is set in the App's two bundled fonts only. Shared by every thread.
class SvgRenderer {
public:
    static constexpr std::uint32_t MAX_SIZE = 8192;
    // Larger documents are refused before they are parsed.
    static constexpr std::size_t MAX_DOCUMENT_BYTES = 16u << 20;

    struct FitWidth {
        std::uint32_t width;
    };
    struct Scale {
        float factor;
    };
    using SizeRequest = std::variant<FitWidth, Scale>;

    explicit SvgRenderer(std::shared_ptr<AssetSource const> assets);
    ~SvgRenderer();

    // The mask of the bytes, else of the asset at `params.path`; none when there is no such asset.
    base::Result<std::optional<SvgMask>> render_alpha_mask(RenderSvgParams const& params, std::optional<std::span<std::uint8_t const>> bytes) const;
    // One frame at twice the natural size times `scale`, with straight alpha, scale factor 2.
    base::Result<std::shared_ptr<DecodedImage const>> render_single_frame(std::span<std::uint8_t const> bytes, float scale) const;
    base::Result<SvgPixmap> render_pixmap(std::span<std::uint8_t const> bytes, SizeRequest request) const;

    std::shared_ptr<AssetSource const> const& assets() const { return m_assets; }

    // Asset paths found missing: painters skip them rather than ask the source in every frame.
    // `note_missing` is true the first time a path is noted.
    bool note_missing(std::string_view path) const;
    bool is_missing(std::string_view path) const;

private:
    struct Fonts;
    std::shared_ptr<AssetSource const> m_assets;
    std::shared_ptr<Fonts> m_fonts;
    mutable std::mutex m_missing_mutex;
    mutable std::unordered_set<std::string> m_missing;
};

// The four ratios the GPU renderer's text shader corrects coverage with for a display gamma, from
// 1.0 to 2.2 in tenths; gammas outside that range take its nearest end.
std::array<float, 4> gamma_correction_ratios(float gamma);

// Premultiplied B, G, R, A to straight alpha in place: each colour divided by alpha ÷ 255, truncated.
void unpremultiply_bgra(std::span<std::uint8_t> pixels);

}
