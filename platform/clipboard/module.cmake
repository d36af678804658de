# The clipboard speaks to the X server itself and moves images as PNG; what it reads goes through
# the checked decoders of base/image.
pkg_check_modules(ULVO_CLIPBOARD REQUIRED IMPORTED_TARGET xcb libpng16 zlib)
target_link_libraries(${ULVO_TARGET} PUBLIC PkgConfig::ULVO_CLIPBOARD ulvo_image)
