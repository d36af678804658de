# Flat XML documents are checked for macros with libxml2's streaming reader.
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
target_link_libraries(${ULVO_TARGET} PRIVATE PkgConfig::LIBXML2)
