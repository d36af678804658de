# The D-Bus layer is a target of its own, so only the programs that talk to the bus link libdbus.
get_target_property(base_sources ${ULVO_TARGET} SOURCES)
list(FILTER base_sources EXCLUDE REGEX "/dbus/")
set_property(TARGET ${ULVO_TARGET} PROPERTY SOURCES ${base_sources})

file(GLOB dbus_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
pkg_check_modules(ULVO_DBUS REQUIRED IMPORTED_TARGET dbus-1)
add_library(ulvo_dbus STATIC ${dbus_sources})
target_link_libraries(ulvo_dbus PUBLIC ${ULVO_TARGET} PkgConfig::ULVO_DBUS)
set_target_properties(ulvo_dbus PROPERTIES POSITION_INDEPENDENT_CODE ON)
cmake_language(DEFER DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} CALL target_link_libraries ulvo_base_unit_tests PRIVATE ulvo_dbus)
cmake_language(DEFER DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} CALL target_link_libraries ulvo_base_x11_tests PRIVATE ulvo_dbus)
