#include "lok/worker/events.h"

#include <map>

#include "base/named_mutex.h"

namespace ulvo_lok::events {

namespace {

struct DocEvents {
    std::uint64_t seq { 0 };
    std::pair<std::int32_t, std::int32_t> zoom { 0, 0 };
    std::string focus_text;
};

using EventTable = std::map<std::uint64_t, DocEvents>;

base::NamedMutex<EventTable>& table()
{
    static base::NamedMutex<EventTable> events("the events lock");
    return events;
}

// The engine hands the key back as its callback data: the key itself, not an address that could
// dangle once the record is gone.
void* key_data(std::uint64_t key)
{
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(key));
}

}

void register_document(std::uint64_t key, ffi::Document& document)
{
    table().lock()->insert_or_assign(key, DocEvents {});
    document.initialize_for_rendering();
    document.register_callback(document_callback, key_data(key));
}

void unregister_document(std::uint64_t key, ffi::Document& document)
{
    document.register_callback(nullptr, nullptr);
    table().lock()->erase(key);
}

bool is_registered(std::uint64_t key)
{
    return table().lock()->contains(key);
}

void set_client_zoom(std::uint64_t key, std::int32_t tile_pixels, std::int32_t tile_twips)
{
    auto events = table().lock();
    auto found = events->find(key);
    if (found == events->end() || found->second.zoom == std::pair(tile_pixels, tile_twips))
        return;
    found->second.zoom = { tile_pixels, tile_twips };
    ++found->second.seq;
}

std::pair<std::int32_t, std::int32_t> client_zoom(std::uint64_t key)
{
    auto events = table().lock();
    auto found = events->find(key);
    return found == events->end() ? std::pair(0, 0) : found->second.zoom;
}

void inject_a11y_focus(std::uint64_t key, std::string_view payload)
{
    auto events = table().lock();
    auto found = events->find(key);
    if (found == events->end())
        return;
    found->second.focus_text = std::string(payload);
    ++found->second.seq;
}

void document_callback(int, char const*, void* data)
{
    auto key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(data));
    auto events = table().lock();
    if (auto found = events->find(key); found != events->end())
        ++found->second.seq;
}

}
