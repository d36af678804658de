# The path tests compare the builder's triangles with cairo's own rasterising of the outline; only
# the unit test program links it.
pkg_check_modules(IVRA_TEST_CAIRO REQUIRED IMPORTED_TARGET cairo)
cmake_language(DEFER DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} CALL target_link_libraries ivra_unit_tests PRIVATE PkgConfig::IVRA_TEST_CAIRO)
