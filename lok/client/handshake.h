#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace ulvo_lok::client {
class LokClient;
}

// The start-up check that the worker runs exactly the engine build this program was made for, and
// that it paints in the byte order the tiles are drawn in.
namespace ulvo_lok::handshake {

inline constexpr char const* PROBE_NAME = "lok-verify.fodt";

// The word "verify" in large bold pure red at the top left of the first page.
inline constexpr std::string_view PROBE_DOCUMENT
    = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
      "office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.text\">"
      "<office:automatic-styles><style:style style:name=\"T1\" style:family=\"text\">"
      "<style:text-properties fo:color=\"#ff0000\" fo:font-size=\"28pt\" fo:font-weight=\"bold\"/>"
      "</style:style></office:automatic-styles>"
      "<office:body><office:text><text:p><text:span text:style-name=\"T1\">verify</text:span></text:p>"
      "</office:text></office:body></office:document>";

// The string value of member `name` of one flat JSON object, read strictly: none when the text is
// not such an object, when the member is missing or when its (last) value is not a string.
std::optional<std::string> string_member(std::string_view json, std::string_view name);

// Logs the refusal, kills and reaps the worker; the error to fail the check with.
base::Error refuse(client::LokClient& client, std::string message);

// The engine build a client accepts.
struct Expected {
    std::string product;
    std::string version;
    std::string build_id;
};
// The build this program was made against, read from the engine when it was built.
Expected pinned_engine();

// The whole check for a client whose state has just turned to verified.
base::Result<void> verify(client::LokClient& client, std::filesystem::path const& profile, Expected const& expected);

}
