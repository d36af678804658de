# Images decode through base's checked decoders; SVG renders through librsvg onto cairo surfaces.
# librsvg, cairo and Pango are opened at the first SVG (`svg_renderer.cpp`): only their headers are
# used here, and the program does not bind them at its start.
pkg_check_modules(IVRA_SVG_HEADERS REQUIRED librsvg-2.0 cairo pangocairo pangofc)
pkg_check_modules(IVRA_SVG REQUIRED IMPORTED_TARGET gio-2.0 fontconfig)
target_include_directories(${ULVO_TARGET} PRIVATE ${IVRA_SVG_HEADERS_INCLUDE_DIRS})
target_link_libraries(${ULVO_TARGET} PUBLIC ulvo_image PRIVATE PkgConfig::IVRA_SVG ${CMAKE_DL_LIBS})
