#include "lok/worker/text_module.h"

#include <string_view>

#include "base/library_pages.h"
#include "base/log.h"

namespace ulvo_lok::worker {

namespace {

constexpr char const* TARGET = "ulvo_lok::worker";
constexpr std::string_view TEXT_MODULE[] = { "libswlo.so" };
// The check's text document opens the engine's metadata store (RDF), whose start also starts the
// web and TLS libraries (curl with GnuTLS, libssh2 and OpenSSL); readying a document for painting
// starts NSS with its certificate database (sqlite); and the engine reads through the locale data
// of every language as it starts and loads, where a sheet then reads only its own language's. The
// rest serve the start and the load alone: the import filter with its XML and orcus parsers, the
// help index, printers, the PDF, EXR and Skia libraries it does not draw with, and the analysis
// functions and accessibility objects until a formula or a screen reader asks for them. Typing
// numbers, formulas and words into a sheet, undoing, zooming and scrolling brought none of their
// pages back; a document that needs them later reads them in again.
constexpr std::string_view STARTED_ONCE[] = {
    "librdf.so",
    "libraptor2.so",
    "librasqal.so",
    "libcurl-gnutls.so",
    "libgnutls.so",
    "libp11-kit.so",
    "libssh2.so",
    "libcrypto.so",
    "libkrb5.so",
    "libnss3.so",
    "libnssutil3.so",
    "libsmime3.so",
    "libsoftokn3.so",
    "libfreeblpriv3.so",
    "libnssckbi.so",
    "libsqlite3.so",
    "liblocaledata_others.so",
    "liblocaledata_euro.so",
    "liblocaledata_es.so",
    "libscfiltlo.so",
    "libxml2.so",
    "libxslt.so",
    "liborcus-0.18.so",
    "liborcus-parser-0.18.so",
    "libclucene-core.so",
    "libclucene-contribs-lib.so",
    "libcups.so",
    "libpdfiumlo.so",
    "libOpenEXR-3_1.so",
    "libskialo.so",
    "libepoxy.so",
    "libnumbertext-1.0.so",
    "libdb-5.3.so",
    "libgpgmepp.so",
    "libnspr4.so",
    "libnettle.so",
    "libanalysislo.so",
    "libacclo.so",
};

// The engine's own modules, of which a shown sheet runs about half once its first screen is painted:
// what starts the engine, loads the file and readies the document (typing, formulas, undo, scrolling
// and zooming brought back 31 of the merged library's 58 MiB and 8 of the sheet module's 12).
constexpr std::string_view ENGINE_MODULES[] = { "libmergedlo.so", "libsclo.so" };
}

std::size_t drop_text_module_pages()
{
    auto bytes = base::release_library_pages(TEXT_MODULE);
    if (bytes != 0)
        LOG_INFO(TARGET, "lok-worker: the text module's {} MiB of code went back to the page cache", bytes >> 20);
    return bytes;
}

std::size_t drop_started_once_pages()
{
    auto bytes = base::release_library_pages(STARTED_ONCE);
    if (bytes != 0)
        LOG_INFO(TARGET, "lok-worker: {} MiB of what the engine used once went back to the page cache", bytes >> 20);
    auto modules = base::release_library_pages(ENGINE_MODULES);
    if (modules != 0)
        LOG_INFO(TARGET, "lok-worker: the pages of the engine's modules ({} MiB of code) went back to the page cache", modules >> 20);
    return bytes + modules;
}

}
