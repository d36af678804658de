# The accessibility bridge speaks D-Bus through the base layer's wrapper of libdbus.
target_link_libraries(${ULVO_TARGET} PUBLIC ulvo_dbus)
