# Opening reads the engine's first answers the way the document view takes them.
target_link_libraries(${ULVO_TARGET} PUBLIC ulvo_lok_view)
