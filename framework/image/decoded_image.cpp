#include "framework/image/decoded_image.h"

#include <atomic>

namespace ivra {

std::uint64_t next_image_id()
{
    static std::atomic<std::uint64_t> next { 1 };
    return next.fetch_add(1, std::memory_order_relaxed);
}

}
