# The font stack under the text system: discovery and matching, rasterising, shaping, and the
# Unicode properties that itemising a line needs.
pkg_check_modules(ULVO_TEXT_FONTS REQUIRED IMPORTED_TARGET fontconfig freetype2 harfbuzz icu-uc)
target_link_libraries(${ULVO_TARGET} PUBLIC PkgConfig::ULVO_TEXT_FONTS)
