pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
find_package(OpenSSL REQUIRED)
target_link_libraries(${ULVO_TARGET} PUBLIC PkgConfig::LIBSECRET OpenSSL::Crypto)
