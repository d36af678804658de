# The index, the points and the reopening work on the recovery store and its key.
target_link_libraries(${ULVO_TARGET} PUBLIC ulvo_files ulvo_platform)
