# Images decode through base's checked decoders; SVG renders through librsvg onto cairo surfaces.
pkg_check_modules(IVRA_SVG REQUIRED IMPORTED_TARGET librsvg-2.0 cairo gio-2.0 pangocairo pangofc fontconfig)
target_link_libraries(${ULVO_TARGET} PUBLIC ulvo_image PRIVATE PkgConfig::IVRA_SVG)
