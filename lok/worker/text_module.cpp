#include "lok/worker/text_module.h"

#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string_view>

#include "base/log.h"

namespace ulvo_lok::worker {

namespace {

constexpr char const* TARGET = "ulvo_lok::worker";
constexpr std::string_view TEXT_MODULE = "/libswlo.so";

struct Dropped {
    std::uintptr_t page = 0;
    std::size_t bytes = 0;
};

int drop_segments(dl_phdr_info* info, std::size_t, void* data)
{
    auto* dropped = static_cast<Dropped*>(data);
    std::string_view name = info->dlpi_name ? info->dlpi_name : "";
    if (!name.ends_with(TEXT_MODULE))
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
    return 1;
}

}

std::size_t drop_text_module_pages()
{
    Dropped dropped { static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE)) };
    ::dl_iterate_phdr(drop_segments, &dropped);
    if (dropped.bytes != 0)
        LOG_INFO(TARGET, "lok-worker: the text module's {} MiB of code went back to the page cache", dropped.bytes >> 20);
    return dropped.bytes;
}

}
