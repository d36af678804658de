#include "lok/worker/text_module.h"

#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <span>
#include <string_view>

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

struct Dropped {
    std::span<std::string_view const> libraries;
    std::uintptr_t page = 0;
    std::size_t bytes = 0;
};

// A library by its file's name up to the version after ".so".
bool named(std::string_view path, std::span<std::string_view const> libraries)
{
    auto file = path.substr(path.rfind('/') + 1);
    return std::ranges::any_of(libraries, [&](std::string_view library) {
        return file.starts_with(library) && (file.size() == library.size() || file[library.size()] == '.');
    });
}

int drop_segments(dl_phdr_info* info, std::size_t, void* data)
{
    auto* dropped = static_cast<Dropped*>(data);
    std::string_view name = info->dlpi_name ? info->dlpi_name : "";
    if (!named(name, dropped->libraries))
        return 0;
    for (std::size_t i = 0; i < info->dlpi_phnum; ++i) {
        auto const& segment = info->dlpi_phdr[i];
        // Only segments that are never written hold nothing but the file's bytes: the writable one
        // (relocated data, the part made read-only after relocation among it) is the process's own.
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) != 0)
            continue;
        auto start = info->dlpi_addr + segment.p_vaddr;
        auto end = start + segment.p_memsz;
        auto first = (start + dropped->page - 1) / dropped->page * dropped->page;
        auto last = end / dropped->page * dropped->page;
        if (last <= first)
            continue;
        if (::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) == 0)
            dropped->bytes += last - first;
    }
    return 0;
}

std::size_t drop_pages(std::span<std::string_view const> libraries)
{
    Dropped dropped { libraries, static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE)) };
    ::dl_iterate_phdr(drop_segments, &dropped);
    return dropped.bytes;
}

}

std::size_t drop_text_module_pages()
{
    auto bytes = drop_pages(TEXT_MODULE);
    if (bytes != 0)
        LOG_INFO(TARGET, "lok-worker: the text module's {} MiB of code went back to the page cache", bytes >> 20);
    return bytes;
}

std::size_t drop_started_once_pages()
{
    auto bytes = drop_pages(STARTED_ONCE);
    if (bytes != 0)
        LOG_INFO(TARGET, "lok-worker: {} MiB of what the engine used once went back to the page cache", bytes >> 20);
    return bytes;
}

}
