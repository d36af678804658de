# The engine's start and calls run on the client, the framework's executors and the settings.
target_link_libraries(${ULVO_TARGET} PUBLIC ulvo_lok ulvo_ui ulvo_files ulvo_platform ivra)
