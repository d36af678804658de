# The window-system layer talks to X11 through xcb and xkbcommon and draws with EGL + GLES 3.
find_package(PkgConfig REQUIRED)
pkg_check_modules(IVRA_X11 REQUIRED IMPORTED_TARGET
    xcb xcb-xkb xcb-xinput xcb-xfixes xcb-randr xcb-cursor xcb-icccm xcb-ewmh xcb-imdkit xcb-shm
    xkbcommon xkbcommon-x11)
pkg_check_modules(IVRA_GPU REQUIRED IMPORTED_TARGET egl glesv2)
target_link_libraries(${ULVO_TARGET} PUBLIC PkgConfig::IVRA_X11 PkgConfig::IVRA_GPU)
