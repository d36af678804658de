// A small Wayland window that takes drops: it shows one plain colour (given as six hex digits, so
// that a test finds it on the screen), and reports what a drag
// offers when it enters ("enter <types>"), that it left ("left"), and what was dropped
// ("dropped <type> <bytes>", the bytes written to the file given). It accepts the first offered
// type of those named on its command line.
//
// drop_target <file> <colour> <type>...

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "xdg-shell-client-protocol.h"

namespace {

constexpr int WIDTH = 160;
constexpr int HEIGHT = 120;

// Everything the listeners share: each gets a pointer to the one Target in main as its data. The
// globals stay null until the registry announces them, and main gives up if one is still missing
// after the first roundtrip.
struct Target {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wm_base = nullptr;
    wl_seat* seat = nullptr;
    wl_data_device_manager* manager = nullptr;
    wl_surface* surface = nullptr;
    wl_buffer* buffer = nullptr;
    // Set by the first configure, which puts the picture up; later ones are only acknowledged.
    bool configured = false;
    bool closed = false;

    // Offers not yet destroyed, with the types announced for them so far. `forget` removes the
    // entry together with the proxy, so no key outlives its offer.
    std::map<wl_data_offer*, std::vector<std::string>> offers;
    // The offer of the drag now over the window, null when there is none.
    wl_data_offer* entered = nullptr;
    // Empty when the drag offers nothing from `wanted`; the drop then reads no data.
    std::string accepted;
    std::vector<std::string> wanted;
    std::string file;
};

void say(std::string const& line)
{
    // Flushed on each line, because output into a pipe is buffered in blocks and a waiting reader
    // would not see it.
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

wl_data_offer_listener const OFFER_LISTENER = {
    .offer = [](void* data, wl_data_offer* offer, char const* type) { static_cast<Target*>(data)->offers[offer].push_back(type); },
    .source_actions = [](void*, wl_data_offer*, std::uint32_t) {},
    .action = [](void*, wl_data_offer*, std::uint32_t) {},
};

void forget(Target& target, wl_data_offer* offer)
{
    // A null offer is fine here, so a leave that finds no entered offer does nothing.
    if (!offer)
        return;
    target.offers.erase(offer);
    wl_data_offer_destroy(offer);
}

// Everything the source writes, until it closes its end.
std::string receive(wl_display* display, wl_data_offer* offer, std::string const& type)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {};
    // The library sends a duplicate of the write end, so ours can be closed. It has to be: while a
    // write end is open here, the read below never reaches the end.
    wl_data_offer_receive(offer, type.c_str(), fds[1]);
    close(fds[1]);
    // The request must go out before the blocking read, or the source is never asked and both
    // sides wait.
    wl_display_flush(display);
    std::string bytes;
    char chunk[65536];
    for (;;) {
        // Zero is the end of the data. An error ends the loop as well, and what came before it is
        // returned.
        auto got = read(fds[0], chunk, sizeof chunk);
        if (got <= 0)
            break;
        bytes.append(chunk, std::size_t(got));
    }
    close(fds[0]);
    return bytes;
}

// The drop handler gets only the Target, yet `receive` needs the connection to flush it.
wl_display* g_display = nullptr;

wl_data_device_listener const DEVICE_LISTENER = {
    .data_offer = [](void* data, wl_data_device*, wl_data_offer* offer) {
        auto& target = *static_cast<Target*>(data);
        // Makes an empty entry, to which the offer events that follow add one type each.
        target.offers[offer];
        wl_data_offer_add_listener(offer, &OFFER_LISTENER, &target); },
    .enter = [](void* data, wl_data_device*, std::uint32_t serial, wl_surface*, wl_fixed_t, wl_fixed_t, wl_data_offer* offer) {
        auto& target = *static_cast<Target*>(data);
        target.entered = offer;
        auto const& types = target.offers[offer];
        std::string line = "enter";
        for (auto const& type : types)
            line += " " + type;
        say(line);
        target.accepted.clear();
        // The source's order decides, not the command line's: if "text/html" is offered before
        // "text/plain" and both are wanted, "text/html" is taken.
        for (auto const& type : types)
            if (std::find(target.wanted.begin(), target.wanted.end(), type) != target.wanted.end()) {
                target.accepted = type;
                break;
            }
        // A null type tells the source that nothing here would be taken.
        wl_data_offer_accept(offer, serial, target.accepted.empty() ? nullptr : target.accepted.c_str());
        wl_data_offer_set_actions(offer, WL_DATA_DEVICE_MANAGER_DND_ACTION_COPY, WL_DATA_DEVICE_MANAGER_DND_ACTION_COPY); },
    .leave = [](void* data, wl_data_device*) {
        auto& target = *static_cast<Target*>(data);
        say("left");
        forget(target, std::exchange(target.entered, nullptr)); },
    .motion = [](void*, wl_data_device*, std::uint32_t, wl_fixed_t, wl_fixed_t) {},
    .drop = [](void* data, wl_data_device*) {
        auto& target = *static_cast<Target*>(data);
        // Taken out of the target first, so that a later leave cannot destroy the same offer
        // again.
        auto* offer = std::exchange(target.entered, nullptr);
        if (!offer)
            return;
        if (target.accepted.empty()) {
            say("dropped none 0");
        } else {
            auto bytes = receive(g_display, offer, target.accepted);
            // The temporary stream closes at the end of this statement, so the file is complete
            // before the line below announces it.
            std::ofstream(target.file, std::ios::binary) << bytes;
            say("dropped " + target.accepted + " " + std::to_string(bytes.size()));
            // Sent only after the data is read and before the offer is destroyed, as it tells the
            // source that the transfer is over. Without an accepted type it would be a protocol
            // error, so that branch leaves it out.
            wl_data_offer_finish(offer);
        }
        forget(target, offer); },
    .selection = [](void* data, wl_data_device*, wl_data_offer* offer) {
        auto& target = *static_cast<Target*>(data);
        // The clipboard is not ours to read: its offer goes at once.
        if (offer && offer != target.entered)
            forget(target, offer); },
};

xdg_wm_base_listener const WM_BASE_LISTENER = {
    .ping = [](void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

xdg_surface_listener const XDG_SURFACE_LISTENER = {
    .configure = [](void* data, xdg_surface* surface, std::uint32_t serial) {
        auto& target = *static_cast<Target*>(data);
        // The acknowledgement has to precede the commit that answers it, and no buffer may be
        // attached before the first configure.
        xdg_surface_ack_configure(surface, serial);
        if (target.configured)
            return;
        target.configured = true;
        wl_surface_attach(target.surface, target.buffer, 0, 0);
        wl_surface_damage(target.surface, 0, 0, WIDTH, HEIGHT);
        wl_surface_commit(target.surface);
        say("ready drop-target"); },
};

// The sizes the compositor suggests are ignored, so the window stays 160 by 120. A close request
// only sets the flag that ends the loop in main.
xdg_toplevel_listener const TOPLEVEL_LISTENER = {
    .configure = [](void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {},
    .close = [](void* data, xdg_toplevel*) { static_cast<Target*>(data)->closed = true; },
    .configure_bounds = [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {},
    .wm_capabilities = [](void*, xdg_toplevel*, wl_array*) {},
};

// Binds each global at the version the code uses and keeps the first seat. The data device manager
// must be version 3 or later, as the drag actions and the finish request came with it; an older
// one is left null.
wl_registry_listener const REGISTRY_LISTENER = {
    .global = [](void* data, wl_registry* registry, std::uint32_t name, char const* interface, std::uint32_t version) {
        auto& target = *static_cast<Target*>(data);
        std::string_view kind(interface);
        if (kind == wl_compositor_interface.name)
            target.compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
        else if (kind == wl_shm_interface.name)
            target.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        else if (kind == xdg_wm_base_interface.name)
            target.wm_base = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
        else if (kind == wl_seat_interface.name && !target.seat)
            target.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        else if (kind == wl_data_device_manager_interface.name && version >= 3)
            target.manager = static_cast<wl_data_device_manager*>(wl_registry_bind(registry, name, &wl_data_device_manager_interface, 3)); },
    .global_remove = [](void*, wl_registry*, std::uint32_t) {},
};

wl_buffer* plain_buffer(wl_shm* shm, std::uint32_t colour)
{
    // Four bytes a pixel: 160 * 4 = 640 bytes a row, and 640 * 120 = 76800 for the whole picture.
    auto stride = WIDTH * 4;
    auto size = stride * HEIGHT;
    int fd = memfd_create("drop-target", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) != 0)
        return nullptr;
    auto* pixels = static_cast<std::uint32_t*>(mmap(nullptr, std::size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    if (pixels == MAP_FAILED)
        return nullptr;
    // The colour fills the low 24 bits: ff8000 becomes 0xffff8000. XRGB ignores the top byte.
    std::fill(pixels, pixels + WIDTH * HEIGHT, 0xff000000 | colour);
    munmap(pixels, std::size_t(size));
    auto* pool = wl_shm_create_pool(shm, fd, size);
    auto* buffer = wl_shm_pool_create_buffer(pool, 0, WIDTH, HEIGHT, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive, and the library has its own duplicate of the
    // descriptor, so both can go now.
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

}

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: drop_target <file> <colour> <type>...\n");
        return 2;
    }
    Target target;
    target.file = argv[1];
    auto colour = std::uint32_t(std::strtoul(argv[2], nullptr, 16));
    target.wanted.assign(argv + 3, argv + argc);
    g_display = wl_display_connect(nullptr);
    if (!g_display) {
        std::fprintf(stderr, "no Wayland display\n");
        return 1;
    }
    auto* registry = wl_display_get_registry(g_display);
    wl_registry_add_listener(registry, &REGISTRY_LISTENER, &target);
    // Waits until the compositor has announced its globals, as the check below relies on them.
    wl_display_roundtrip(g_display);
    if (!target.compositor || !target.shm || !target.wm_base || !target.seat || !target.manager) {
        std::fprintf(stderr, "the compositor lacks a global this program needs\n");
        return 1;
    }
    xdg_wm_base_add_listener(target.wm_base, &WM_BASE_LISTENER, nullptr);
    auto* device = wl_data_device_manager_get_data_device(target.manager, target.seat);
    wl_data_device_add_listener(device, &DEVICE_LISTENER, &target);
    // Must exist before the surface's first commit, since the configure that answers it attaches
    // this buffer.
    target.buffer = plain_buffer(target.shm, colour);
    if (!target.buffer) {
        std::fprintf(stderr, "no shared memory for the window\n");
        return 1;
    }
    target.surface = wl_compositor_create_surface(target.compositor);
    auto* xdg = xdg_wm_base_get_xdg_surface(target.wm_base, target.surface);
    xdg_surface_add_listener(xdg, &XDG_SURFACE_LISTENER, &target);
    auto* toplevel = xdg_surface_get_toplevel(xdg);
    xdg_toplevel_add_listener(toplevel, &TOPLEVEL_LISTENER, &target);
    xdg_toplevel_set_title(toplevel, "drop target");
    // A commit without a buffer, which asks the compositor for the first configure.
    wl_surface_commit(target.surface);
    // Standard input closing ends the program, as it does the demo's.
    pollfd fds[2] = { { wl_display_get_fd(g_display), POLLIN, 0 }, { STDIN_FILENO, POLLIN, 0 } };
    while (!target.closed) {
        // Preparing fails while events are still queued, so those are handled first. Once it
        // succeeds, it must be followed by a read or a cancel on every path.
        while (wl_display_prepare_read(g_display) != 0)
            wl_display_dispatch_pending(g_display);
        // Requests made by the listeners are only buffered until now, and the poll below may sleep
        // for long.
        wl_display_flush(g_display);
        if (poll(fds, 2, -1) < 0) {
            wl_display_cancel_read(g_display);
            break;
        }
        if (fds[0].revents & POLLIN) {
            if (wl_display_read_events(g_display) < 0)
                break;
        } else {
            wl_display_cancel_read(g_display);
        }
        // What is typed is thrown away; only the end of the input or an error leaves the loop.
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char chunk[256];
            if (read(STDIN_FILENO, chunk, sizeof chunk) <= 0)
                break;
        }
        // Reading only queues the events; the listeners run here.
        if (wl_display_dispatch_pending(g_display) < 0)
            break;
    }
    wl_display_disconnect(g_display);
    return 0;
}
