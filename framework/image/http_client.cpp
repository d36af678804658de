/*
 * Answers each request with the same error, without touching the network.
 */
#include "framework/image/http_client.h"

namespace ivra {

Task<base::Result<HttpResponse>> NoHttpClient::get(std::string, std::string, bool) const
{
    co_return base::Error::other("No HttpClient available");
}

}
