# Printing talks to the desktop's print portal over D-Bus and rewrites PDFs with qpdf.

pkg_check_modules(ULVO_QPDF REQUIRED IMPORTED_TARGET libqpdf)
target_link_libraries(${ULVO_TARGET} PUBLIC ulvo_dbus PkgConfig::ULVO_QPDF)
target_compile_definitions(${ULVO_TARGET} PUBLIC POINTERHOLDER_TRANSITION=4)
