/*
 * Drops the resident pages of named shared libraries with madvise and adds up the address ranges
 * covered. release_library_pages hands a Released to dl_iterate_phdr, which passes it to
 * release_segments for each loaded object; the names and page size go in through it and the total
 * comes out.
 */
#include "base/library_pages.h"

#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace base {

namespace {

struct Released {
    std::span<std::string_view const> libraries;
    std::uintptr_t page = 0;
    std::size_t bytes = 0;
};

bool named(std::string_view path, std::span<std::string_view const> libraries)
{
    // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole path is taken.
    // "libx.so" matches "libx.so" and "libx.so.6" but not "libx.sound".
    auto file = path.substr(path.rfind('/') + 1);
    return std::ranges::any_of(libraries, [&](std::string_view library) {
        return file.starts_with(library) && (file.size() == library.size() || file[library.size()] == '.');
    });
}

int release_segments(dl_phdr_info* info, std::size_t, void* data)
{
    auto* released = static_cast<Released*>(data);
    std::string_view name = info->dlpi_name ? info->dlpi_name : "";
    // Returning 0 lets the walk go on to the next object; any other value would end it.
    if (!named(name, released->libraries))
        return 0;
    for (std::size_t i = 0; i < info->dlpi_phnum; ++i) {
        auto const& segment = info->dlpi_phdr[i];
        // Only segments that are never written hold nothing but the file's bytes: the writable one
        // (relocated data, the part made read-only after relocation among it) is the process's own.
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) != 0)
            continue;
        auto start = info->dlpi_addr + segment.p_vaddr;
        auto end = start + segment.p_memsz;
        // Rounds inward so that only whole pages inside the segment are touched. With 4096-byte
        // pages, 0x1234 to 0x5678 becomes 0x2000 to 0x5000.
        auto first = (start + released->page - 1) / released->page * released->page;
        auto last = end / released->page * released->page;
        if (last <= first)
            continue;
        // A refused range is left out of the total and the rest are still tried.
        if (::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) == 0)
            released->bytes += last - first;
    }
    return 0;
}

}

std::size_t release_library_pages(std::span<std::string_view const> libraries)
{
    Released released { libraries, static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE)) };
    ::dl_iterate_phdr(release_segments, &released);
    return released.bytes;
}

}
