# The browser comparison reads the committed screenshots with libpng; only the unit test program
# links it.
pkg_check_modules(IVRA_TEST_PNG REQUIRED IMPORTED_TARGET libpng)
cmake_language(DEFER DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} CALL target_link_libraries ivra_unit_tests PRIVATE PkgConfig::IVRA_TEST_PNG)
