# The file panel talks to the desktop portal over D-Bus.
target_link_libraries(${ULVO_TARGET} PUBLIC ulvo_dbus)
