#pragma once

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace ivra::platform::x11 {

// Two pieces of memory the X server maps too, each holding one band of a presented area: the
// renderer reads a band straight into one while the server copies the other onto the window, and
// no pixel goes through the socket. A piece is written again only once the server has answered a
// request sent after the copy from it, so it never takes pixels the server has still to copy.
class SharedBands {
public:
    // None when the server lacks MIT-SHM 1.2 (memory handed over as a descriptor) or the
    // connection is not a local socket, over which no descriptor can go.
    static std::unique_ptr<SharedBands> create(xcb_connection_t* connection, std::size_t band_bytes);
    ~SharedBands();
    SharedBands(SharedBands const&) = delete;
    SharedBands& operator=(SharedBands const&) = delete;

    std::size_t band_bytes() const { return m_bytes; }

    struct Band {
        xcb_shm_seg_t segment;
        std::span<std::uint8_t> bytes;
    };
    // The piece to read the next band into, waited for until the server is done with it.
    Band next();
    // The band `next` gave has been sent to be copied.
    void sent();

private:
    struct Piece {
        xcb_shm_seg_t segment = 0;
        std::uint8_t* memory = nullptr;
        // The request after the last copy from it, whose answer says the copy is done.
        std::optional<xcb_get_input_focus_cookie_t> copied;
    };
    SharedBands(xcb_connection_t* connection, std::size_t bytes)
        : m_connection(connection)
        , m_bytes(bytes)
    {
    }
    void wait(Piece& piece);

    xcb_connection_t* m_connection;
    std::size_t m_bytes;
    std::array<Piece, 2> m_pieces;
    std::size_t m_turn = 0;
};

}
