# Pasted images are outside input: only these maintained decoders read them.
pkg_check_modules(ULVO_PASTE_IMAGES REQUIRED IMPORTED_TARGET libpng16 libjpeg libwebp)
target_link_libraries(${ULVO_TARGET} PUBLIC PkgConfig::ULVO_PASTE_IMAGES gif)
