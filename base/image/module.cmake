# Image decoding is a target of its own, so only what reads images links the decoder libraries.
get_target_property(base_sources ${ULVO_TARGET} SOURCES)
list(FILTER base_sources EXCLUDE REGEX "/image/")
set_property(TARGET ${ULVO_TARGET} PROPERTY SOURCES ${base_sources})

file(GLOB image_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
pkg_check_modules(ULVO_IMAGE REQUIRED IMPORTED_TARGET libpng16 libjpeg libwebp libwebpdemux libtiff-4 OpenEXR gdk-pixbuf-2.0 libexif)
add_library(ulvo_image STATIC ${image_sources})
target_link_libraries(ulvo_image PUBLIC ${ULVO_TARGET} PRIVATE PkgConfig::ULVO_IMAGE gif)
set_target_properties(ulvo_image PROPERTIES POSITION_INDEPENDENT_CODE ON)
cmake_language(DEFER DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} CALL target_link_libraries ulvo_base_unit_tests PRIVATE ulvo_image PkgConfig::ULVO_IMAGE gif)
