/*
 * Builds the URL byte by byte, keeping the plain bytes and escaping the rest, so a multi-byte
 * character becomes several escapes.
 */
#include "lok/protocol/file_url.h"

#include "base/utf8.h"

namespace ulvo_lok::protocol {

std::string path_to_file_url(std::string_view path)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char byte : base::from_utf8_lossy(path)) {
        bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')
            || byte == '-' || byte == '.' || byte == '/' || byte == ':' || byte == '_' || byte == '~';
        if (plain) {
            url += static_cast<char>(byte);
            continue;
        }
        // A space, 0x20, splits into 2 and 0 and becomes %20.
        url += '%';
        url += HEX[byte >> 4];
        url += HEX[byte & 15];
    }
    return url;
}

}
