/*
 * Thin calls into the document's function table for its type, selection, zoom, accessibility and
 * tile painting; they add no checks, so the Document must not have been destroyed.
 */
#include "lok/worker/ffi.h"

#define LOK_USE_UNSTABLE_API
#include <LibreOfficeKit/LibreOfficeKit.h>

namespace ulvo_lok::ffi {

std::int32_t Document::type()
{
    return m_document->pClass->getDocumentType(m_document);
}

std::int32_t Document::selection_type()
{
    return m_document->pClass->getSelectionType(m_document);
}

void Document::set_client_zoom(std::int32_t tile_pixels, std::int32_t tile_twips)
{
    m_document->pClass->setClientZoom(m_document, tile_pixels, tile_pixels, tile_twips, tile_twips);
}

void Document::set_accessibility_state(std::int32_t view, bool enabled)
{
    m_document->pClass->setAccessibilityState(m_document, view, enabled);
}

// `pixels` must hold side * side * 4 bytes, 262144 for a side of 256: the engine gets only the
// pointer.
void Document::paint_origin_tile(std::span<std::uint8_t> pixels, std::int32_t side, std::int32_t twips)
{
    m_document->pClass->paintTile(m_document, pixels.data(), side, side, 0, 0, twips, twips);
}

}
