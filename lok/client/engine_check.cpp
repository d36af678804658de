#include "lok/client/handshake.h"
#include "lok/client/lok_client.h"

namespace ulvo_lok::client {

base::Result<void> verify_engine(LokClient& client, std::filesystem::path const& profile)
{
    return handshake::verify(client, profile, client.expected_engine());
}

}
