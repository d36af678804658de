/*
 * Keeps two memory files mapped both here and in the X server, and alternates between them.
 * Creation needs a Unix socket and an extension that accepts descriptors, and gives an object only
 * when both segments attached. From then on the caller repeats one cycle: take a piece with next,
 * fill it, send the copy request, then call sent. That last call queues a small request with a
 * reply behind the copy, and next waits for this reply when the piece's turn comes round again.
 */
#include "framework/platform/x11/shared_bands.h"

#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "base/log.h"

namespace ivra::platform::x11 {

namespace {

constexpr std::string_view LOG_TARGET = "ivra::platform::x11";

bool local_connection(xcb_connection_t* connection)
{
    sockaddr_storage address {};
    socklen_t length = sizeof address;
    return ::getsockname(xcb_get_file_descriptor(connection), reinterpret_cast<sockaddr*>(&address), &length) == 0 && address.ss_family == AF_UNIX;
}

bool has_descriptor_attach(xcb_connection_t* connection)
{
    auto const* extension = xcb_get_extension_data(connection, &xcb_shm_id);
    if (!extension || !extension->present)
        return false;
    auto* version = xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr);
    if (!version)
        return false;
    // Version 1.2 passes and 1.1 does not; 2.0 passes whatever its minor number.
    bool attach_fd = version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 2);
    std::free(version);
    return attach_fd;
}

}

std::unique_ptr<SharedBands> SharedBands::create(xcb_connection_t* connection, std::size_t band_bytes)
{
    if (!local_connection(connection) || !has_descriptor_attach(connection))
        return nullptr;
    auto bands = std::unique_ptr<SharedBands>(new SharedBands(connection, band_bytes));
    std::array<std::optional<xcb_void_cookie_t>, 2> attached;
    for (std::size_t i = 0; i < bands->m_pieces.size(); ++i) {
        auto& piece = bands->m_pieces[i];
        int fd = ::memfd_create("ulvo-present", MFD_CLOEXEC);
        if (fd < 0)
            break;
        void* memory = MAP_FAILED;
        // A new memory file is empty, and touching a mapping past the file's end raises SIGBUS, so
        // it gets its size first.
        if (::ftruncate(fd, off_t(band_bytes)) == 0)
            memory = ::mmap(nullptr, band_bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (memory == MAP_FAILED) {
            ::close(fd);
            break;
        }
        piece.memory = static_cast<std::uint8_t*>(memory);
        // The server only reads it. The connection closes the descriptor once it is sent.
        piece.segment = xcb_generate_id(connection);
        attached[i] = xcb_shm_attach_fd_checked(connection, piece.segment, fd, 1);
    }
    // Both attached in one round trip; a segment the server refused is not detached.
    bool usable = true;
    // A zero segment tells the destructor there is nothing to detach; the mapping is still
    // released there.
    for (std::size_t i = 0; i < bands->m_pieces.size(); ++i) {
        if (!attached[i]) {
            usable = false;
            bands->m_pieces[i].segment = 0;
        } else if (auto* error = xcb_request_check(connection, *attached[i])) {
            LOG_INFO(LOG_TARGET, "x11: the X server maps no shared memory (error {}), frames go through the socket", int(error->error_code));
            std::free(error);
            usable = false;
            bands->m_pieces[i].segment = 0;
        }
    }
    if (!usable)
        return nullptr;
    return bands;
}

SharedBands::~SharedBands()
{
    for (auto& piece : m_pieces) {
        // A reply nobody will read would otherwise stay queued in the connection.
        if (piece.copied)
            xcb_discard_reply(m_connection, piece.copied->sequence);
        if (piece.segment)
            xcb_shm_detach(m_connection, piece.segment);
        if (piece.memory)
            ::munmap(piece.memory, m_bytes);
    }
}

void SharedBands::wait(Piece& piece)
{
    if (!piece.copied)
        return;
    // An error means the connection is gone, and with it every later request.
    std::free(xcb_get_input_focus_reply(m_connection, *piece.copied, nullptr));
    piece.copied.reset();
}

SharedBands::Band SharedBands::next()
{
    auto& piece = m_pieces[m_turn];
    wait(piece);
    return { piece.segment, { piece.memory, m_bytes } };
}

void SharedBands::sent()
{
    // The server handles one connection's requests in order, so this must follow the copy request.
    // The focus itself is of no interest. The turn goes 0, 1, 0, so the piece just sent rests for
    // one band.
    m_pieces[m_turn].copied = xcb_get_input_focus(m_connection);
    m_turn = (m_turn + 1) % m_pieces.size();
}

}
