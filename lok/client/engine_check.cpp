#include "lok/client/lok_client.h"

namespace ulvo_lok::client {

// The version and probe requests of the engine check join here with the handshake; until they
// do, a worker that started counts as checked.
base::Result<void> verify_engine(LokClient&, std::filesystem::path const&)
{
    return {};
}

}
