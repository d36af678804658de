# The started record names the program's version.
target_compile_definitions(${ULVO_TARGET} PRIVATE ULVO_VERSION="${PROJECT_VERSION}")
