# The Wayland backend links the client, EGL-window and cursor libraries; the protocols beyond the
# core come as XML from wayland-protocols and are turned into C by wayland-scanner at build time.
pkg_check_modules(IVRA_WAYLAND REQUIRED IMPORTED_TARGET wayland-client wayland-egl wayland-cursor)
pkg_get_variable(IVRA_WAYLAND_PROTOCOLS wayland-protocols pkgdatadir)
pkg_get_variable(IVRA_WAYLAND_SCANNER wayland-scanner wayland_scanner)
set(ivra_wayland_generated ${CMAKE_CURRENT_BINARY_DIR}/wayland-protocols)
file(MAKE_DIRECTORY ${ivra_wayland_generated})
# The sources of a protocol's client side, generated from its XML.
function(ivra_wayland_protocol protocol out)
    get_filename_component(name ${protocol} NAME_WE)
    set(xml ${IVRA_WAYLAND_PROTOCOLS}/${protocol})
    add_custom_command(
        OUTPUT ${ivra_wayland_generated}/${name}-client-protocol.h ${ivra_wayland_generated}/${name}-protocol.c
        COMMAND ${IVRA_WAYLAND_SCANNER} client-header ${xml} ${ivra_wayland_generated}/${name}-client-protocol.h
        COMMAND ${IVRA_WAYLAND_SCANNER} private-code ${xml} ${ivra_wayland_generated}/${name}-protocol.c
        DEPENDS ${xml}
        VERBATIM)
    set(${out} ${ivra_wayland_generated}/${name}-client-protocol.h ${ivra_wayland_generated}/${name}-protocol.c PARENT_SCOPE)
endfunction()
foreach(protocol
        stable/xdg-shell/xdg-shell.xml
        stable/viewporter/viewporter.xml
        stable/presentation-time/presentation-time.xml
        unstable/xdg-decoration/xdg-decoration-unstable-v1.xml
        unstable/text-input/text-input-unstable-v3.xml
        staging/fractional-scale/fractional-scale-v1.xml)
    ivra_wayland_protocol(${protocol} sources)
    target_sources(${ULVO_TARGET} PRIVATE ${sources})
endforeach()
# Only the test input method speaks input-method-v1, a compositor's side the library never takes.
ivra_wayland_protocol(unstable/input-method/input-method-unstable-v1.xml ivra_input_method_sources)
target_include_directories(${ULVO_TARGET} PRIVATE ${ivra_wayland_generated})
# The test programs that speak these protocols themselves see the headers too; only they, since a
# flag on every user of the library would change every compile command. They exist once the
# folder's tests are declared.
cmake_language(EVAL CODE "cmake_language(DEFER CALL target_include_directories ${ULVO_TARGET}_drop_target PRIVATE ${ivra_wayland_generated})")
cmake_language(EVAL CODE "cmake_language(DEFER CALL target_include_directories ${ULVO_TARGET}_input_method PRIVATE ${ivra_wayland_generated})")
cmake_language(EVAL CODE "cmake_language(DEFER CALL target_sources ${ULVO_TARGET}_input_method PRIVATE ${ivra_input_method_sources})")
target_link_libraries(${ULVO_TARGET} PUBLIC PkgConfig::IVRA_WAYLAND)
