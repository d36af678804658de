# Updates are fetched over HTTPS with libcurl and checked with OpenSSL's SHA-256.

find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
target_link_libraries(${ULVO_TARGET} PUBLIC CURL::libcurl OpenSSL::SSL OpenSSL::Crypto)
