# The view's clipboard glue writes and reads the platform's clipboard items.
target_link_libraries(${ULVO_TARGET} PUBLIC ulvo_platform)
